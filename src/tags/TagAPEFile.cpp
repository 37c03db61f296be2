// The APE tag and the file: finding its footer, header and items before
// the trailer, and the one change of the file's end that saves or removes it.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "TagAPE.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

std::uint32_t GetLE32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The first `size` bytes of another stream, so that the trailer reader can
// look for a Lyrics3 block or ID3v1 tag that ends where the APE tag begins.
class TStreamPrefix final : public TStream {
 public:
  TStreamPrefix(TStream& base, std::int64_t size) : base_(base), size_(size) {}
  std::int64_t Size() override { return size_; }
  std::int64_t Position() override { return pos_; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    std::int64_t target = offset + (origin == SeekOrigin::Current ? pos_ : origin == SeekOrigin::End ? size_ : 0);
    if (target < 0) {
      SetLastError(EINVAL);
      return -1;
    }
    return pos_ = target;
  }
  std::int64_t Read(void* buffer, std::int64_t count) override {
    count = std::min(count, size_ - pos_);
    if (count <= 0) return 0;
    if (base_.Seek(pos_, SeekOrigin::Begin) < 0) return -1;
    std::int64_t got = base_.Read(buffer, count);
    if (got > 0) pos_ += got;
    return got;
  }
  bool Write(const void*, std::int64_t) override {
    SetLastError(EBADF);
    return false;
  }
  bool SetSize(std::int64_t) override {
    SetLastError(EBADF);
    return false;
  }

 private:
  TStream& base_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
};

}  // namespace

bool ParseAPEFooter(std::span<const std::uint8_t> bytes, TAPEFooter& footer) {
  if (bytes.size() < kAPEFooterSize || std::memcmp(bytes.data(), kAPEMarker.data(), kAPEMarker.size()) != 0) return false;
  footer.version = GetLE32(bytes, 8);
  footer.tagSize = GetLE32(bytes, 12);
  footer.itemCount = GetLE32(bytes, 16);
  footer.flags = GetLE32(bytes, 20);
  return true;
}

bool ReadAPELayout(TStream& file, TAPELayout& layout, TAPELayoutUse use) {
  layout = TAPELayout{};
  if (!ReadTrailerLayout(file, layout.trailer)) return false;
  const std::int64_t footerStart = layout.FooterStart();
  // Too short to hold a footer before the trailer: no tag, not an error.
  if (footerStart < 0) return true;
  if (file.Seek(footerStart, SeekOrigin::Begin) < 0 || !file.ReadExact(layout.footerBytes.data(), kAPEFooterSize))
    return false;
  // A header left behind without its items is not a footer: taking its size
  // for the tag's would cut audio.
  if (!ParseAPEFooter(layout.footerBytes, layout.footer) || (layout.footer.flags & kAPEFlagIsHeader)) return true;
  layout.found = true;

  const std::int64_t tagSize = layout.footer.tagSize;
  if (tagSize < kAPEFooterSize || tagSize > footerStart + kAPEFooterSize) {
    layout.fault = EBADMSG;
    return true;
  }
  if (tagSize > kAPEMaxTagSize) {
    layout.fault = EFBIG;
    return true;
  }
  layout.sane = true;
  layout.itemsStart = footerStart + kAPEFooterSize - tagSize;
  if (use == TAPELayoutUse::Find) return true;

  if (!ReadBytesBefore(file, footerStart, footerStart - layout.itemsStart, layout.items)) return false;
  if (use == TAPELayoutUse::Read) return true;

  // A change cuts at the size the footer claims: that size must be the one
  // its items fill, exactly, with as many items as it counts.
  std::size_t end = 0;
  const std::uint32_t parsed = ScanAPEItems(layout.items, layout.footer.itemCount, [](const TAPEItemView&) {}, &end);
  if (parsed != layout.footer.itemCount || end != layout.items.size())
    layout.damage = u"The APE tag is damaged: its size does not match its items";

  // The header goes with the tag where its flag says so, or where it
  // describes this very tag though the flag was forgotten; never where the
  // marker is missing, so a wrong flag cannot make a cut take audio.
  const bool flagged = layout.footer.flags & kAPEFlagHasHeader;
  const char16_t* misplaced = u"The APE tag is damaged: its header is not where its size puts it";
  if (layout.itemsStart < kAPEHeaderSize) {
    if (flagged && layout.damage.empty()) layout.damage = misplaced;
    return true;
  }
  std::array<std::uint8_t, kAPEHeaderSize> header;
  if (file.Seek(layout.itemsStart - kAPEHeaderSize, SeekOrigin::Begin) < 0 ||
      !file.ReadExact(header.data(), kAPEHeaderSize))
    return false;
  TAPEFooter fields;
  const bool marked = ParseAPEFooter(header, fields);
  const bool ofThisTag = marked && fields.tagSize == layout.footer.tagSize;
  layout.hasHeader = ofThisTag && (flagged || (fields.flags & kAPEFlagIsHeader));
  if (flagged && !ofThisTag && layout.damage.empty()) layout.damage = misplaced;
  return true;
}

bool APETagChangeable(const TAPELayout& layout) {
  if (!layout.found) return true;
  if (!layout.sane) {
    if (layout.fault == EBADMSG) SetLastErrorText(EBADMSG, u"The APE tag is damaged: its size does not fit the file");
    else SetLastError(layout.fault);
    return false;
  }
  if (!layout.damage.empty()) {
    SetLastErrorText(EBADMSG, layout.damage);
    return false;
  }
  return true;
}

bool TAPETag::DoSave(const std::string& fileName) {
  if (!ChangeFileTail(fileName, ChangeContext(), SavePlan())) return false;
  TailsMoved(renderedAt_);
  return true;
}
bool TAPETag::DoSaveOpen(TTagFile& file) {
  if (!ChangeFileTail(file, SavePlan())) return false;
  TailsMoved(renderedAt_);
  return true;
}

TTailPlan TAPETag::SavePlan() {
  return [this](TStream& file, TTailEdit& edit) {
    TAPELayout layout;
    if (!ReadAPELayout(file, layout, TAPELayoutUse::Cut) || !APETagChangeable(layout)) return false;
    const TTrailerLayout& after = layout.trailer;
    std::int64_t cutAt = layout.found ? layout.TagStart() : after.TrailerStart();

    // Other writers have been seen to put the APE tag after the ID3v1 tag
    // (and after the Lyrics3 block). A Lyrics3 block or ID3v1 tag that ends
    // where the old tag begins, and is missing after it, moves behind the
    // new tag, so the file ends as audio, APE tag, Lyrics3 block, ID3v1 tag.
    TTrailerLayout before;
    if (layout.found) {
      TStreamPrefix prefix(file, cutAt);
      if (!ReadTrailerLayout(prefix, before)) return false;
    }
    const bool moveID3v1 = before.hasID3v1 && !after.hasID3v1 && after.lyricsSize == 0;
    const bool moveLyrics = before.lyricsSize > 0 && after.lyricsSize == 0 && (!before.hasID3v1 || moveID3v1);
    if (moveID3v1) cutAt -= kID3v1Size;
    if (moveLyrics) cutAt -= before.lyricsSize;

    const Bytes& lyrics = moveLyrics ? before.lyricsBlock : after.lyricsBlock;
    const Bytes& id3v1 = moveID3v1 ? before.id3v1 : after.id3v1;
    // The whole new end of the file is built in memory first and replaces
    // the old one in one step, so no failure leaves the file without a tag.
    Bytes tail = RenderTag(lyrics.size() + id3v1.size(), &layout);
    if (tail.empty()) return false;
    renderedAt_ = cutAt;
    tail.insert(tail.end(), lyrics.begin(), lyrics.end());
    tail.insert(tail.end(), id3v1.begin(), id3v1.end());
    edit.cutAt = cutAt;
    edit.tail = std::move(tail);
    return true;
  };
}

bool TAPETag::DoRemove(const std::string& fileName) {
  return ChangeFileTail(fileName, ChangeContext(), [](TStream& file, TTailEdit& edit) {
    TAPELayout layout;
    if (!ReadAPELayout(file, layout, TAPELayoutUse::Cut)) return false;
    if (!layout.found) return true;
    if (!APETagChangeable(layout)) return false;
    edit.cutAt = layout.TagStart();
    edit.tail = layout.trailer.lyricsBlock;
    edit.tail.insert(edit.tail.end(), layout.trailer.id3v1.begin(), layout.trailer.id3v1.end());
    return true;
  }, TTailProbe::ReadFirst);
}

}  // namespace quenlar
