/*
 * Gives each field of a tag record a numeric code: codes below kTagFieldCount reach TTagRec string
 * members through RecordField's pointers to members, and higher ones up to FieldCount reach the
 * More vector. Field values are read and written through TagValue and SetTagValue. TTagList keeps
 * rows as a folder and a native name until Make first builds their record. ParseMacro cuts a text
 * into field values at a macro's literal parts for ApplyMacroItems to store, and Expand fills a
 * macro from a record.
 */
#include "AudioTag.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/ChangeJournal.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "text/CharUtils.h"

namespace quenlar {

namespace {

// MacroCode turns this letter into kMacroIgnore, and Expand removes the first "/?".
constexpr char16_t kIgnoreLetter = u'?';

// Only the first occurrence is replaced, so Expand fills each placeholder once and a repeat stays
// as text.
void ReplaceFirst(WString& text, WStringView what, WStringView with) {
  std::size_t at = text.find(what);
  if (at != WString::npos) text.replace(at, what.size(), with);
}

}  // namespace

// Built once, on the first call, from each entry's own index; index must be below kTagFieldCount
// and have an entry.
const TRecordField& RecordField(std::uint8_t index) {
  static const auto byIndex = [] {
    std::array<const TRecordField*, kTagFieldCount> table{};
    for (const TRecordField& f : kRecordFields) table[f.index] = &f;
    return table;
  }();
  return *byIndex[index];
}

const TRecordField* FieldOfListColumn(int column) {
  for (const TRecordField& f : kRecordFields)
    if (f.column == column) return &f;
  return nullptr;
}

// Codes from kTagFieldCount up read More at code - kTagFieldCount; an unset slot or a code past
// FieldCount returns the static empty string by reference.
const WString& TTagRec::TagValue(std::uint8_t code) const {
  static const WString kNone;
  if (code < kTagFieldCount) return this->*RecordField(code).text;
  const std::size_t more = code - kTagFieldCount;
  return more < More.size() && code < FieldCount() ? More[more] : kNone;
}

namespace {
// The number/total row whose frame and item a total row shares (the
// track's for the track total), or -1.
int NumberRowOfTotal(const TFieldDef& total) {
  // The matching number row shares the total's ID3v2 frame id and APE item name.
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t row = 0; row < table.size(); ++row)
    if (table[row].kind == TFieldKind::NumberOfTotal && std::string_view(table[row].id23) == total.id23 &&
        std::string_view(table[row].ape) == total.ape)
      return static_cast<int>(row);
  return -1;
}
}  // namespace

void TTagRec::SetTagValue(std::uint8_t code, const WString& value) {
  if (code < kTagFieldCount) {
    this->*RecordField(code).text = value;
    return;
  }
  // A code past FieldCount is dropped without an error.
  if (code >= FieldCount()) return;
  // A total shown in its number's text ("3/10") changes there too, so that
  // the two never disagree on what a save writes.
  if (const TFieldDef& f = FieldTable()[code]; f.kind == TFieldKind::Total) {
    // With "3/10" shown, a total of "12" makes it "3/12" and an empty total makes it "3"; a number
    // without "/" is left alone.
    if (const int number = NumberRowOfTotal(f); number >= 0) {
      const WString& shown = TagValue(static_cast<std::uint8_t>(number));
      const std::size_t slash = shown.find(u'/');
      if (slash != WString::npos && shown.substr(slash + 1) != value)
        SetTagValue(static_cast<std::uint8_t>(number), value.empty() ? shown.substr(0, slash)
                                                                       : shown.substr(0, slash + 1) + value);
    }
  }
  const std::size_t more = code - kTagFieldCount;
  // More grows only for a non-empty value, padding with empty strings.
  if (more >= More.size()) {
    if (value.empty()) return;
    More.resize(more + 1);
  }
  More[more] = value;
}

void TTagRec::ClearTagValues() {
  for (std::uint8_t code = 0; code < kTagFieldCount; ++code) SetTagValue(code, {});
  More.clear();
}

int RecordFieldRow(std::string_view key) { return FieldRowOfKey(key); }

bool FieldValue(const TTagRec& rec, std::string_view key, WString& value) {
  const int row = FieldRowOfKey(key);
  if (row < 0) return false;
  value = rec.TagValue(static_cast<std::uint8_t>(row));
  return true;
}

bool SetFieldValue(TTagRec& rec, std::string_view key, const WString& value) {
  const int row = FieldRowOfKey(key);
  if (row < 0) return false;
  rec.SetTagValue(static_cast<std::uint8_t>(row), value);
  // Any successful set marks the record as tagged, even when the value is empty.
  rec.HasTag = true;
  return true;
}

// Every row is written from the tag, replacing earlier edits of the record.
void ValuesFromTag(TTagRec& rec, TTagObject& tag) {
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t row = 0; row < table.size(); ++row)
    rec.SetTagValue(static_cast<std::uint8_t>(row), tag.GetText(table[row]));
}

std::vector<TTagItem> TagItems(TTagRec& rec) { return rec.TagObj ? rec.TagObj->Items() : std::vector<TTagItem>(); }

bool SetTagItem(TTagRec& rec, std::string_view key, const std::vector<WString>& values) {
  TTagObject* tag = rec.TagObj.get();
  if (!tag) {
    SetLastErrorText(EINVAL, u"The row's tag has not been read");
    return false;
  }
  const std::span<const TFieldDef> table = FieldTable();
  // Every row's text before the change, to compare with afterwards.
  std::vector<WString> before;
  before.reserve(table.size());
  for (const TFieldDef& f : table) before.push_back(tag->GetText(f));
  if (!tag->SetItem(key, values)) return false;
  // The fields the change reached show it; the record's other edits stay.
  for (std::size_t row = 0; row < table.size(); ++row) {
    WString now = tag->GetText(table[row]);
    if (now != before[row]) rec.SetTagValue(static_cast<std::uint8_t>(row), now);
  }
  rec.HasTag = true;
  return true;
}

std::string TTagRec::ShownNativePath() const {
  // When the shown name is the disk name, the native bytes are used unchanged; otherwise the shown
  // text is converted.
  return NativeFolder + (FileName == DiskName ? NativeName : NativeFromText(FileName));
}

WString TTagRec::ExtWide() const { return AnsiToWide(Ext); }

void TTagRec::SetNativeName(std::string name) {
  DiskName = NameFromNative(name);
  NativeName = std::move(name);
  FileName = DiskName;
  // "song.mp3" gives Ext ".mp3", dot included; no dot gives an empty Ext.
  const std::size_t dot = DiskName.rfind(u'.');
  Ext = dot == WString::npos ? std::string() : WideToAnsi(WStringView(DiskName).substr(dot));
}

int TTagList::Add(std::unique_ptr<TTagRec> rec) {
  slots_.push_back({nullptr, {}, std::move(rec)});
  return Count() - 1;
}

// Each folder has its own unique_ptr, so the pointers that slots keep stay valid as folders_
// grows.
const TListFolder* TTagList::AddFolder(const std::string& native) {
  auto folder = std::make_unique<TListFolder>();
  folder->native = native;
  if (folder->native.empty() || folder->native.back() != '/') folder->native += '/';
  folder->text = PathFromNative(folder->native);
  folders_.push_back(std::move(folder));
  return folders_.back().get();
}

void TTagList::AddListed(const TListFolder* folder, std::string name) { slots_.push_back({folder, std::move(name), {}}); }

// Builds the record on first use, then drops the slot's folder and name, which the record now
// holds; ListedName and FolderText read whichever the slot has.
TTagRec& TTagList::Make(TSlot& slot) const {
  if (!slot.rec) {
    slot.rec = NewTagRec(*slot.folder, std::move(slot.name));
    slot.folder = nullptr;
    slot.name = std::string();
  }
  return *slot.rec;
}

std::string_view TTagList::ListedName(int index) const {
  const TSlot& slot = slots_[static_cast<std::size_t>(index)];
  return slot.rec ? std::string_view(slot.rec->NativeName) : std::string_view(slot.name);
}

const WString& TTagList::FolderText(int index) const {
  const TSlot& slot = slots_[static_cast<std::size_t>(index)];
  return slot.rec ? slot.rec->Folder : slot.folder->text;
}

// Each entry names the old slot for its place: {2,0,1} puts old slot 2 first; a wrong size changes
// nothing.
void TTagList::Reorder(const std::vector<int>& order) {
  if (order.size() != slots_.size()) return;
  std::vector<TSlot> moved;
  moved.reserve(slots_.size());
  for (int from : order) moved.push_back(std::move(slots_[static_cast<std::size_t>(from)]));
  slots_ = std::move(moved);
}

bool TTagList::RenameItem(int index, const WString& newName) {
  TTagRec& rec = Items(index);
  if (!RenameRecordFile(rec, newName)) return false;
  rec.FileName = newName;
  rec.DiskName = newName;
  return true;
}

bool RenameRecordFile(TTagRec& rec, const WString& to) {
  // A name proposed equal to the one shown for the file asks for nothing:
  // the file is not touched (its bytes stay, UTF-8 or not), only asked to
  // be there.
  if (to == rec.DiskName) {
    if (PathExists(rec.DiskPath())) return true;
    SetLastError(ENOENT);
    return false;
  }
  // The record's names change only after the rename on disk succeeds; FileName is left to the
  // caller.
  const std::string native = NativeFromText(to);
  if (!RenameAudioFile(rec.NativeFolder, rec.NativeName, native)) return false;
  rec.NativeName = native;
  rec.DiskName = to;
  return true;
}

int TTagList::AddFormatted(const TTagRec& rec) {
  Lines.push_back(ExpandMacro(rec, Macro, Digits));
  return static_cast<int>(Lines.size()) - 1;
}

std::unique_ptr<TTagList> NewTagList() { return std::make_unique<TTagList>(); }

std::unique_ptr<TTagRec> NewTagRec(const std::string& folder, const std::string& name) {
  auto rec = std::make_unique<TTagRec>();
  rec->NativeFolder = folder;
  if (rec->NativeFolder.empty() || rec->NativeFolder.back() != '/') rec->NativeFolder += '/';
  rec->Folder = PathFromNative(rec->NativeFolder);
  rec->SetNativeName(name);
  return rec;
}

std::unique_ptr<TTagRec> NewTagRec(const TListFolder& folder, std::string name) {
  auto rec = std::make_unique<TTagRec>();
  rec->NativeFolder = folder.native;
  rec->Folder = folder.text;
  rec->SetNativeName(std::move(name));
  return rec;
}

std::unique_ptr<TTagRec> NewTagRecFromPath(const std::string& path) {
  std::string_view p = path;
  // A dropped folder arrives as "…/name/"; it is listed under its own name.
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return NewTagRec("./", std::string(p));
  return NewTagRec(std::string(p.substr(0, slash + 1)), std::string(p.substr(slash + 1)));
}

// No selection, or one as long as the list, means every row; otherwise rows come sorted, once
// each, with out-of-range ones dropped: count 5 with {3,1,3,9} gives {1,3}.
std::vector<int> TargetRows(int count, const std::vector<int>& selected) {
  std::vector<int> rows;
  if (selected.empty() || static_cast<int>(selected.size()) >= count) {
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows.push_back(i);
    return rows;
  }
  std::vector<bool> mark(static_cast<std::size_t>(count), false);
  for (int r : selected)
    if (r >= 0 && r < count) mark[static_cast<std::size_t>(r)] = true;
  for (int i = 0; i < count; ++i)
    if (mark[static_cast<std::size_t>(i)]) rows.push_back(i);
  return rows;
}

// The smallest non-negative entry, not the first listed; -1 when there is none.
int FirstSelected(const std::vector<int>& selected) {
  int first = -1;
  for (int r : selected)
    if (r >= 0 && (first < 0 || r < first)) first = r;
  return first;
}

// A row with letter 0 matches no character; any letter that no row has, other than "?", is
// kLiteral.
std::uint8_t MacroCode(char16_t c) {
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t row = 0; row < table.size(); ++row)
    if (table[row].letter != 0 && table[row].letter == c) return static_cast<std::uint8_t>(row);
  return c == kIgnoreLetter ? kMacroIgnore : kLiteral;
}

namespace {

// The placeholder that starts at `at` ("/" + letter, or "/{key}" for a key
// of the table): its code and length, or kLiteral.
std::uint8_t PlaceholderAt(WStringView macro, std::size_t at, std::size_t& length) {
  if (macro[at] != u'/' || at + 1 >= macro.size()) return kLiteral;
  if (macro[at + 1] == u'{') {
    const std::size_t close = macro.find(u'}', at + 2);
    if (close == WStringView::npos) return kLiteral;
    // An unknown key or a "/{" without "}" leaves the "/" literal.
    const int row = FieldRowOfKey(WideToUtf8(macro.substr(at + 2, close - at - 2)));
    if (row < 0) return kLiteral;
    // "/{artist}" at 0 closes at 8, so its length is 8 + 1 - 0 = 9.
    length = close + 1 - at;
    return static_cast<std::uint8_t>(row);
  }
  length = 2;
  return MacroCode(macro[at + 1]);
}

WString KeyPlaceholder(const TFieldDef& f) { return u"/{" + Utf8ToWide(f.key) + u"}"; }

// Keys are read without regard to case ("/{AlbumArtist}"); expanding looks
// for the table's own spelling, so every known key is spelled so first.
WString SpellKeysAsTheTable(WStringView macro) {
  WString result;
  std::size_t i = 0;
  while (i < macro.size()) {
    std::size_t length = 0;
    const std::uint8_t code = PlaceholderAt(macro, i, length);
    // Only key forms are respelled; letter forms pass through one character at a time.
    if (code != kLiteral && macro[i + 1] == u'{') {
      result += KeyPlaceholder(FieldTable()[code]);
      i += length;
    } else {
      result += macro[i++];
    }
  }
  return result;
}

}  // namespace

// The macro becomes literal runs and placeholders; each literal is then found in text after the
// previous one, and what lies before it goes to the item in front. With /A and /T two field
// letters, "/A - /T" over "Abba - Waterloo" finds " - " at 4, gives A "Abba" and gives T the rest,
// "Waterloo".
std::vector<TExprItem> ParseMacro(WStringView text, WStringView macro) {
  std::vector<TExprItem> items;
  std::size_t mark = 0;
  std::size_t i = 0;
  while (i < macro.size()) {
    std::size_t length = 0;
    const std::uint8_t code = PlaceholderAt(macro, i, length);
    if (code == kLiteral) {
      ++i;  // a literal character; a slash's next character is looked at on its own
      continue;
    }
    if (i > mark) items.push_back({kLiteral, WString(macro.substr(mark, i - mark))});
    items.push_back({code, {}});
    i += length;
    mark = i;
  }

  std::size_t pos = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].Kind != kLiteral) continue;
    std::size_t at = text.find(items[k].Text, pos);
    // A literal not found moves nothing, and the item in front of it keeps empty text; of two
    // placeholders in a row, the first stays empty.
    if (at == WStringView::npos) continue;
    if (k > 0) items[k - 1].Text = WString(text.substr(pos, at - pos));
    pos = at + items[k].Text.size();
  }
  if (!items.empty() && items.back().Kind != kLiteral) items.back().Text = WString(text.substr(pos));
  return items;
}

std::vector<TExprItem> ParseNameMacro(WStringView name, WStringView macro) {
  std::vector<TExprItem> items = ParseMacro(name, macro);
  const std::size_t dot = name.rfind(u'.');
  // Only a trailing placeholder loses the extension, and only for a dot not at the start: with /N
  // and /T field letters, "01 Song.mp3" under "/N /T" gives T "Song".
  if (items.empty() || items.back().Kind == kLiteral || dot == WStringView::npos || dot == 0) return items;
  const WStringView ext = name.substr(dot);
  WString& last = items.back().Text;
  if (last.size() >= ext.size() && WStringView(last).substr(last.size() - ext.size()) == ext)
    last.resize(last.size() - ext.size());
  return items;
}

namespace {
WString Expand(const TTagRec& rec, WStringView macro, int digits, bool forName) {
  // Keys are respelled first so that the exact-text search below finds them in any case.
  WString result = SpellKeysAsTheTable(macro);
  // Field by field in the order of their codes: a value that holds a
  // placeholder of a later field is expanded by it, as it always was.
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t row = 0; row < table.size(); ++row) {
    const auto code = static_cast<std::uint8_t>(row);
    const TFieldDef& f = table[row];
    WString value = rec.TagValue(code);
    // A name takes the number, not "of how many" ("1/10" gives 1).
    if (forName && f.kind == TFieldKind::NumberOfTotal) value = value.substr(0, value.find(u'/'));
    if (code == tfTrack) value = Utf8ToWide(ZeroPad(WideToUtf8(value), digits));
    // A "/" would name a folder, a NUL ends the name early.
    if (forName) std::replace_if(value.begin(), value.end(), [](char16_t c) { return c == u'/' || c == u'\0'; }, u'-');
    // A lettered field is filled in both its letter and key forms, once each.
    if (f.letter) ReplaceFirst(result, WString{u'/', f.letter}, value);
    ReplaceFirst(result, KeyPlaceholder(f), value);
  }
  ReplaceFirst(result, WString{u'/', kIgnoreLetter}, u"");
  return result;
}
}  // namespace

WString ExpandMacro(const TTagRec& rec, WStringView macro, int digits) { return Expand(rec, macro, digits, false); }

WString ExpandNameMacro(const TTagRec& rec, WStringView macro, int digits) { return Expand(rec, macro, digits, true); }

void ApplyMacroItems(TTagRec& rec, const std::vector<TExprItem>& items) {
  // Only items whose Kind is below FieldCount are written; HasTag is set even if none is.
  for (const TExprItem& item : items)
    if (item.Kind < FieldCount()) rec.SetTagValue(item.Kind, item.Text);
  rec.HasTag = true;
}

int DigitCount(WStringView text) {
  std::size_t i = 0;
  bool negative = false;
  // An optional sign, then digits up to the first other character, capped at 1000000: "+42x" gives
  // 42, "-7" gives -7 and "x1" gives 0.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > 1000000) value = 1000000;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace quenlar
