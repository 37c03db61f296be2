#include "Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// The first shape of the journal, then each step that brings one to the
// next version.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS batch(
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL,
  label TEXT NOT NULL,
  undoes INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS entry(
  id INTEGER PRIMARY KEY,
  batch INTEGER NOT NULL REFERENCES batch(id) ON DELETE CASCADE,
  time INTEGER NOT NULL,
  path BLOB NOT NULL,
  action INTEGER NOT NULL,
  kind TEXT NOT NULL,
  state INTEGER NOT NULL,
  checked INTEGER NOT NULL DEFAULT 0,
  device INTEGER NOT NULL DEFAULT 0,
  inode INTEGER NOT NULL DEFAULT 0,
  at INTEGER NOT NULL DEFAULT 0,
  old_size INTEGER NOT NULL DEFAULT 0,
  old_length INTEGER NOT NULL DEFAULT 0,
  old_bytes BLOB,
  old_hash INTEGER NOT NULL DEFAULT 0,
  new_size INTEGER NOT NULL DEFAULT 0,
  new_length INTEGER NOT NULL DEFAULT 0,
  new_hash INTEGER NOT NULL DEFAULT 0,
  mtime INTEGER NOT NULL DEFAULT 0,
  folder BLOB,
  old_name BLOB,
  new_name BLOB,
  restores INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS entry_batch ON entry(batch);
)";

// Version 2: the new bytes of a change under way and fingerprints of what
// lies around it, so that recovery can tell a torn file from one another
// program changed; the process that owns a batch; entries found by their
// file. The inodes of version 1 were those before the change: unknown now.
constexpr const char* kToVersion2 = R"(
ALTER TABLE entry ADD COLUMN new_bytes BLOB;
ALTER TABLE entry ADD COLUMN before_length INTEGER NOT NULL DEFAULT 0;
ALTER TABLE entry ADD COLUMN before_hash INTEGER NOT NULL DEFAULT 0;
ALTER TABLE entry ADD COLUMN after_length INTEGER NOT NULL DEFAULT 0;
ALTER TABLE entry ADD COLUMN after_hash INTEGER NOT NULL DEFAULT 0;
ALTER TABLE batch ADD COLUMN owner TEXT NOT NULL DEFAULT '';
UPDATE entry SET inode = 0 WHERE action != 2;
CREATE INDEX IF NOT EXISTS entry_file ON entry(device, inode);
)";

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

constexpr const char* kBegin = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
constexpr const char* kNewBatch = "INSERT INTO batch(time, label, undoes, owner) VALUES(?, ?, ?, ?)";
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

const char* EntryStateName(TEntryState state) {
  switch (state) {
    case TEntryState::Done: return "done";
    case TEntryState::Failed: return "failed";
    case TEntryState::Incomplete: return "incomplete";
    case TEntryState::Undone: return "undone";
  }
  return "done";
}

const char* ChangeActionName(TChangeAction action) {
  switch (action) {
    case TChangeAction::Save: return "save";
    case TChangeAction::Remove: return "remove";
    case TChangeAction::Rename: return "rename";
  }
  return "save";
}

std::string TJournal::DefaultPath() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/state";
  }
  return base + "/quenlar/journal.sqlite";
}

std::unique_ptr<TJournal> TJournal::OpenDefault(std::int64_t days, std::int64_t megabytes, bool requireUndo) {
  TJournalLimits limits;
  limits.maxDays = days;
  limits.maxBytes = megabytes << 20;
  limits.requireUndo = requireUndo;
  return Open(DefaultPath(), limits);
}

namespace {

// Owner-only: the journal holds the bytes of other people's tags too. A
// folder or file made before with wider modes is narrowed; one of another
// user is left as it is (its owner chose).
void OwnerOnly(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
}

}  // namespace

std::unique_ptr<TJournal> TJournal::Open(const std::string& path, const TJournalLimits& limits) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = path.substr(0, slash);
    std::string at;
    for (std::size_t i = 1; i <= folder.size(); ++i) {
      if (i == folder.size() || folder[i] == '/') {
        at = folder.substr(0, i);
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
          FailWithErrno();
          return nullptr;
        }
      }
    }
    OwnerOnly(folder, 0700);
  }
  // SQLite gives its side files the mode of the database.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    FailWithErrno();
    return nullptr;
  }
  ::close(fd);
  for (const char* side : {"", "-wal", "-shm"}) OwnerOnly(path + side, 0600);

  auto journal = std::unique_ptr<TJournal>(new TJournal());
  journal->limits_ = limits;
  journal->path_ = path;
  if (sqlite3_open_v2(path.c_str(), &journal->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    FailSql(journal->db_, "opened");
    return nullptr;
  }
  sqlite3* db = journal->db_;
  // Another process may hold the write lock for a moment: wait for it.
  sqlite3_busy_timeout(db, 10000);
  // Write-ahead logging lets the window and the command line read and write
  // at once; a commit is durable against a crash of the process at once and
  // against a loss of power at the next checkpoint, as the audio files'
  // in-place changes are.
  if (!journal->Exec("PRAGMA journal_mode=WAL") || !journal->Exec("PRAGMA synchronous=NORMAL") ||
      !journal->Exec("PRAGMA foreign_keys=ON") || !journal->Exec("PRAGMA wal_autocheckpoint=16384") ||
      !journal->Exec("PRAGMA journal_size_limit=67108864"))
    return nullptr;
  TStatement version(db, "PRAGMA user_version");
  if (!version || !version.Row()) {
    FailSql(db, "read");
    return nullptr;
  }
  const int known = static_cast<int>(version.Int(0));
  if (known > kSchemaVersion) {
    SetLastErrorText(EPROTO, u"The change journal was written by a newer Quenlar");
    return nullptr;
  }
  if (known < kSchemaVersion) {
    if (!journal->Exec("BEGIN IMMEDIATE")) return nullptr;
    TStatement again(db, "PRAGMA user_version");
    const int now = again && again.Row() ? static_cast<int>(again.Int(0)) : -1;
    const bool ok = now >= 0 && (now >= 1 || journal->Exec(kSchema)) && (now >= 2 || journal->Exec(kToVersion2)) &&
                    journal->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) &&
                    journal->Exec("COMMIT");
    if (!ok) {
      const int code = LastError();
      const WString text = LastErrorText();
      journal->Exec("ROLLBACK");
      SetLastErrorText(code, text);
      return nullptr;
    }
  }
  // A journal whose pages cannot be read is no place to keep undo: said at
  // once, not found out at the first undo.
  if (!journal->Readable()) return nullptr;
  if (!journal->TakeOwnership()) return nullptr;
  journal->Prune(0);
  return journal;
}

bool TJournal::Readable() {
  TStatement s(db_, "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM batch");
  TStatement e(db_, "SELECT COUNT(*), COALESCE(SUM(LENGTH(old_bytes)), 0) FROM entry");
  if (!s || !s.Row() || !e || !e.Row()) {
    FailSql(db_, "read (it is damaged)");
    return false;
  }
  kept_ = e.Int(1);
  return true;
}

TJournal::~TJournal() {
  if (InstalledChangeJournal() == this) InstallChangeJournal(nullptr);
  {
    std::lock_guard lock(mutex_);
    FlushPending();
  }
  for (const auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
  GiveUpOwnership();
}

void TJournal::SetWarning(std::function<void(const WString&)> warn) {
  std::lock_guard lock(mutex_);
  warn_ = std::move(warn);
}

bool TJournal::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  sqlite3_free(message);
  return FailSql(db_, "written");
}

sqlite3_stmt* TJournal::Prepare(const char* sql) {
  for (const auto& [text, stmt] : statements_)
    if (text == sql) return stmt;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) return nullptr;
  statements_.emplace_back(sql, stmt);
  return stmt;
}

bool TJournal::Run(const char* sql) {
  TStatement s(Prepare(sql));
  if (!s || !s.Run()) return FailSql(db_, "written");
  return true;
}

void TJournal::Warn(const WString& text) {
  if (warn_) warn_(text);
}

bool TJournal::Refuse(int code, const WString& text) {
  if (limits_.requireUndo) {
    SetLastErrorText(code, text + u"; the change was refused (Require undo)");
    return false;
  }
  Warn(text);
  return true;
}

void TJournal::ReadFailed(const TStatement& s) {
  if (!s.Failed()) return;
  FailSql(db_, "read (it is damaged)");
  error_ = LastErrorText();
}

void TJournal::BeginBatch(const std::string& label, std::int64_t undoes) {
  std::lock_guard lock(mutex_);
  FlushPending();
  label_ = label;
  undoes_ = undoes;
  inBatch_ = true;
  batch_ = 0;
}

void TJournal::EndBatch() {
  std::lock_guard lock(mutex_);
  FlushPending();
  inBatch_ = false;
  batch_ = 0;
  // The log is copied into the database between batches, not during one.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool TJournal::EnsureBatch() {
  if (batch_ != 0) return true;
  TStatement s(Prepare(kNewBatch));
  if (!s) return FailSql(db_, "written");
  s.Int(1, NowMs()).Text(2, inBatch_ ? label_ : std::string("change")).Int(3, inBatch_ ? undoes_ : 0);
  s.Text(4, owner_);
  if (!s.Run()) return FailSql(db_, "written");
  // Outside a batch every change is a batch of its own: its callers forget
  // the id once the change is filed.
  batch_ = sqlite3_last_insert_rowid(db_);
  return true;
}

std::int64_t TJournal::KeptBytes() {
  std::lock_guard lock(mutex_);
  if (kept_ < 0) {
    TStatement s(db_, "SELECT COALESCE(SUM(LENGTH(old_bytes)), 0) FROM entry");
    kept_ = s && s.Row() ? s.Int(0) : 0;
  }
  return kept_;
}

void TJournal::Prune(std::int64_t room) {
  // Old batches go first; then, while the bytes kept leave no room for the
  // next change, the oldest batches. A batch with a change that no start has
  // looked at since a crash stays: it may be all that can mend its file.
  const std::int64_t horizon = NowMs() - limits_.maxDays * 86400000ll;
  const std::string keep = "NOT EXISTS (SELECT 1 FROM entry e WHERE e.batch = batch.id AND e.state = " +
                           std::to_string(Stored(TEntryState::Incomplete)) + " AND e.checked = 0)";
  {
    TStatement s(db_, "DELETE FROM batch WHERE time < ? AND id != ? AND " + keep);
    if (s) s.Int(1, horizon).Int(2, batch_).Run();
  }
  kept_ = -1;
  while (KeptBytes() + room > limits_.maxBytes) {
    TStatement oldest(db_, "SELECT id FROM batch WHERE id != ? AND " + keep +
                               " AND EXISTS (SELECT 1 FROM entry e WHERE e.batch = batch.id AND e.old_bytes IS NOT "
                               "NULL) ORDER BY id LIMIT 1");
    if (!oldest) return;
    oldest.Int(1, batch_);
    if (!oldest.Row()) return;
    TStatement drop(db_, "DELETE FROM batch WHERE id = ?");
    if (!drop || !drop.Int(1, oldest.Int(0)).Run()) return;
    kept_ = -1;
  }
}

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
  TStatement s(db_, std::string("SELECT ") + kEntryColumns + " FROM entry WHERE id = ?");
  if (!s || !s.Int(1, entry).Row()) return;
  const TStoredEntry e = ReadStored(s);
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

std::vector<TJournalEntry> TJournal::Entries(int limit, std::int64_t batch) {
  std::lock_guard lock(mutex_);
  FlushPending();
  std::vector<TJournalEntry> out;
  TStatement s(db_, batch ? "SELECT id, batch, time, path, action, kind, old_name, new_name, state FROM entry "
                            "WHERE batch = ? ORDER BY id DESC LIMIT ?"
                          : "SELECT id, batch, time, path, action, kind, old_name, new_name, state FROM entry "
                            "WHERE ? = 0 ORDER BY id DESC LIMIT ?");
  if (!s) {
    ReadFailed(s);
    return out;
  }
  s.Int(1, batch).Int(2, limit > 0 ? limit : -1);
  while (s.Row()) {
    TJournalEntry e;
    e.id = s.Int(0);
    e.batch = s.Int(1);
    e.timeMs = s.Int(2);
    e.file = s.Bytes(3);
    e.action = static_cast<TChangeAction>(std::clamp<std::int64_t>(s.Int(4), 0, 2));
    e.kind = s.Bytes(5);
    e.oldName = s.Bytes(6);
    e.newName = s.Bytes(7);
    e.state = static_cast<TEntryState>(std::clamp<std::int64_t>(s.Int(8), 0, 3));
    out.push_back(std::move(e));
  }
  ReadFailed(s);
  return out;
}

std::vector<TJournalBatchInfo> TJournal::Batches(int limit) {
  std::lock_guard lock(mutex_);
  FlushPending();
  std::vector<TJournalBatchInfo> out;
  TStatement s(db_,
               "SELECT b.id, b.time, b.label, b.undoes, COUNT(e.id), SUM(CASE WHEN e.state = ? THEN 1 ELSE 0 END) "
               "FROM batch b JOIN entry e ON e.batch = b.id GROUP BY b.id ORDER BY b.id DESC LIMIT ?");
  if (!s) {
    ReadFailed(s);
    return out;
  }
  s.State(1, TEntryState::Undone).Int(2, limit > 0 ? limit : -1);
  while (s.Row()) {
    TJournalBatchInfo b;
    b.id = s.Int(0);
    b.timeMs = s.Int(1);
    b.label = s.Bytes(2);
    b.undoes = s.Int(3);
    b.files = static_cast<int>(s.Int(4));
    b.undone = static_cast<int>(s.Int(5));
    out.push_back(std::move(b));
  }
  ReadFailed(s);
  return out;
}

std::int64_t TJournal::LastUndoableBatch() {
  std::lock_guard lock(mutex_);
  FlushPending();
  TStatement s(db_,
               "SELECT b.id FROM batch b WHERE b.undoes = 0 AND EXISTS (SELECT 1 FROM entry e WHERE e.batch = b.id "
               "AND e.state IN (?, ?)) ORDER BY b.id DESC LIMIT 1");
  if (!s) {
    ReadFailed(s);
    return 0;
  }
  s.State(1, TEntryState::Done).State(2, TEntryState::Incomplete);
  const std::int64_t id = s.Row() ? s.Int(0) : 0;
  ReadFailed(s);
  return id;
}

namespace {

bool SameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  // An entry of an older journal does not know the inode its change left.
  return inode == 0 || (static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode);
}

}  // namespace

bool TJournal::UndoEntry(std::int64_t id, bool dryRun, TJournalOutcome& outcome) {
  TStatement s(db_, std::string("SELECT ") + kEntryColumns + " FROM entry WHERE id = ?");
  if (!s || !s.Int(1, id).Row()) {
    ReadFailed(s);
    return false;
  }
  const TStoredEntry e = ReadStored(s);
  outcome.path = e.path;
  outcome.was = e.path;
  bool restored = false;
  if (!e.damage.empty()) {
    outcome.message = e.damage;
  } else if (e.action == TChangeAction::Rename) {
    const std::string now = e.folder + e.newName;
    outcome.path = now;
    outcome.was = now;
    // A name is taken back whatever became of the file's bytes since (a
    // rewrite gives it another inode, which the journal followed): the
    // rename back never replaces another file, so nothing can be lost by it.
    struct stat st {};
    const bool there = ::lstat(now.c_str(), &st) == 0;
    const bool alreadyBack = !there && ::lstat(e.path.c_str(), &st) == 0 && SameFile(st, e.device, e.inode);
    if (alreadyBack) {
      outcome.path = outcome.was = e.path;
      outcome.ok = true;
      outcome.message = u"restored";
      restored = !dryRun;
    } else if (!there || !SameFile(st, e.device, e.inode)) {
      outcome.message = Utf8ToWide(kChangedSince);
    } else if (dryRun) {
      outcome.ok = true;
      outcome.message = u"would be restored";
    } else {
      restoring_ = e.id;
      const bool ok = RenameAudioFile(e.folder, e.newName, e.oldName);
      restoring_ = 0;
      outcome.ok = ok;
      outcome.message = ok ? u"restored" : LastErrorText();
      if (ok) outcome.path = e.path;
      restored = ok;
    }
  } else if (!e.oldWhole) {
    outcome.message = u"the journal could not keep what this change replaced; not restored";
  } else {
    const std::string where = Locate(e.path, e.device, e.inode);
    outcome.path = outcome.was = where;
    auto change = TFileChange::Open(where);
    if (!change && LastError() == EAGAIN) change = TFileChange::Open(where);
    struct stat st {};
    if (!change) {
      outcome.message = LastErrorText();
    } else if (::fstat(change->Stream().Handle(), &st) != 0 || !SameFile(st, e.device, e.inode)) {
      // Another file under the name (a copy put there, a rewrite by
      // another program): not the one the change made.
      outcome.message = Utf8ToWide(kChangedSince);
    } else {
      const TSide side = SideOf(change->Stream(), e);
      if (side == TSide::Old) {
        outcome.ok = true;
        outcome.message = dryRun ? u"already as before" : u"restored";
        restored = !dryRun;
      } else if (side != TSide::New) {
        outcome.message = Utf8ToWide(kChangedSince);
      } else if (dryRun) {
        outcome.ok = true;
        outcome.message = u"would be restored";
      } else {
        TChangeLabelScope label({e.action == TChangeAction::Remove ? TChangeAction::Save : e.action, e.kind.c_str()});
        restoring_ = e.id;
        const bool ok = PutBack(*change, e);
        restoring_ = 0;
        outcome.ok = ok;
        outcome.message = ok ? u"restored" : LastErrorText();
        restored = ok;
      }
    }
  }
  if (restored) {
    // The put back is complete before the next entry of the same file is
    // looked at: that one follows the inode this one left.
    FlushPending();
    TStatement undone(db_, "UPDATE entry SET state = ? WHERE id = ?");
    if (undone) undone.State(1, TEntryState::Undone).Int(2, e.id).Run();
    // Taking back an undo makes what it took back undoable again.
    if (e.restores != 0) {
      TStatement again(db_, "UPDATE entry SET state = ? WHERE id = ? AND state = ?");
      if (again) again.State(1, TEntryState::Done).Int(2, e.restores).State(3, TEntryState::Undone).Run();
    }
  }
  return true;
}

std::vector<TJournalOutcome> TJournal::Undo(const std::vector<std::int64_t>& batches, bool dryRun,
                                            const std::function<bool(int, int)>& progress) {
  std::lock_guard lock(mutex_);
  FlushPending();
  error_.clear();
  std::vector<std::int64_t> ids;
  for (const std::int64_t batch : batches) {
    TStatement s(db_, "SELECT id FROM entry WHERE batch = ? AND state IN (?, ?) ORDER BY id DESC");
    if (!s) continue;
    s.Int(1, batch).State(2, TEntryState::Done).State(3, TEntryState::Incomplete);
    while (s.Row()) ids.push_back(s.Int(0));
    ReadFailed(s);
  }
  std::vector<TJournalOutcome> out;
  if (!error_.empty()) return out;
  const bool ownBatch = !dryRun && !inBatch_;
  if (ownBatch) {
    std::string label = "Undo";
    for (const std::int64_t b : batches) label += " " + std::to_string(b);
    BeginBatch(label, batches.empty() ? 0 : batches.front());
  }
  int done = 0;
  for (const std::int64_t id : ids) {
    if (progress && !progress(done, static_cast<int>(ids.size()))) break;
    TJournalOutcome outcome;
    if (UndoEntry(id, dryRun, outcome)) out.push_back(std::move(outcome));
    ++done;
  }
  if (ownBatch) EndBatch();
  return out;
}

TJournal* InstalledJournal() { return dynamic_cast<TJournal*>(InstalledChangeJournal()); }

std::string JournalPath(std::string_view path) { return Absolute(path); }

TJournalBatch::TJournalBatch(const std::string& label) {
  TJournal* journal = InstalledJournal();
  if (!journal) return;
  // A batch inside a batch belongs to the outer one.
  if (journal->InBatch()) return;
  journal->BeginBatch(label);
  journal_ = journal;
}

TJournalBatch::~TJournalBatch() {
  if (journal_) journal_->EndBatch();
}

}  // namespace quenlar
