#pragma once
// The APE tag (read: versions 1000 and 2000; written: version 2000 with UTF-8
// values) that sits after the audio data and before the trailer, that is the
// Lyrics3 v2 block and the ID3v1 tag when a file has them. Eight item names
// map to field indexes; every other item is kept whole and written back.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ATLCommon.h"
#include "TagID3v1Lyrics.h"

namespace quenlar {

inline constexpr int kAPEFooterSize = 32;
inline constexpr int kAPEHeaderSize = 32;
// Value size and item flags before each key.
inline constexpr int kAPEItemHeaderSize = 8;
inline constexpr std::uint32_t kAPEVersion1 = 1000;
inline constexpr std::uint32_t kAPEVersion2 = 2000;
// Tag flags: a 32-byte header precedes the items; this block is the header.
inline constexpr std::uint32_t kAPEFlagHasHeader = 1u << 31;
inline constexpr std::uint32_t kAPEFlagIsHeader = 1u << 29;
// Item flags: bit 0 read-only, bits 2..1 the value type (0 UTF-8 text,
// 1 binary, 2 external link, 3 reserved).
inline constexpr std::uint32_t kAPEItemReadOnly = 1u;
inline constexpr std::uint32_t kAPEItemTypeMask = 6u;
// The largest tag read into memory or written. Cover pictures stay far
// below it; a footer that claims more is not believed, so a hostile size
// never turns into a huge allocation.
inline constexpr std::int64_t kAPEMaxTagSize = 64 * 1024 * 1024;

// The footer's (or header's) fields, little-endian in the file.
struct TAPEFooter {
  std::uint32_t version = 0;
  std::uint32_t tagSize = 0;  // items plus footer, without the header
  std::uint32_t itemCount = 0;
  std::uint32_t flags = 0;
};
// False when the 32 bytes do not begin with "APETAGEX".
bool ParseAPEFooter(std::span<const std::uint8_t> bytes, TAPEFooter& footer);

// One item as it lies in the file: the key and value bytes untouched, with
// the item flags, so that a save can write it back byte for byte.
struct TFieldRec {
  std::string Name;   // the key, without its zero byte
  std::string Value;  // the value bytes (UTF-8 text for version 2000 tags)
  std::uint32_t Flags = 0;
  bool operator==(const TFieldRec&) const = default;
};

// Reads up to `count` items from the bytes between the first item and the
// footer. Junk (a size running past the end, a key without its zero byte)
// ends the reading quietly; the items before it are returned. `end`, when
// given, gets the offset after the last item read.
std::vector<TFieldRec> ParseAPEItems(std::span<const std::uint8_t> items, std::uint32_t count,
                                     std::size_t* end = nullptr);
void AppendAPEItem(Bytes& out, const TFieldRec& item);
// Items plus a version 2000 footer without header, or empty when the tag
// would pass kAPEMaxTagSize.
Bytes RenderAPETag(const std::vector<TFieldRec>& items);

// Where the APE tag of a file lies, found from one open stream: the trailer
// after it and its footer; then, for a read, the items, or for a change of
// the file, whether a header precedes them.
enum class TAPELayoutUse { Read, Cut };
struct TAPELayout {
  TTrailerLayout trailer;
  bool found = false;  // "APETAGEX" lies right before the trailer
  bool sane = false;   // and its sizes fit the file and our limits
  // Why a found tag is not sane: EBADMSG for sizes that do not fit the
  // file, EFBIG for a tag beyond kAPEMaxTagSize; 0 otherwise.
  int fault = 0;
  // For TAPELayoutUse::Cut: what is wrong with a tag whose sizes fit the
  // file but not its contents (the footer's item count and size against
  // the items, a flagged header against its place); empty for a sound tag.
  // Such a tag is read as far as it goes, but never cut or replaced: its
  // size may be one flipped bit away from the truth, and audio lies there.
  WString damage;
  TAPEFooter footer;
  std::array<std::uint8_t, kAPEFooterSize> footerBytes{};
  bool hasHeader = false;  // looked for only for TAPELayoutUse::Cut
  std::int64_t itemsStart = 0;
  Bytes items;  // the bytes between the first item and the footer
  std::int64_t FooterStart() const { return trailer.TrailerStart() - kAPEFooterSize; }
  std::int64_t TagStart() const { return itemsStart - (hasHeader ? kAPEHeaderSize : 0); }
};
bool ReadAPELayout(TStream& file, TAPELayout& layout, TAPELayoutUse use);
// For a save or removal: false, with the last error and its text, when the
// layout shows a tag that must not be changed.
bool APETagChangeable(const TAPELayout& layout);

class TAPETag final : public TTagObject {
 public:
  static constexpr int kKnownCount = 8;

  // What the last read found of the eight known items: each item whole and
  // the text that went into its field, so that a save can tell an edited
  // value from one to write back as it was.
  struct TTagRec {
    std::array<std::uint8_t, kAPEFooterSize> Footer{};
    std::int32_t Shift = 0;  // bytes of the trailer after the tag
    std::array<WString, kKnownCount> Values;
    std::array<std::optional<TFieldRec>, kKnownCount> Items;
  };

  std::vector<TFieldRec> ExtraItems;
  std::int32_t ApeVersion = 0;

  // Reading over an open stream, and the tag a save writes, for tests and
  // for callers that already hold the file open.
  bool ReadFromStream(TStream& file);
  void Parse(const TAPEFooter& footer, std::span<const std::uint8_t> items);
  std::vector<TFieldRec> ItemsToWrite();
  const TTagRec& LastRead() const { return rec_; }

  friend std::unique_ptr<TAPETag> NewAPETag();

 protected:
  WString DoGetField(std::uint8_t index) override;
  bool DoRead(const std::string& fileName) override;
  bool DoSave(const std::string& fileName) override;
  bool DoRemove(const std::string& fileName) override;

 private:
  TAPETag() = default;
  void Clear();
  TTagRec rec_;
};

std::unique_ptr<TAPETag> NewAPETag();

}  // namespace quenlar
