#pragma once
// The window's tag commands: the Tag page showing the selected rows, a field
// typed there applied to the rows, tags guessed from names, saved, removed
// and read again, the tag clipboard, and the question asked before values
// not saved yet would be dropped.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "tags/FieldTable.h"

namespace quenlar {

class TMainContext;
class TImportCommands;
class TOptions;
class TTagPage;
struct TTagRec;
struct TTagSettings;
struct TWindowTexts;

class TTagCommands {
 public:
  // The tag clipboard is the import list's lines: `lines` copies and pastes
  // them with its pattern.
  TTagCommands(TMainContext& context, TTagPage& page, const TOptions& options, TImportCommands& lines,
               const TWindowTexts& texts);

  // The selection changed: what was typed in the page for the rows shown
  // before goes to them, as Enter would, and the page shows the new
  // selection; the list takes the focus back so that keys keep moving
  // through it.
  void ShowSelected();
  // The rows shown changed (read, edited, saved): the page shows them
  // again, keeping what is being typed.
  void Refresh();
  // Rows whose tags were just read.
  void RowsRead(const std::vector<int>& rows);
  // A field (a row of the field table) typed for the target rows.
  void ApplyField(int field, const WString& text);
  // What was typed in the page and not applied yet goes to the rows shown.
  void ApplyTyped();
  void Guess(const WString& pattern);
  void Save();
  void Remove();
  void ReloadTags();
  // With `cut`, only when rows are selected, and their values are emptied.
  void Copy(bool cut);
  void Paste();
  // Before a command drops the records' values (another folder, Reload,
  // another tag kind, closing): when rows hold values their files do not,
  // asks whether to save them. False when the command must not go on: the
  // user cancelled, or a save failed.
  bool MayDropValues();
  TTagSettings SaveSettings() const;

  // All fields of one file: the editor gets the file's name and its frames
  // or items, and gives back what the user changed (false: cancelled).
  using TItemEditor = std::function<bool(const WString& path, std::vector<TTagItem> items,
                                         std::vector<std::pair<std::string, std::vector<WString>>>& changes)>;
  void SetItemEditor(TItemEditor editor) { itemEditor_ = std::move(editor); }
  // Opens it for the one row selected; the changes are saved at once, as
  // Save Tag saves that row.
  void EditAllFields();

 private:
  // The rows the page shows: the selected ones, or every row when none is.
  std::vector<int> ShownRows() const;
  void Fill(bool keepTyped);
  // `changed` names what the journal files the batch with beyond the
  // fields that differ from the file.
  void SaveRows(const std::vector<int>& rows, std::string changed = {});

  TMainContext& context_;
  TTagPage& page_;
  const TOptions& options_;
  TImportCommands& lines_;
  const TWindowTexts& texts_;
  TItemEditor itemEditor_;
  // The records the page shows (none: every row), and of which list.
  bool shownAll_ = true;
  std::vector<const TTagRec*> shown_;
  std::uint64_t shownGeneration_ = 0;
};

}  // namespace quenlar
