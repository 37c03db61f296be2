// The journal's side of every change: the entry written before the first
// byte moves, completed (or found failed) once the change ended, and the
// entries that follow their file through rewrites and renames.
#include "Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

constexpr const char* kNewChange =
    "INSERT INTO entry(batch, time, path, action, kind, state, device, inode, at, old_size, old_length, "
    "old_bytes, old_hash, new_size, new_length, new_hash, restores, new_bytes, before_length, before_hash, "
    "after_length, after_hash) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// A change that ended: its new bytes served only recovery. The file it
// left is the one the entry (and every earlier one of the same file) names
// from now on, whatever inode a rewrite gave it.
constexpr const char* kChangeDone =
    "UPDATE entry SET state = ?1, mtime = ?2, new_bytes = NULL WHERE id = ?3 AND state = ?4";
constexpr const char* kFollowInode =
    "UPDATE entry SET inode = ?1 WHERE device = ?2 AND inode = (SELECT inode FROM entry WHERE id = ?3) "
    "AND id <= ?3 AND ?1 != 0";

std::int64_t StatTime(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
}

// The bytes trailing zeros aside: a tag's padding is kept as the length it
// makes up.
std::int64_t WithoutTrailingZeros(const std::uint8_t* p, std::int64_t n) {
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
TAround Around(const TByteChange& c) {
  TAround a;
  const bool tail = c.at + c.oldLength == c.oldSize;
  const bool same = c.oldLength == c.newLength && c.oldSize == c.newSize;
  if ((!tail && !same) || c.fd < 0) return a;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kAroundBytes));
  const auto take = [&](std::int64_t from, std::int64_t length, std::int64_t& len, std::uint64_t& hash) {
    if (length <= 0) return;
    if (::pread(c.fd, buffer.data(), static_cast<std::size_t>(length), from) != length) return;
    len = length;
    hash = Hash(buffer.data(), length);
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

void TJournal::FlushPending() {
  if (pending_.empty()) return;
  // One transaction completes them all: a batch pays for its completions
  // once, at its end.
  const bool own = sqlite3_get_autocommit(db_) && Run(kBegin);
  {
    TStatement done(Prepare(kChangeDone));
    TStatement follow(Prepare(kFollowInode));
    if (!done || !follow) return;
    for (const TPending& p : pending_) {
      struct stat st {};
      std::string path = p.path;
      bool stated = ::lstat(path.c_str(), &st) == 0;
      if (p.rename) {
        // Saves of the file made before its rename name it by its new
        // name, so that undo finds it.
        TStatement names(db_,
                         "UPDATE entry SET path = ?1 WHERE device = ?2 AND inode = ?3 AND path = ?4 AND action != ?5 "
                         "AND id < ?6");
        if (names && stated) {
          names.Blob(1, path).Int(2, static_cast<std::int64_t>(st.st_dev)).Int(3, static_cast<std::int64_t>(st.st_ino));
          names.Blob(4, p.was).Int(5, static_cast<int>(TChangeAction::Rename)).Int(6, p.entry).Run();
        }
      } else if (p.device != 0 && (!stated || static_cast<std::uint64_t>(st.st_ino) != p.inode)) {
        // A rename of the file (by another process, meanwhile) moved it.
        const std::string moved = Locate(path, p.device, p.inode);
        if (moved != path) {
          TStatement where(db_, "UPDATE entry SET path = ? WHERE id = ?");
          if (where) where.Blob(1, moved).Int(2, p.entry).Run();
          path = moved;
          stated = ::lstat(path.c_str(), &st) == 0;
        }
      }
      if (!p.rename && stated && static_cast<std::uint64_t>(st.st_dev) == p.device) {
        follow.Int(1, static_cast<std::int64_t>(st.st_ino)).Int(2, static_cast<std::int64_t>(st.st_dev));
        follow.Int(3, p.entry).Run();
        sqlite3_reset(follow.get());
      }
      done.State(1, TEntryState::Done).Int(2, stated ? StatTime(st) : 0).Int(3, p.entry);
      done.State(4, TEntryState::Incomplete).Run();
      sqlite3_reset(done.get());
    }
  }
  if (own) Run(kCommit);
  pending_.clear();
}

bool TJournal::BeforeChange(const TByteChange& change, std::int64_t& entry) {
  std::lock_guard lock(mutex_);
  const TChangeLabel& label = CurrentChangeLabel();
  const bool whole = change.oldLength <= limits_.maxBytes && change.oldLength <= kMostBytesOfAnEntry;
  if (!whole &&
      !Refuse(EFBIG, PathFromNative(std::string(change.path)) + u": the " + Utf8ToWide(std::to_string(change.oldLength)) +
                         u" bytes this change replaces are more than the change journal keeps; it cannot be undone"))
    return false;
  const TAround around = Around(change);
  if (!Run(kBegin)) {
    return Refuse(LastError(), PathFromNative(std::string(change.path)) + u": " + LastErrorText() +
                                   u"; this change cannot be undone");
  }
  const std::int64_t keep = whole ? WithoutTrailingZeros(change.oldBytes, change.oldLength) : 0;
  if (KeptBytes() + keep > limits_.maxBytes) Prune(keep);
  bool ok = EnsureBatch();
  const std::string path = Absolute(change.path);
  TStatement s(Prepare(kNewChange));
  ok = ok && s;
  if (ok) {
    static const std::uint8_t kNone = 0;
    s.Int(1, batch_).Int(2, NowMs()).Blob(3, path).Int(4, static_cast<int>(label.action));
    s.Text(5, label.kind).State(6, TEntryState::Incomplete);
    s.Int(7, static_cast<std::int64_t>(change.device)).Int(8, static_cast<std::int64_t>(change.inode));
    s.Int(9, change.at).Int(10, change.oldSize).Int(11, change.oldLength);
    s.Blob(12, whole ? (change.oldBytes ? change.oldBytes : &kNone) : nullptr, keep);
    s.Int(13, AsStored(Hash(change.oldBytes, change.oldLength)));
    s.Int(14, change.newSize).Int(15, change.newLength).Int(16, AsStored(Hash(change.newBytes, change.newLength)));
    s.Int(17, restoring_);
    // Until the change ends, what it writes is kept too: a crash in its
    // middle leaves a file whose every byte is either old or new, and only
    // such a file is mended.
    const bool newWhole = whole && change.newLength <= kMostBytesOfAnEntry;
    s.Blob(18, newWhole ? (change.newBytes ? change.newBytes : &kNone) : nullptr,
           newWhole ? WithoutTrailingZeros(change.newBytes, change.newLength) : 0);
    s.Int(19, around.beforeLength).Int(20, AsStored(around.beforeHash));
    s.Int(21, around.afterLength).Int(22, AsStored(around.afterHash));
    ok = s.Run() || FailSql(db_, "written");
  }
  if (ok) entry = sqlite3_last_insert_rowid(db_);
  if (!ok || !Run(kCommit)) {
    const int code = LastError();
    const WString text = LastErrorText();
    Run(kRollback);
    if (!inBatch_) batch_ = 0;
    entry = 0;
    return Refuse(code, PathFromNative(std::string(change.path)) + u": " + text + u"; this change cannot be undone");
  }
  if (kept_ >= 0) kept_ += keep;
  if (!inBatch_) batch_ = 0;
  open_.push_back({entry, path, change.device, change.inode, false, {}});
  return true;
}

void TJournal::AfterChange(std::int64_t entry, bool ok) {
  std::lock_guard lock(mutex_);
  if (entry == 0) return;
  TPending p{entry, {}, 0, 0, false, {}};
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->entry != entry) continue;
    p = std::move(*it);
    open_.erase(it);
    break;
  }
  if (ok) {
    // Completed at the end of the batch: the file is already what the entry
    // says, and an entry left incomplete by a crash is checked anyway.
    pending_.push_back(std::move(p));
    if (!inBatch_) FlushPending();
    return;
  }
  // A failed change has put the old bytes back, as a rule; an entry is
  // marked failed only when the file shows it, else it waits for recovery.
  // The file is looked for where it is now: a rename may have moved it.
  TStoredEntry e;
  {
    TStatement s(db_, std::string("SELECT ") + kEntryColumns + " FROM entry WHERE id = ?");
    if (!s || !s.Int(1, entry).Row()) return;
    e = ReadStored(s);
  }
  const std::string now = Locate(e.path, e.device, e.inode);
  auto file = TFileStream::OpenRead(now);
  if (!file || SideOf(*file, e) != TSide::Old) return;
  TStatement failed(db_, "UPDATE entry SET state = ?, checked = 1, new_bytes = NULL, path = ? WHERE id = ?");
  if (failed) failed.State(1, TEntryState::Failed).Blob(2, now).Int(3, entry).Run();
}

bool TJournal::BeforeRename(std::string_view folder, std::string_view from, std::string_view to,
                            std::int64_t& entry) {
  std::lock_guard lock(mutex_);
  const std::string absoluteFolder = Absolute(folder);
  const std::string path = absoluteFolder + std::string(from);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FailWithErrno();
  if (!Run(kBegin))
    return Refuse(LastError(), PathFromNative(path) + u": " + LastErrorText() + u"; this rename cannot be undone");
  bool ok = EnsureBatch();
  TStatement s(db_,
               "INSERT INTO entry(batch, time, path, action, kind, state, device, inode, folder, old_name, new_name, "
               "restores) VALUES(?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?)");
  ok = ok && s;
  if (ok) {
    s.Int(1, batch_).Int(2, NowMs()).Blob(3, path).Int(4, static_cast<int>(TChangeAction::Rename));
    s.State(5, TEntryState::Incomplete);
    s.Int(6, static_cast<std::int64_t>(st.st_dev)).Int(7, static_cast<std::int64_t>(st.st_ino));
    s.Blob(8, absoluteFolder).Blob(9, from).Blob(10, to).Int(11, restoring_);
    ok = s.Run() || FailSql(db_, "written");
  }
  if (!ok || !Run(kCommit)) {
    const int code = LastError();
    const WString text = LastErrorText();
    Run(kRollback);
    if (!inBatch_) batch_ = 0;
    return Refuse(code, PathFromNative(path) + u": " + text + u"; this rename cannot be undone");
  }
  entry = sqlite3_last_insert_rowid(db_);
  if (!inBatch_) batch_ = 0;
  open_.push_back({entry, absoluteFolder + std::string(to), static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino), true, path});
  return true;
}

void TJournal::AfterRename(std::int64_t entry, bool ok) {
  std::lock_guard lock(mutex_);
  if (entry == 0) return;
  TPending p{entry, {}, 0, 0, true, {}};
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->entry != entry) continue;
    p = std::move(*it);
    open_.erase(it);
    break;
  }
  if (!ok) {
    // A rename either happened or did not; one that failed did not.
    TStatement failed(db_, "UPDATE entry SET state = ?, checked = 1 WHERE id = ?");
    if (failed) failed.State(1, TEntryState::Failed).Int(2, entry).Run();
    return;
  }
  pending_.push_back(std::move(p));
  if (!inBatch_) FlushPending();
}


}  // namespace quenlar
