#pragma once
// Byte streams over files and memory with the operations the tag formats use.
// Failures return -1/false and leave the reason in LastError().
#include <cstdint>
#include <memory>
#include <string>

#include "Types.h"

namespace quenlar {

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  virtual std::int64_t Size() = 0;
  virtual std::int64_t Position() = 0;
  // The new position, or -1. Seeking past the end is allowed (as lseek).
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  // Bytes read (fewer at the end of the stream), or -1 on error.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes all bytes or fails.
  virtual bool Write(const void* buffer, std::int64_t count) = 0;
  // Cuts or extends the stream; the position is left where it was.
  virtual bool SetSize(std::int64_t size) = 0;
  // Copies `count` bytes from `source`'s position to this one's; both
  // positions advance. Returns the bytes copied, or -1.
  virtual std::int64_t CopyFrom(TStream& source, std::int64_t count);

  // Reads exactly `count` bytes or fails; a short read sets EIO.
  bool ReadExact(void* buffer, std::int64_t count);
  bool Write(const std::string& bytes) { return Write(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
  bool Write(const Bytes& bytes) { return Write(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
};

// What a reader without a lock looks at before and after its read to tell
// whether another process changed the file meanwhile.
struct TFileStamp {
  std::int64_t size = -1;
  std::int64_t modified = 0, changed = 0;  // nanoseconds since the epoch
  bool operator==(const TFileStamp&) const = default;
};

class TFileStream final : public TStream {
 public:
  // Plain open(2) without locks: other programs may read and write the file
  // meanwhile, as they could on the system the design came from. Only a
  // regular file opens: a device, a FIFO or a socket (a link to one too) is
  // refused with FailNotRegularFile before it is opened for writing, and
  // never waited for. With `followLink` off, a symbolic link in the last
  // place fails with ELOOP.
  static std::unique_ptr<TFileStream> OpenRead(const std::string& fileName);
  static std::unique_ptr<TFileStream> OpenReadWrite(const std::string& fileName, bool followLink = true);
  // Creates the file or empties an existing one.
  static std::unique_ptr<TFileStream> CreateReadWrite(const std::string& fileName);
  // Creates a new file that must not exist yet, never following a symbolic
  // link, with the given permission bits (before the umask).
  static std::unique_ptr<TFileStream> CreateExclusive(const std::string& fileName, unsigned mode = 0600);
  // Creates a new file under a name of its own in the folder of `path`, for
  // a whole-file replacement of `path`: short whatever the length of the
  // name, never one that exists (a user's "name~" included). `created` gets
  // its path.
  static std::unique_ptr<TFileStream> CreateUniqueBeside(const std::string& path, std::string& created,
                                                         unsigned mode = 0600);

  // Takes over an open file descriptor (closed with the stream).
  static std::unique_ptr<TFileStream> FromHandle(int fd);

  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Size() override;
  std::int64_t Position() override { return pos_; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  bool Write(const void* buffer, std::int64_t count) override;
  using TStream::Write;
  bool SetSize(std::int64_t size) override;
  std::int64_t CopyFrom(TStream& source, std::int64_t count) override;

  // The size the caller has just taken with fstat (under a lock that keeps
  // other writers out), so the stream need not ask again.
  void AssumeSize(std::int64_t size) { size_ = size; }
  // The file's length and times as the system has them now; the length is
  // the stream's size from then on. False with the last error.
  bool Stamp(TFileStamp& stamp);
  // The same as the open's own look at the file found them.
  const TFileStamp& Opened() const { return opened_; }
  // Flushes the file's data to the disk (fsync).
  bool Flush();
  // Permission bits of the open file, or -1.
  int Mode();
  bool SetMode(unsigned mode);
  int Handle() const { return fd_; }

 private:
  explicit TFileStream(int fd) : fd_(fd) {}
  static std::unique_ptr<TFileStream> Open(const std::string& fileName, int flags, unsigned mode);
  int fd_;
  std::int64_t pos_ = 0;
  std::int64_t size_ = -1;  // cached; every change of length goes through us
  TFileStamp opened_;
};

class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(Bytes data) : data_(std::move(data)) {}
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t Position() override { return pos_; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  bool Write(const void* buffer, std::int64_t count) override;
  using TStream::Write;
  bool SetSize(std::int64_t size) override;
  const Bytes& Data() const { return data_; }
  Bytes& Data() { return data_; }

 private:
  Bytes data_;
  std::int64_t pos_ = 0;
};

}  // namespace quenlar
