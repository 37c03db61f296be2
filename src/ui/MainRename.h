#pragma once
// The window's rename commands: names proposed from a pattern or typed for
// one row, shown in the list until the files are renamed.
#include "platform/Types.h"

namespace quenlar {

class TMainContext;
class TRenamePage;

class TRenameCommands {
 public:
  TRenameCommands(TMainContext& context, TRenamePage& page);

  // The first selected row's name, without its extension, on the page.
  void ShowSelectedName();
  void Propose(const WString& pattern, int digits);
  void ProposeOne(const WString& name);
  void Rename();

 private:
  TMainContext& context_;
  TRenamePage& page_;
  WString pattern_;  // the pattern of the names proposed last; empty for typed ones
};

}  // namespace quenlar
