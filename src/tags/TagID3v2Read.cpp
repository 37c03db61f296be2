// Reading the ID3v2 tags at the start of a file into the frame list.
#include "TagFile.h"
#include "TagText.h"
#include "TagID3v2.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/LastError.h"

namespace quenlar {

namespace {

// The bytes at the start of a file as the looks at its tags need them,
// after a first read of a page into `bytes`. A reader needs all of the
// tags: each look at most `growWithin` beyond the bytes reads the file up
// to its end into them, in one read. A change needs only the looks' own
// bytes (`growWithin` 0), and so does a look past a large tag, most of
// which is a picture a reader leaves unread.
class THeadBytes {
 public:
  THeadBytes(TFileStream& file, std::int64_t fileSize, Bytes& bytes, std::int64_t growWithin)
      : file_(file), fileSize_(fileSize), bytes_(bytes), growWithin_(growWithin) {}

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
    if (at < 0 || end > fileSize_) return false;
    if (end - static_cast<std::int64_t>(bytes_.size()) <= growWithin_ && !Cover(end)) return false;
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
  std::int64_t growWithin_;
};

constexpr std::int64_t kGrowAlways = INT64_MAX;
// A tag this much larger than the first page is read in one more read; a
// larger one is looked at frame by frame (ReadLeavingPictures).
constexpr std::int64_t kReaderGrowsWithin = 256 * 1024;

}  // namespace

bool ReadID3v2Head(TFileStream& file, std::int64_t growWithin, Bytes& bytes, TID3v2Tags& tags,
                   std::int64_t& fileSize, std::int64_t* looked) {
  fileSize = file.Size();
  if (fileSize < 0 || file.Seek(0, SeekOrigin::Begin) < 0) return false;
  bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(fileSize, kID3v2HeaderSize, kID3v2FirstRead)));
  if (!file.ReadExact(bytes.data(), static_cast<std::int64_t>(bytes.size()))) return false;
  THeadBytes head(file, fileSize, bytes, growWithin);
  std::int64_t furthest = 0;
  const bool scanned = ScanID3v2Tags(
      fileSize,
      [&](std::int64_t at, std::size_t n, std::uint8_t* out) {
        furthest = std::max(furthest, at + static_cast<std::int64_t>(n));
        return head.ReadAt(at, n, out);
      },
      tags);
  if (looked) *looked = furthest;
  return scanned;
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
  return ReadFileStable(fileName, [this](TFileStream& file) {
    ResetData();
    return ReadHead(file, nullptr);
  });
}

bool TID3v2Tag::DoReadOpen(TTagFile& file) {
  ResetData();
  return ReadHead(file.Stream(), &file);
}

namespace {

// The ranges of [0, end) outside the gaps, which are sorted and apart.
std::vector<TBodyGap> Between(const std::vector<TBodyGap>& gaps, std::uint64_t end) {
  std::vector<TBodyGap> wanted;
  std::uint64_t at = 0;
  for (const TBodyGap& gap : gaps) {
    if (gap.from > at) wanted.push_back({at, gap.from});
    at = gap.to;
  }
  if (end > at) wanted.push_back({at, end});
  return wanted;
}

}  // namespace

bool TID3v2Tag::ReadLeavingPictures(TFileStream& file, std::int64_t fileSize, std::int64_t readEnd,
                                    const TID3v2Tags& tags, const Bytes& first) {
  TWindowedReads reads(file, readEnd);
  auto readAt = [&](std::int64_t at, std::size_t n, std::uint8_t* out) {
    if (at >= 0 && at + static_cast<std::int64_t>(n) <= static_cast<std::int64_t>(first.size())) {
      std::memcpy(out, first.data() + at, n);
      return true;
    }
    return reads.Read(at, n, out);
  };
  std::vector<TBodyGap> gaps;
  for (std::size_t k = 0; k < tags.headers.size(); ++k) {
    const std::int64_t at = tags.offsets[k] + static_cast<std::int64_t>(kID3v2HeaderSize);
    const TID3v2Header& header = tags.headers[k];
    const auto inFile = static_cast<std::uint64_t>(std::clamp<std::int64_t>(fileSize - at, 0, header.bodySize));
    const std::vector<TBodyGap> found = UnlookedPictureBytes(
        header, inFile,
        [&](std::int64_t from, std::size_t n, std::uint8_t* out) { return readAt(at + from, n, out); },
        kPictureInFileAbove);
    for (const TBodyGap& gap : found)
      gaps.push_back({gap.from + static_cast<std::uint64_t>(at), gap.to + static_cast<std::uint64_t>(at)});
  }
  if (gaps.empty()) return false;
  const auto end = static_cast<std::uint64_t>(readEnd);
  // The gaps are never written, so their pages are never touched: the
  // buffer costs the memory of what is read into it.
  auto held = std::make_unique_for_overwrite<std::uint8_t[]>(end);
  for (const TBodyGap& range : Between(gaps, end)) {
    const std::uint64_t from = std::max<std::uint64_t>(range.from, std::min<std::uint64_t>(first.size(), range.to));
    if (from > range.from) std::memcpy(held.get() + range.from, first.data() + range.from, from - range.from);
    if (from < range.to && !readAt(static_cast<std::int64_t>(from), range.to - from, held.get() + from)) return false;
  }
  Parse(ByteSpan(held.get(), end), fileSize, kPictureInFileAbove);
  return true;
}

bool TID3v2Tag::ReadHead(TFileStream& file, TTagFile* open) {
  // One read takes the header and, for a tag without pictures, the whole
  // body and a look past it; a larger body takes one more.
  Bytes bytes;
  TID3v2Tags tags;
  std::int64_t fileSize = 0;
  // A save through the same open needs every byte it replaces; a reader
  // needs none of a large picture's.
  std::int64_t looked = 0;
  const bool scanned = ReadID3v2Head(file, open ? kGrowAlways : kReaderGrowsWithin, bytes, tags, fileSize, &looked);
  if (bytes.size() < kID3v2HeaderSize || (!scanned && tags.headers.empty())) return false;
  // The parse looks again at what the scan looked at, the look past the
  // last tag included, and at the frames.
  std::int64_t end = looked;
  if (scanned && !tags.headers.empty()) {
    const TID3v2Header& last = tags.headers.back();
    if (last.major >= 2 && last.major <= 4)
      end = std::max(end, tags.offsets.back() + static_cast<std::int64_t>(kID3v2HeaderSize + last.bodySize));
  }
  end = std::min(end, fileSize);
  if (!open && scanned && end > static_cast<std::int64_t>(bytes.size()) &&
      ReadLeavingPictures(file, fileSize, end, tags, bytes))
    return true;
  int readError = scanned ? 0 : LastError();
  // A tag that the look past it did not take whole (one that claims more
  // than the file holds, or a damaged one) is read as far as it goes.
  if (scanned && !tags.headers.empty() && !THeadBytes(file, fileSize, bytes, kGrowAlways).Cover(end)) readError = LastError();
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
