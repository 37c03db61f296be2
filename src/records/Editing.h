#pragma once
// Editing tag values in the records and writing them to the files: Guess Tag
// from Filename, Apply field, Save Tag, Remove Tag, Reload Tag and the export
// lines behind Copy Tag and Cut Tag.
#include <array>
#include <functional>
#include <optional>

#include "AudioTag.h"
#include "Batch.h"
#include "Log.h"

namespace quenlar {

// What Save Tag hands to each tag object before writing.
struct TTagSettings {
  std::uint8_t kind = tkID3v1;
  std::int32_t id3v2Version = 4;
  std::int32_t id3v2Encoding = 3;
  // A file's ID3v2.3 or 2.4 tag is written in its own version; only a new
  // tag (or one of 2.2, which is not written) takes id3v2Version.
  bool keepID3v2Version = false;
  bool keepTime = false;  // saved files keep their access and modification times
  // A field of several values where the format has no list: ID3v2.3 joins
  // them by this. APE joins them by apeSeparator, or, when it is empty,
  // writes the format's list (values separated by a zero byte). 2.4 always
  // writes its list.
  WString id3v23Separator = u"; ";
  WString apeSeparator = WString();
};

// Whether a tag of the kind written with these settings has a place for
// the field: the seven every kind holds; another is asked of a new tag
// object, the one judge of what its kind holds.
bool KindHoldsField(const TTagSettings& settings, const TFieldDef& field);

// What a save of `tag` writes: the ID3v2 version (see keepID3v2Version) and
// the encoding, which for a 2.3 tag is UTF-16 where UTF-8 was chosen.
std::int32_t ID3v2VersionToWrite(const TTagObject& tag, const TTagSettings& settings);
std::int32_t ID3v2EncodingToWrite(std::int32_t version, std::int32_t encoding);
// Sets them on the tag before any value goes in (SetField encodes at once),
// and writes again in the chosen encoding the fields that the version
// written cannot hold as read.
void PrepareSave(TTagObject& tag, const TTagSettings& settings);

// List columns 5..11 (Artist, Title, Track, Album, Genre, Year, Comment) to
// tag field codes; 255 for any other column.
std::uint8_t FieldOfColumn(int column);

// Records are read before they are edited, so that showing a row later does
// not read the file over the user's edit.
TBatchResult GuessTagFromFilename(TTagList& list, const std::vector<int>& rows, WStringView macro, std::uint8_t kind,
                                  const TBatchProgress& progress = {});
TBatchResult ApplyField(TTagList& list, const std::vector<int>& rows, int column, const WString& text,
                        std::uint8_t kind, const TBatchProgress& progress = {});

// New values by field index; a field without one keeps what its tag holds.
using TFieldValues = std::array<std::optional<WString>, kTagFieldCount>;
// The same for any row of the field table (FieldRowOfKey), shorter when the
// later rows have none.
using TFieldRowValues = std::vector<std::optional<WString>>;
// Changes only the given fields, in the records and in their tag objects
// (the rows are read already), so that a save keeps what the tag holds of
// the other fields beyond what a record shows.
TBatchResult SetFields(TTagList& list, const std::vector<int>& rows, const TFieldValues& values,
                       const TTagSettings& settings, const TBatchProgress& progress = {});
TBatchResult SetFields(TTagList& list, const std::vector<int>& rows, const TFieldRowValues& values,
                       const TTagSettings& settings, const TBatchProgress& progress = {});

// Writes the records' values into their files. Sets SaveState to "OK" or
// "x" and logs each failure; a failure does not stop the loop.
TBatchResult SaveTags(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings,
                                  TLog& log, const TBatchProgress& progress = {});
// A command that reads rows and then saves them (set, guess, import,
// convert): each row in turn is read, changed by `edit` and saved through
// one open of its file, so the save writes through the descriptor of the
// read and relies on its bytes, and no more than one file is open at a
// time. `edit` changes the record and, for what it wants saved, the tag
// object. A row that cannot be read is logged and Failed, with no SaveState;
// a saved one is as SaveTags leaves it. A row already read, or whose file
// cannot be opened for a change (one we may not write), is read and saved
// the usual way, with the outcome and message that gives.
using TRowEdit = std::function<void(int row)>;
TBatchResult ReadEditSave(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings, TLog& log,
                          const TRowEdit& edit, const TBatchProgress& progress = {});
// What SaveTags hands the tag object: every record field whose value
// differs from what the tag holds; the others stay as read.
void CopyValuesToTag(TTagRec& rec);

// The value a field (a row of the field table) has in the file, as last read or saved (empty when the
// file holds no tag of the record's kind).
WString StoredValue(TTagRec& rec, std::uint8_t field);
// Whether the record holds values that its file does not (an edit not
// saved yet, or a save that failed).
bool HasUnsavedValues(TTagRec& rec);
// The rows of the list that hold such values, ascending.
std::vector<int> UnsavedRows(TTagList& list);

// Removes the tag of `kind` from the selected rows only (none selected: no
// row). Returns the outcome per row; a removed row's values are cleared.
TBatchResult RemoveTags(TTagList& list, const std::vector<int>& selected, const TTagSettings& settings,
                                    const TBatchProgress& progress = {});
inline TBatchResult RemoveTags(TTagList& list, const std::vector<int>& selected, std::uint8_t kind,
                               const TBatchProgress& progress = {}) {
  return RemoveTags(list, selected, TTagSettings{.kind = kind}, progress);
}
// Copies the values back from each record's tag object (as last read or
// written); the file is not read again for rows already read.
TBatchResult ReloadTags(TTagList& list, const std::vector<int>& rows, std::uint8_t kind,
                        const TBatchProgress& progress = {});

// One line per row from the macro and digit count (into list.Lines too);
// with `clear`, the rows' tag values are emptied afterwards (Cut Tag).
std::vector<WString> ExportLines(TTagList& list, const std::vector<int>& rows, WStringView macro, int digits,
                                 bool clear, std::uint8_t kind, const TBatchProgress& progress = {});

}  // namespace quenlar
