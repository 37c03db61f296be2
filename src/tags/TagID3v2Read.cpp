// Reading the ID3v2 tags at the start of a file into the frame list.
#include "TagFile.h"
#include "TagText.h"
#include "TagID3v2.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/LastError.h"

namespace quenlar {

namespace {

// The bytes at the start of a file as the looks at its tags need them,
// after a first read of a page into `bytes`. A reader (`grow`) needs all
// of the tags: each look beyond the bytes reads the file up to its end
// into them, in one read. A change needs only the looks' own bytes.
class THeadBytes {
 public:
  THeadBytes(TFileStream& file, std::int64_t fileSize, Bytes& bytes, bool grow)
      : file_(file), fileSize_(fileSize), bytes_(bytes), grow_(grow) {}

  bool Cover(std::int64_t end) {
    end = std::min(end, fileSize_);
    const auto have = static_cast<std::int64_t>(bytes_.size());
    if (end <= have) return true;
    bytes_.resize(static_cast<std::size_t>(end));
    if ((file_.Position() != have && file_.Seek(have, SeekOrigin::Begin) < 0) ||
        !file_.ReadExact(bytes_.data() + have, end - have)) {
      bytes_.resize(static_cast<std::size_t>(have));
      return false;
    }
    return true;
  }

  bool ReadAt(std::int64_t at, std::size_t n, std::uint8_t* out) {
    const std::int64_t end = at + static_cast<std::int64_t>(n);
    if (at < 0 || end > fileSize_ || (grow_ && !Cover(end))) return false;
    if (end <= static_cast<std::int64_t>(bytes_.size())) {
      std::memcpy(out, bytes_.data() + at, n);
      return true;
    }
    return file_.Seek(at, SeekOrigin::Begin) >= 0 && file_.ReadExact(out, static_cast<std::int64_t>(n));
  }

 private:
  TFileStream& file_;
  std::int64_t fileSize_;
  Bytes& bytes_;
  bool grow_;
};

}  // namespace

bool ReadID3v2Head(TFileStream& file, bool grow, Bytes& bytes, TID3v2Tags& tags, std::int64_t& fileSize) {
  fileSize = file.Size();
  if (fileSize < 0 || file.Seek(0, SeekOrigin::Begin) < 0) return false;
  bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(fileSize, kID3v2HeaderSize, kID3v2FirstRead)));
  if (!file.ReadExact(bytes.data(), static_cast<std::int64_t>(bytes.size()))) return false;
  THeadBytes head(file, fileSize, bytes, grow);
  return ScanID3v2Tags(
      fileSize, [&](std::int64_t at, std::size_t n, std::uint8_t* out) { return head.ReadAt(at, n, out); }, tags);
}

namespace {

// Frames that repeat one another exactly: the same identifier (a 2.2 one
// as its 2.3 counterpart), flags of the same meaning and the same data.
TFrameId KeyId(const TID3v2Frame& f) { return FrameIdFor23(f.ID).value_or(f.ID); }
bool SameFrame(const TID3v2Frame& a, const TID3v2Frame& b) {
  return KeyId(a) == KeyId(b) && a.Flags == b.Flags && (a.Flags == 0 || a.Layout == b.Layout) && a.Data == b.Data &&
         a.InFileAt == b.InFileAt && a.InFileSize == b.InFileSize;
}
std::size_t FrameHash(const TID3v2Frame& f) {
  const TFrameId id = KeyId(f);
  const std::string_view data(reinterpret_cast<const char*>(f.Data.data()), f.Data.size());
  return std::hash<std::string_view>{}(data) ^
         (std::hash<std::string_view>{}(std::string_view(id.data(), id.size())) << 1);
}

}  // namespace

void TID3v2Tag::Parse(ByteSpan bytes, std::int64_t fileSize, std::size_t inFileAbove) {
  ResetData();
  TID3v2Tags tags;
  const bool scanned = ScanID3v2Tags(
      fileSize,
      [&](std::int64_t at, std::size_t n, std::uint8_t* out) {
        if (at < 0 || at + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(bytes.size())) return false;
        std::memcpy(out, bytes.data() + at, n);
        return true;
      },
      tags);
  if (tags.headers.empty()) return;
  const TID3v2Header& first = tags.headers.front();
  Exists = true;
  Size = static_cast<std::int32_t>(first.tagSize);
  MajorVersion = first.major;
  damage_ = tags.damage;
  if (!scanned) incompleteError_ = EIO;
  // Only the frames of later tags are looked up here, each against all
  // that came before it.
  std::unordered_multimap<std::size_t, std::size_t> known;
  for (std::size_t k = 0; k < tags.headers.size(); ++k) {
    const TID3v2Header& header = tags.headers[k];
    if (header.major < 2 || header.major > 4) continue;
    const std::int64_t at = tags.offsets[k] + static_cast<std::int64_t>(kID3v2HeaderSize);
    const auto held = static_cast<std::int64_t>(bytes.size());
    // A tag cut off by the end of the file is read as far as it goes.
    const std::int64_t inFile = std::min<std::int64_t>(header.bodySize, fileSize - at);
    const std::int64_t have = std::clamp<std::int64_t>(held - at, 0, inFile);
    if (have < inFile) incompleteError_ = EIO;
    const ByteSpan body = bytes.subspan(static_cast<std::size_t>(std::min(at, held)), static_cast<std::size_t>(have));
    TID3v2Body parsed = ParseID3v2Frames(header, body, inFileAbove);
    for (TID3v2Frame& frame : parsed.frames)
      if (frame.InFile()) frame.InFileAt += at;
    if (!parsed.complete) incompleteError_ = EOVERFLOW;
    if (damage_.empty()) damage_ = std::move(parsed.damage);
    if (k == 0) {
      Frames = std::move(parsed.frames);
      if (!Frames.empty()) FrameIdTable = header.major == 2 ? &kFrameIds22 : &kFrameIds23;
      continue;
    }
    if (known.empty())
      for (std::size_t i = 0; i < Frames.size(); ++i) known.emplace(FrameHash(Frames[i]), i);
    for (TID3v2Frame& frame : parsed.frames) {
      const std::size_t hash = FrameHash(frame);
      const auto [from, to] = known.equal_range(hash);
      if (std::any_of(from, to, [&](const auto& entry) { return SameFrame(Frames[entry.second], frame); })) continue;
      if (Frames.size() == kMaxID3v2Frames) {
        incompleteError_ = EOVERFLOW;
        return;
      }
      known.emplace(hash, Frames.size());
      Frames.push_back(std::move(frame));
    }
  }
}

bool TID3v2Tag::DoRead(const std::string& fileName) {
  ResetData();
  auto file = OpenRead(fileName);
  return file && ReadHead(*file, nullptr);
}

bool TID3v2Tag::DoReadOpen(TTagFile& file) {
  ResetData();
  return ReadHead(file.Stream(), &file);
}

bool TID3v2Tag::ReadHead(TFileStream& file, TTagFile* open) {
  // One read takes the header and, for a tag without pictures, the whole
  // body and a look past it; a larger body takes one more.
  Bytes bytes;
  TID3v2Tags tags;
  std::int64_t fileSize = 0;
  const bool scanned = ReadID3v2Head(file, true, bytes, tags, fileSize);
  if (bytes.size() < kID3v2HeaderSize || (!scanned && tags.headers.empty())) return false;
  int readError = scanned ? 0 : LastError();
  // A tag that the look past it did not take whole (one that claims more
  // than the file holds, or a damaged one) is read as far as it goes.
  if (scanned && !tags.headers.empty()) {
    const TID3v2Header& last = tags.headers.back();
    if (last.major >= 2 && last.major <= 4) {
      THeadBytes head(file, fileSize, bytes, true);
      if (!head.Cover(tags.offsets.back() + static_cast<std::int64_t>(kID3v2HeaderSize + last.bodySize)))
        readError = LastError();
    }
  }
  Parse(bytes, fileSize, kPictureInFileAbove);
  if (readError != 0) {
    incompleteError_ = readError;
    return true;
  }
  // What a save through the same open replaces, as a fresh look at the
  // file would find it: a damaged head is looked at again by the save,
  // which then refuses it.
  if (open) {
    open->SetHeadTagSize(tags.damage.empty() ? tags.end : -1);
    // The audio after the tags is not kept.
    const std::int64_t kept = std::max<std::int64_t>(tags.end, kID3v2HeaderSize);
    if (static_cast<std::int64_t>(bytes.size()) > kept) bytes.resize(static_cast<std::size_t>(kept));
    open->HeadBytes() = std::move(bytes);
  }
  return true;
}


}  // namespace quenlar
