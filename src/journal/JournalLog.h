#pragma once
// The write-ahead log of one process: before a change touches its file, the
// change is appended to the process's own file beside the journal (its
// owner's lock file) with one write, no transaction; the changes are moved
// into the database a chunk at a time, in one transaction, and the log is
// emptied. A write that has returned survives a crash of the process as a
// commit of the database does (neither waits for the disk), so a change
// never touches its file before what it replaces is kept. A process that
// ended leaves its log to the next recovery, which files what it finds as
// changes cut short. Internal to the journal library.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "JournalStore.h"

namespace quenlar::journal {

enum class TLogKind : std::uint8_t { Batch = 1, Change = 2 };

// A change as a record holds it; views of the caller's bytes. Bytes kept
// are as the database keeps them (trailing zeros dropped); null when not
// kept at all.
struct TRecordView {
  std::int64_t time = 0;
  std::string_view path, kind, folder, oldName, newName;
  TChangeAction action = TChangeAction::Save;
  std::uint64_t device = 0, inode = 0;
  std::int64_t at = 0, oldSize = 0, oldLength = 0, newSize = 0, newLength = 0, restores = 0;
  const void* oldBytes = nullptr;
  std::int64_t oldKept = 0;
  const void* newBytes = nullptr;
  std::int64_t newKept = 0;
  std::uint64_t oldHash = 0, newHash = 0;
  std::int64_t beforeLength = 0, afterLength = 0;
  std::uint64_t beforeHash = 0, afterHash = 0;
};

// One record read back. A change's entry holds its bytes as kept (not
// widened back to their lengths) and says incomplete.
struct TLogged {
  TLogKind kind = TLogKind::Change;
  std::int64_t seq = 0;
  std::int64_t batch = 0;
  std::int64_t time = 0;
  std::string label;        // a batch's
  std::int64_t undoes = 0;  // a batch's
  TStoredEntry entry;       // a change's
};

std::string ChangePayload(const TRecordView& r);
std::string BatchPayload(std::int64_t time, std::string_view label, std::int64_t undoes);
// A change's record, read back from its payload; false for bytes that are
// not one (which the log's own fingerprints make a damaged file).
bool ReadChange(std::string_view payload, TLogged& out);

// Appends the record at `offset` of the log `fd` in one write; a part
// written is cut off again. False with the last error.
bool AppendRecord(int fd, std::int64_t& offset, TLogKind kind, std::int64_t seq, std::int64_t batch,
                  std::string_view payload);

// The records of a log's bytes, in order, up to the first that is not
// whole (a write a crash cut short: its change never began).
std::vector<TLogged> ReadLog(std::string_view bytes);

// Files `r` (a change) as a row of the entry table with the state given:
// `keepNew` keeps its new bytes (a change under way), `path` names where
// the file is. The row's id, or 0 with the last error.
std::int64_t InsertEntry(sqlite3* db, sqlite3_stmt* insert, const TRecordView& r, std::int64_t batch,
                         TEntryState state, bool checked, bool keepNew, std::int64_t mtime);
extern const char* const kInsertEntry;

// A record's entry as the view InsertEntry files.
TRecordView ViewOf(const TLogged& r);

}  // namespace quenlar::journal
