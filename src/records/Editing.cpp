#include "Editing.h"

#include <algorithm>
#include <deque>

#include "Loading.h"
#include "platform/LastError.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/SafeWrite.h"
#include "tags/ID3v2Text.h"
#include "tags/TagFile.h"
#include "tags/TagID3v2.h"

namespace quenlar {

namespace {

// One row's save as a job carries it: everything the change needs, copied
// or moved out of the record, and what it learnt for the record's owner.
struct TSaveJob {
  std::string path;
  std::uint8_t kind = 0;
  TChangeContext context;
  std::unique_ptr<TTagFile> file;  // the open of a read that comes first
  std::unique_ptr<TTagObject> tag;
  bool readFailed = false;
  bool readTried = false;  // a read the record takes, failed or not
  bool ok = false;
  int error = 0;
  WString errorText;
  TTagRead again;  // the file's tag as it is after a failed save

  void Fail() {
    error = LastError();
    errorText = LastErrorText();
  }
  // Worker side: the save (through `file` when given, else by its path),
  // and after a failure the tag as the file still holds it.
  void Save() {
    ok = file ? tag->SaveToFile(*file) : tag->SaveToFile(path, context);
    if (ok) return;
    Fail();
    file.reset();
    again = ReadTagOf(path, kind);
  }
  // Worker side of a row not read yet: one open serves the read and the
  // save; a file that cannot be opened for a change is read the usual way
  // (and its save then fails the usual way).
  void Read() {
    file = TTagFile::Open(path, context);
    TTagRead read;
    readTried = true;
    if (file) {
      read.tag = NewTagObject(kind);
      if (read.tag) read.ok = read.tag->ReadFromFile(*file);
      if (!read.ok) Fail();
    } else if (!FileExists(path)) {
      // Read as the list view would, so the failure reads the same.
      SetLastError(PathExists(path) ? EISDIR : ENOENT);
      Fail();
      readTried = false;
    } else {
      read = ReadTagOf(path, kind);
      if (!read.ok) {
        error = read.error;
        errorText = read.errorText;
      }
    }
    readFailed = !read.ok;
    again = std::move(read);
  }
};

// Hands the row's tag object to `job` for its save; none: the save fails
// now with the platform's last error.
TRowJob SaveJobOf(TTagRec& rec, TSaveJob& job) {
  job.tag = std::move(rec.TagObj);
  if (!job.tag) {
    job.Fail();
    return {};
  }
  return {[&job] { job.Save(); }, {}};
}

// Installs a save's outcome in its row. Afterwards the tag object stands
// for the file's tag again: the record shows what was written, and after a
// failure the tag as the file still holds it, so that the values the save
// did not write stay marked as unsaved.
TRowOutcome InstallSave(TTagList& list, int r, TSaveJob& job, TLog& log) {
  TTagRec& rec = list.Items(r);
  rec.TagObj = std::move(job.tag);
  TTagObject* tag = rec.TagObj.get();
  if (job.ok) {
    tag->Exists = true;
    if (auto* v2 = dynamic_cast<TID3v2Tag*>(tag)) v2->MajorVersion = static_cast<std::uint8_t>(v2->Version);
    rec.VersionText = tag->GetField(tfVersion);
    ValuesFromTag(rec, *tag);
    rec.HasTag = true;
    TRowOutcome done = OutcomeOf(rec, r, TOutcome::Done);
    rec.SaveState = done.State();
    return done;
  }
  TRowOutcome failed = OutcomeOf(rec, r, TOutcome::Failed, job.errorText);
  rec.SaveState = failed.State();
  log.Add(failed);
  if (tag) {
    // A file that cannot be read now keeps the tag object as it was (its
    // frames and items beyond the fields are what a retry must write),
    // taken for holding nothing that the record shows.
    if (job.again.ok && job.again.tag) rec.TagObj = std::move(job.again.tag);
    else tag->Exists = false;
  }
  SetLastErrorText(job.error, job.errorText);
  return failed;
}

// The jobs of a batch, in the order of its rows: rows start and finish in
// that order, so the first waiting is the one to finish.
class TJobQueue {
 public:
  TSaveJob& Push(std::string path, std::uint8_t kind, const TChangeContext& context) {
    TSaveJob& job = jobs_.emplace_back();
    job.path = std::move(path);
    job.kind = kind;
    job.context = context;
    return job;
  }
  TSaveJob Pop() {
    TSaveJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

 private:
  std::deque<TSaveJob> jobs_;
};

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
  const TChangeContext context = BatchContext({.keepTime = settings.keepTime});
  TJobQueue jobs;
  auto prepared = [&](int r, TSaveJob& job) {
    TTagRec& rec = list.Items(r);
    if (rec.TagObj) PrepareSave(*rec.TagObj, settings);
    CopyValuesToTag(rec);
    return SaveJobOf(rec, job);
  };
  return RunRowJobs(
      rows, progress,
      [&](int r) {
        TTagRec& rec = list.Items(r);
        TSaveJob& job = jobs.Push(rec.DiskPath(), settings.kind, context);
        if (rec.Loaded) return prepared(r, job);
        // A row never shown (or not shown since Reload) is read first, as
        // showing it would, so its outcome equals that of a shown row.
        return TRowJob{[&job] { job.again = ReadTagOf(job.path, job.kind); }, [&, r] {
                         const int error = job.again.error;
                         const WString text = job.again.errorText;
                         const bool ok = job.again.ok;
                         InstallRead(list.Items(r), std::move(job.again));
                         job.again = {};
                         // The values' conversion must not hide why the read failed.
                         if (!ok && error) SetLastErrorText(error, text);
                         return prepared(r, job);
                       }};
      },
      [&](int r) {
        TSaveJob job = jobs.Pop();
        return InstallSave(list, r, job, log);
      });
}

bool KindHoldsField(const TTagSettings& settings, const TFieldDef& field) {
  if (field.slot < kCommonFieldCount) return true;
  std::unique_ptr<TTagObject> probe = NewTagObject(settings.kind);
  if (!probe) return false;
  PrepareSave(*probe, settings);
  probe->SetText(field, u"1");
  return !probe->GetText(field).empty();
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
  const TChangeContext context = BatchContext({.keepTime = settings.keepTime});
  TJobQueue jobs;
  // Back on this thread with the row read: the edit, then the save.
  auto edited = [&](int r, TSaveJob& job) {
    TTagRec& rec = list.Items(r);
    // Before the edit: every value it hands the tag is encoded as this
    // save writes it.
    if (rec.TagObj) PrepareSave(*rec.TagObj, settings);
    edit(r);
    return SaveJobOf(rec, job);
  };
  return RunRowJobs(
      rows, progress,
      [&](int r) {
        TTagRec& rec = list.Items(r);
        TSaveJob& job = jobs.Push(rec.DiskPath(), settings.kind, context);
        if (rec.Loaded) return edited(r, job);
        return TRowJob{[&job] { job.Read(); }, [&, r] {
                         TTagRec& read = list.Items(r);
                         if (job.readTried) InstallRead(read, std::move(job.again));
                         job.again = {};
                         if (job.readFailed) {
                           job.file.reset();
                           return TRowJob{};
                         }
                         return edited(r, job);
                       }};
      },
      [&](int r) {
        TSaveJob job = jobs.Pop();
        if (!job.readFailed) return InstallSave(list, r, job, log);
        TRowOutcome failed(r, TOutcome::Failed, job.errorText);
        failed.file = job.path;
        failed.shown = PathFromNative(job.path);
        log.Add(failed);
        SetLastErrorText(job.error, job.errorText);
        return failed;
      });
}

TBatchResult RemoveTags(TTagList& list, const std::vector<int>& selected, const TTagSettings& settings,
                        const TBatchProgress& progress) {
  if (!TagKindAvailable(settings.kind)) return {};
  const TChangeContext context = BatchContext({.keepTime = settings.keepTime});
  std::vector<int> rows;
  for (int r : selected)
    if (r >= 0 && r < list.Count()) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  TJobQueue jobs;
  return RunRowJobs(
      rows, progress,
      [&](int r) {
        TSaveJob& job = jobs.Push(list.Items(r).DiskPath(), settings.kind, context);
        job.tag = NewTagObject(settings.kind);
        return TRowJob{[&job] {
                         job.ok = job.tag->RemoveFromFile(job.path, job.context);
                         if (!job.ok) job.Fail();
                       },
                       {}};
      },
      [&](int r) {
        TSaveJob job = jobs.Pop();
        TTagRec& rec = list.Items(r);
        if (!job.ok) {
          SetLastErrorText(job.error, job.errorText);
          return OutcomeOf(rec, r, TOutcome::Failed, job.errorText);
        }
        rec.VersionText.clear();
        rec.ClearTagValues();
        // The record's own tag object keeps the values for Reload Tag, but the
        // file holds no such tag now.
        if (rec.TagObj) rec.TagObj->Exists = false;
        return OutcomeOf(rec, r, TOutcome::Done);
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
