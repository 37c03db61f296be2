/*
 * Implements the byte streams the file changes work through: one over an open file descriptor and
 * one over an in-memory vector. A file stream keeps its own position (pos_) and a cached size
 * (size_, -1 when unknown), and reads and writes with pread and pwrite at pos_, so the
 * descriptor's own offset is never used. Before each system call, IoHook or WriteHook is consulted
 * so that a failure can be injected. Copies between two file streams go through copy_file_range,
 * and fall back to buffered reads and writes when the kernel refuses.
 */
#include "Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "FileNames.h"
#include "IoHooks.h"
#include "LastError.h"

namespace quenlar {

namespace {
// The plain copy's buffer is at most 1 MiB; a smaller count gets a buffer of exactly that size.
constexpr std::int64_t kCopyChunk = 1 << 20;
}

// Returns the bytes copied, which is fewer than `count` when the source ends early, or -1 when a
// read or write fails (bytes already written stay written). CopyAligned compares this result with
// the piece it asked for.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kCopyChunk)));
  std::int64_t done = 0;
  while (done < count) {
    std::int64_t want = std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buffer.size()));
    std::int64_t got = source.Read(buffer.data(), want);
    if (got < 0) return -1;
    if (got == 0) break;
    if (!Write(buffer.data(), got)) return -1;
    done += got;
  }
  return done;
}

// A short read sets EIO; a failed Read keeps its own error.
bool TStream::ReadExact(void* buffer, std::int64_t count) {
  std::int64_t got = Read(buffer, count);
  if (got == count) return true;
  if (got >= 0) SetLastError(EIO);
  return false;
}

// ---- files -----------------------------------------------------------------

namespace {
// Times become nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
TFileStamp StampOf(const struct stat& st) {
  auto nanoseconds = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return {st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}
}  // namespace

std::unique_ptr<TFileStream> TFileStream::Open(const std::string& fileName, int flags, unsigned mode) {
  const std::string& path = fileName;
  if (detail::IoHook(IoOp::Open)) {
    FailWithErrno();
    return nullptr;
  }
  // A device would take the bytes of a tag, a FIFO would hold the open or
  // the first read forever. The name is looked at before the open, so that
  // no device is opened at all, and the descriptor after it, opened so that
  // nothing blocks, in case the name changed in between.
  const bool mayExist = (flags & O_EXCL) == 0;
  struct stat st;
  // With O_NOFOLLOW the link itself is looked at, so a link passes this check and the open below
  // then fails as O_NOFOLLOW makes it. A name that cannot be looked at is not refused here; the
  // open reports its error.
  if (mayExist) {
    const int looked = (flags & O_NOFOLLOW) ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (looked == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
      FailNotRegularFile();
      return nullptr;
    }
  }
  // O_NONBLOCK is added only for names that may already exist, so that a FIFO swapped in after the
  // check cannot hold the open.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | (mayExist ? O_NONBLOCK : 0), mode);
  if (fd < 0) {
    FailWithErrno();
    return nullptr;
  }
  // The stream owns the descriptor from here on, so every failure below closes it when the stream
  // is dropped.
  auto stream = std::unique_ptr<TFileStream>(new TFileStream(fd));
  if (::fstat(fd, &st) != 0) {
    FailWithErrno();
    return nullptr;
  }
  // A folder opens read-only on Linux; it is not a file to read tags from.
  if (S_ISDIR(st.st_mode)) {
    SetLastError(EISDIR);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    FailNotRegularFile();
    return nullptr;
  }
  // Reads and writes of the regular file wait as usual again (no flag that
  // F_SETFL sets is ever asked for here but O_NONBLOCK).
  if (mayExist && ::fcntl(fd, F_SETFL, 0) != 0) {
    FailWithErrno();
    return nullptr;
  }
  // The size is cached from the same fstat that passed the checks.
  stream->size_ = st.st_size;
  stream->opened_ = StampOf(st);
  return stream;
}

std::unique_ptr<TFileStream> TFileStream::OpenRead(const std::string& fileName) {
  return Open(fileName, O_RDONLY, 0);
}
std::unique_ptr<TFileStream> TFileStream::OpenReadWrite(const std::string& fileName, bool followLink) {
  return Open(fileName, followLink ? O_RDWR : O_RDWR | O_NOFOLLOW, 0);
}
// An existing file is truncated; 0666 is reduced by the umask.
std::unique_ptr<TFileStream> TFileStream::CreateReadWrite(const std::string& fileName) {
  return Open(fileName, O_RDWR | O_CREAT | O_TRUNC, 0666);
}
std::unique_ptr<TFileStream> TFileStream::CreateExclusive(const std::string& fileName, unsigned mode) {
  return Open(fileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

// No checks are made on `fd`, and the size starts unknown, so the first Size() asks fstat.
std::unique_ptr<TFileStream> TFileStream::FromHandle(int fd) {
  auto stream = std::unique_ptr<TFileStream>(new TFileStream(fd));
  stream->size_ = -1;
  return stream;
}

// The folder is `path` up to and including its last slash, or empty when there is none. Each try
// makes `.quenlar-<12 hex digits>.tmp` exclusively. Up to 16 tries are made while the name exists;
// any other error stops at once, and on failure `created` is cleared.
std::unique_ptr<TFileStream> TFileStream::CreateUniqueBeside(const std::string& path, std::string& created,
                                                             unsigned mode) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr int kAttempts = 16;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::uint64_t n = random();
    std::string name = ".quenlar-";
    // The 12 digits take the low 48 bits of `n`, lowest nibble first.
    for (int i = 0; i < 12; ++i, n >>= 4) name += kHex[n & 0xF];
    created = folder + name + ".tmp";
    if (auto stream = CreateExclusive(created, mode)) return stream;
    if (LastError() != EEXIST) break;
  }
  created.clear();
  return nullptr;
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// After a failed write size_ is -1, so the next call asks the kernel again.
std::int64_t TFileStream::Size() {
  if (size_ >= 0) return size_;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    FailWithErrno();
    return -1;
  }
  size_ = st.st_size;
  return size_;
}

// A stamp also refreshes the cached size.
bool TFileStream::Stamp(TFileStamp& stamp) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return FailWithErrno();
  stamp = StampOf(st);
  size_ = st.st_size;
  return true;
}

// Only pos_ moves, and a position past the end is allowed; a later Write there leaves a gap before
// its bytes. A negative target fails with EINVAL and keeps the position.
std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = pos_;
  if (origin == SeekOrigin::End) {
    base = Size();
    if (base < 0) return -1;
  }
  std::int64_t target = base + offset;
  if (target < 0) {
    SetLastError(EINVAL);
    return -1;
  }
  pos_ = target;
  return pos_;
}

// Reads until `count` bytes or the end of the file, retrying on EINTR. When a read fails part-way,
// -1 is returned and pos_ stays where it was.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (detail::IoHook(IoOp::Read)) {
    FailWithErrno();
    return -1;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, static_cast<std::size_t>(count - done), pos_ + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno();
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  pos_ += done;
  IoCounters().readBytes += static_cast<std::uint64_t>(done);
  return done;
}

// WriteHook may lower `allowed` to act out a part-way write; errno is saved at once, since the
// pwrite calls below could change it.
bool TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return true;
  std::int64_t allowed = count;
  const bool fault = detail::WriteHook(allowed);
  const int faultError = errno;
  if (fault && allowed == 0) {
    detail::AfterFailedWrite();
    return FailWithErrno();
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < allowed) {
    ssize_t n = ::pwrite(fd_, in + done, static_cast<std::size_t>(allowed - done), pos_ + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // After a real failure the file's size is unknown, and pos_ stays where it was.
      size_ = -1;
      return FailWithErrno();
    }
    done += n;
  }
  if (fault) {
    detail::AfterFailedWrite();
    // Bytes written before a failure stay written, as after a real one.
    size_ = -1;
    errno = faultError;
    return FailWithErrno();
  }
  pos_ += done;
  // The size only grows here, and only when it is known.
  if (size_ >= 0 && pos_ > size_) size_ = pos_;
  return true;
}

bool TFileStream::SetSize(std::int64_t size) {
  if (detail::IoHook(IoOp::Truncate)) return FailWithErrno();
  if (::ftruncate(fd_, size) != 0) return FailWithErrno();
  size_ = size;
  return true;
}

// Only when both streams are files does the kernel copy run. copy_file_range works on local offset
// copies, and each stream's pos_ then advances by what was copied. A zero result means the source
// ended, giving a short count.
std::int64_t TFileStream::CopyFrom(TStream& source, std::int64_t count) {
  auto* file = dynamic_cast<TFileStream*>(&source);
  if (!file) return TStream::CopyFrom(source, count);
  std::int64_t done = 0;
  bool kernelCopy = true;
  while (done < count && kernelCopy) {
    loff_t in = file->pos_, out = pos_;
    // Each kernel copy counts and can be made to fail, a refusal that
    // turns to the plain copy below included.
    const ssize_t n = detail::IoHook(IoOp::Copy)
                          ? -1
                          : ::copy_file_range(file->fd_, &in, fd_, &out, static_cast<std::size_t>(count - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Older kernels and some file systems refuse; plain reads and writes do it.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        kernelCopy = false;
        break;
      }
      FailWithErrno();
      size_ = -1;
      return -1;
    }
    if (n == 0) break;
    file->pos_ += n;
    pos_ += n;
    done += n;
  }
  // This covers the kernel part; the plain copy's Write calls keep the size for the rest.
  if (size_ >= 0 && pos_ > size_) size_ = pos_;
  if (!kernelCopy) {
    // The plain copy starts where the kernel copy stopped, and `done` adds both parts.
    std::int64_t rest = TStream::CopyFrom(source, count - done);
    if (rest < 0) return -1;
    done += rest;
  }
  return done;
}

bool TFileStream::Flush() {
  if (detail::IoHook(IoOp::Fsync)) return FailWithErrno();
  if (::fsync(fd_) != 0) return FailWithErrno();
  return true;
}

// Returns the permission bits together with setuid, setgid and sticky, or -1 on failure.
int TFileStream::Mode() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    FailWithErrno();
    return -1;
  }
  return static_cast<int>(st.st_mode & 07777);
}

bool TFileStream::SetMode(unsigned mode) {
  if (detail::IoHook(IoOp::Chmod)) return FailWithErrno();
  if (::fchmod(fd_, mode) != 0) return FailWithErrno();
  return true;
}

// ---- memory ----------------------------------------------------------------

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  // A position past the end is allowed: Read there returns 0, and Write grows the data up to it.
  std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : Size();
  if (base + offset < 0) {
    SetLastError(EINVAL);
    return -1;
  }
  pos_ = base + offset;
  return pos_;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || pos_ >= Size()) return 0;
  std::int64_t n = std::min(count, Size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

bool TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return true;
  // Growing value-initialises the gap between the old end and pos_ to zero bytes.
  if (pos_ + count > Size()) data_.resize(static_cast<std::size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ += count;
  return true;
}

// Shrinking leaves pos_ where it was, so a later Read there returns 0.
bool TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) {
    SetLastError(EINVAL);
    return false;
  }
  data_.resize(static_cast<std::size_t>(size));
  return true;
}

}  // namespace quenlar
