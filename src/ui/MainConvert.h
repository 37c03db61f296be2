#pragma once
// The window's Code Page commands: the rows' values converted between code
// pages, and full-width letters made half-width.
#include <memory>

namespace quenlar {

class TMainContext;
class TCodePagePage;
class TCodePageConvert;

class TConvertCommands {
 public:
  TConvertCommands(TMainContext& context, TCodePagePage& page);
  ~TConvertCommands();

  void Convert();
  // The values as read from the files back in the target rows.
  void Restore();
  void FullToHalf();

 private:
  TMainContext& context_;
  TCodePagePage& page_;
  // The converter of the last conversion that changed anything, kept until
  // the next one or until the window closes.
  std::unique_ptr<TCodePageConvert> converter_;
};

}  // namespace quenlar
