#pragma once
// What the journal's parts share: prepared statements, an entry as stored,
// the fingerprints of regions, and which side of a change a file is on.
// Internal to the journal library.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Journal.h"
#include "platform/SafeWrite.h"
#include "platform/Stream.h"
#include "platform/Types.h"

namespace quenlar::journal {

// The schema's version; a newer journal than this program knows is left
// alone rather than written in a shape it does not expect.
constexpr int kSchemaVersion = 3;

// The most bytes an entry may say it replaced, whatever the row holds: a
// journal is input like any file, and a damaged or forged row must not make
// undo allocate what it names.
constexpr std::int64_t kMostBytesOfAnEntry = std::int64_t{1} << 30;

// The bytes around a changed region whose fingerprints tell, after a
// crash, that the rest of the file is still as the change saw it.
constexpr std::int64_t kAroundBytes = 4096;

inline int Stored(TEntryState state) { return static_cast<int>(state); }

constexpr const char* kBegin = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
constexpr const char* kNewBatch = "INSERT INTO batch(time, label, undoes, owner) VALUES(?, ?, ?, ?)";

// Milliseconds since the epoch, as entries and batches are timed.
std::int64_t NowMs();

WString FromUtf8(const char* text);
bool FailSql(sqlite3* db, const char* what);
std::uint64_t Hash(const std::uint8_t* p, std::int64_t n);
inline std::int64_t AsStored(std::uint64_t hash) { return static_cast<std::int64_t>(hash); }

// A statement prepared for one use, or one of the journal's prepared ones
// (borrowed: reset for its next use instead).
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  TStatement(sqlite3* db, const std::string& sql) : TStatement(db, sql.c_str()) {}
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
  TStatement& State(int index, TEntryState state) { return Int(index, Stored(state)); }
  // `lasting`: the bytes outlive the statement's next step, and are not
  // copied.
  TStatement& Blob(int index, const void* data, std::int64_t size, bool lasting = false) {
    if (data)
      sqlite3_bind_blob64(stmt_, index, size ? data : "", static_cast<sqlite3_uint64>(size),
                          lasting ? SQLITE_STATIC : SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(stmt_, index);
    return *this;
  }
  TStatement& Blob(int index, std::string_view bytes) { return Blob(index, bytes.data(), std::ssize(bytes)); }
  TStatement& Text(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  // A row; false at the end and on an error, which `Failed` then tells.
  bool Row() {
    last_ = sqlite3_step(stmt_);
    return last_ == SQLITE_ROW;
  }
  bool Run() {
    last_ = sqlite3_step(stmt_);
    return last_ == SQLITE_DONE || last_ == SQLITE_ROW;
  }
  // The last step ended in an error (a damaged page, a full disk), not at
  // the end of the rows.
  bool Failed() const { return !stmt_ || (last_ != SQLITE_ROW && last_ != SQLITE_DONE && last_ != SQLITE_OK); }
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
  int last_ = SQLITE_OK;
};

// One entry of the journal as undo and recovery need it.
struct TStoredEntry {
  std::int64_t id = 0, batch = 0;
  std::string path;
  TChangeAction action = TChangeAction::Save;
  std::string kind;
  TEntryState state = TEntryState::Done;
  std::uint64_t device = 0, inode = 0;
  std::int64_t at = 0, oldSize = 0, oldLength = 0, newSize = 0, newLength = 0;
  bool oldWhole = false, newWhole = false;
  std::string oldBytes, newBytes;
  std::uint64_t oldHash = 0, newHash = 0;
  std::string folder, oldName, newName;
  std::int64_t restores = 0;
  // Fingerprints of up to kAroundBytes before the region and after it, as
  // the change found them.
  std::int64_t beforeLength = 0, afterLength = 0;
  std::uint64_t beforeHash = 0, afterHash = 0;
  // Why the row cannot be acted on (lengths out of bounds), else empty.
  WString damage;
};

extern const char* const kEntryColumns;
// Reads a row selected with kEntryColumns; a row whose lengths are out of
// bounds comes back with `damage` said and without its bytes.
TStoredEntry ReadStored(const TStatement& s);

// Which side of a change a file is on.
enum class TSide { Old, New, Neither };

// The hash of `length` bytes from `at`, or false when the file is shorter.
bool RegionHash(TStream& file, std::int64_t at, std::int64_t length, std::uint64_t& hash);
TSide SideOf(TStream& file, const TStoredEntry& e);

// Whether `file` (whose identity is `st`) is what a change cut short by a
// crash leaves of the entry's change: the same file, the size a step of the
// change gives, every byte of the region either the old or the new one, and
// the bytes around it as the change found them. Anything else is a change
// another program made since.
bool TornByTheChange(TStream& file, const struct stat& st, const TStoredEntry& e);

// Puts `e`'s old bytes back over a file that holds its new bytes (undo) or
// something torn between them (recovery), the way the change went.
bool PutBack(TFileChange& change, const TStoredEntry& e);

extern const char* const kChangedSince;

// Entries name files absolutely: an undo may run from another folder.
std::string Absolute(std::string_view path);

}  // namespace quenlar::journal
