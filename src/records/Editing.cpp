#include "Editing.h"

#include <algorithm>

#include "Loading.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Files.h"
#include "tags/ID3v2Text.h"
#include "tags/TagFile.h"
#include "tags/TagID3v2.h"

namespace quenlar {

namespace {

// The save of one row's tag object (through `file` when given, else by its
// path); the outcome goes to SaveState and the log. Afterwards the tag
// object stands for the file's tag again: the record shows what was
// written, and after a failure the tag as the file still holds it, so that
// the values the save did not write stay marked as unsaved.
TRowOutcome SaveRow(TTagList& list, int r, const TTagSettings& settings, TLog& log, TTagFile* file = nullptr) {
  TTagRec& rec = list.Items(r);
  bool ok = false;
  TTagObject* tag = rec.TagObj.get();
  if (tag) ok = file ? tag->SaveToFile(*file) : tag->SaveToFile(rec.DiskPath());
  if (ok) {
    tag->Exists = true;
    if (auto* v2 = dynamic_cast<TID3v2Tag*>(tag)) v2->MajorVersion = static_cast<std::uint8_t>(v2->Version);
    rec.VersionText = tag->GetField(tfVersion);
    ValuesFromTag(rec, *tag);
    rec.HasTag = true;
    rec.SaveState = u"OK";
    return {r, TOutcome::Done, {}};
  }
  rec.SaveState = u"x";
  log.AddFailure(rec);
  TRowOutcome failed{r, TOutcome::Failed, log.Messages.back()};
  if (tag) {
    const int error = LastError();
    const WString text = LastErrorText();
    // A file that cannot be read now keeps the tag object as it was (its
    // frames and items beyond the fields are what a retry must write),
    // taken for holding nothing that the record shows.
    TTagRead again = ReadTagOf(rec.DiskPath(), settings.kind);
    if (again.ok && again.tag) rec.TagObj = std::move(again.tag);
    else tag->Exists = false;
    SetLastErrorText(error, text);
  }
  return failed;
}

// Sets a field of the tag unless it holds that text already: a field the
// user did not change keeps its frame or item exactly as it was read.
void SetChangedField(TTagObject& tag, std::uint8_t field, const WString& value) {
  const TFieldDef& f = FieldTable()[field];
  if (tag.GetText(f) != value) tag.SetText(f, value);
}

}  // namespace

std::uint8_t FieldOfColumn(int column) {
  const TRecordField* f = FieldOfListColumn(column);
  return f ? f->index : kLiteral;
}

TBatchResult GuessTagFromFilename(TTagList& list, const std::vector<int>& rows, WStringView macro, std::uint8_t kind,
                                  const TBatchProgress& progress) {
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    EnsureLoaded(rec, kind);
    ApplyMacroItems(rec, ParseNameMacro(rec.FileName, macro));
    return TRowOutcome{r};
  });
}

TBatchResult ApplyField(TTagList& list, const std::vector<int>& rows, int column, const WString& text,
                        std::uint8_t kind, const TBatchProgress& progress) {
  const std::uint8_t field = FieldOfColumn(column);
  if (field == kLiteral) return {};
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    EnsureLoaded(rec, kind);
    rec.SetTagValue(field, text);
    rec.HasTag = true;
    return TRowOutcome{r};
  });
}

TBatchResult SetFields(TTagList& list, const std::vector<int>& rows, const TFieldValues& values,
                       const TTagSettings& settings, const TBatchProgress& progress) {
  return SetFields(list, rows, TFieldRowValues(values.begin(), values.end()), settings, progress);
}

TBatchResult SetFields(TTagList& list, const std::vector<int>& rows, const TFieldRowValues& values,
                       const TTagSettings& settings, const TBatchProgress& progress) {
  const std::size_t count = std::min(values.size(), static_cast<std::size_t>(FieldCount()));
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    TTagObject* tag = rec.TagObj.get();
    if (tag) PrepareSave(*tag, settings);
    // By field row, the order in which a new tag gets its frames.
    for (std::uint8_t f = 0; f < count; ++f) {
      if (!values[f]) continue;
      rec.SetTagValue(f, *values[f]);
      rec.HasTag = true;
      if (tag) SetChangedField(*tag, f, *values[f]);
    }
    return TRowOutcome{r};
  });
}

TBatchResult SaveTags(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings, TLog& log,
                      const TBatchProgress& progress) {
  const TWriteOptionsScope writeOptions({.keepTime = settings.keepTime});
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    // A row never shown (or not shown since Reload) is read first, as
    // showing it would, so its outcome equals that of a shown row.
    EnsureLoaded(rec, settings.kind);
    if (rec.TagObj) PrepareSave(*rec.TagObj, settings);
    CopyValuesToTag(rec);
    return SaveRow(list, r, settings, log);
  });
}

void CopyValuesToTag(TTagRec& rec) {
  TTagObject* tag = rec.TagObj.get();
  if (!tag) return;
  // A total first: its number's field, when the user changed it, is set
  // after it and wins ("3/12" typed as the track stands as typed). Then the
  // seven in the order a new tag has always got its frames, then the rest.
  const std::span<const TFieldDef> table = FieldTable();
  auto each = [&](bool totals) {
    for (std::size_t row = kTagFieldCount; row < table.size(); ++row)
      if ((table[row].kind == TFieldKind::Total) == totals)
        SetChangedField(*tag, static_cast<std::uint8_t>(row), rec.TagValue(static_cast<std::uint8_t>(row)));
  };
  each(true);
  for (const TRecordField& f : kRecordFields) SetChangedField(*tag, f.index, rec.TagValue(f.index));
  each(false);
}

std::int32_t ID3v2VersionToWrite(const TTagObject& tag, const TTagSettings& settings) {
  const auto* v2 = dynamic_cast<const TID3v2Tag*>(&tag);
  // 2.2 is read but never written.
  if (settings.keepID3v2Version && v2 && v2->Exists && (v2->MajorVersion == 3 || v2->MajorVersion == 4))
    return v2->MajorVersion;
  return settings.id3v2Version;
}

std::int32_t ID3v2EncodingToWrite(std::int32_t version, std::int32_t encoding) {
  // An options file may hold any number; the Options dialog shows anything
  // but ANSI and UTF-16 as UTF-8.
  if (encoding != kEncAnsi && encoding != kEncUtf16) encoding = kEncUtf8;
  // 2.3 knows no UTF-8.
  if (version == 3 && encoding == kEncUtf8) encoding = kEncUtf16;
  return encoding;
}

void PrepareSave(TTagObject& tag, const TTagSettings& settings) {
  if (settings.kind == tkAPE) tag.ListSeparator = settings.apeSeparator;
  if (settings.kind != tkID3v2) return;
  tag.ListSeparator = settings.id3v23Separator.empty() ? WString(kShownSeparator) : settings.id3v23Separator;
  const std::int32_t version = ID3v2VersionToWrite(tag, settings);
  tag.SetVersion(version);
  tag.Encoding = ID3v2EncodingToWrite(version, settings.id3v2Encoding);
  auto* v2 = dynamic_cast<TID3v2Tag*>(&tag);
  if (!v2 || version != 3) return;
  // A field kept as read must still be one the version can hold: text in
  // an encoding that only 2.4 has is written again in the one chosen.
  auto only24 = [&](int at) {
    if (at < 0) return false;
    Bytes inflated;
    ByteSpan content;
    if (!FrameContentView(v2->Frames[static_cast<std::size_t>(at)], inflated, content) || content.empty()) return false;
    return content[0] == kEncUtf8 || content[0] == kEncUtf16BE;
  };
  for (std::uint8_t field = 0; field < kID3v2FieldIds; ++field)
    if (only24(v2->FieldFrame(field))) tag.SetField(field, tag.GetField(field));
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t row = kTagFieldCount; row < table.size(); ++row) {
    const TFieldDef& f = table[row];
    if (f.slot >= kID3v2FieldIds && f.kind != TFieldKind::Total && only24(v2->FieldFrame(f)))
      tag.SetText(f, tag.GetText(f));
  }
}

TBatchResult ReadEditSave(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings, TLog& log,
                          const TRowEdit& edit, const TBatchProgress& progress) {
  const TWriteOptionsScope writeOptions({.keepTime = settings.keepTime});
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    std::unique_ptr<TTagFile> file;
    if (!rec.Loaded) file = TTagFile::Open(rec.DiskPath());
    bool ok = true;
    if (file) {
      ok = EnsureLoaded(rec, settings.kind, *file);
    } else {
      // Read as the list view would, so the failure reads the same.
      ok = FileExists(rec.DiskPath());
      if (!ok) SetLastError(PathExists(rec.DiskPath()) ? EISDIR : ENOENT);
      else ok = EnsureLoaded(rec, settings.kind);
    }
    if (!ok) {
      log.AddPathFailure(rec.DiskPath());
      return TRowOutcome{r, TOutcome::Failed, log.Messages.back()};
    }
    // Before the edit: every value it hands the tag is encoded as this
    // save writes it.
    if (rec.TagObj) PrepareSave(*rec.TagObj, settings);
    edit(r);
    return SaveRow(list, r, settings, log, file.get());
  });
}

TBatchResult RemoveTags(TTagList& list, const std::vector<int>& selected, const TTagSettings& settings,
                        const TBatchProgress& progress) {
  std::unique_ptr<TTagObject> tag = NewTagObject(settings.kind);
  if (!tag) return {};
  const TWriteOptionsScope writeOptions({.keepTime = settings.keepTime});
  std::vector<int> rows;
  for (int r : selected)
    if (r >= 0 && r < list.Count()) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    if (!tag->RemoveFromFile(rec.DiskPath())) return TRowOutcome{r, TOutcome::Failed, LastErrorText()};
    rec.VersionText.clear();
    rec.ClearTagValues();
    // The record's own tag object keeps the values for Reload Tag, but the
    // file holds no such tag now.
    if (rec.TagObj) rec.TagObj->Exists = false;
    return TRowOutcome{r};
  });
}

TBatchResult ReloadTags(TTagList& list, const std::vector<int>& rows, std::uint8_t kind,
                        const TBatchProgress& progress) {
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    rec.RenameState.clear();
    rec.SaveState.clear();
    EnsureLoaded(rec, kind);
    if (rec.TagObj) ValuesFromTag(rec, *rec.TagObj);
    return TRowOutcome{r};
  });
}

std::vector<WString> ExportLines(TTagList& list, const std::vector<int>& rows, WStringView macro, int digits,
                                 bool clear, std::uint8_t kind, const TBatchProgress& progress) {
  list.Lines.clear();
  list.Macro = WString(macro);
  list.Digits = digits;
  RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    EnsureLoaded(rec, kind);
    if (!rec.HasTag) rec.ClearTagValues();
    list.AddFormatted(rec);
    if (clear) rec.ClearTagValues();
    return TRowOutcome{r};
  });
  return list.Lines;
}

WString StoredValue(TTagRec& rec, std::uint8_t field) {
  TTagObject* tag = rec.TagObj.get();
  return tag && tag->Exists && field < FieldCount() ? tag->GetText(FieldTable()[field]) : WString();
}

bool HasUnsavedValues(TTagRec& rec) {
  if (!rec.Loaded) return false;
  for (int row = 0; row < FieldCount(); ++row)
    if (rec.TagValue(static_cast<std::uint8_t>(row)) != StoredValue(rec, static_cast<std::uint8_t>(row))) return true;
  return false;
}

std::vector<int> UnsavedRows(TTagList& list) {
  std::vector<int> rows;
  // A file only listed has not been read, so nothing of it was edited.
  for (int r = 0; r < list.Count(); ++r)
    if (TTagRec* rec = list.Made(r); rec && HasUnsavedValues(*rec)) rows.push_back(r);
  return rows;
}

}  // namespace quenlar
