#include "JournalLog.h"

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
constexpr std::size_t kHeadBytes = 48;
// A record is never longer than the two regions an entry may keep and its
// names: a longer length is a damaged head, not a reason to read on.
constexpr std::int64_t kMostPayload = 2 * kMostBytesOfAnEntry + (1 << 20);

void PutInt(std::string& out, std::int64_t v) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
  out.append(bytes, 8);
}
// -1 says "none" (an SQL null), apart from an empty run of bytes.
void PutBytes(std::string& out, const void* p, std::int64_t n) {
  PutInt(out, p ? n : -1);
  if (p && n > 0) out.append(static_cast<const char*>(p), static_cast<std::size_t>(n));
}
void PutBytes(std::string& out, std::string_view s) { PutBytes(out, s.data() ? s.data() : "", std::ssize(s)); }

std::int64_t GetInt(const char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<std::int64_t>(v);
}

// Reads what PutInt and PutBytes wrote; every length checked against what
// is left before it is used.
class TFields {
 public:
  explicit TFields(std::string_view bytes) : rest_(bytes) {}
  bool Int(std::int64_t& v) {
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
    if (!Int(n) || n < -1 || n > std::ssize(rest_)) return ok_ = false;
    if (present) *present = n >= 0;
    out.assign(rest_.data(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    rest_.remove_prefix(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    return true;
  }
  bool Whole() const { return ok_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace

const char* const kInsertEntry =
    "INSERT INTO entry(batch, time, path, action, kind, state, checked, device, inode, at, old_size, old_length, "
    "old_bytes, old_hash, new_size, new_length, new_hash, restores, new_bytes, before_length, before_hash, "
    "after_length, after_hash, folder, old_name, new_name, mtime) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::string ChangePayload(const TRecordView& r) {
  std::string out;
  out.reserve(static_cast<std::size_t>(256 + r.path.size() + std::max<std::int64_t>(r.oldKept, 0) +
                                       std::max<std::int64_t>(r.newKept, 0)));
  PutInt(out, r.time);
  PutBytes(out, r.path);
  PutInt(out, static_cast<std::int64_t>(r.action));
  PutBytes(out, r.kind);
  PutInt(out, static_cast<std::int64_t>(r.device));
  PutInt(out, static_cast<std::int64_t>(r.inode));
  PutInt(out, r.at);
  PutInt(out, r.oldSize);
  PutInt(out, r.oldLength);
  PutBytes(out, r.oldBytes, r.oldKept);
  PutInt(out, static_cast<std::int64_t>(r.oldHash));
  PutInt(out, r.newSize);
  PutInt(out, r.newLength);
  PutBytes(out, r.newBytes, r.newKept);
  PutInt(out, static_cast<std::int64_t>(r.newHash));
  PutInt(out, r.restores);
  PutInt(out, r.beforeLength);
  PutInt(out, static_cast<std::int64_t>(r.beforeHash));
  PutInt(out, r.afterLength);
  PutInt(out, static_cast<std::int64_t>(r.afterHash));
  PutBytes(out, r.folder);
  PutBytes(out, r.oldName);
  PutBytes(out, r.newName);
  return out;
}

std::string BatchPayload(std::int64_t time, std::string_view label, std::int64_t undoes) {
  std::string out;
  PutInt(out, time);
  PutBytes(out, label);
  PutInt(out, undoes);
  return out;
}

bool ReadChange(std::string_view payload, TLogged& out) {
  TFields f(payload);
  TStoredEntry& e = out.entry;
  std::int64_t action = 0;
  f.Int(out.time);
  f.Bytes(e.path);
  f.Int(action);
  f.Bytes(e.kind);
  f.Uint(e.device);
  f.Uint(e.inode);
  f.Int(e.at);
  f.Int(e.oldSize);
  f.Int(e.oldLength);
  f.Bytes(e.oldBytes, &e.oldWhole);
  f.Uint(e.oldHash);
  f.Int(e.newSize);
  f.Int(e.newLength);
  f.Bytes(e.newBytes, &e.newWhole);
  f.Uint(e.newHash);
  f.Int(e.restores);
  f.Int(e.beforeLength);
  f.Uint(e.beforeHash);
  f.Int(e.afterLength);
  f.Uint(e.afterHash);
  f.Bytes(e.folder);
  f.Bytes(e.oldName);
  f.Bytes(e.newName);
  if (!f.Whole() || action < 0 || action > 2) return false;
  e.action = static_cast<TChangeAction>(action);
  e.state = TEntryState::Incomplete;
  out.kind = TLogKind::Change;
  return true;
}

namespace {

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

bool AppendRecord(int fd, std::int64_t& offset, TLogKind kind, std::int64_t seq, std::int64_t batch,
                  std::string_view payload) {
  char head[kHeadBytes];
  Head(head, kind, seq, batch, payload);
  iovec parts[2] = {{head, kHeadBytes}, {const_cast<char*>(payload.data()), payload.size()}};
  const std::int64_t total = static_cast<std::int64_t>(kHeadBytes + payload.size());
  std::int64_t done = 0;
  while (done < total) {
    // What is left of the two parts after `done` bytes.
    iovec rest[2];
    int count = 0;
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
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      // A head without its record would end the log early for a reader:
      // the part written goes.
      (void)!::ftruncate(fd, offset);
      SetLastErrorText(code, u"The change journal's log could not be written: " + SysErrorMessage(code));
      return false;
    }
    done += n;
  }
  offset += total;
  return true;
}

std::vector<TLogged> ReadLog(std::string_view bytes) {
  std::vector<TLogged> out;
  while (bytes.size() >= kHeadBytes) {
    const char* h = bytes.data();
    if (std::memcmp(h, kMagic, 4) != 0 ||
        static_cast<std::uint64_t>(GetInt(h + 40)) != Hash(reinterpret_cast<const std::uint8_t*>(h), 40))
      break;
    const std::int64_t length = GetInt(h + 24);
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
    } else if (kind != TLogKind::Change || !ReadChange(payload, r)) {
      break;
    }
    out.push_back(std::move(r));
    bytes.remove_prefix(kHeadBytes + static_cast<std::size_t>(length));
  }
  return out;
}

TRecordView ViewOf(const TLogged& r) {
  const TStoredEntry& e = r.entry;
  TRecordView v;
  v.time = r.time;
  v.path = e.path;
  v.kind = e.kind;
  v.folder = e.folder;
  v.oldName = e.oldName;
  v.newName = e.newName;
  v.action = e.action;
  v.device = e.device;
  v.inode = e.inode;
  v.at = e.at;
  v.oldSize = e.oldSize;
  v.oldLength = e.oldLength;
  v.newSize = e.newSize;
  v.newLength = e.newLength;
  v.restores = e.restores;
  v.oldBytes = e.oldWhole ? e.oldBytes.data() : nullptr;
  v.oldKept = std::ssize(e.oldBytes);
  v.newBytes = e.newWhole ? e.newBytes.data() : nullptr;
  v.newKept = std::ssize(e.newBytes);
  v.oldHash = e.oldHash;
  v.newHash = e.newHash;
  v.beforeLength = e.beforeLength;
  v.beforeHash = e.beforeHash;
  v.afterLength = e.afterLength;
  v.afterHash = e.afterHash;
  return v;
}

std::int64_t InsertEntry(sqlite3* db, sqlite3_stmt* insert, const TRecordView& r, std::int64_t batch,
                         TEntryState state, bool checked, bool keepNew, std::int64_t mtime) {
  TStatement s(insert);
  if (!s) {
    FailSql(db, "written");
    return 0;
  }
  const bool rename = r.action == TChangeAction::Rename;
  s.Int(1, batch).Int(2, r.time).Blob(3, r.path).Int(4, static_cast<int>(r.action)).Text(5, r.kind);
  s.State(6, state).Int(7, checked ? 1 : 0);
  s.Int(8, static_cast<std::int64_t>(r.device)).Int(9, static_cast<std::int64_t>(r.inode));
  // The bytes are the record's, which outlives the row's one step.
  s.Int(10, r.at).Int(11, r.oldSize).Int(12, r.oldLength).Blob(13, r.oldBytes, r.oldKept, true);
  s.Int(14, AsStored(r.oldHash)).Int(15, r.newSize).Int(16, r.newLength).Int(17, AsStored(r.newHash));
  s.Int(18, r.restores).Blob(19, keepNew ? r.newBytes : nullptr, r.newKept, true);
  s.Int(20, r.beforeLength).Int(21, AsStored(r.beforeHash)).Int(22, r.afterLength).Int(23, AsStored(r.afterHash));
  if (rename) {
    s.Blob(24, r.folder).Blob(25, r.oldName).Blob(26, r.newName);
  } else {
    s.Blob(24, nullptr, 0).Blob(25, nullptr, 0).Blob(26, nullptr, 0);
  }
  s.Int(27, mtime);
  if (!s.Run()) {
    FailSql(db, "written");
    return 0;
  }
  return sqlite3_last_insert_rowid(db);
}

}  // namespace quenlar::journal
