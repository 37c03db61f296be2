#include "Journal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <xxhash.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Stream.h"

namespace quenlar {

namespace {

// The schema's version; a newer journal than this program knows is left
// alone rather than written in a shape it does not expect.
constexpr int kSchemaVersion = 1;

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

// Stored as numbers in the order of TEntryState.
constexpr int kDone = 0, kFailed = 1, kIncomplete = 2, kUndone = 3;

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A fingerprint of a region, not a guard against forgery: it tells whether
// a file still holds the bytes a change wrote. XXH3's output is the same
// on every machine and in every release of the library, so a journal
// written today is still read right by a later Quenlar.
std::uint64_t Hash(const std::uint8_t* p, std::int64_t n) {
  return XXH3_64bits(p ? static_cast<const void*>(p) : "", static_cast<std::size_t>(n));
}

std::int64_t AsStored(std::uint64_t hash) { return static_cast<std::int64_t>(hash); }

WString FromUtf8(const char* text) { return Utf8ToWide(text ? text : ""); }

bool FailSql(sqlite3* db, const char* what) {
  const int code = sqlite3_errcode(db);
  const int errnoCode = code == SQLITE_FULL ? ENOSPC : code == SQLITE_BUSY || code == SQLITE_LOCKED ? EBUSY : EIO;
  SetLastErrorText(errnoCode, u"The change journal could not be " + FromUtf8(what) + u": " +
                                  FromUtf8(sqlite3_errmsg(db)));
  return false;
}

// Finalizes on scope exit: a statement prepared for one use.
// A statement prepared for one use, or one of the journal's prepared ones
// (borrowed: reset for its next use instead).
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  explicit TStatement(sqlite3_stmt* borrowed) : stmt_(borrowed), owned_(false) {}
  ~TStatement() {
    if (owned_) {
      sqlite3_finalize(stmt_);
    } else if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  TStatement& Int(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  TStatement& Blob(int index, const void* data, std::int64_t size) {
    if (data)
      sqlite3_bind_blob64(stmt_, index, size ? data : "", static_cast<sqlite3_uint64>(size), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(stmt_, index);
    return *this;
  }
  TStatement& Blob(int index, std::string_view bytes) { return Blob(index, bytes.data(), std::ssize(bytes)); }
  TStatement& Text(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  bool Row() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Run() {
    const int rc = sqlite3_step(stmt_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Bytes(int column) const {
    const void* p = sqlite3_column_blob(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = true;
};

// One entry of the journal as undo and recovery need it.
struct TStoredEntry {
  std::int64_t id = 0, batch = 0;
  std::string path;
  TChangeAction action = TChangeAction::Save;
  std::string kind;
  int state = kDone;
  std::uint64_t device = 0, inode = 0;
  std::int64_t at = 0, oldSize = 0, oldLength = 0, newSize = 0, newLength = 0;
  bool oldWhole = false;
  std::string oldBytes;
  std::uint64_t oldHash = 0, newHash = 0;
  std::string folder, oldName, newName;
  std::int64_t restores = 0;
};

constexpr const char* kEntryColumns =
    "id, batch, path, action, kind, state, device, inode, at, old_size, old_length, old_bytes, old_hash, new_size, "
    "new_length, new_hash, folder, old_name, new_name, restores";

TStoredEntry ReadStored(const TStatement& s) {
  TStoredEntry e;
  e.id = s.Int(0);
  e.batch = s.Int(1);
  e.path = s.Bytes(2);
  e.action = static_cast<TChangeAction>(s.Int(3));
  e.kind = s.Bytes(4);
  e.state = static_cast<int>(s.Int(5));
  e.device = static_cast<std::uint64_t>(s.Int(6));
  e.inode = static_cast<std::uint64_t>(s.Int(7));
  e.at = s.Int(8);
  e.oldSize = s.Int(9);
  e.oldLength = s.Int(10);
  e.oldWhole = !s.IsNull(11);
  e.oldBytes = s.Bytes(11);
  // Stored without their trailing zero bytes (an ID3v2 tag's padding).
  if (e.oldWhole && std::ssize(e.oldBytes) < e.oldLength) e.oldBytes.resize(static_cast<std::size_t>(e.oldLength), '\0');
  e.oldHash = static_cast<std::uint64_t>(s.Int(12));
  e.newSize = s.Int(13);
  e.newLength = s.Int(14);
  e.newHash = static_cast<std::uint64_t>(s.Int(15));
  e.folder = s.Bytes(16);
  e.oldName = s.Bytes(17);
  e.newName = s.Bytes(18);
  e.restores = s.Int(19);
  return e;
}

// Which side of a change a file is on.
enum class TSide { Old, New, Neither, Missing };

// The hash of `length` bytes from `at`, or false when the file is shorter.
bool RegionHash(TStream& file, std::int64_t at, std::int64_t length, std::uint64_t& hash) {
  if (file.Seek(at, SeekOrigin::Begin) < 0) return false;
  XXH3_state_t* state = XXH3_createState();
  if (!state) return false;
  XXH3_64bits_reset(state);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 16)));
  bool ok = true;
  while (ok && length > 0) {
    const std::int64_t n = file.Read(buffer.data(), std::min<std::int64_t>(length, std::ssize(buffer)));
    ok = n > 0;
    if (ok) XXH3_64bits_update(state, buffer.data(), static_cast<std::size_t>(n));
    length -= n;
  }
  hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return ok;
}

TSide SideOf(TStream& file, const TStoredEntry& e) {
  const std::int64_t size = file.Size();
  if (size < 0) return TSide::Neither;
  std::uint64_t h = 0;
  if (size == e.newSize && RegionHash(file, e.at, e.newLength, h) && h == e.newHash) return TSide::New;
  if (size == e.oldSize && RegionHash(file, e.at, e.oldLength, h) && h == e.oldHash) return TSide::Old;
  return TSide::Neither;
}

// Puts `e`'s old bytes back over a file that holds its new bytes (undo) or
// something torn between them (recovery), the way the change went.
bool PutBack(TFileChange& change, const TStoredEntry& e) {
  const Bytes old(e.oldBytes.begin(), e.oldBytes.end());
  TFileStream& file = change.Stream();
  const std::int64_t size = file.Size();
  if (size < 0) return false;
  const bool tail = e.at + e.oldLength == e.oldSize;
  if (tail && (size == e.newSize ? e.at + e.newLength == e.newSize : size >= e.at))
    return change.ReplaceTail(file, e.at, old) && change.Finish();
  if (e.oldLength == e.newLength && e.oldSize == e.newSize)
    return change.Overwrite(e.at, old) && (size == e.oldSize || file.SetSize(e.oldSize)) && change.Finish();
  if (e.at == 0 && size == e.newSize) return change.Rewrite(e.newLength, &old) && change.Finish();
  SetLastErrorText(EINVAL, u"the journal does not know how to put this change back");
  return false;
}

const char* kChangedSince = "changed since; not restored";

constexpr const char* kBegin = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
constexpr const char* kNewBatch = "INSERT INTO batch(time, label, undoes) VALUES(?, ?, ?)";
constexpr const char* kNewChange =
    "INSERT INTO entry(batch, time, path, action, kind, state, device, inode, at, old_size, old_length, "
    "old_bytes, old_hash, new_size, new_length, new_hash, restores) "
    "VALUES(?, ?, ?, ?, ?, 2, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kChangeDone =
    "UPDATE entry SET state = 0, mtime = ?, inode = CASE WHEN ? THEN ? ELSE inode END WHERE id = ? AND state = 2";

// Entries name files absolutely: an undo may run from another folder.
std::string Absolute(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  while (path.starts_with("./")) path.remove_prefix(2);
  char* cwd = ::getcwd(nullptr, 0);
  std::string out = cwd ? cwd : "";
  std::free(cwd);
  if (out.empty() || out.back() != '/') out += '/';
  return out + std::string(path);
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

std::unique_ptr<TJournal> TJournal::Open(const std::string& path, const TJournalLimits& limits) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // Owner-only: the journal holds the bytes of other people's tags too.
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
  }
  // SQLite gives its side files the mode of the database.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    FailWithErrno();
    return nullptr;
  }
  ::close(fd);

  auto journal = std::unique_ptr<TJournal>(new TJournal());
  journal->limits_ = limits;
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
  const int known = version && version.Row() ? static_cast<int>(version.Int(0)) : 0;
  if (known > kSchemaVersion) {
    SetLastErrorText(EPROTO, u"The change journal was written by a newer Quenlar");
    return nullptr;
  }
  if (known < kSchemaVersion) {
    if (!journal->Exec("BEGIN IMMEDIATE") || !journal->Exec(kSchema) ||
        !journal->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) ||
        !journal->Exec("COMMIT"))
      return nullptr;
  }
  journal->Prune(0);
  return journal;
}

TJournal::~TJournal() {
  if (InstalledChangeJournal() == this) InstallChangeJournal(nullptr);
  {
    std::lock_guard lock(mutex_);
    FlushPending();
  }
  for (const auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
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
  const char* keep = "NOT EXISTS (SELECT 1 FROM entry e WHERE e.batch = batch.id AND e.state = 2 AND e.checked = 0)";
  {
    TStatement s(db_, (std::string("DELETE FROM batch WHERE time < ? AND id != ? AND ") + keep).c_str());
    if (s) s.Int(1, horizon).Int(2, batch_).Run();
  }
  kept_ = -1;
  while (KeptBytes() + room > limits_.maxBytes) {
    TStatement oldest(db_, (std::string("SELECT id FROM batch WHERE id != ? AND ") + keep +
                            " AND EXISTS (SELECT 1 FROM entry e WHERE e.batch = batch.id AND e.old_bytes IS NOT NULL)"
                            " ORDER BY id LIMIT 1")
                               .c_str());
    if (!oldest) return;
    oldest.Int(1, batch_);
    if (!oldest.Row()) return;
    TStatement drop(db_, "DELETE FROM batch WHERE id = ?");
    if (!drop || !drop.Int(1, oldest.Int(0)).Run()) return;
    kept_ = -1;
  }
}

void TJournal::FlushPending() {
  if (pending_.empty()) return;
  // One transaction completes them all: a batch pays for its completions
  // once, at its end.
  const bool own = sqlite3_get_autocommit(db_) && Run(kBegin);
  {
    TStatement done(Prepare(kChangeDone));
    if (!done) return;
    for (const TPending& p : pending_) {
      struct stat st {};
      std::int64_t mtime = 0;
      const bool stated = ::lstat(p.path.c_str(), &st) == 0;
      if (stated) mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000ll + st.st_mtim.tv_nsec;
      done.Int(1, mtime).Int(2, p.rename && stated ? 1 : 0).Int(3, static_cast<std::int64_t>(st.st_ino));
      done.Int(4, p.entry).Run();
      sqlite3_reset(done.get());
    }
  }
  if (own) Run(kCommit);
  pending_.clear();
}

bool TJournal::BeforeChange(const TByteChange& change, std::int64_t& entry) {
  std::lock_guard lock(mutex_);
  const TChangeLabel& label = CurrentChangeLabel();
  const bool whole = change.oldLength <= limits_.maxBytes;
  if (!whole &&
      !Refuse(EFBIG, PathFromNative(std::string(change.path)) + u": the " + Utf8ToWide(std::to_string(change.oldLength)) +
                         u" bytes this change replaces are more than the change journal keeps; it cannot be undone"))
    return false;
  if (!Run(kBegin)) {
    return Refuse(LastError(), PathFromNative(std::string(change.path)) + u": " + LastErrorText() +
                                   u"; this change cannot be undone");
  }
  std::int64_t keep = whole ? change.oldLength : 0;
  while (keep > 0 && change.oldBytes[keep - 1] == 0) --keep;
  if (KeptBytes() + keep > limits_.maxBytes) Prune(keep);
  bool ok = EnsureBatch();
  const std::string path = Absolute(change.path);
  TStatement s(Prepare(kNewChange));
  ok = ok && s;
  if (ok) {
    static const std::uint8_t kNone = 0;
    s.Int(1, batch_).Int(2, NowMs()).Blob(3, path).Int(4, static_cast<int>(label.action));
    s.Text(5, label.kind);
    s.Int(6, static_cast<std::int64_t>(change.device)).Int(7, static_cast<std::int64_t>(change.inode));
    s.Int(8, change.at).Int(9, change.oldSize).Int(10, change.oldLength);
    // The padding of a tag is zeros: kept as the length it makes up.
    std::int64_t stored = change.oldLength;
    while (stored > 0 && change.oldBytes[stored - 1] == 0) --stored;
    s.Blob(11, whole ? (change.oldBytes ? change.oldBytes : &kNone) : nullptr, stored);
    s.Int(12, AsStored(Hash(change.oldBytes, change.oldLength)));
    s.Int(13, change.newSize).Int(14, change.newLength).Int(15, AsStored(Hash(change.newBytes, change.newLength)));
    s.Int(16, restoring_);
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
  open_.emplace_back(entry, path);
  return true;
}

void TJournal::AfterChange(std::int64_t entry, bool ok) {
  std::lock_guard lock(mutex_);
  if (entry == 0) return;
  std::string path;
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->first != entry) continue;
    path = std::move(it->second);
    open_.erase(it);
    break;
  }
  if (ok) {
    // Completed at the end of the batch: the file is already what the entry
    // says, and an entry left incomplete by a crash is checked anyway.
    pending_.push_back({entry, std::move(path), false});
    if (!inBatch_) FlushPending();
    return;
  }
  // A failed change has put the old bytes back, as a rule; an entry is
  // marked failed only when the file shows it, else it waits for recovery.
  TStatement s(db_, (std::string("SELECT ") + kEntryColumns + " FROM entry WHERE id = ?").c_str());
  if (!s || !s.Int(1, entry).Row()) return;
  const TStoredEntry e = ReadStored(s);
  auto file = TFileStream::OpenRead(e.path);
  if (!file || SideOf(*file, e) != TSide::Old) return;
  TStatement failed(db_, "UPDATE entry SET state = 1, checked = 1 WHERE id = ?");
  if (failed) failed.Int(1, entry).Run();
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
               "restores) VALUES(?, ?, ?, ?, '', 2, ?, ?, ?, ?, ?, ?)");
  ok = ok && s;
  if (ok) {
    s.Int(1, batch_).Int(2, NowMs()).Blob(3, path).Int(4, static_cast<int>(TChangeAction::Rename));
    s.Int(5, static_cast<std::int64_t>(st.st_dev)).Int(6, static_cast<std::int64_t>(st.st_ino));
    s.Blob(7, absoluteFolder).Blob(8, from).Blob(9, to).Int(10, restoring_);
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
  return true;
}

void TJournal::AfterRename(std::int64_t entry, bool ok) {
  std::lock_guard lock(mutex_);
  if (entry == 0) return;
  if (!ok) {
    // A rename either happened or did not; one that failed did not.
    TStatement failed(db_, "UPDATE entry SET state = 1, checked = 1 WHERE id = ?");
    if (failed) failed.Int(1, entry).Run();
    return;
  }
  TStatement s(db_, "SELECT folder, new_name FROM entry WHERE id = ?");
  TPending p{entry, {}, true};
  if (s && s.Int(1, entry).Row()) p.path = s.Bytes(0) + s.Bytes(1);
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
  if (!s) return out;
  s.Int(1, batch).Int(2, limit > 0 ? limit : -1);
  while (s.Row()) {
    TJournalEntry e;
    e.id = s.Int(0);
    e.batch = s.Int(1);
    e.timeMs = s.Int(2);
    e.file = s.Bytes(3);
    e.action = static_cast<TChangeAction>(s.Int(4));
    e.kind = s.Bytes(5);
    e.oldName = s.Bytes(6);
    e.newName = s.Bytes(7);
    e.state = static_cast<TEntryState>(s.Int(8));
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<TJournalBatchInfo> TJournal::Batches(int limit) {
  std::lock_guard lock(mutex_);
  FlushPending();
  std::vector<TJournalBatchInfo> out;
  TStatement s(db_,
               "SELECT b.id, b.time, b.label, b.undoes, COUNT(e.id), SUM(CASE WHEN e.state = 3 THEN 1 ELSE 0 END) "
               "FROM batch b JOIN entry e ON e.batch = b.id GROUP BY b.id ORDER BY b.id DESC LIMIT ?");
  if (!s) return out;
  s.Int(1, limit > 0 ? limit : -1);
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
  return out;
}

std::int64_t TJournal::LastUndoableBatch() {
  std::lock_guard lock(mutex_);
  FlushPending();
  TStatement s(db_,
               "SELECT b.id FROM batch b WHERE b.undoes = 0 AND EXISTS (SELECT 1 FROM entry e WHERE e.batch = b.id "
               "AND e.state IN (0, 2)) ORDER BY b.id DESC LIMIT 1");
  return s && s.Row() ? s.Int(0) : 0;
}

bool TJournal::UndoEntry(std::int64_t id, bool dryRun, TJournalOutcome& outcome) {
  TStatement s(db_, (std::string("SELECT ") + kEntryColumns + " FROM entry WHERE id = ?").c_str());
  if (!s || !s.Int(1, id).Row()) return false;
  const TStoredEntry e = ReadStored(s);
  outcome.path = e.path;
  outcome.was = e.path;
  bool restored = false;
  if (e.action == TChangeAction::Rename) {
    const std::string now = e.folder + e.newName;
    outcome.path = now;
    outcome.was = now;
    // A name is taken back whatever became of the file's bytes since (a
    // rewrite gives it another inode): the rename back never replaces
    // another file, so nothing can be lost by it.
    struct stat st {};
    const bool there = ::lstat(now.c_str(), &st) == 0;
    const bool alreadyBack = !there && ::lstat(e.path.c_str(), &st) == 0;
    if (alreadyBack) {
      outcome.path = outcome.was = e.path;
      outcome.ok = true;
      outcome.message = u"restored";
      restored = !dryRun;
    } else if (!there) {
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
    auto change = TFileChange::Open(e.path);
    if (!change && LastError() == EAGAIN) change = TFileChange::Open(e.path);
    if (!change) {
      outcome.message = LastErrorText();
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
    TStatement undone(db_, "UPDATE entry SET state = 3 WHERE id = ?");
    if (undone) undone.Int(1, e.id).Run();
    // Taking back an undo makes what it took back undoable again.
    if (e.restores != 0) {
      TStatement again(db_, "UPDATE entry SET state = 0 WHERE id = ? AND state = 3");
      if (again) again.Int(1, e.restores).Run();
    }
  }
  return true;
}

std::vector<TJournalOutcome> TJournal::Undo(const std::vector<std::int64_t>& batches, bool dryRun,
                                            const std::function<bool(int, int)>& progress) {
  std::lock_guard lock(mutex_);
  FlushPending();
  std::vector<std::int64_t> ids;
  for (const std::int64_t batch : batches) {
    TStatement s(db_, "SELECT id FROM entry WHERE batch = ? AND state IN (0, 2) ORDER BY id DESC");
    if (!s) continue;
    s.Int(1, batch);
    while (s.Row()) ids.push_back(s.Int(0));
  }
  std::vector<TJournalOutcome> out;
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

std::vector<TJournalOutcome> TJournal::Recover() {
  std::lock_guard lock(mutex_);
  FlushPending();
  std::vector<TStoredEntry> open;
  {
    TStatement s(db_, (std::string("SELECT ") + kEntryColumns +
                       " FROM entry WHERE state = 2 AND checked = 0 ORDER BY id").c_str());
    if (!s) return {};
    while (s.Row()) open.push_back(ReadStored(s));
  }
  std::vector<TJournalOutcome> out;
  TStatement checked(db_, "UPDATE entry SET checked = 1, state = ? WHERE id = ?");
  if (!checked) return out;
  for (const TStoredEntry& e : open) {
    int state = kIncomplete;
    if (e.action != TChangeAction::Rename) {
      // Putting back what the journal holds is not a change of its own.
      TUnjournaledScope quiet;
      auto change = TFileChange::Open(e.path);
      // A copy left by an interrupted rewrite was put back by the open.
      if (!change && LastError() == EAGAIN) change = TFileChange::Open(e.path);
      if (!change) {
        // A file gone or unreadable now cannot be looked at again later
        // either; the entry keeps saying it is incomplete.
        if (LastError() != ENOENT) {
          out.push_back({e.path, false, LastErrorText(), e.path});
          continue;  // looked at again at the next start
        }
      } else if (SideOf(change->Stream(), e) == TSide::Neither) {
        TJournalOutcome outcome{e.path, false, {}, e.path};
        if (!e.oldWhole) {
          outcome.message = u"a change was cut short and the journal could not keep the bytes to mend it";
        } else if (PutBack(*change, e)) {
          outcome.ok = true;
          outcome.message = u"recovered";
          state = kFailed;
        } else {
          outcome.message = u"a change was cut short, and putting the old bytes back failed: " + LastErrorText();
          out.push_back(std::move(outcome));
          continue;  // tried again at the next start
        }
        out.push_back(std::move(outcome));
      }
    }
    sqlite3_reset(checked.get());
    checked.Int(1, state).Int(2, e.id).Run();
  }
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
