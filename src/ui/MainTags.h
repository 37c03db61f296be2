#pragma once
// The window's tag commands: the Tag page showing the selected row, a field
// typed there applied to the rows, tags guessed from names, saved, removed
// and read again, and the tag clipboard.
#include "platform/Types.h"

namespace quenlar {

class TMainContext;
class TImportCommands;
class TOptions;
class TTagPage;

class TTagCommands {
 public:
  // The tag clipboard is the import list's lines: `lines` copies and pastes
  // them with its pattern.
  TTagCommands(TMainContext& context, TTagPage& page, const TOptions& options, TImportCommands& lines);

  // The first selected row's values on the page; the list takes the focus
  // back from the page so that keys keep moving through it.
  void ShowSelected();
  // Rows whose tags were just read: the panel follows its row.
  void RowsRead(const std::vector<int>& rows);
  void ApplyField(int column, const WString& text);
  void Guess(const WString& pattern);
  void Save();
  void Remove();
  void ReloadTags();
  // With `cut`, only when rows are selected, and their values are emptied.
  void Copy(bool cut);
  void Paste();

 private:
  TMainContext& context_;
  TTagPage& page_;
  const TOptions& options_;
  TImportCommands& lines_;
};

}  // namespace quenlar
