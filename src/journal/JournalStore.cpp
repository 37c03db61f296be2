/*
 * Serves the journal's other parts with what they share about stored entries. ReadStored turns an
 * entry row into a TStoredEntry, bounding its lengths and checking its old bytes against their
 * fingerprint. SideOf, TornByTheChange and PutBack then work from that entry: they compare a file
 * with the change's regions through RegionHash, or write the old bytes back. They rely on
 * ReadStored having left `damage` empty and the kept bytes widened to their full lengths. FailSql
 * turns a SQLite failure into an errno and a message for the caller.
 */
#include "JournalStore.h"

#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar::journal {

const char* const kChangedSince = "changed since; not restored";

const char* const kEntryColumns =
    "id, batch, path, action, kind, state, device, inode, at, old_size, old_length, old_bytes, old_hash, new_size, "
    "new_length, new_hash, folder, old_name, new_name, restores, new_bytes, before_length, before_hash, "
    "after_length, after_hash";

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

WString FromUtf8(const char* text) { return Utf8ToWide(text ? text : ""); }

bool FailSql(sqlite3* db, const char* what) {
  const int code = sqlite3_errcode(db);
  // Full disk becomes ENOSPC, busy or locked becomes EBUSY, and every other SQLite code becomes
  // EIO. The message joins `what` with SQLite's own text.
  const int errnoCode = code == SQLITE_FULL ? ENOSPC : code == SQLITE_BUSY || code == SQLITE_LOCKED ? EBUSY : EIO;
  SetLastErrorText(errnoCode, u"The change journal could not be " + FromUtf8(what) + u": " +
                                  FromUtf8(sqlite3_errmsg(db)));
  return false;
}

// A fingerprint of a region, not a guard against forgery: it tells whether
// a file still holds the bytes a change wrote. XXH3's output is the same
// on every machine and in every release of the library, so a journal
// written today is still read right by a later Quenlar.
std::uint64_t Hash(const std::uint8_t* p, std::int64_t n) {
  // A null pointer is replaced by an empty literal, so a region of zero bytes still hashes.
  return XXH3_64bits(p ? static_cast<const void*>(p) : "", static_cast<std::size_t>(n));
}

namespace {

// Bytes are stored without their trailing zero bytes (an ID3v2 tag's
// padding); false when the row holds more than the length it names.
bool Widen(std::string& bytes, std::int64_t length) {
  // Example: 10 stored bytes with a length of 16 come back as 16 bytes, the last six zero. A row
  // holding more bytes than its length is refused.
  if (std::ssize(bytes) > length) return false;
  bytes.resize(static_cast<std::size_t>(length), '\0');
  return true;
}

WString CheckLengths(const TStoredEntry& e) {
  // A rename has no byte region, so its lengths are never checked.
  if (e.action == TChangeAction::Rename) return {};
  const auto within = [](std::int64_t v, std::int64_t most) { return v >= 0 && v <= most; };
  // Every size and offset is capped at 2^50 and every length at 2^30, so sums like e.at +
  // e.oldLength cannot overflow.
  constexpr std::int64_t kMostSize = std::int64_t{1} << 50;
  // Each region must lie inside its file, and the window before it must not start before offset 0.
  const bool sane = within(e.oldLength, kMostBytesOfAnEntry) && within(e.newLength, kMostBytesOfAnEntry) &&
                    within(e.oldSize, kMostSize) && within(e.newSize, kMostSize) && within(e.at, kMostSize) &&
                    e.at + e.oldLength <= e.oldSize && e.at + e.newLength <= e.newSize &&
                    within(e.beforeLength, kAroundBytes) && within(e.afterLength, kAroundBytes) &&
                    e.beforeLength <= e.at;
  return sane ? WString() : WString(u"the journal's entry is damaged (its lengths are out of bounds); not restored");
}

}  // namespace

TStoredEntry ReadStored(const TStatement& s) {
  TStoredEntry e;
  e.id = s.Int(0);
  e.batch = s.Int(1);
  e.path = s.Bytes(2);
  // Out-of-range stored values are clamped into the enum's range rather than cast as they are.
  e.action = static_cast<TChangeAction>(std::clamp<std::int64_t>(s.Int(3), 0, 2));
  e.kind = s.Bytes(4);
  e.state = static_cast<TEntryState>(std::clamp<std::int64_t>(s.Int(5), 0, 3));
  e.device = static_cast<std::uint64_t>(s.Int(6));
  e.inode = static_cast<std::uint64_t>(s.Int(7));
  e.at = s.Int(8);
  e.oldSize = s.Int(9);
  e.oldLength = s.Int(10);
  // At this point a set flag only means the column is not NULL. It stays set only if widening
  // succeeds afterwards.
  e.oldWhole = !s.IsNull(11);
  e.oldHash = static_cast<std::uint64_t>(s.Int(12));
  e.newSize = s.Int(13);
  e.newLength = s.Int(14);
  e.newHash = static_cast<std::uint64_t>(s.Int(15));
  e.folder = s.Bytes(16);
  e.oldName = s.Bytes(17);
  e.newName = s.Bytes(18);
  e.restores = s.Int(19);
  e.newWhole = !s.IsNull(20);
  e.beforeLength = s.Int(21);
  e.beforeHash = static_cast<std::uint64_t>(s.Int(22));
  e.afterLength = s.Int(23);
  e.afterHash = static_cast<std::uint64_t>(s.Int(24));
  e.damage = CheckLengths(e);
  // A damaged row returns before any bytes are read, so a forged length never sizes an allocation.
  if (!e.damage.empty()) {
    e.oldWhole = e.newWhole = false;
    return e;
  }
  if (e.oldWhole) {
    e.oldBytes = s.Bytes(11);
    e.oldWhole = Widen(e.oldBytes, e.oldLength);
  }
  if (e.newWhole) {
    e.newBytes = s.Bytes(20);
    e.newWhole = Widen(e.newBytes, e.newLength);
  }
  // Only the old bytes are checked against a fingerprint here.
  if (e.oldWhole && Hash(reinterpret_cast<const std::uint8_t*>(e.oldBytes.data()), e.oldLength) != e.oldHash) {
    e.damage = u"the journal's entry is damaged (its bytes do not match their fingerprint); not restored";
    e.oldWhole = e.newWhole = false;
  }
  return e;
}

bool RegionHash(TStream& file, std::int64_t at, std::int64_t length, std::uint64_t& hash) {
  if (file.Seek(at, SeekOrigin::Begin) < 0) return false;
  XXH3_state_t* state = XXH3_createState();
  if (!state) return false;
  XXH3_64bits_reset(state);
  // The buffer holds between 1 byte and 64 KiB. A length of 0 skips the loop and yields the hash
  // of nothing.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(length, 1, 1 << 16)));
  bool ok = true;
  while (ok && length > 0) {
    const std::int64_t n = file.Read(buffer.data(), std::min<std::int64_t>(length, std::ssize(buffer)));
    // A read of 0 bytes, meaning the file is shorter than the region, ends the loop and makes the
    // result false.
    ok = n > 0;
    if (ok) XXH3_64bits_update(state, buffer.data(), static_cast<std::size_t>(n));
    length -= n;
  }
  // The digest is taken on failure too, so the state is freed on both paths.
  hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return ok;
}

TSide SideOf(TStream& file, const TStoredEntry& e) {
  if (!e.damage.empty()) return TSide::Neither;
  const std::int64_t size = file.Size();
  if (size < 0) return TSide::Neither;
  std::uint64_t h = 0;
  // New is tried first. If both sides have the same size and hash, the file counts as New.
  if (size == e.newSize && RegionHash(file, e.at, e.newLength, h) && h == e.newHash) return TSide::New;
  if (size == e.oldSize && RegionHash(file, e.at, e.oldLength, h) && h == e.oldHash) return TSide::Old;
  return TSide::Neither;
}

bool TornByTheChange(TStream& file, const struct stat& st, const TStoredEntry& e) {
  // Each byte is compared against both copies, so both must be kept. The device and inode must
  // match, so a different file now under the same path never counts.
  if (!e.damage.empty() || !e.oldWhole || !e.newWhole) return false;
  if (static_cast<std::uint64_t>(st.st_dev) != e.device || static_cast<std::uint64_t>(st.st_ino) != e.inode)
    return false;
  const std::int64_t size = file.Size();
  // The two ways a change writes within a file: the tail from `at` on
  // replaced (and the file cut or grown at its end), or a region of the
  // same length overwritten. A rewrite through a copy is never torn, and
  // one in place leaves a copy that the file's open puts back.
  const bool tail = e.at + e.oldLength == e.oldSize && e.at + e.newLength == e.newSize;
  const bool same = e.oldLength == e.newLength && e.oldSize == e.newSize;
  std::int64_t end = 0;
  if (tail) {
    // Example: at 60, oldSize 100, newSize 140. A file of size 120 is accepted, and bytes [60,120)
    // are compared.
    if (size < std::min(e.oldSize, e.newSize) || size > std::max(e.oldSize, e.newSize)) return false;
    end = size;
  } else if (same) {
    if (size != e.oldSize) return false;
    // The overwrite case compares exactly the overwritten span, and the size must be unchanged.
    end = e.at + e.oldLength;
  } else {
    return false;
  }
  const std::int64_t length = end - e.at;
  std::vector<std::uint8_t> region(static_cast<std::size_t>(length));
  if (file.Seek(e.at, SeekOrigin::Begin) < 0 || (length > 0 && file.Read(region.data(), length) != length))
    return false;
  for (std::int64_t i = 0; i < length; ++i) {
    // Past oldLength only a new byte can match, and past newLength only an old one.
    const bool old = i < e.oldLength && region[i] == static_cast<std::uint8_t>(e.oldBytes[i]);
    const bool now = i < e.newLength && region[i] == static_cast<std::uint8_t>(e.newBytes[i]);
    if (!old && !now) return false;
  }
  std::uint64_t h = 0;
  if (e.beforeLength > 0 && (!RegionHash(file, e.at - e.beforeLength, e.beforeLength, h) || h != e.beforeHash))
    return false;
  // After an overwritten region the file goes on as it did; after a tail
  // there is nothing.
  if (!tail && e.afterLength > 0 &&
      (!RegionHash(file, e.at + e.oldLength, e.afterLength, h) || h != e.afterHash))
    return false;
  return true;
}

bool PutBack(TFileChange& change, const TStoredEntry& e) {
  const Bytes old(e.oldBytes.begin(), e.oldBytes.end());
  TFileStream& file = change.Stream();
  const std::int64_t size = file.Size();
  if (size < 0) return false;
  // For a tail, example: at 60, oldLength 40, oldSize 100. A torn file of size 80 reaches `at`, so
  // ReplaceTail restores bytes 60 to 100.
  const bool tail = e.at + e.oldLength == e.oldSize;
  if (tail && (size == e.newSize ? e.at + e.newLength == e.newSize : size >= e.at))
    return change.ReplaceTail(file, e.at, old) && change.Finish();
  if (e.oldLength == e.newLength && e.oldSize == e.newSize)
    return change.Overwrite(e.at, old) && (size == e.oldSize || file.SetSize(e.oldSize)) && change.Finish();
  // Any other shape is handled only when it starts at offset 0 and the file is at its new size.
  if (e.at == 0 && size == e.newSize) return change.Rewrite(e.newLength, &old) && change.Finish();
  SetLastErrorText(EINVAL, u"the journal does not know how to put this change back");
  return false;
}

std::string Absolute(std::string_view path) {
  // Example: "./a/b" run from /srv becomes "/srv/a/b". If getcwd fails, the path is joined to "/".
  if (!path.empty() && path.front() == '/') return std::string(path);
  while (path.starts_with("./")) path.remove_prefix(2);
  char* cwd = ::getcwd(nullptr, 0);
  std::string out = cwd ? cwd : "";
  std::free(cwd);
  if (out.empty() || out.back() != '/') out += '/';
  return out + std::string(path);
}

}  // namespace quenlar::journal
