#include "TagFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/LastError.h"

namespace quenlar {

std::unique_ptr<TFileStream> OpenRead(const std::string& fileName) { return TFileStream::OpenRead(fileName); }

bool ReadBytesBefore(TStream& file, std::int64_t end, std::int64_t count, Bytes& out) {
  std::int64_t start = end - count < 0 ? 0 : end - count;
  out.resize(static_cast<std::size_t>(end - start));
  if (out.empty()) return true;
  if (file.Seek(start, SeekOrigin::Begin) < 0) return false;
  return file.ReadExact(out.data(), static_cast<std::int64_t>(out.size()));
}

bool TWindowedReads::Read(std::int64_t at, std::size_t n, std::uint8_t* out) {
  const std::int64_t end = at + static_cast<std::int64_t>(n);
  if (at < 0 || end > end_) return false;
  // A large read goes straight where it is wanted.
  if (static_cast<std::int64_t>(n) >= kWindow)
    return file_.Seek(at, SeekOrigin::Begin) >= 0 && file_.ReadExact(out, static_cast<std::int64_t>(n));
  if (at < windowAt_ || end > windowAt_ + static_cast<std::int64_t>(window_.size())) {
    window_.resize(static_cast<std::size_t>(std::max(end, std::min(at + kWindow, end_)) - at));
    windowAt_ = at;
    if (file_.Seek(at, SeekOrigin::Begin) < 0 ||
        !file_.ReadExact(window_.data(), static_cast<std::int64_t>(window_.size()))) {
      window_.clear();
      return false;
    }
  }
  if (n > 0) std::memcpy(out, window_.data() + (at - windowAt_), n);
  return true;
}

bool TTailWindow::Load(std::int64_t window) {
  const std::int64_t size = file_.Size();
  if (size < 0) return false;
  valid_ = false;
  start_ = std::max<std::int64_t>(0, size - window);
  copySize_ = size - start_;
  // Not zeroed first: every byte is read over at once.
  copy_.reset(new std::uint8_t[static_cast<std::size_t>(copySize_)]);
  if (copySize_ > 0 && (file_.Seek(start_, SeekOrigin::Begin) < 0 || !file_.ReadExact(copy_.get(), copySize_)))
    return false;
  valid_ = true;
  return true;
}

std::int64_t TTailWindow::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = pos_;
  if (origin == SeekOrigin::End) {
    base = file_.Size();
    if (base < 0) return -1;
  }
  if (base + offset < 0) {
    SetLastError(EINVAL);
    return -1;
  }
  return pos_ = base + offset;
}

std::int64_t TTailWindow::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // The copy reaches the end of the file, so a read that starts inside it
  // ends inside it or at the end of the file.
  if (valid_ && pos_ >= start_) {
    const std::int64_t end = start_ + copySize_;
    const std::int64_t n = std::min(count, std::max<std::int64_t>(0, end - pos_));
    if (n > 0) std::memcpy(buffer, copy_.get() + (pos_ - start_), static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  if (file_.Seek(pos_, SeekOrigin::Begin) < 0) return -1;
  const std::int64_t got = file_.Read(buffer, count);
  if (got > 0) pos_ += got;
  return got;
}

bool TTailWindow::Write(const void* buffer, std::int64_t count) {
  valid_ = false;
  if (file_.Seek(pos_, SeekOrigin::Begin) < 0 || !file_.Write(buffer, count)) return false;
  pos_ += count > 0 ? count : 0;
  return true;
}

bool TTailWindow::SetSize(std::int64_t size) {
  valid_ = false;
  return file_.SetSize(size);
}

bool ReadFileStable(const std::string& fileName, const std::function<bool(TFileStream& file)>& read) {
  // A change by another process takes a few writes at most; a reader that
  // meets more than a few in a row is looking at a file being written.
  constexpr int kRounds = 8;
  auto file = OpenRead(fileName);
  if (!file) return false;
  // The first look is the open's own; each later one the look after the
  // round before.
  TFileStamp before = file->Opened(), after;
  for (int round = 0; round < kRounds; ++round) {
    const bool ok = read(*file);
    if (!file->Stamp(after)) return false;
    if (after == before) return ok;
    before = after;
  }
  SetLastErrorText(ESTALE, u"Another program kept changing the file while its tags were read");
  return false;
}

bool ReadFileTail(const std::string& fileName, const std::function<bool(TStream& file)>& read) {
  return ReadFileStable(fileName, [&](TFileStream& file) {
    TTailWindow tail(file);
    return tail.Load() && read(tail);
  });
}

std::unique_ptr<TTagFile> TTagFile::Open(const std::string& path) { return Open(path, AmbientChangeContext()); }

std::unique_ptr<TTagFile> TTagFile::Open(const std::string& path, const TChangeContext& context) {
  auto change = TFileChange::Open(path, context);
  if (!change) return nullptr;
  auto file = std::unique_ptr<TTagFile>(new TTagFile());
  file->change_ = std::move(change);
  return file;
}

TTailWindow* TTagFile::Tail() {
  if (tail_) return tail_.get();
  auto tail = std::make_unique<TTailWindow>(Stream());
  if (!tail->Load()) return nullptr;
  tail_ = std::move(tail);
  return tail_.get();
}

}  // namespace quenlar
