#include "Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Version 3: changes are logged by each process beside the journal and
// filed a chunk at a time; the journal says how far each log was filed.
constexpr const char* kToVersion3 = R"(
CREATE TABLE IF NOT EXISTS logged(owner TEXT PRIMARY KEY, seq INTEGER NOT NULL);
)";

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
// user is left as it is (its owner chose), and so is a folder every user
// shares (the sticky bit: /tmp), whoever owns it: narrowed, it would shut
// every other user and program out.
void OwnerOnly(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return;
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return;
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
  // The connection is used under dbMutex_ only, from whichever thread holds
  // it: SQLite's own mutexes around every call would only be taken twice.
  if (sqlite3_open_v2(path.c_str(), &journal->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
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
  int known = 0;
  {
    // Let go at once: a statement left open holds a read of the journal,
    // and a write of this connection could then not wait its turn.
    TStatement version(db, "PRAGMA user_version");
    if (!version || !version.Row()) {
      FailSql(db, "read");
      return nullptr;
    }
    known = static_cast<int>(version.Int(0));
  }
  if (known > kSchemaVersion) {
    SetLastErrorText(EPROTO, u"The change journal was written by a newer Quenlar");
    return nullptr;
  }
  if (known < kSchemaVersion) {
    if (!journal->Exec("BEGIN IMMEDIATE")) return nullptr;
    TStatement again(db, "PRAGMA user_version");
    const int now = again && again.Row() ? static_cast<int>(again.Int(0)) : -1;
    if (again) sqlite3_reset(again.get());
    const bool ok = now >= 0 && (now >= 1 || journal->Exec(kSchema)) && (now >= 2 || journal->Exec(kToVersion2)) &&
                    (now >= 3 || journal->Exec(kToVersion3)) &&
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
  if (filer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    filer_.join();
  }
  bool empty = false;
  {
    std::lock_guard db(dbMutex_);
    Flush();
    // A log the database could not take stays for the next start's
    // recovery; an empty one goes, and the row that said how far it was
    // filed with it.
    {
      std::lock_guard lock(mutex_);
      empty = changes_.empty() && undone_.empty();
    }
    for (char*& map : logMap_) UnmapLog(map);
    if (empty) {
      // Emptied before the row that says how far they were filed goes.
      for (const int fd : logFd_)
        if (fd >= 0) (void)!::ftruncate(fd, 0);
    }
    if (empty && marked_) {
      TStatement forget(db_, "DELETE FROM logged WHERE owner = ?");
      if (forget) forget.Text(1, owner_).Run();
    }
  }
  for (const auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
  GiveUpOwnership(empty);
}

bool TJournal::InBatch() const {
  std::lock_guard lock(mutex_);
  return inBatch_;
}

std::int64_t TJournal::CurrentBatch() const {
  std::lock_guard lock(mutex_);
  return batch_;
}

void TJournal::SetWarning(std::function<void(const WString&)> warn) {
  std::lock_guard lock(warnMutex_);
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
  std::lock_guard lock(warnMutex_);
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
  std::lock_guard db(dbMutex_);
  Flush();
  std::lock_guard lock(mutex_);
  label_ = label;
  undoes_ = undoes;
  inBatch_ = true;
  batch_ = 0;
}

void TJournal::EndBatch() {
  std::lock_guard db(dbMutex_);
  Flush();
  bool filer = false;
  {
    std::lock_guard lock(mutex_);
    inBatch_ = false;
    batch_ = 0;
    // The database's own log is copied into it between batches, not during
    // one; by the filer when there is one: the batch that ended does not
    // wait for it.
    filer = filer_.joinable();
    if (filer) checkpoint_ = want_ = true;
  }
  if (filer) {
    wake_.notify_one();
  } else {
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
}

bool TJournal::EnsureBatch() {
  if (batch_ != 0) return true;
  // The batch's row is made at its first change, so that its number is
  // known while it runs; the log says it too, for a recovery that finds
  // the row dropped.
  TBatchRow row{NowMs(), inBatch_ ? label_ : std::string("change"), inBatch_ ? undoes_ : 0};
  TStatement s(Prepare(kNewBatch));
  if (!s) return FailSql(db_, "written");
  s.Int(1, row.time).Text(2, row.label).Int(3, row.undoes).Text(4, owner_);
  if (!s.Run()) return FailSql(db_, "written");
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  std::int64_t seq = 0;
  if (!Log(TLogKind::Batch, id, BatchPayload(row.time, row.label, row.undoes), seq)) return false;
  // Outside a batch every change is a batch of its own: its callers forget
  // the id once the change is logged.
  batch_ = id;
  batches_[id] = std::move(row);
  return true;
}

std::int64_t TJournal::KeptBytes() {
  std::lock_guard db(dbMutex_);
  return Kept();
}

std::int64_t TJournal::Kept() {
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
  std::int64_t current = 0;
  {
    std::lock_guard lock(mutex_);
    current = batch_;
  }
  const std::string keep = "NOT EXISTS (SELECT 1 FROM entry e WHERE e.batch = batch.id AND e.state = " +
                           std::to_string(Stored(TEntryState::Incomplete)) + " AND e.checked = 0)";
  {
    TStatement s(db_, "DELETE FROM batch WHERE time < ? AND id != ? AND " + keep);
    if (s) s.Int(1, horizon).Int(2, current).Run();
  }
  kept_ = -1;
  while (Kept() + room > limits_.maxBytes) {
    TStatement oldest(db_, "SELECT id FROM batch WHERE id != ? AND " + keep +
                               " AND EXISTS (SELECT 1 FROM entry e WHERE e.batch = batch.id AND e.old_bytes IS NOT "
                               "NULL) ORDER BY id LIMIT 1");
    if (!oldest) return;
    oldest.Int(1, current);
    if (!oldest.Row()) return;
    const std::int64_t id = oldest.Int(0);
    sqlite3_reset(oldest.get());
    TStatement drop(db_, "DELETE FROM batch WHERE id = ?");
    if (!drop || !drop.Int(1, id).Run()) return;
    kept_ = -1;
  }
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
