#pragma once
// Proposing new file names from tags, applying them on disk, renaming one
// file in place, and the records' side of a folder rename. Every move stays
// inside the file's folder and never replaces another file.
#include "AudioTag.h"
#include "Batch.h"
#include "Log.h"

namespace quenlar {

// The longest name a folder entry may have, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;
// Why `name` (with the extension `ext`) cannot be a file's name in its
// folder; empty when it can.
WString NameRefusal(const WString& name, const WString& ext);

// FileName := ExpandNameMacro(record, macro, digits) + Ext for each row; a
// name that cannot be one is refused there: the row keeps its name and its
// Rename column tells why.
TBatchResult ProposeNames(TTagList& list, const std::vector<int>& rows, WStringView macro, int digits,
                          std::uint8_t kind, const TBatchProgress& progress = {});
// FileName := text + Ext for one row; refused as ProposeNames refuses.
void ProposeOneName(TTagList& list, int row, const WString& text);

// Moves Folder+DiskName to Folder+FileName for each row. RenameState shows
// "OK" or the system's text; a failure is logged and the proposal withdrawn.
TBatchResult RenameFiles(TTagList& list, const std::vector<int>& rows, TLog& log,
                         const TBatchProgress& progress = {});
// The in-place edit of a row's name: moves the shown name to `text`.
bool EditFilename(TTagList& list, int row, const WString& text);

// Renames the folder `oldFolder` (its bytes, with or without "/") to
// `newName` (written as UTF-8) in its
// parent, never replacing another entry, then points the records listed
// from exactly that folder at the new path. `newFolder` gets the new path
// with "/". False with the platform's last error, no record changed.
bool RenameFolder(TTagList& list, const std::string& oldFolder, const WString& newName, std::string& newFolder);
// The records' side alone: rows listed from exactly oldFolder (its bytes) get
// newFolder.
std::vector<int> RetargetFolder(TTagList& list, const std::string& oldFolder, const std::string& newFolder);

}  // namespace quenlar
