#pragma once
// The write-ahead log of one process: before a change touches its file, the
// change is appended to the process's own file beside the journal (its
// owner's lock file), no transaction: a copy into the log's shared mapping,
// or one write where the mapping has no room; the changes are moved into
// the database a chunk at a time, in one transaction, and the log is
// emptied. A record stored survives a crash of the process as a commit of
// the database does (neither waits for the disk: both are in the page
// cache), so a change never touches its file before what it replaces is
// kept. A process that ended leaves its log to the next recovery, which
// files what it finds as changes cut short. Internal to the journal library.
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
  TStoredEntry entry;       // a change's, from ReadChange
  // A change's payload as ReadLog found it, a view of the bytes it read:
  // ViewChange reads it.
  std::string_view payload;
};

std::string ChangePayload(const TRecordView& r);
std::string BatchPayload(std::int64_t time, std::string_view label, std::int64_t undoes);
// A change's record, read back from its payload; false for bytes that are
// not one (which the log's own fingerprints make a damaged file).
bool ReadChange(std::string_view payload, TLogged& out);
// The same as a view into the payload, which must outlive it: a chunk is
// filed from the records as they are kept, without a copy of their bytes.
bool ViewChange(std::string_view payload, TRecordView& out);

// The first bytes of a log, written through a shared mapping of the file:
// a record that fits costs a copy into the page cache, the same place a
// write puts it and where it outlives the process the same way, without a
// system call.
constexpr std::int64_t kMappedLogBytes = std::int64_t{2} << 20;

// Maps the first kMappedLogBytes of the log `fd` after reserving them on
// the disk (a store into the mapping then never finds the disk full); null
// where the file system cannot reserve or map them, and the log is then
// written by plain writes.
char* MapLog(int fd);
void UnmapLog(char*& map);

// Appends the record at `offset` of the log `fd` (`map`, when not null, its
// mapping from MapLog): a copy when it fits in the mapping, else one write,
// of which a part written is cut off again. False with the last error.
bool AppendRecord(int fd, char* map, std::int64_t& offset, TLogKind kind, std::int64_t seq, std::int64_t batch,
                  std::string_view payload);

// The records of a log's bytes, in order, up to the first that is not
// whole (a write a crash cut short: its change never began). A change's
// record is its payload, a view of `bytes`.
std::vector<TLogged> ReadLog(std::string_view bytes);

// Files `r` (a change) as a row of the entry table with the state given:
// `keepNew` keeps its new bytes (a change under way), `path` names where
// the file is. The row's id, or 0 with the last error.
std::int64_t InsertEntry(sqlite3* db, sqlite3_stmt* insert, const TRecordView& r, std::int64_t batch,
                         TEntryState state, bool checked, bool keepNew, std::int64_t mtime);
extern const char* const kInsertEntry;
// kInsertEntry for this many rows at once, each bound by BindEntry from
// its first parameter on (1, 1 + kEntryParameters, ...): a chunk's rows pay
// for a statement once between them.
constexpr int kEntryParameters = 27;
constexpr int kEntriesAtOnce = 32;
extern const char* const kInsertEntries;
void BindEntry(TStatement& s, int first, const TRecordView& r, std::int64_t batch, TEntryState state, bool checked,
               bool keepNew, std::int64_t mtime);

}  // namespace quenlar::journal
