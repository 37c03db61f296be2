#pragma once
// The window's import and export commands: the Import List page's lines to
// and from the list, text files in and out, and the clipboard lines the tag
// clipboard shares.
#include <vector>

#include "platform/Types.h"

namespace quenlar {

class TMainContext;
class TFileCommands;
class TImportPage;
class TRenamePage;

class TImportCommands {
 public:
  // The rename page gives the digits a track number is written with; the
  // file commands the folder the file dialogs start in.
  TImportCommands(TMainContext& context, TImportPage& page, const TRenamePage& renamePage, const TFileCommands& files);

  // The lines of the target rows from the page's pattern; with `cut`, the
  // rows' values are emptied after.
  std::vector<WString> ExportTargets(bool cut);
  void ApplyPageText();
  void CopyLines();
  // The clipboard's text becomes the page's lines, applied to the list.
  void PasteLines();
  void Import();
  void Export();

 private:
  void ApplyLinesToList(const std::vector<WString>& lines);

  TMainContext& context_;
  TImportPage& page_;
  const TRenamePage& renamePage_;
  const TFileCommands& files_;
};

}  // namespace quenlar
