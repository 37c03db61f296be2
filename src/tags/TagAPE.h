#pragma once
// The APE tag (read: versions 1000 and 2000; written: version 2000 with UTF-8
// values) that sits after the audio data and before the trailer, that is the
// Lyrics3 v2 block and the ID3v1 tag when a file has them. Eight item names
// map to field indexes; every other item is kept and written back. The
// bytes of a tag read are held once, its items as views into them: only a
// field the user changes makes a new item.
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ATLCommon.h"
#include "TagID3v1Lyrics.h"

namespace quenlar {

inline constexpr std::string_view kAPEMarker = "APETAGEX";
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
inline constexpr std::uint32_t kAPEItemBinary = 2u;  // item type 1 in bits 2..1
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
  // A large picture a read left in the file: the value goes on past
  // `Value` with the `TailSize` bytes at `TailAt` of the file as read (or
  // last saved). `Value` ends with the picture's bytes just before them,
  // which a save finds there before it takes the rest.
  std::int64_t TailAt = -1;
  std::uint32_t TailSize = 0;
  bool operator==(const TFieldRec&) const = default;
};

// One item inside the bytes of a tag, by offsets: it begins at `at` (its
// value size, then its flags), its key follows, and its value lies at
// `valueAt`. Tags are at most kAPEMaxTagSize, so offsets fit 32 bits.
struct TAPEItemView {
  std::uint32_t at = 0;
  std::uint32_t keySize = 0;
  std::uint32_t valueAt = 0;
  std::uint32_t valueSize = 0;
  std::uint32_t flags = 0;
  std::uint32_t End() const { return valueAt + valueSize; }
  std::string_view Key(std::span<const std::uint8_t> bytes) const {
    return {reinterpret_cast<const char*>(bytes.data()) + at + kAPEItemHeaderSize, keySize};
  }
  std::string_view Value(std::span<const std::uint8_t> bytes) const {
    return {reinterpret_cast<const char*>(bytes.data()) + valueAt, valueSize};
  }
  TFieldRec Materialise(std::span<const std::uint8_t> bytes) const {
    return {std::string(Key(bytes)), std::string(Value(bytes)), flags};
  }
};

// Finds up to `count` items in the bytes between the first item and the
// footer and hands each to `each`, without copying any. Junk (a size
// running past the end, a key without its zero byte) ends the reading
// quietly. Returns the items found; `end`, when given, gets the offset
// after the last one.
template <class Each>
std::uint32_t ScanAPEItems(std::span<const std::uint8_t> items, std::uint32_t count, Each&& each,
                           std::size_t* end = nullptr) {
  std::size_t pos = 0;
  std::uint32_t found = 0;
  for (; found < count; ++found) {
    if (items.size() - pos < kAPEItemHeaderSize + 1) break;
    TAPEItemView view;
    view.at = static_cast<std::uint32_t>(pos);
    view.valueSize = static_cast<std::uint32_t>(items[pos]) | static_cast<std::uint32_t>(items[pos + 1]) << 8 |
                     static_cast<std::uint32_t>(items[pos + 2]) << 16 |
                     static_cast<std::uint32_t>(items[pos + 3]) << 24;
    view.flags = static_cast<std::uint32_t>(items[pos + 4]) | static_cast<std::uint32_t>(items[pos + 5]) << 8 |
                 static_cast<std::uint32_t>(items[pos + 6]) << 16 | static_cast<std::uint32_t>(items[pos + 7]) << 24;
    const std::size_t keyAt = pos + kAPEItemHeaderSize;
    const void* zero = std::memchr(items.data() + keyAt, 0, items.size() - keyAt);
    if (!zero) break;
    const std::size_t keyEnd = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - items.data());
    const std::size_t valueAt = keyEnd + 1;
    if (view.valueSize > items.size() - valueAt) break;
    view.keySize = static_cast<std::uint32_t>(keyEnd - keyAt);
    view.valueAt = static_cast<std::uint32_t>(valueAt);
    each(view);
    pos = valueAt + view.valueSize;
  }
  if (end) *end = pos;
  return found;
}

// Keys are compared without regard to case (ASCII letters).
bool SameAPEKey(std::string_view a, std::string_view b);
// A binary item whose key names a picture ("Cover Art (Front)").
bool IsAPEPictureItem(std::string_view key, std::uint32_t flags);

// The same items, each copied out whole.
std::vector<TFieldRec> ParseAPEItems(std::span<const std::uint8_t> items, std::uint32_t count,
                                     std::size_t* end = nullptr);
// The item's header, key and `Value`; its size counts the tail, which the
// caller appends.
void AppendAPEItem(Bytes& out, const TFieldRec& item);
// Items plus a version 2000 footer without header, or empty when the tag
// would pass kAPEMaxTagSize.
Bytes RenderAPETag(const std::vector<TFieldRec>& items);

// Where the APE tag of a file lies, found from one open stream: the trailer
// after it and its footer; then, for a read, the items, or for a change of
// the file, whether a header precedes them.
enum class TAPELayoutUse { Read, Cut, Find };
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
  Bytes items;  // the bytes between the first item and the footer; not read for Find
  std::int64_t FooterStart() const { return trailer.TrailerStart() - kAPEFooterSize; }
  std::int64_t TagStart() const { return itemsStart - (hasHeader ? kAPEHeaderSize : 0); }
};
bool ReadAPELayout(TStream& file, TAPELayout& layout, TAPELayoutUse use);
// For a save or removal: false, with the last error and its text, when the
// layout shows a tag that must not be changed.
bool APETagChangeable(const TAPELayout& layout);

class TAPETag final : public TTagObject {
 public:
  const char* KindName() const noexcept override { return "ape"; }
  static constexpr int kKnownCount = 8;

  // What the last read found of the eight known items, as views into the
  // tag's bytes: a save tells an edited value from one to write back as it
  // was by decoding the item again.
  struct TTagRec {
    std::array<std::uint8_t, kAPEFooterSize> Footer{};
    std::int32_t Shift = 0;  // bytes of the trailer after the tag
    std::array<std::optional<TAPEItemView>, kKnownCount> Items;
  };

  std::int32_t ApeVersion = 0;

  // The items with other keys, in file order, copied out; a save writes
  // them back as they lie in the tag. A large picture comes with the bytes
  // the read took and its tail (TFieldRec::TailAt).
  std::vector<TFieldRec> ExtraItems() const;
  std::size_t ExtraItemCount() const { return extra_.size(); }
  // The item of known position `p` (0 Title ... 7 Copyright) as read.
  std::optional<TFieldRec> KnownItem(std::size_t p) const;

  // Reading over an open stream, and the tag a save writes, for tests and
  // for callers that already hold the file open.
  bool ReadFromStream(TStream& file);
  void Parse(const TAPEFooter& footer, std::span<const std::uint8_t> items);
  // The tag a save writes: items, then a version 2000 footer. Unchanged
  // items of a version 2000 tag are copied from its bytes as they lie.
  // Empty (EFBIG) when the tag would pass kAPEMaxTagSize. `room`: bytes to reserve
  // after it for the trailer. The pictures a read left in the file are
  // taken from `current`, the tag the file holds now, where they are found
  // as read; else the render is empty, with ESTALE.
  Bytes RenderTag(std::size_t room = 0, const TAPELayout* current = nullptr);
  const TTagRec& LastRead() const { return rec_; }

  friend std::unique_ptr<TAPETag> NewAPETag();

 protected:
  WString DoGetField(std::uint8_t index) override;
  // A track set whole ("5/20") drops a total set before it.
  void DoSetField(std::uint8_t index, const WString& value) override;
  // The fields beyond the known items, and every item by its key.
  WString DoGetText(const TFieldDef& field) override;
  void DoSetText(const TFieldDef& field, const WString& value) override;
  std::vector<TTagItem> DoItems() override;
  bool DoSetItem(std::string_view key, const std::vector<WString>& values) override;
  bool DoRead(const std::string& fileName) override;
  bool DoSave(const std::string& fileName) override;
  bool DoRemove(const std::string& fileName) override;
  bool DoReadOpen(TTagFile& file) override;
  bool DoSaveOpen(TTagFile& file) override;
  // The pictures (TagAPEPictures.cpp): binary "Cover Art (...)" items.
  std::vector<TPictureInfo> DoPictures() override;
  bool DoPictureBytes(std::size_t index, const std::string& fileName, std::size_t limit, Bytes& out) override;
  bool DoAddPicture(const TNewPicture& picture) override;
  bool DoReplacePicture(std::size_t index, const TNewPicture& picture) override;
  bool DoRemovePicture(std::size_t index) override;
  bool DoSetPictureFields(std::size_t index, std::uint8_t type, const WString& description) override;

 private:
  // A picture item in the order a save writes them: one read (its index in
  // extra_) or one made (its index in made_).
  struct TPictureRef {
    int extra = -1;
    int made = -1;
  };
  std::vector<TPictureRef> PictureRefs() const;
  // Whether an item of `key` is written by a save.
  bool HasItem(std::string_view key) const;
  std::string_view RefKey(const TPictureRef& ref) const;
  std::span<const std::uint8_t> RefValue(const TPictureRef& ref) const;
  // Puts a picture item in place of `ref` (none: at the end) under `key`.
  struct TValueTail;
  void PutPicture(const TPictureRef* ref, std::string key, Bytes value, TValueTail tail);
  TValueTail RefTail(const TPictureRef& ref) const;
  // What a save does to the end of the file, given its last page.
  TTailPlan SavePlan();
  TAPETag() = default;
  void Clear();
  // An item to write: a view into bytes_, or (view absent) one made anew.
  struct TPiece {
    const TAPEItemView* view = nullptr;
    TFieldRec made;
    int madeIndex = -1;  // of made_, for a made item
  };
  template <class Each>
  void ForEachItemToWrite(Each&& each);
  WString KnownText(std::size_t p, const TAPEItemView& view) const;
  // Whether `text` is what KnownText gives for the item; plain ASCII is
  // compared without decoding the value.
  bool ShowsAsRead(std::size_t p, const TAPEItemView& view, WStringView text) const;

  // The item of another key that a save writes, edited or new, or none.
  const TFieldRec* MadeItem(std::string_view key) const;
  // Replaces the items of `key` by one holding `values` (none: removes).
  void SetOtherItem(std::string_view key, const std::vector<WString>& values);
  // The track's total as read (after the "/"), while the number is as read.
  WString ReadTrackTotal() const;
  // The total a save writes: the one set, else the one the track's text
  // holds, else the one read.
  WString TrackTotal() const;

  Bytes bytes_;  // the items of the tag read, as they lie in the file
  // For each of extra_, where the rest of a large picture's value lies in
  // the file (TFieldRec::TailAt); the item in bytes_ holds the value's
  // first bytes, its size field counting only those.
  struct TValueTail {
    std::int64_t at = -1;
    std::uint32_t size = 0;
  };
  std::vector<TValueTail> extraTails_;
  // Where the last render put each tail in the new tag: (extra index, or
  // -1 - made index; offset in the render). A save that succeeds moves the
  // tails there.
  std::vector<std::pair<int, std::int64_t>> renderedTails_;
  void TailsMoved(std::int64_t tagAt);
  std::int64_t renderedAt_ = 0;  // where the last render goes in the file
  // A large picture's item read with its first bytes only: its offset in
  // the bytes read, and its tail.
  struct THeldTail {
    std::uint32_t itemAt = 0;
    std::int64_t at = 0;
    std::uint32_t size = 0;
  };
  // The items of a sound version 2000 tag of some size, each large
  // picture's value cut to its description and first bytes (`tails`). False
  // for any other tag, which is then read whole.
  static bool ReadItemsLeavingPictures(TStream& file, const TAPELayout& layout, Bytes& held,
                                       std::vector<THeldTail>& tails);
  TFieldRec ExtraItem(std::size_t i) const;
  // Edits of the other items: those read that a save leaves out, and the
  // items it writes instead (in the place of the first one left out of
  // their key) or anew.
  std::vector<bool> extraDropped_;
  std::vector<TFieldRec> made_;
  std::optional<WString> trackTotal_;  // the total set, when set
  std::uint32_t version_ = 0;
  std::vector<TAPEItemView> extra_;
  TTagRec rec_;
};

std::unique_ptr<TAPETag> NewAPETag();

}  // namespace quenlar
