// The journal's side of every change: the record logged before the first
// byte moves, the chunk of them filed in the database in one transaction
// (each completed, or found failed, once its change ended), and the
// entries that follow their file through rewrites and renames.
#include "Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "JournalLog.h"
#include "JournalStore.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Stream.h"

namespace quenlar {

using namespace journal;

namespace {

// A change that ended: its new bytes served only recovery. The file it
// left is the one the entry (and every earlier one of the same file) names
// from now on, whatever inode a rewrite gave it.
constexpr const char* kChangeDone =
    "UPDATE entry SET state = ?1, mtime = ?2, new_bytes = NULL WHERE id = ?3 AND state = ?4";
constexpr const char* kFollowInode =
    "UPDATE entry SET inode = ?1 WHERE device = ?2 AND inode = (SELECT inode FROM entry WHERE id = ?3) "
    "AND id <= ?3 AND ?1 != 0";
constexpr const char* kFailed = "UPDATE entry SET state = ?, checked = 1, new_bytes = NULL, path = ? WHERE id = ?";
constexpr const char* kMoved = "UPDATE entry SET path = ? WHERE id = ?";
// Saves of a file made before its rename name it by its new name, so that
// undo finds it.
constexpr const char* kRenamed =
    "UPDATE entry SET path = ?1 WHERE device = ?2 AND inode = ?3 AND path = ?4 AND action != ?5 AND id < ?6";
// The batch of the changes filed, made again should another process's
// limits have dropped it while it had no rows.
constexpr const char* kBatchRow = "INSERT OR IGNORE INTO batch(id, time, label, undoes, owner) VALUES(?, ?, ?, ?, ?)";
// The last record of this owner's log that the database holds: a log a
// crash left between a chunk's commit and the log's emptying is not filed
// twice.
constexpr const char* kMark = "INSERT OR REPLACE INTO logged(owner, seq) VALUES(?, ?)";
// However few changes it holds, a log this long is moved at the next end
// of a change.
constexpr std::int64_t kMostLogBytes = std::int64_t{32} << 20;

std::int64_t StatTime(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
}

// The bytes trailing zeros aside: a tag's padding is kept as the length it
// makes up.
std::int64_t WithoutTrailingZeros(const std::uint8_t* p, std::int64_t n) {
  // Eight bytes at a time: the padding runs to kilobytes, and this is on
  // the change's own thread.
  for (std::uint64_t word = 0; n >= 8; n -= 8) {
    std::memcpy(&word, p + n - 8, 8);
    if (word != 0) break;
  }
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// Fingerprints of the bytes just before `at` and just after the region, as
// the file is before the change. Only a change that writes within the file
// (a tail, a region of one length) can be torn; only those need them.
struct TAround {
  std::int64_t beforeLength = 0, afterLength = 0;
  std::uint64_t beforeHash = 0, afterHash = 0;
};
// Whether the change writes within the file (a tail, a region of one
// length) rather than putting a new file in its place.
bool WithinTheFile(const TByteChange& c) {
  const bool tail = c.at + c.oldLength == c.oldSize;
  const bool same = c.oldLength == c.newLength && c.oldSize == c.newSize;
  return tail || same;
}

TAround Around(const TByteChange& c) {
  TAround a;
  const bool tail = c.at + c.oldLength == c.oldSize;
  if (!WithinTheFile(c) || c.fd < 0) return a;
  std::uint8_t buffer[kAroundBytes];
  const auto take = [&](std::int64_t from, std::int64_t length, std::int64_t& len, std::uint64_t& hash) {
    if (length <= 0) return;
    if (::pread(c.fd, buffer, static_cast<std::size_t>(length), from) != length) return;
    len = length;
    hash = Hash(buffer, length);
  };
  take(c.at - std::min(c.at, kAroundBytes), std::min(c.at, kAroundBytes), a.beforeLength, a.beforeHash);
  if (!tail) {
    const std::int64_t after = c.at + c.oldLength;
    take(after, std::min(kAroundBytes, c.oldSize - after), a.afterLength, a.afterHash);
  }
  return a;
}

}  // namespace

std::string TJournal::Locate(const std::string& path, std::uint64_t device, std::uint64_t inode) {
  // Where a file went that renames of the journal moved: each hop is a
  // rename of the same file (device, inode) away from the name it had.
  std::string now = path;
  for (int hop = 0; hop < 16; ++hop) {
    struct stat st {};
    if (::lstat(now.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device &&
        static_cast<std::uint64_t>(st.st_ino) == inode)
      return now;
    TStatement s(db_,
                 "SELECT folder, new_name FROM entry WHERE action = ? AND device = ? AND inode = ? AND path = ? "
                 "AND state IN (?, ?) ORDER BY id DESC LIMIT 1");
    if (!s) return path;
    s.Int(1, static_cast<int>(TChangeAction::Rename)).Int(2, static_cast<std::int64_t>(device));
    s.Int(3, static_cast<std::int64_t>(inode)).Blob(4, now);
    s.State(5, TEntryState::Done).State(6, TEntryState::Incomplete);
    if (!s.Row()) return now;
    now = s.Bytes(0) + s.Bytes(1);
  }
  return now;
}

bool TJournal::Log(TLogKind kind, std::int64_t batch, const std::string& payload, std::int64_t& seq) {
  if (!logMapTried_[log_]) {
    logMapTried_[log_] = true;
    logMap_[log_] = MapLog(logFd_[log_]);
  }
  if (!AppendRecord(logFd_[log_], logMap_[log_], logSize_[log_], kind, seq_ + 1, batch, payload)) return false;
  seq = ++seq_;
  fresh_ += kind == TLogKind::Change;
  return true;
}

bool TJournal::File(TFiling& f) {
  const TChange& c = *f.change;
  struct stat st {};
  bool stated = false, moved = false;
  // A change in place left the file it found, under its name: nothing to
  // ask of it (no modification time is kept for it). Undo finds a file a
  // rename moved since through the journal's renames.
  // The file the change left: its own inode, or the copy it put in its
  // place, which the change names where it knows it.
  const std::uint64_t left = c.newInode != 0 ? c.newInode : c.inode;
  if (f.now == TNow::Done && !c.inPlace) {
    stated = ::lstat(f.path.c_str(), &st) == 0;
    if (!c.rename && c.device != 0 && (!stated || static_cast<std::uint64_t>(st.st_ino) != left)) {
      // A rename of the file (by another process, meanwhile) moved it.
      const std::string now = Locate(f.path, c.device, left);
      if (now != f.path) {
        f.path = now;
        moved = true;
        stated = ::lstat(f.path.c_str(), &st) == 0;
      }
    }
    // Another file under the name since: neither its time nor its inode
    // is the change's.
    if (stated && c.newInode != 0 && static_cast<std::uint64_t>(st.st_ino) != c.newInode) stated = false;
  }
  const std::int64_t mtime = stated ? StatTime(st) : 0;
  const bool open = f.now == TNow::Running || f.now == TNow::Left;
  bool ok = true;
  if (f.id == 0) {
    TRecordView v;
    if (!ViewChange(c.record, v)) {
      SetLastErrorText(EIO, u"The change journal's log holds a damaged record");
      return false;
    }
    if (!c.rename && !open) v.path = f.path;
    const TEntryState state = open ? TEntryState::Incomplete
                                   : f.now == TNow::Done ? TEntryState::Done : TEntryState::Failed;
    f.id = InsertEntry(db_, Prepare(kInsertEntry), v, c.batch, state, f.now == TNow::Failed, open, mtime);
    if (f.id == 0) return false;
    f.inserted = true;
  } else if (f.now == TNow::Failed) {
    TStatement failed(Prepare(kFailed));
    ok = failed && failed.State(1, TEntryState::Failed).Blob(2, c.rename ? c.was : f.path).Int(3, f.id).Run();
  } else if (f.now == TNow::Done) {
    if (moved) {
      TStatement where(Prepare(kMoved));
      ok = where && where.Blob(1, f.path).Int(2, f.id).Run();
    }
    TStatement done(Prepare(kChangeDone));
    ok = ok && done && done.State(1, TEntryState::Done).Int(2, mtime).Int(3, f.id).State(4, TEntryState::Incomplete).Run();
  }
  if (ok && f.now == TNow::Done && stated) {
    if (c.rename) {
      TStatement names(Prepare(kRenamed));
      ok = names && names.Blob(1, f.path).Int(2, static_cast<std::int64_t>(st.st_dev))
                        .Int(3, static_cast<std::int64_t>(st.st_ino)).Blob(4, c.was)
                        .Int(5, static_cast<int>(TChangeAction::Rename)).Int(6, f.id).Run();
    } else if (static_cast<std::uint64_t>(st.st_dev) == c.device && static_cast<std::uint64_t>(st.st_ino) != c.inode) {
      TStatement follow(Prepare(kFollowInode));
      ok = follow && follow.Int(1, static_cast<std::int64_t>(st.st_ino)).Int(2, static_cast<std::int64_t>(st.st_dev))
                         .Int(3, f.id).Run();
    }
  }
  if (ok && f.now == TNow::Done && !stated && c.newInode != 0 && c.device != 0) {
    // The copy is not under the name any more: the entry follows it all
    // the same, so that an undo finds it where a journaled rename took it
    // and never takes another file under the name for it.
    TStatement follow(Prepare(kFollowInode));
    ok = follow && follow.Int(1, static_cast<std::int64_t>(c.newInode)).Int(2, static_cast<std::int64_t>(c.device))
                       .Int(3, f.id).Run();
  }
  return ok || FailSql(db_, "written");
}

bool TJournal::FileCompleted(std::vector<TFiling*>& rows) {
  bool ok = true;
  if (std::ssize(rows) == kEntriesAtOnce) {
    TStatement s(Prepare(kInsertEntries));
    ok = bool(s);
    for (int i = 0; ok && i < kEntriesAtOnce; ++i) {
      TFiling& f = *rows[i];
      TRecordView v;
      if (!ViewChange(f.change->record, v)) {
        SetLastErrorText(EIO, u"The change journal's log holds a damaged record");
        return false;
      }
      v.path = f.path;
      BindEntry(s, 1 + i * kEntryParameters, v, f.change->batch, TEntryState::Done, false, false, 0);
    }
    ok = (ok && s.Run()) || FailSql(db_, "written");
  } else {
    for (TFiling* f : rows)
      if (ok) ok = File(*f);
  }
  rows.clear();
  return ok;
}

bool TJournal::Flush() {
  // The chunk as it stands now; the changes go on while it is filed (a
  // change's record never changes, and only a flush, one at a time, takes
  // a change away).
  std::vector<TFiling> chunk;
  std::vector<std::pair<std::int64_t, std::int64_t>> undone;
  std::map<std::int64_t, TBatchRow> batches;
  std::int64_t mark = 0, room = 0;
  {
    std::lock_guard lock(mutex_);
    for (auto& [seq, c] : changes_) {
      if (c.id != 0 && c.now == TNow::Running) continue;
      chunk.push_back({&c, seq, c.id, c.now, c.path, false});
      if (c.id == 0) room += c.keep;
    }
    undone.swap(undone_);
    if (chunk.empty() && undone.empty()) return true;
    batches = batches_;
    mark = seq_;
    fresh_ = 0;
    // From now on the changes go to the other log, when it is empty (it is,
    // unless the last chunk could not be filed): this one is emptied once
    // its records are filed.
    const int other = 1 - log_;
    if (logFd_[other] >= 0 && logSize_[other] == 0) {
      log_ = other;
      if (inBatch_ && batch_ != 0) {
        const TBatchRow& b = batches_[batch_];
        std::int64_t seq = 0;
        Log(TLogKind::Batch, batch_, BatchPayload(b.time, b.label, b.undoes), seq);
      }
    }
  }
  // One transaction files them all: a chunk pays for its rows once.
  bool ok = Run(kBegin);
  if (ok && room > 0 && Kept() + room > limits_.maxBytes) Prune(room);
  if (ok) {
    TStatement row(Prepare(kBatchRow));
    for (const auto& [id, b] : batches) {
      ok = ok && row && row.Int(1, id).Int(2, b.time).Text(3, b.label).Int(4, b.undoes).Text(5, owner_).Run();
      if (row) sqlite3_reset(row.get());
    }
    if (!ok) FailSql(db_, "written");
  }
  // A change completed within its file needs neither a look at its file
  // nor its row's number: such rows go in statements of several rows, in
  // the order their changes began, as every other row does.
  std::vector<TFiling*> plain;
  for (TFiling& f : chunk) {
    if (!ok) break;
    if (f.id == 0 && f.now == TNow::Done && f.change->inPlace && !f.change->rename) {
      plain.push_back(&f);
      if (std::ssize(plain) == kEntriesAtOnce) ok = FileCompleted(plain);
      continue;
    }
    ok = FileCompleted(plain) && File(f);
  }
  ok = ok && FileCompleted(plain);
  for (const auto& [id, restores] : undone) {
    if (!ok) break;
    TStatement gone(db_, "UPDATE entry SET state = ? WHERE id = ?");
    ok = gone && gone.State(1, TEntryState::Undone).Int(2, id).Run();
    // Taking back an undo makes what it took back undoable again.
    if (ok && restores != 0) {
      TStatement again(db_, "UPDATE entry SET state = ? WHERE id = ? AND state = ?");
      ok = again && again.State(1, TEntryState::Done).Int(2, restores).State(3, TEntryState::Undone).Run();
    }
    if (!ok) FailSql(db_, "written");
  }
  if (ok) {
    TStatement marked(Prepare(kMark));
    ok = (marked && marked.Text(1, owner_).Int(2, mark).Run()) || FailSql(db_, "written");
  }
  if (!ok || !Run(kCommit)) {
    const int code = LastError();
    const WString text = LastErrorText();
    Run(kRollback);
    {
      std::lock_guard lock(mutex_);
      undone_.insert(undone_.begin(), undone.begin(), undone.end());
    }
    // Nothing is lost: the logs keep every change until a transaction
    // takes them, at the latest the next start's.
    if (!flushWarned_) Warn(u"The change journal could not be written: " + text + u"; its changes are kept beside it");
    flushWarned_ = true;
    SetLastErrorText(code, text);
    return false;
  }
  marked_ = true;
  if (kept_ >= 0) kept_ += room;
  std::lock_guard lock(mutex_);
  for (const TFiling& f : chunk) {
    if (f.now != TNow::Running) {
      changes_.erase(f.seq);
    } else if (f.inserted) {
      f.change->id = f.id;
    }
  }
  std::erase_if(batches_, [&](const auto& item) { return !inBatch_ || item.first != batch_; });
  // The log not written now holds only records filed by now: it is written
  // again from its start. So is the one written now, when nothing came
  // since the chunk was taken. Its pages stay (a write over them costs no
  // allocation); what is left of older records after the new ones is
  // filed already, as the journal's row for this owner says.
  for (const int i : {1 - log_, log_})
    if (i != log_ || seq_ == mark) logSize_[i] = 0;
  return true;
}

void TJournal::Filer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || want_; });
    if (stop_) return;
    want_ = false;
    const bool checkpoint = std::exchange(checkpoint_, false);
    lock.unlock();
    {
      std::lock_guard db(dbMutex_);
      Flush();
      if (checkpoint) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    lock.lock();
  }
}

bool TJournal::BeforeChange(const TByteChange& change, std::int64_t& entry) {
  entry = 0;
  const TChangeLabel label = CurrentChangeLabel();
  const bool whole = change.oldLength <= limits_.maxBytes && change.oldLength <= kMostBytesOfAnEntry;
  if (!whole) {
    std::lock_guard lock(mutex_);
    if (!Refuse(EFBIG, PathFromNative(std::string(change.path)) + u": the " +
                           Utf8ToWide(std::to_string(change.oldLength)) +
                           u" bytes this change replaces are more than the change journal keeps; it cannot be undone"))
      return false;
  }
  // All that reads and copies is done before the lock: changes of other
  // files on other threads wait only for the log's one copy of the record.
  const TAround around = Around(change);
  std::string path = Absolute(change.path);
  static const std::uint8_t kNone = 0;
  TRecordView v;
  v.time = NowMs();
  v.path = path;
  v.action = label.action;
  v.kind = label.kind;
  v.device = change.device;
  v.inode = change.inode;
  v.at = change.at;
  v.oldSize = change.oldSize;
  v.oldLength = change.oldLength;
  v.newSize = change.newSize;
  v.newLength = change.newLength;
  v.restores = label.restores;
  v.oldBytes = whole ? (change.oldBytes ? change.oldBytes : &kNone) : nullptr;
  v.oldKept = whole ? WithoutTrailingZeros(change.oldBytes, change.oldLength) : 0;
  v.oldHash = Hash(change.oldBytes, change.oldLength);
  // Until the change ends, what it writes is kept too: a crash in its
  // middle leaves a file whose every byte is either old or new, and only
  // such a file is mended.
  const bool newWhole = whole && change.newLength <= kMostBytesOfAnEntry;
  v.newBytes = newWhole ? (change.newBytes ? change.newBytes : &kNone) : nullptr;
  v.newKept = newWhole ? WithoutTrailingZeros(change.newBytes, change.newLength) : 0;
  v.newHash = Hash(change.newBytes, change.newLength);
  v.beforeLength = around.beforeLength;
  v.beforeHash = around.beforeHash;
  v.afterLength = around.afterLength;
  v.afterHash = around.afterHash;
  std::string record = ChangePayload(v);
  TChange c;
  c.path = std::move(path);
  c.device = change.device;
  c.inode = change.inode;
  c.keep = v.oldKept;
  c.inPlace = change.inPlace;
  return Begin(std::move(record), std::move(c), change.path, u"change", entry);
}

bool TJournal::Begin(std::string record, TChange c, std::string_view name, const char16_t* what,
                     std::int64_t& entry) {
  // The batch's row is made with its first change, the one moment a change
  // waits for the database.
  std::unique_lock db(dbMutex_, std::defer_lock);
  std::unique_lock lock(mutex_);
  if (batch_ == 0) {
    lock.unlock();
    db.lock();
    lock.lock();
  }
  std::int64_t seq = 0;
  if (!EnsureBatch() || !Log(TLogKind::Change, batch_, record, seq)) {
    const int code = LastError();
    const WString text = LastErrorText();
    if (!inBatch_) batch_ = 0;
    return Refuse(code, PathFromNative(std::string(name)) + u": " + text + u"; this " + what + u" cannot be undone");
  }
  c.batch = batch_;
  c.record = std::move(record);
  changes_[seq] = std::move(c);
  if (!inBatch_) batch_ = 0;
  entry = seq;
  return true;
}

void TJournal::Ended(std::int64_t seq, bool ok, std::uint64_t newInode) {
  if (seq == 0) return;
  if (ok) {
    // Filed with the rest of its chunk: the file is already what the entry
    // says, and an entry a crash leaves in the log is looked at anyway.
    // A full chunk is filed by the filer while the changes go on; a change
    // outside a batch, or a log grown past its bound, waits for its filing.
    {
      std::lock_guard lock(mutex_);
      const auto it = changes_.find(seq);
      if (it == changes_.end()) return;
      it->second.now = TNow::Done;
      it->second.newInode = newInode;
      if (inBatch_ && logSize_[log_] < kMostLogBytes) {
        if (fresh_ >= limits_.chunk && !want_) {
          want_ = true;
          // Started with the first full chunk: a command that changes a
          // few files runs on its one thread.
          if (!filer_.joinable()) filer_ = std::thread([this] { Filer(); });
          wake_.notify_one();
        }
        return;
      }
    }
    std::lock_guard db(dbMutex_);
    Flush();
    return;
  }
  // A failed change has put the old bytes back, as a rule; an entry is
  // marked failed only when the file shows it, else it waits for recovery.
  // The file is looked for where it is now: a rename may have moved it.
  std::lock_guard db(dbMutex_);
  TLogged r;
  std::string path;
  std::uint64_t device = 0, inode = 0;
  bool batched = true;
  {
    std::lock_guard lock(mutex_);
    batched = inBatch_;
    const auto it = changes_.find(seq);
    if (it == changes_.end()) return;
    TChange& c = it->second;
    // A rename either happened or did not; one that failed did not.
    if (c.rename || !ReadChange(c.record, r)) {
      c.now = c.rename ? TNow::Failed : TNow::Left;
      path.clear();
    } else {
      path = c.path;
      device = c.device;
      inode = c.inode;
    }
  }
  if (!path.empty()) {
    const std::string now = Locate(path, device, inode);
    auto file = TFileStream::OpenRead(now);
    const bool old = file && SideOf(*file, r.entry) == TSide::Old;
    std::lock_guard lock(mutex_);
    TChange& c = changes_[seq];
    c.now = old ? TNow::Failed : TNow::Left;
    if (old) c.path = now;
  }
  if (!batched) Flush();
}

void TJournal::AfterChange(std::int64_t entry, bool ok, std::uint64_t newInode) { Ended(entry, ok, newInode); }

bool TJournal::BeforeRename(std::string_view folder, std::string_view from, std::string_view to,
                            std::int64_t& entry) {
  entry = 0;
  const std::string absoluteFolder = Absolute(folder);
  const std::string path = absoluteFolder + std::string(from);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FailWithErrno();
  TRecordView v;
  v.time = NowMs();
  v.path = path;
  v.action = TChangeAction::Rename;
  v.device = static_cast<std::uint64_t>(st.st_dev);
  v.inode = static_cast<std::uint64_t>(st.st_ino);
  v.folder = absoluteFolder;
  v.oldName = from;
  v.newName = to;
  v.restores = CurrentChangeLabel().restores;
  TChange c;
  c.path = absoluteFolder + std::string(to);
  c.was = path;
  c.device = v.device;
  c.inode = v.inode;
  c.rename = true;
  return Begin(ChangePayload(v), std::move(c), path, u"rename", entry);
}

void TJournal::AfterRename(std::int64_t entry, bool ok) { Ended(entry, ok); }

}  // namespace quenlar
