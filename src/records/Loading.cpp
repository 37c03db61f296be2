#include "Loading.h"

#include <algorithm>
#include <cerrno>

#include "platform/Collate.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "tags/ATLLib.h"

namespace quenlar {

namespace {
// Symbolic links may form cycles; no real music library is nested deeper.
constexpr int kMaxScanDepth = 64;

int Scan(TTagList& list, std::string folder, bool subfolders, int depth, bool* listed, const TNameCollator& order) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::vector<TDirEntry> entries;
  const bool ok = ListFolder(folder, entries);
  if (listed) *listed = ok;
  if (!ok) return 0;
  // The system lists in its own (hash) order; rows follow the order the
  // user's file manager shows.
  std::sort(entries.begin(), entries.end(),
            [&order](const TDirEntry& a, const TDirEntry& b) {
              // Names that show alike still come in one fixed order.
              if (order.Less(a.name, b.name)) return true;
              return !order.Less(b.name, a.name) && a.native < b.native;
            });
  int added = 0;
  for (const TDirEntry& e : entries) {
    if (subfolders && e.isFolder) {
      if (depth < kMaxScanDepth) added += Scan(list, folder + e.native, true, depth + 1, nullptr, order);
      continue;
    }
    if (HasAudioExtension(e.name)) {
      list.Add(NewTagRec(folder, e.native));
      ++added;
    }
  }
  return added;
}
}  // namespace

bool HasAudioExtension(WStringView name) {
  std::size_t dot = name.rfind(u'.');
  if (dot == WStringView::npos) return false;
  WStringView ext = name.substr(dot);
  return ext == u".mp3" || ext == u".MP3" || ext == u".ape";
}

int ScanFolder(TTagList& list, const std::string& folder, bool subfolders, bool* listed) {
  const TNameCollator order;
  return Scan(list, folder, subfolders, 0, listed, order);
}

int OpenFolder(TTagList& list, const std::string& folder) {
  list.Clear();
  return ScanFolder(list, folder, false);
}

void AddPaths(TTagList& list, const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    if (!p.empty()) list.Add(NewTagRecFromPath(p));
}

void GatherPaths(TTagList& list, const std::vector<std::string>& paths, bool subfolders, TLog* log) {
  for (const std::string& path : paths) {
    if (!FolderExists(path)) {
      AddPaths(list, {path});
      continue;
    }
    bool listed = false;
    ScanFolder(list, path, subfolders, &listed);
    if (!listed && log) log->AddPathFailure(path);
  }
}

TBatchResult ReadRows(TTagList& list, const std::vector<int>& rows, std::uint8_t kind, bool readTags, TLog& log,
                      const TBatchProgress& progress) {
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    bool ok = FileExists(rec.DiskPath());
    if (!ok) SetLastError(PathExists(rec.DiskPath()) ? EISDIR : ENOENT);
    else if (readTags) ok = EnsureLoaded(rec, kind);
    if (ok) return TRowOutcome{r};
    log.AddPathFailure(rec.DiskPath());
    return TRowOutcome{r, TOutcome::Failed, log.Messages.back()};
  });
}

bool TagKindAvailable(std::uint8_t kind) { return NewTagObject(kind) != nullptr; }

TTagRead ReadTagOf(const std::string& path, std::uint8_t kind) {
  TTagRead read;
  read.tag = NewTagObject(kind);
  if (!read.tag) return read;
  read.ok = read.tag->ReadFromFile(path);
  if (!read.ok) {
    read.error = LastError();
    read.errorText = LastErrorText();
  }
  return read;
}

void InstallRead(TTagRec& rec, TTagRead&& read) {
  rec.TagObj = std::move(read.tag);
  rec.Loaded = true;
  rec.HasTag = rec.TagObj && rec.TagObj->Exists;
  if (!rec.HasTag) {
    // Values of an earlier read (another tag kind) must not pass for this
    // kind's: a save would write them into a new tag.
    rec.VersionText.clear();
    rec.ClearTagValues();
    return;
  }
  rec.VersionText = rec.TagObj->GetField(tfVersion);
  for (const TRecordField& f : kRecordFields) rec.SetTagValue(f.index, rec.TagObj->GetField(f.index));
}

namespace {
bool Load(TTagRec& rec, std::uint8_t kind, TTagFile* file) {
  if (rec.Loaded) return true;
  if (!file) {
    TTagRead read = ReadTagOf(rec.DiskPath(), kind);
    const bool ok = read.ok;
    const int error = read.error;
    const WString text = std::move(read.errorText);
    InstallRead(rec, std::move(read));
    // The values' conversion must not hide why the read failed.
    if (!ok && error && LastError() != error) SetLastErrorText(error, text);
    return ok;
  }
  TTagRead read;
  read.tag = NewTagObject(kind);
  if (read.tag) read.ok = read.tag->ReadFromFile(*file);
  const bool ok = read.ok;
  InstallRead(rec, std::move(read));
  return ok;
}
}  // namespace

bool EnsureLoaded(TTagRec& rec, std::uint8_t kind) { return Load(rec, kind, nullptr); }
bool EnsureLoaded(TTagRec& rec, std::uint8_t kind, TTagFile& file) { return Load(rec, kind, &file); }

void PrepareRowForDisplay(TTagRec& rec, std::uint8_t kind) {
  EnsureLoaded(rec, kind);
  if (!rec.HasTag) {
    rec.VersionText.clear();
    rec.ClearTagValues();
  }
}

void Reload(TTagList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    TTagRec& rec = list.Items(i);
    rec.FileName = rec.DiskName;
    rec.Loaded = false;
  }
}

}  // namespace quenlar
