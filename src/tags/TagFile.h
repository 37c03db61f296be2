#pragma once
// A tag's file: opened for a read, seen through a copy of its last page
// (where the tags at the end of a file lie), or opened once for a read and
// the save that follows it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SafeWrite.h"
#include "platform/Stream.h"
#include "platform/Types.h"

namespace quenlar {

std::unique_ptr<TFileStream> OpenRead(const std::string& fileName);

// Reads up to `count` bytes that end at `end` (clamped to the file's start).
bool ReadBytesBefore(TStream& file, std::int64_t end, std::int64_t count, Bytes& out);

// Small reads that lie close together in a file (frame or item headers, a
// picture's first bytes, the bytes between pictures), each served from a
// window of bytes one read took. Reads end at `end` at the most.
class TWindowedReads {
 public:
  static constexpr std::int64_t kWindow = 16 * 1024;
  TWindowedReads(TStream& file, std::int64_t end) : file_(file), end_(end) {}
  // False when the bytes do not all lie before `end`, or the read fails.
  bool Read(std::int64_t at, std::size_t n, std::uint8_t* out);

 private:
  TStream& file_;
  std::int64_t end_;
  Bytes window_;
  std::int64_t windowAt_ = 0;
};

// The tags at the end of a file without pictures (ID3v1, a Lyrics3 block, an
// APE tag) mostly lie within its last page: one read of it serves all the
// small reads a reader or a change makes there.
inline constexpr std::int64_t kTailWindow = 4096;

// A file seen through a copy of its last bytes: reads inside the copy come
// from memory, other reads go to the file. Writes and size changes go to the
// file and drop the copy, so later reads see the file as it is.
class TTailWindow final : public TStream {
 public:
  explicit TTailWindow(TStream& file) : file_(file) {}
  // Reads the last `window` bytes (all of a smaller file). False with the
  // last error when that read fails.
  bool Load(std::int64_t window = kTailWindow);

  std::int64_t Size() override { return file_.Size(); }
  std::int64_t Position() override { return pos_; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  bool Write(const void* buffer, std::int64_t count) override;
  bool SetSize(std::int64_t size) override;

 private:
  TStream& file_;
  std::int64_t pos_ = 0;
  std::int64_t start_ = 0;  // where the copy begins in the file
  bool valid_ = false;
  std::unique_ptr<std::uint8_t[]> copy_;
  std::int64_t copySize_ = 0;
};

// Reads the tags of the file `fileName`, opened for a read alone. No lock keeps
// another process's change of the file out meanwhile, and what `read` saw
// then may be a mix of before and after, cut short or past the end; so when
// the file's length or times moved during the read, it runs again on the
// file as it is then. A file that keeps changing fails with ESTALE. False
// with the last error when the open fails, or `read` fails on a file that
// stood still.
bool ReadFileStable(const std::string& fileName, const std::function<bool(TFileStream& file)>& read);
// The same for the tags at the end of the file: `read` runs over the file
// seen through its last page.
bool ReadFileTail(const std::string& fileName, const std::function<bool(TStream& file)>& read);

// A file opened once for a read of its tag and the save that follows it, as
// one command that reads and then sets does: the save writes through the
// descriptor of the read and relies on what the read learnt, rather than
// opening and reading the file again. The change's lock is held from the
// read to the save, so no other Quenlar process comes between them; what a
// program that takes no lock did meanwhile is caught by the size and time
// check before the save writes. One read and one save per open.
class TTagFile {
 public:
  // Null with the last error when the file cannot be opened for a change
  // (see TFileChange::Open), which writes as `context` says.
  static std::unique_ptr<TTagFile> Open(const std::string& path, const TChangeContext& context);
  static std::unique_ptr<TTagFile> Open(const std::string& path);

  TFileChange& Change() { return *change_; }
  TFileStream& Stream() { return change_->Stream(); }
  // The last page of the file, read on first use: the read and the save of
  // a tag at the end of the file share it. Null with the last error when
  // that read fails.
  TTailWindow* Tail();
  // The length of the ID3v2 tag at the head as the read found it (0 for
  // none), or -1 before a read of the head.
  std::int64_t HeadTagSize() const { return headTagSize_; }
  void SetHeadTagSize(std::int64_t size) { headTagSize_ = size; }
  // The bytes the read took from the start of the file (the ID3v2 tag
  // whole, when it read it whole): a save in place puts them back should
  // its write fail, rather than reading them again.
  Bytes& HeadBytes() { return headBytes_; }

 private:
  TTagFile() = default;
  std::unique_ptr<TFileChange> change_;
  std::unique_ptr<TTailWindow> tail_;
  std::int64_t headTagSize_ = -1;
  Bytes headBytes_;
};

}  // namespace quenlar
