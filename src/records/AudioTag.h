#pragma once
// The file records behind the file list (one per row), the record list, the
// target-rows rule and the name patterns ("macros") that turn tag values into
// names and lines and back.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "tags/ATLCommon.h"
#include "tags/FieldTable.h"

namespace quenlar {

// Field codes of the name patterns: a field's row in the field table
// (FieldTable), which for the seven is their tag field index 0..6; and two
// codes past any row.
inline constexpr std::uint8_t kMacroIgnore = 254;
inline constexpr std::uint8_t kLiteral = 255;
// The seven fields every tag kind holds (the table's first rows).
inline constexpr int kTagFieldCount = kCommonFieldCount;

struct TTagRec {
  std::unique_ptr<TTagObject> TagObj;
  WString VersionText;
  WString Artist;
  WString Title;
  WString Track;
  WString Album;
  WString Genre;
  WString Year;
  WString Comment;
  // The values of the table's rows past the seven, by row - 7 (shorter
  // while the later ones are empty).
  std::vector<WString> More;
  // The file is reached through its bytes alone; the texts are what the list
  // shows and what patterns and conversions work on. Two names may show
  // alike and still be two files.
  std::string NativeFolder;  // ends with "/"
  std::string NativeName;    // the name on disk
  WString Folder;    // the folder's text, ends with "/"
  WString FileName;  // shown name: the name on disk or a pending new one
  WString DiskName;  // the text of the name on disk
  std::string Ext;   // ".mp3", or empty for a name without a dot
  bool Loaded = false;
  bool HasTag = false;
  // Outcome texts. Held as UTF-16 so that an error text in the user's
  // language survives whatever the legacy code page is.
  WString SaveState;
  WString RenameState;
  // The last proposal was refused (RenameState says why): Rename File
  // reports it rather than take the unchanged name for a success.
  bool NameRefused = false;

  // The tag value of a field code (a row of the field table; the seven are
  // 0..6). Every value is held as the text
  // the user sees: a tag that keeps legacy code page text (ID3v1, Lyrics3)
  // refuses at its save what that code page cannot hold, rather than the
  // record losing it at once for every kind.
  const WString& TagValue(std::uint8_t code) const;
  void SetTagValue(std::uint8_t code, const WString& value);
  void ClearTagValues();
  // The shown path, for log lines and display.
  WString Path() const { return Folder + FileName; }
  // The file itself, for every call that touches it.
  std::string DiskPath() const { return NativeFolder + NativeName; }
  // The bytes of the shown path: the file's own while no new name is
  // pending, else the new name as it would be written.
  std::string ShownNativePath() const;
  WString ExtWide() const;
  // The file's name on disk, by its bytes: its text, the shown name (no
  // new one pending) and the extension (from the last dot) follow.
  void SetNativeName(std::string name);
};

// The seven fields as the front ends' fixed controls show them, in the
// order of the list's columns: the list column and record member of the
// table's first seven rows. Workflows walk the whole field table
// (FieldTable); this stays for the window's and the command line's lists
// of the seven until they walk the table too.
struct TRecordField {
  std::uint8_t index;   // the tag field (tfArtist ...), also the pattern code
  int column;           // the file list's column
  char16_t letter;      // the pattern placeholder "/" + letter
  const char* key;      // the command-line option and JSON key
  const char16_t* name; // the English caption; the tag panel's controls are "lbl"/"edt" + name
  WString TTagRec::*text; // the member that holds it
};

inline constexpr TRecordField kRecordFields[kTagFieldCount] = {
    {tfArtist, 5, u'a', "artist", u"Artist", &TTagRec::Artist},
    {tfTitle, 6, u't', "title", u"Title", &TTagRec::Title},
    {tfTrack, 7, u'n', "track", u"Track", &TTagRec::Track},
    {tfAlbum, 8, u'b', "album", u"Album", &TTagRec::Album},
    {tfGenre, 9, u'g', "genre", u"Genre", &TTagRec::Genre},
    {tfYear, 10, u'y', "year", u"Year", &TTagRec::Year},
    {tfComment, 11, u'c', "comment", u"Comment", &TTagRec::Comment},
};

// The table's entry of a field index 0..6.
const TRecordField& RecordField(std::uint8_t index);
// The field shown in a list column, or none.
const TRecordField* FieldOfListColumn(int column);

// The records' key/value view of the field table: a field by its key
// (without regard to case); -1, or false, for a key no row has.
int RecordFieldRow(std::string_view key);
bool FieldValue(const TTagRec& rec, std::string_view key, WString& value);
bool SetFieldValue(TTagRec& rec, std::string_view key, const WString& value);
// Every field of the table from the record's tag object (as read or saved).
void ValuesFromTag(TTagRec& rec, TTagObject& tag);
// Every frame or item of the record's tag (as read, with the changes of
// SetTagItem), whatever the table holds; empty before the row is read.
std::vector<TTagItem> TagItems(TTagRec& rec);
// Changes a frame or item of the record's tag object by its key (a table
// key, "TXXX:description", "COMM:eng:description", a text frame such as
// "TPE4", or an APE key); no values removes it. The fields of the table it
// changes follow in the record. Only a save writes it. False with the last
// error for a row not read or a key the tag cannot hold as text.
bool SetTagItem(TTagRec& rec, std::string_view key, const std::vector<WString>& values);

// A folder the list holds files of: its bytes (ending with "/") and text,
// kept once for all its files.
struct TListFolder {
  std::string native;
  WString text;
};

// The records of the list. A file listed from a folder costs a slot (its
// folder, the bytes of its name) until something first asks for its record,
// which is made then: a folder of 100,000 files lists without making
// 100,000 records, and a record is made once whoever asks first.
class TTagList {
 public:
  std::vector<WString> Lines;
  WString Macro;
  int Digits = 0;

  int Add(std::unique_ptr<TTagRec> rec);
  // A folder for AddListed, valid until Clear.
  const TListFolder* AddFolder(const std::string& native);
  // A file of such a folder by the bytes of its name; its record is made
  // on first request.
  void AddListed(const TListFolder* folder, std::string name);
  // Room for `count` rows in all; exactly that for the first folder.
  void Reserve(std::size_t count) {
    if (count > slots_.capacity()) slots_.reserve(slots_.empty() ? count : std::max(count, slots_.capacity() * 3 / 2));
  }
  TTagRec& Items(int index) { return Make(slots_[static_cast<std::size_t>(index)]); }
  const TTagRec& Items(int index) const { return Make(slots_[static_cast<std::size_t>(index)]); }
  // The record if it was made (it may hold a pending name, values, a
  // read); null for a file only listed so far.
  const TTagRec* Made(int index) const { return slots_[static_cast<std::size_t>(index)].rec.get(); }
  TTagRec* Made(int index) { return slots_[static_cast<std::size_t>(index)].rec.get(); }
  // The bytes of a listed file's name (for a record made, its name on disk).
  std::string_view ListedName(int index) const;
  const WString& FolderText(int index) const;
  int Count() const { return static_cast<int>(slots_.size()); }
  void Clear() {
    std::vector<TSlot>().swap(slots_);
    folders_.clear();
    ++generation_;
  }
  // Changes with every Clear: work started on records of an earlier
  // generation must not touch the list (its records are gone).
  std::uint64_t Generation() const { return generation_; }
  // Puts the records in a new order: row i becomes the old row order[i]
  // (a permutation of every row).
  void Reorder(const std::vector<int>& order);
  // Renames a record's file inside its folder to a new name (written as
  // UTF-8), never replacing another file; false with the platform's last
  // error.
  bool RenameItem(int index, const WString& newName);
  int AddFormatted(const TTagRec& rec);

 private:
  struct TSlot {
    const TListFolder* folder = nullptr;  // null once the record is made
    std::string name;
    std::unique_ptr<TTagRec> rec;
  };
  TTagRec& Make(TSlot& slot) const;

  mutable std::vector<TSlot> slots_;
  std::vector<std::unique_ptr<TListFolder>> folders_;
  std::uint64_t generation_ = 0;
};

std::unique_ptr<TTagList> NewTagList();

// Renames the record's file inside its folder to `to` (written as UTF-8),
// never replacing another entry; a name equal to the one shown for the file
// on disk succeeds without touching it (false with ENOENT when the file is
// gone). On success the record's name on disk follows.
bool RenameRecordFile(TTagRec& rec, const WString& to);

// A new record for a file given by the bytes of its folder (with or without
// "/") and name.
std::unique_ptr<TTagRec> NewTagRec(const std::string& folder, const std::string& name);
// The same with the folder's text known.
std::unique_ptr<TTagRec> NewTagRec(const TListFolder& folder, std::string name);
// Splits a path's bytes into folder (ending with "/") and name.
std::unique_ptr<TTagRec> NewTagRecFromPath(const std::string& path);

// The rows a command acts on: the selected rows, or every row when none or
// all are selected; ascending.
std::vector<int> TargetRows(int count, const std::vector<int>& selected);
// The selected row with the lowest index, or -1.
int FirstSelected(const std::vector<int>& selected);

// The code of a one-letter placeholder ("/a"), kMacroIgnore for "/?",
// else kLiteral. Any field is also named by its key: "/{albumartist}".
std::uint8_t MacroCode(char16_t c);

struct TExprItem {
  std::uint8_t Kind = kLiteral;
  WString Text;
};

std::vector<TExprItem> ParseMacro(WStringView text, WStringView macro);
// ParseMacro over a file name: when the text matched to the last
// placeholder ends with the name's extension, the extension is cut from it,
// so that "/n - /t" gives a title without ".mp3". A pattern that matches
// the extension itself ("/t./?") is not affected.
std::vector<TExprItem> ParseNameMacro(WStringView name, WStringView macro);
WString ExpandMacro(const TTagRec& rec, WStringView macro, int digits);
// The same for a file name: the track gives its number alone (the part
// before "/"), and a "/" or NUL inside any value becomes "-".
WString ExpandNameMacro(const TTagRec& rec, WStringView macro, int digits);

// Sets the record fields named by the matched placeholders (later items of
// the same code win) and marks the record as holding tag values.
void ApplyMacroItems(TTagRec& rec, const std::vector<TExprItem>& items);

// The leading decimal number of a digit box text ("12abc" gives 12).
int DigitCount(WStringView text);

}  // namespace quenlar
