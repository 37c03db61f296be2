#include "Loading.h"

#include <deque>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "platform/Collate.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "tags/TagFile.h"

namespace quenlar {

namespace {
// Keeps the walk's stack small; no real music library is nested deeper.
constexpr int kMaxScanDepth = 64;

// What one walk has seen. Links to folders are followed, so a folder can be
// reached under many names, a link to an ancestor among them: each folder
// is listed once, by device and inode, which ends every loop. With
// `eachFileOnce`, a file reached under a second name is not listed again.
struct TWalk {
  explicit TWalk(const TNameCollator& o, bool once = false) : order(o), eachFileOnce(once) {}
  const TNameCollator& order;
  bool eachFileOnce;
  std::set<TFileId> folders;
  std::set<TFileId> files;
  // True when `path` is to be listed: always, unless each file is listed
  // once and this one was (a file that cannot be looked at is listed, and
  // reading it says why).
  bool FirstVisit(const std::string& path) {
    TFileId id;
    return !eachFileOnce || !FileIdOf(path, id) || files.insert(id).second;
  }
};

// ".mp3" and ".ape" in any case: "Song.Mp3" is as much an MP3 as "Song.MP3".
template <typename Char>
bool EndsWithAudioExtension(std::basic_string_view<Char> name) {
  auto ends = [&](std::string_view ext) {
    if (name.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      Char c = name[name.size() - ext.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
      if (c != static_cast<Char>(ext[i])) return false;
    }
    return true;
  };
  return ends(".mp3") || ends(".ape");
}

bool HasAudioExtensionBytes(std::string_view name) {
  // The ASCII tail of a name's bytes is the tail of its text.
  return EndsWithAudioExtension(name);
}

// An entry on its way to the list, small so that sorting moves little:
// names of printable ASCII are ordered by the collator's fast path on their
// bytes, others by ICU on their text.
struct TScanItem {
  std::uint64_t prefix;
  std::uint32_t entry;
  bool fast;
};

void SortByName(std::vector<TScanItem>& items, std::vector<TDirName>& entries, const TNameCollator& order) {
  std::vector<WString> texts;
  for (TScanItem& item : items) {
    const std::string& name = entries[item.entry].native;
    item.fast = order.FastKey(name, item.prefix);
    if (item.fast) continue;
    if (texts.empty()) texts.resize(entries.size());
    texts[item.entry] = NameFromNative(name);
  }
  auto text = [&](const TScanItem& item) {
    const std::string& name = entries[item.entry].native;
    return item.fast ? WString(name.begin(), name.end()) : texts[item.entry];
  };
  // The common case, every name fast: a radix sort on the prefixes, then
  // the few runs of equal prefixes by the whole names.
  if (std::all_of(items.begin(), items.end(), [](const TScanItem& i) { return i.fast; })) {
    std::vector<TScanItem> other(items.size());
    for (int shift = 0; shift < 64; shift += 8) {
      std::array<std::size_t, 257> start{};
      for (const TScanItem& i : items) ++start[((i.prefix >> shift) & 0xFF) + 1];
      if (start[1 + ((items.empty() ? 0 : items[0].prefix >> shift) & 0xFF)] == items.size()) continue;
      for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
      for (const TScanItem& i : items) other[start[(i.prefix >> shift) & 0xFF]++] = i;
      items.swap(other);
    }
    for (std::size_t run = 0; run < items.size();) {
      std::size_t end = run + 1;
      while (end < items.size() && items[end].prefix == items[run].prefix) ++end;
      if (end - run > 1)
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(run), items.begin() + static_cast<std::ptrdiff_t>(end),
                  [&](const TScanItem& a, const TScanItem& b) {
                    return order.FastLess(entries[a.entry].native, entries[b.entry].native);
                  });
      run = end;
    }
    return;
  }
  std::sort(items.begin(), items.end(), [&](const TScanItem& a, const TScanItem& b) {
    if (a.fast && b.fast) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return order.FastLess(entries[a.entry].native, entries[b.entry].native);
    }
    const WString ta = text(a), tb = text(b);
    // Names that show alike still come in one fixed order.
    if (order.Less(ta, tb)) return true;
    return !order.Less(tb, ta) && entries[a.entry].native < entries[b.entry].native;
  });
}

int Scan(TTagList& list, std::string folder, bool subfolders, int depth, bool* listed, TWalk& walk) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::vector<TDirName> entries;
  TFileId self;
  const bool ok = ListFolderNames(folder, entries, &self);
  if (listed) *listed = ok;
  if (!ok || !walk.folders.insert(self).second) return 0;
  std::vector<TScanItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if ((subfolders && entries[i].isFolder) || HasAudioExtensionBytes(entries[i].native))
      items.push_back({0, static_cast<std::uint32_t>(i), false});
  // The system lists in its own (hash) order; rows follow the order the
  // user's file manager shows.
  SortByName(items, entries, walk.order);
  int added = 0;
  const TListFolder* shared = nullptr;
  for (std::size_t k = 0; k < items.size(); ++k) {
    // The sorted walk jumps about the entries; fetch ahead of it.
    if (k + 8 < items.size()) __builtin_prefetch(&entries[items[k + 8].entry]);
    const TScanItem& item = items[k];
    TDirName& e = entries[item.entry];
    if (subfolders && e.isFolder) {
      if (depth < kMaxScanDepth) added += Scan(list, folder + e.native, true, depth + 1, nullptr, walk);
      continue;
    }
    if (!walk.FirstVisit(folder + e.native)) continue;
    if (!shared) {
      shared = list.AddFolder(folder);
      list.Reserve(static_cast<std::size_t>(list.Count()) + items.size());
    }
    list.AddListed(shared, std::move(e.native));
    ++added;
  }
  return added;
}
}  // namespace

int ScanFolder(TTagList& list, const std::string& folder, bool subfolders, bool* listed) {
  const TNameCollator order;
  TWalk walk{order};
  return Scan(list, folder, subfolders, 0, listed, walk);
}

int OpenFolder(TTagList& list, const std::string& folder) {
  list.Clear();
  return ScanFolder(list, folder, false);
}

void AddPaths(TTagList& list, const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    if (!p.empty()) list.Add(NewTagRecFromPath(p));
}

void GatherPaths(TTagList& list, const std::vector<std::string>& paths, bool subfolders, TLog* log,
                 bool eachFileOnce) {
  const TNameCollator order;
  // One walk for all the paths: a folder given twice, or inside another
  // one given, is still listed once.
  TWalk walk{order, eachFileOnce};
  for (const std::string& path : paths) {
    if (!FolderExists(path)) {
      if (walk.FirstVisit(path)) AddPaths(list, {path});
      continue;
    }
    bool listed = false;
    Scan(list, path, subfolders, 0, &listed, walk);
    if (!listed && log) log->AddPathFailure(path);
  }
}

TBatchResult ReadRows(TTagList& list, const std::vector<int>& rows, std::uint8_t kind, bool readTags, TLog& log,
                      const TBatchProgress& progress) {
  // One row's read as a job carries it: a reader may wait on the disk while
  // others read, and the records are filled here, in the rows' order.
  struct TRead {
    std::string path;
    bool ok = false, read = false, tried = false;
    WString errorText;
    TTagRead tag;
  };
  std::deque<TRead> reads;
  return RunRowJobs(
      rows, progress,
      [&](int r) {
        TTagRec& rec = list.Items(r);
        TRead& job = reads.emplace_back();
        job.path = rec.DiskPath();
        job.read = readTags && !rec.Loaded;
        return TRowJob{[&job, kind] {
                         job.ok = IsRegularFile(job.path);
                         if (job.ok && job.read) {
                           job.tried = true;
                           job.tag = ReadTagOf(job.path, kind);
                           job.ok = job.tag.ok;
                         }
                         if (!job.ok) job.errorText = LastErrorText();
                       },
                       {}};
      },
      [&](int r) {
        TRead job = std::move(reads.front());
        reads.pop_front();
        TTagRec& rec = list.Items(r);
        if (job.tried) InstallRead(rec, std::move(job.tag));
        if (job.ok) return TRowOutcome{r};
        log.AddPath(job.path, job.errorText);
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
  ValuesFromTag(rec, *rec.TagObj);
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
  // A file only listed has nothing to forget.
  for (int i = 0; i < list.Count(); ++i) {
    if (TTagRec* rec = list.Made(i)) {
      rec->FileName = rec->DiskName;
      rec->Loaded = false;
    }
  }
}

}  // namespace quenlar
