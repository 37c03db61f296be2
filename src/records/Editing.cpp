#include "Editing.h"

#include <algorithm>

#include "Loading.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Files.h"
#include "tags/ATLLib.h"

namespace quenlar {

namespace {

// The save of one row's tag object (through `file` when given, else by its
// path); the outcome goes to SaveState and the log.
TRowOutcome SaveRow(TTagList& list, int r, const TTagSettings& settings, TLog& log, TTagFile* file = nullptr) {
  TTagRec& rec = list.Items(r);
  bool ok = false;
  if (TTagObject* tag = rec.TagObj.get()) {
    if (settings.kind == tkID3v2) {
      tag->SetVersion(settings.id3v2Version);
      tag->Encoding = settings.id3v2Encoding;
    }
    ok = file ? tag->SaveToFile(*file) : tag->SaveToFile(rec.DiskPath());
  }
  if (ok) {
    rec.SaveState = u"OK";
    return {r, TOutcome::Done, {}};
  }
  rec.SaveState = u"x";
  log.AddFailure(rec);
  return {r, TOutcome::Failed, log.Messages.back()};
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
    ApplyMacroItems(rec, ParseMacro(rec.FileName, macro));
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
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    TTagObject* tag = rec.TagObj.get();
    if (tag) {
      tag->SetVersion(settings.id3v2Version);
      tag->Encoding = settings.id3v2Encoding;
    }
    // By field index, the order in which a new tag gets its frames.
    for (std::uint8_t f = 0; f < kTagFieldCount; ++f) {
      if (!values[f]) continue;
      rec.SetTagValue(f, *values[f]);
      rec.HasTag = true;
      if (tag) tag->SetField(f, *values[f]);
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
    CopyValuesToTag(rec);
    return SaveRow(list, r, settings, log);
  });
}

void CopyValuesToTag(TTagRec& rec) {
  if (TTagObject* tag = rec.TagObj.get())
    for (const TRecordField& f : kRecordFields) tag->SetField(f.index, rec.TagValue(f.index));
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
    if (rec.TagObj)
      for (const TRecordField& f : kRecordFields) rec.SetTagValue(f.index, rec.TagObj->GetField(f.index));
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

}  // namespace quenlar
