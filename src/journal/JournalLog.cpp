/*
 * Encodes change and batch records as flat little-endian payloads, puts each behind a 48-byte head
 * carrying its own fingerprint and its payload's, and appends it to a log, either by copying into
 * a shared mapping or by positioned vector writes. ReadLog walks the bytes from their start and
 * stops at the first head or payload whose magic, length, fingerprint or fields do not check, so a
 * torn tail ends the log rather than failing it. ViewChange decodes a payload into views over its
 * bytes, and ReadChange copies such a view into an owned entry. BindEntry binds a view to the 27
 * parameters of kInsertEntry, or to one row's slice of kInsertEntries.
 */
#include "JournalLog.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/LastError.h"

namespace quenlar::journal {

namespace {

// Each payload follows a head: the magic, the kind, the sequence number and
// batch, the payload's length and fingerprint, and the head's own.
constexpr char kMagic[4] = {'Q', 'J', 'L', '1'};
// Layout: magic at 0, kind at 4 with three zero bytes after it, sequence at 8, batch at 16,
// payload length at 24, payload hash at 32, and the hash of bytes 0 to 39 at 40, so 40 + 8 = 48.
constexpr std::size_t kHeadBytes = 48;
// A record is never longer than the two regions an entry may keep and its
// names: a longer length is a damaged head, not a reason to read on.
constexpr std::int64_t kMostPayload = 2 * kMostBytesOfAnEntry + (1 << 20);

// Writes a record's fields into a buffer sized beforehand: a change's
// record is made on the change's own thread while its file waits, in one
// allocation. Integers are 8 bytes, little-endian; a run of bytes is its
// length and the bytes, and -1 says "none" (an SQL null), apart from an
// empty run.
class TPut {
 public:
  // No bounds are checked here: the caller sizes the buffer to exactly what the calls will write.
  explicit TPut(char* at) : at_(at) {}
  // Least significant byte first: 258 becomes 02 01 followed by six zero bytes.
  void Int(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) at_[i] = static_cast<char>(u >> (8 * i));
    at_ += 8;
  }
  void Bytes(const void* p, std::int64_t n) {
    // A null pointer writes -1 and no bytes, so "none" costs 8 bytes, while a non-null pointer
    // with n of 0 writes a length of 0.
    Int(p ? n : -1);
    if (p && n > 0) {
      std::memcpy(at_, p, static_cast<std::size_t>(n));
      at_ += n;
    }
  }
  // A view with null data is still written as an empty run, not as "none", because it is given a
  // non-null empty string.
  void Bytes(std::string_view s) { Bytes(s.data() ? s.data() : "", std::ssize(s)); }

 private:
  char* at_;
};

// The inverse of TPut::Int; going through unsigned char keeps a byte such as 0xFF from
// sign-extending into the higher bits.
std::int64_t GetInt(const char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<std::int64_t>(v);
}

// Reads what TPut wrote; every length checked against what is left
// before it is used.
class TFields {
 public:
  explicit TFields(std::string_view bytes) : rest_(bytes) {}
  bool Int(std::int64_t& v) {
    // Clearing ok_ is sticky: after one failed read, Whole reports failure whatever later reads
    // do.
    if (rest_.size() < 8) return ok_ = false;
    v = GetInt(rest_.data());
    rest_.remove_prefix(8);
    return true;
  }
  bool Uint(std::uint64_t& v) {
    std::int64_t s = 0;
    if (!Int(s)) return false;
    v = static_cast<std::uint64_t>(s);
    return true;
  }
  // `present` false for "none".
  bool Bytes(std::string& out, bool* present = nullptr) {
    std::int64_t n = 0;
    // A length below -1, or beyond what remains, marks the record damaged; -1 reads as an empty
    // run with present set false.
    if (!Int(n) || n < -1 || n > std::ssize(rest_)) return ok_ = false;
    if (present) *present = n >= 0;
    out.assign(rest_.data(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    rest_.remove_prefix(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    return true;
  }
  // The same as a view of the bytes read from, which it outlives.
  bool View(std::string_view& out, bool* present = nullptr) {
    std::int64_t n = 0;
    if (!Int(n) || n < -1 || n > std::ssize(rest_)) return ok_ = false;
    if (present) *present = n >= 0;
    out = rest_.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    rest_.remove_prefix(out.size());
    return true;
  }
  // Every byte must be consumed, so bytes left after the last field count as damage too.
  bool Whole() const { return ok_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace

// 27 columns and 27 placeholders, in the order BindEntry numbers them.
const char* const kInsertEntry =
    "INSERT INTO entry(batch, time, path, action, kind, state, checked, device, inode, at, old_size, old_length, "
    "old_bytes, old_hash, new_size, new_length, new_hash, restores, new_bytes, before_length, before_hash, "
    "after_length, after_hash, folder, old_name, new_name, mtime) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

namespace {
// kInsertEntry with kEntriesAtOnce rows of values.
std::string EntriesStatement() {
  const std::string entry = kInsertEntry;
  // The first "(?" is the VALUES tuple, since the column list opens with a name; with three rows
  // the text ends "VALUES(...), (...), (...)".
  const std::string values = entry.substr(entry.find("(?"));
  std::string out = entry;
  for (int i = 1; i < kEntriesAtOnce; ++i) out += ", " + values;
  return out;
}
const std::string kEntriesText = EntriesStatement();
}  // namespace

// Points into kEntriesText's buffer, which is set during this file's dynamic initialization just
// before it.
const char* const kInsertEntries = kEntriesText.c_str();

std::string ChangePayload(const TRecordView& r) {
  // Each run is 8 length bytes plus its bytes when present; text passes a non-null pointer, so
  // strings always count as present.
  const auto bytes = [](const void* p, std::int64_t n) { return 8 + (p ? std::max<std::int64_t>(n, 0) : 0); };
  const auto text = [&](std::string_view s) { return bytes("", std::ssize(s)); };
  // 16 integer fields plus 7 runs: with every run empty and both byte regions null, 128 + 7 * 8 =
  // 184 bytes.
  const std::int64_t size = 16 * 8 + text(r.path) + text(r.kind) + bytes(r.oldBytes, r.oldKept) +
                            bytes(r.newBytes, r.newKept) + text(r.folder) + text(r.oldName) + text(r.newName);
  std::string out(static_cast<std::size_t>(size), '\0');
  TPut put(out.data());
  // The order of these writes must match ViewChange's reads field for field, or every record fails
  // to decode.
  put.Int(r.time);
  put.Bytes(r.path);
  put.Int(static_cast<std::int64_t>(r.action));
  put.Bytes(r.kind);
  put.Int(static_cast<std::int64_t>(r.device));
  put.Int(static_cast<std::int64_t>(r.inode));
  put.Int(r.at);
  put.Int(r.oldSize);
  put.Int(r.oldLength);
  put.Bytes(r.oldBytes, r.oldKept);
  put.Int(static_cast<std::int64_t>(r.oldHash));
  put.Int(r.newSize);
  put.Int(r.newLength);
  put.Bytes(r.newBytes, r.newKept);
  put.Int(static_cast<std::int64_t>(r.newHash));
  put.Int(r.restores);
  put.Int(r.beforeLength);
  put.Int(static_cast<std::int64_t>(r.beforeHash));
  put.Int(r.afterLength);
  put.Int(static_cast<std::int64_t>(r.afterHash));
  put.Bytes(r.folder);
  put.Bytes(r.oldName);
  put.Bytes(r.newName);
  return out;
}

std::string BatchPayload(std::int64_t time, std::string_view label, std::int64_t undoes) {
  // Time, the label's length and undoes take 8 bytes each, plus the label's bytes.
  std::string out(static_cast<std::size_t>(3 * 8) + label.size(), '\0');
  TPut put(out.data());
  put.Int(time);
  put.Bytes(label);
  put.Int(undoes);
  return out;
}

bool ViewChange(std::string_view payload, TRecordView& v) {
  TFields f(payload);
  std::int64_t action = 0;
  std::string_view oldBytes, newBytes;
  bool oldWhole = false, newWhole = false;
  // Reads go on after a failure, which only clears the flag, so the one Whole check below covers
  // them all.
  f.Int(v.time);
  f.View(v.path);
  f.Int(action);
  f.View(v.kind);
  f.Uint(v.device);
  f.Uint(v.inode);
  f.Int(v.at);
  f.Int(v.oldSize);
  f.Int(v.oldLength);
  f.View(oldBytes, &oldWhole);
  f.Uint(v.oldHash);
  f.Int(v.newSize);
  f.Int(v.newLength);
  f.View(newBytes, &newWhole);
  f.Uint(v.newHash);
  f.Int(v.restores);
  f.Int(v.beforeLength);
  f.Uint(v.beforeHash);
  f.Int(v.afterLength);
  f.Uint(v.afterHash);
  f.View(v.folder);
  f.View(v.oldName);
  f.View(v.newName);
  // Only actions 0 to 2 are accepted; anything else marks the record damaged.
  if (!f.Whole() || action < 0 || action > 2) return false;
  v.action = static_cast<TChangeAction>(action);
  // A run written as "none" comes back as a null pointer, an empty present run as a non-null
  // pointer of length 0, which keeps "no bytes kept" apart from "zero bytes kept".
  v.oldBytes = oldWhole ? oldBytes.data() : nullptr;
  v.oldKept = std::ssize(oldBytes);
  v.newBytes = newWhole ? newBytes.data() : nullptr;
  v.newKept = std::ssize(newBytes);
  return true;
}

// Copies into owned strings so the entry no longer depends on the payload; the state is Incomplete
// because a logged record says nothing of how its change ended.
bool ReadChange(std::string_view payload, TLogged& out) {
  TRecordView v;
  if (!ViewChange(payload, v)) return false;
  TStoredEntry& e = out.entry;
  out.time = v.time;
  e.path = v.path;
  e.kind = v.kind;
  e.folder = v.folder;
  e.oldName = v.oldName;
  e.newName = v.newName;
  e.action = v.action;
  e.device = v.device;
  e.inode = v.inode;
  e.at = v.at;
  e.oldSize = v.oldSize;
  e.oldLength = v.oldLength;
  e.newSize = v.newSize;
  e.newLength = v.newLength;
  e.restores = v.restores;
  e.oldWhole = v.oldBytes != nullptr;
  e.oldBytes.assign(static_cast<const char*>(v.oldBytes ? v.oldBytes : ""), static_cast<std::size_t>(v.oldKept));
  e.newWhole = v.newBytes != nullptr;
  e.newBytes.assign(static_cast<const char*>(v.newBytes ? v.newBytes : ""), static_cast<std::size_t>(v.newKept));
  e.oldHash = v.oldHash;
  e.newHash = v.newHash;
  e.beforeLength = v.beforeLength;
  e.beforeHash = v.beforeHash;
  e.afterLength = v.afterLength;
  e.afterHash = v.afterHash;
  e.state = TEntryState::Incomplete;
  out.kind = TLogKind::Change;
  return true;
}

namespace {

// The head's fingerprint is computed last over bytes 0 to 39, which include the payload's, so
// damage to any head field fails it.
void Head(char (&head)[kHeadBytes], TLogKind kind, std::int64_t seq, std::int64_t batch, std::string_view payload) {
  const auto put = [&](std::size_t at, std::int64_t v) {
    for (int i = 0; i < 8; ++i) head[at + i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
  };
  std::memcpy(head, kMagic, 4);
  head[4] = static_cast<char>(kind);
  head[5] = head[6] = head[7] = 0;
  put(8, seq);
  put(16, batch);
  put(24, std::ssize(payload));
  put(32, static_cast<std::int64_t>(Hash(reinterpret_cast<const std::uint8_t*>(payload.data()), std::ssize(payload))));
  put(40, static_cast<std::int64_t>(Hash(reinterpret_cast<const std::uint8_t*>(head), 40)));
}

}  // namespace

// The file is first given kMappedLogBytes of allocated space, so stores into the mapping fall
// within the file; any failure returns null, and AppendRecord then writes through the descriptor.
char* MapLog(int fd) {
  if (fd < 0 || ::fallocate(fd, 0, 0, kMappedLogBytes) != 0) return nullptr;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(kMappedLogBytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return map == MAP_FAILED ? nullptr : static_cast<char*>(map);
}

// Resets the pointer, so a second call does nothing.
void UnmapLog(char*& map) {
  if (map) ::munmap(map, static_cast<std::size_t>(kMappedLogBytes));
  map = nullptr;
}

bool AppendRecord(int fd, char* map, std::int64_t& offset, TLogKind kind, std::int64_t seq, std::int64_t batch,
                  std::string_view payload) {
  char head[kHeadBytes];
  Head(head, kind, seq, batch, payload);
  const std::int64_t total = static_cast<std::int64_t>(kHeadBytes + payload.size());
  // The mapping is used only when the whole record fits before its end; otherwise the record goes
  // through the descriptor at the same offset.
  if (map && offset >= 0 && total <= kMappedLogBytes - offset) {
    // A copy a kill cuts short fails its fingerprints, as a write cut short
    // does: a reader stops there.
    std::memcpy(map + offset, head, kHeadBytes);
    if (!payload.empty()) std::memcpy(map + offset + kHeadBytes, payload.data(), payload.size());
    offset += total;
    return true;
  }
  // The cast is needed only because iovec's base is not const; pwritev reads from it.
  iovec parts[2] = {{head, kHeadBytes}, {const_cast<char*>(payload.data()), payload.size()}};
  std::int64_t done = 0;
  while (done < total) {
    // What is left of the two parts after `done` bytes.
    iovec rest[2];
    int count = 0;
    // For example, with a 48-byte head, a 100-byte payload and done at 60, the head is skipped,
    // skip is left at 12, and one part of 88 bytes from payload byte 12 remains.
    std::int64_t skip = done;
    for (const iovec& part : parts) {
      const auto length = static_cast<std::int64_t>(part.iov_len);
      if (skip >= length) {
        skip -= length;
        continue;
      }
      rest[count++] = {static_cast<char*>(part.iov_base) + skip, static_cast<std::size_t>(length - skip)};
      skip = 0;
    }
    const ssize_t n = ::pwritev(fd, rest, count, offset + done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is taken as out of space, so the loop cannot spin without progress.
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      // A head without its record would end the log early for a reader:
      // the part written goes. What is mapped stays (a store beyond the
      // end of a file is a fault): a head of zeros ends the log there.
      if (map && offset < kMappedLogBytes) {
        // At most 48 bytes are zeroed, clipped at the mapping's end: an offset 20 bytes before it
        // zeroes 20.
        std::memset(map + offset, 0, static_cast<std::size_t>(std::min<std::int64_t>(kHeadBytes, kMappedLogBytes - offset)));
        (void)!::ftruncate(fd, std::max(offset, kMappedLogBytes));
      } else {
        (void)!::ftruncate(fd, offset);
      }
      SetLastErrorText(code, u"The change journal's log could not be written: " + SysErrorMessage(code));
      return false;
    }
    done += n;
  }
  // The offset moves only once every byte is written, so a failed append leaves the next record
  // starting at the same place.
  offset += total;
  return true;
}

// Records are returned in log order; on the first one that fails any check, reading stops and the
// records before it are kept.
std::vector<TLogged> ReadLog(std::string_view bytes) {
  std::vector<TLogged> out;
  while (bytes.size() >= kHeadBytes) {
    const char* h = bytes.data();
    if (std::memcmp(h, kMagic, 4) != 0 ||
        static_cast<std::uint64_t>(GetInt(h + 40)) != Hash(reinterpret_cast<const std::uint8_t*>(h), 40))
      break;
    const std::int64_t length = GetInt(h + 24);
    // The length is bounded before any hashing or slicing, so a damaged length never reaches past
    // the bytes given.
    if (length < 0 || length > kMostPayload || length > std::ssize(bytes) - static_cast<std::int64_t>(kHeadBytes))
      break;
    const std::string_view payload = bytes.substr(kHeadBytes, static_cast<std::size_t>(length));
    if (static_cast<std::uint64_t>(GetInt(h + 32)) !=
        Hash(reinterpret_cast<const std::uint8_t*>(payload.data()), length))
      break;
    TLogged r;
    r.seq = GetInt(h + 8);
    r.batch = GetInt(h + 16);
    const auto kind = static_cast<TLogKind>(h[4]);
    if (kind == TLogKind::Batch) {
      TFields f(payload);
      r.kind = TLogKind::Batch;
      f.Int(r.time);
      f.Bytes(r.label);
      f.Int(r.undoes);
      if (!f.Whole()) break;
    } else {
      TRecordView v;
      // Any kind other than Batch or Change, or a change payload that does not decode fully, ends
      // the log here.
      if (kind != TLogKind::Change || !ViewChange(payload, v)) break;
      r.kind = TLogKind::Change;
      r.time = v.time;
      r.payload = payload;
    }
    out.push_back(std::move(r));
    bytes.remove_prefix(kHeadBytes + static_cast<std::size_t>(length));
  }
  return out;
}

void BindEntry(TStatement& s, int first, const TRecordView& r, std::int64_t batch, TEntryState state, bool checked,
               bool keepNew, std::int64_t mtime) {
  // The offset shifts parameter numbers so that row i starts at 1 + i * kEntryParameters, as
  // FileCompleted binds its rows.
  const int o = first - 1;
  const bool rename = r.action == TChangeAction::Rename;
  s.Int(o + 1, batch).Int(o + 2, r.time).Blob(o + 3, r.path).Int(o + 4, static_cast<int>(r.action)).Text(o + 5, r.kind);
  s.State(o + 6, state).Int(o + 7, checked ? 1 : 0);
  s.Int(o + 8, static_cast<std::int64_t>(r.device)).Int(o + 9, static_cast<std::int64_t>(r.inode));
  // The bytes are the record's, which outlives the row's one step.
  s.Int(o + 10, r.at).Int(o + 11, r.oldSize).Int(o + 12, r.oldLength).Blob(o + 13, r.oldBytes, r.oldKept, true);
  s.Int(o + 14, AsStored(r.oldHash)).Int(o + 15, r.newSize).Int(o + 16, r.newLength).Int(o + 17, AsStored(r.newHash));
  // New bytes are bound only with keepNew; otherwise column 19 is bound with a null pointer.
  s.Int(o + 18, r.restores).Blob(o + 19, keepNew ? r.newBytes : nullptr, r.newKept, true);
  s.Int(o + 20, r.beforeLength).Int(o + 21, AsStored(r.beforeHash)).Int(o + 22, r.afterLength);
  s.Int(o + 23, AsStored(r.afterHash));
  // Folder and names are stored only for renames; every other action binds nulls to those three
  // columns.
  if (rename) {
    s.Blob(o + 24, r.folder).Blob(o + 25, r.oldName).Blob(o + 26, r.newName);
  } else {
    s.Blob(o + 24, nullptr, 0).Blob(o + 25, nullptr, 0).Blob(o + 26, nullptr, 0);
  }
  s.Int(o + 27, mtime);
}

std::int64_t InsertEntry(sqlite3* db, sqlite3_stmt* insert, const TRecordView& r, std::int64_t batch,
                         TEntryState state, bool checked, bool keepNew, std::int64_t mtime) {
  TStatement s(insert);
  if (!s) {
    FailSql(db, "written");
    return 0;
  }
  BindEntry(s, 1, r, batch, state, checked, keepNew, mtime);
  if (!s.Run()) {
    FailSql(db, "written");
    return 0;
  }
  // A return of 0 signals failure to callers, with the error already set by FailSql.
  return sqlite3_last_insert_rowid(db);
}

}  // namespace quenlar::journal
