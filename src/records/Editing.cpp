#include "Editing.h"

#include <algorithm>

#include "Loading.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"

namespace quenlar {

std::uint8_t FieldOfColumn(int column) {
  const TRecordField* f = FieldOfListColumn(column);
  return f ? f->index : kLiteral;
}

void GuessTagFromFilename(TTagList& list, const std::vector<int>& rows, WStringView macro, std::uint8_t kind) {
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    EnsureLoaded(rec, kind);
    ApplyMacroItems(rec, ParseMacro(rec.FileName, macro));
  }
}

void ApplyField(TTagList& list, const std::vector<int>& rows, int column, const WString& text, std::uint8_t kind) {
  const std::uint8_t field = FieldOfColumn(column);
  if (field == kLiteral) return;
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    EnsureLoaded(rec, kind);
    rec.SetTagValue(field, text);
    rec.HasTag = true;
  }
}

namespace {
// The save of one row's tag object; the outcome goes to SaveState and the log.
TRowOutcome SaveRow(TTagList& list, int r, const TTagSettings& settings, TLog& log) {
  TTagRec& rec = list.Items(r);
  bool ok = false;
  if (TTagObject* tag = rec.TagObj.get()) {
    if (settings.kind == tkID3v2) {
      tag->SetVersion(settings.id3v2Version);
      tag->Encoding = settings.id3v2Encoding;
    }
    ok = tag->SaveToFile(rec.DiskPath());
  }
  if (ok) {
    rec.SaveState = u"OK";
    return {r, true, {}};
  }
  rec.SaveState = u"x";
  log.AddFailure(rec);
  return {r, false, log.Messages.back()};
}
}  // namespace

void SetFields(TTagList& list, const std::vector<int>& rows, const TFieldValues& values,
               const TTagSettings& settings) {
  for (int r : rows) {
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
  }
}

std::vector<TRowOutcome> WriteTags(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings,
                                   TLog& log, const TProgressSink& progress) {
  const TWriteOptionsScope writeOptions({.keepTime = settings.keepTime});
  std::vector<TRowOutcome> outcomes;
  for (int r : rows) {
    outcomes.push_back(SaveRow(list, r, settings, log));
    progress.Report(static_cast<int>(outcomes.size()), static_cast<int>(rows.size()));
  }
  return outcomes;
}

std::vector<TRowOutcome> SaveTags(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings,
                                  TLog& log, const TProgressSink& progress) {
  const TWriteOptionsScope writeOptions({.keepTime = settings.keepTime});
  std::vector<TRowOutcome> outcomes;
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    // A row never shown (or not shown since Reload) is read first, as
    // showing it would, so its outcome equals that of a shown row.
    EnsureLoaded(rec, settings.kind);
    if (TTagObject* tag = rec.TagObj.get())
      for (const TRecordField& f : kRecordFields) tag->SetField(f.index, rec.TagValue(f.index));
    outcomes.push_back(SaveRow(list, r, settings, log));
    progress.Report(static_cast<int>(outcomes.size()), static_cast<int>(rows.size()));
  }
  return outcomes;
}

std::vector<TRowOutcome> RemoveTags(TTagList& list, const std::vector<int>& selected, const TTagSettings& settings,
                                    const TProgressSink& progress) {
  std::vector<TRowOutcome> outcomes;
  std::unique_ptr<TTagObject> tag = NewTagObject(settings.kind);
  if (!tag) return outcomes;
  const TWriteOptionsScope writeOptions({.keepTime = settings.keepTime});
  std::vector<int> rows = selected;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  int done = 0;
  for (int r : rows) {
    if (r < 0 || r >= list.Count()) continue;
    TTagRec& rec = list.Items(r);
    const bool ok = tag->RemoveFromFile(rec.DiskPath());
    if (ok) {
      rec.VersionText.clear();
      rec.ClearTagValues();
    }
    outcomes.push_back({r, ok, ok ? WString() : LastErrorText()});
    progress.Report(++done, static_cast<int>(rows.size()));
  }
  return outcomes;
}

void ReloadTags(TTagList& list, const std::vector<int>& rows, std::uint8_t kind) {
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    rec.RenameState.clear();
    rec.SaveState.clear();
    EnsureLoaded(rec, kind);
    if (!rec.TagObj) continue;
    for (const TRecordField& f : kRecordFields) rec.SetTagValue(f.index, rec.TagObj->GetField(f.index));
  }
}

std::vector<WString> ExportLines(TTagList& list, const std::vector<int>& rows, WStringView macro, int digits,
                                 bool clear, std::uint8_t kind) {
  list.Lines.clear();
  list.Macro = WString(macro);
  list.Digits = digits;
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    EnsureLoaded(rec, kind);
    if (!rec.HasTag) rec.ClearTagValues();
    list.AddFormatted(rec);
    if (clear) rec.ClearTagValues();
  }
  return list.Lines;
}

}  // namespace quenlar
