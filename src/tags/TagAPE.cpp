/*
 * Reads, edits and writes an APE tag at the end of a file. A read keeps the tag's item bytes in
 * bytes_ and describes each item by a view into them: the eight known keys land in rec_.Items and
 * are decoded into Fields, all others in extra_, with extraDropped_ and extraTails_ kept parallel
 * to it. Edits of other keys mark extras dropped and queue replacements in made_.
 * ForEachItemToWrite decides what a save writes and RenderTag turns it into bytes; after the
 * write, TailsMoved must record where picture bytes left in the file now lie.
 */
#include "TagAPE.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "FieldTable.h"
#include "Pictures.h"
#include "TagFile.h"
#include "TagText.h"
#include "TailChange.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

// A known key's position in kKnown is also its index in rec_.Items; index is its slot in Fields.
struct KnownItem {
  std::string_view key;
  std::uint8_t index;
};
// The order in which a save writes them.
constexpr std::array<KnownItem, TAPETag::kKnownCount> kKnown = {{
    {"Title", tfTitle},
    {"Artist", tfArtist},
    {"Album", tfAlbum},
    {"Track", tfTrack},
    {"Year", tfYear},
    {"Genre", tfGenre},
    {"Comment", tfComment},
    {"Copyright", tfCopyright},
}};

void PutLE32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Overwrites four bytes already in out at offset at, to change an item's size field after the item
// was appended.
void SetLE32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameKey(std::string_view a, std::string_view b) { return SameAPEKey(a, b); }

// Trim without a copy: characters below 33 go at both ends.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
  return s;
}

// Trims before the case-free compare, so a key read as " title " still counts as Title; -1 for any
// other key.
int KnownPosition(std::string_view key) {
  const std::string_view trimmed = TrimView(key);
  for (std::size_t p = 0; p < kKnown.size(); ++p)
    if (SameKey(trimmed, kKnown[p].key)) return static_cast<int>(p);
  return -1;
}

// Version 1000 predates UTF-8 values; its text is in the legacy code page.
WString DecodeValue(std::uint32_t version, std::string_view bytes) {
  return version > kAPEVersion1 ? Utf8ToWide(bytes) : AnsiToWide(bytes);
}

}  // namespace

bool SameAPEKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// Each view is copied out of items into a standalone record; end is passed on to ScanAPEItems.
std::vector<TFieldRec> ParseAPEItems(std::span<const std::uint8_t> items, std::uint32_t count, std::size_t* end) {
  std::vector<TFieldRec> out;
  ScanAPEItems(items, count, [&](const TAPEItemView& view) { out.push_back(view.Materialise(items)); }, end);
  return out;
}

void AppendAPEItem(Bytes& out, const TFieldRec& item) {
  // The size field counts the value plus TailSize, the bytes left in the file that the caller
  // appends after this item; with no tail it is the value's length.
  PutLE32(out, static_cast<std::uint32_t>(item.Value.size() + item.TailSize));
  PutLE32(out, item.Flags);
  Append(out, item.Name);
  out.push_back(0);
  Append(out, item.Value);
}

namespace {
// Header, key, its zero byte, value and tail: the bytes AppendAPEItem plus an appended tail
// produce.
std::int64_t ItemSize(const TFieldRec& item) {
  return kAPEItemHeaderSize + static_cast<std::int64_t>(item.Name.size()) + 1 +
         static_cast<std::int64_t>(item.Value.size()) + item.TailSize;
}

// size covers the items and the footer itself, as callers start it at kAPEFooterSize; the flags
// word and reserved bytes are zero and every tag written says version 2000.
void AppendFooter(Bytes& out, std::int64_t size, std::size_t count) {
  Append(out, kAPEMarker);
  PutLE32(out, kAPEVersion2);
  PutLE32(out, static_cast<std::uint32_t>(size));
  PutLE32(out, static_cast<std::uint32_t>(count));
  PutLE32(out, 0);
  out.insert(out.end(), 8, 0);
}
}  // namespace

Bytes RenderAPETag(const std::vector<TFieldRec>& items) {
  std::int64_t size = kAPEFooterSize;
  for (const TFieldRec& item : items) {
    size += ItemSize(item);
    // An empty vector means too large; a tag with no items still renders its footer, so a valid
    // result is never empty.
    if (size > kAPEMaxTagSize) return {};
  }
  Bytes out;
  out.reserve(static_cast<std::size_t>(size));
  for (const TFieldRec& item : items) AppendAPEItem(out, item);
  AppendFooter(out, size, items.size());
  return out;
}

WString TAPETag::DoGetField(std::uint8_t index) {
  // Shows the version in thousands: 2000 gives APEv2, 1000 APEv1.
  if (index == tfVersion) return u"APEv" + Utf8ToWide(std::to_string(ApeVersion / 1000));
  return TTagObject::DoGetField(index);
}

// Track values drop what follows a slash, so 7/12 shows as 7; the total is reached through
// TrackTotal.
WString TAPETag::KnownText(std::size_t p, const TAPEItemView& view) const {
  WString text = DecodeValue(version_, TrimView(view.Value(bytes_)));
  if (kKnown[p].index == tfTrack) {
    const std::size_t slash = text.find(u'/');
    if (slash != WString::npos) text.resize(slash);
  }
  return text;
}

// Tells whether the field still shows what the read item gave, so a save may keep the item
// untouched.
bool TAPETag::ShowsAsRead(std::size_t p, const TAPEItemView& view, WStringView text) const {
  std::string_view value = TrimView(view.Value(bytes_));
  // ASCII is itself in UTF-8 and in every legacy code page, and a '/'
  // byte is a '/' in either.
  if (!std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return text == KnownText(p, view);
  // Pure ASCII is compared byte for char without decoding: a stored " 7/12 " trims to 7/12, cuts
  // to 7 and matches a field of 7.
  if (kKnown[p].index == tfTrack) value = value.substr(0, value.find('/'));
  return value.size() == text.size() &&
         std::equal(value.begin(), value.end(), text.begin(), [](char a, char16_t b) { return char16_t(a) == b; });
}

void TAPETag::Parse(const TAPEFooter& footer, std::span<const std::uint8_t> items) {
  // The views below point into bytes_: nothing may point into old bytes.
  if (items.data() != bytes_.data() || items.size() != bytes_.size()) bytes_.assign(items.begin(), items.end());
  extra_.clear();
  extraDropped_.clear();
  extraTails_.clear();
  made_.clear();
  trackTotal_.reset();
  rec_.Items = {};
  version_ = footer.version;
  const std::span<const std::uint8_t> bytes(bytes_);
  // A later item of a known key replaces the view of an earlier one; unknown items keep their
  // order, each with a not-dropped flag and no tail, so the three extra vectors stay the same
  // length.
  ScanAPEItems(bytes, footer.itemCount, [&](TAPEItemView view) {
    // Version 1000 has no item flags; whatever those bytes hold means nothing.
    if (version_ <= kAPEVersion1) view.flags = 0;
    const int p = KnownPosition(view.Key(bytes));
    if (p < 0) {
      extra_.push_back(view);
      extraDropped_.push_back(false);
      extraTails_.emplace_back();
    }
    else rec_.Items[static_cast<std::size_t>(p)] = view;
  });
  // The decoded texts move into the fields rather than being copied there.
  if (Fields.size() < kFieldCount) Fields.resize(kFieldCount);
  // Absent known items leave their field empty, so no text from a previous read lingers.
  for (std::size_t p = 0; p < kKnown.size(); ++p)
    Fields[kKnown[p].index] = rec_.Items[p] ? KnownText(p, *rec_.Items[p]) : WString();
}

void TAPETag::Clear() {
  ResetData();
  extraDropped_.clear();
  made_.clear();
  trackTotal_.reset();
  bytes_.clear();
  version_ = 0;
  extra_.clear();
  extraTails_.clear();
  renderedTails_.clear();
  rec_ = TTagRec{};
}

namespace {

// Items this small are read whole: one read, as before pictures were left
// in the file.
constexpr std::int64_t kReadWholeBelow = 256 * 1024;
// Keys are short; one longer than this sends the tag to a whole read.
constexpr std::size_t kLongestKey = 255;
// A description longer than this sends the tag to a whole read.
constexpr std::size_t kDescriptionLook = 4096;

std::uint32_t LE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool TAPETag::ReadItemsLeavingPictures(TStream& file, const TAPELayout& layout, Bytes& held,
                                       std::vector<THeldTail>& tails) {
  const std::int64_t end = layout.FooterStart();
  // Version 1000 tags and items under 256 KiB in all are read whole; false here means read whole,
  // not failure.
  if (layout.footer.version <= kAPEVersion1 || end - layout.itemsStart < kReadWholeBelow) return false;
  TWindowedReads reads(file, end);
  held.clear();
  std::int64_t pos = layout.itemsStart;
  for (std::uint32_t i = 0; i < layout.footer.itemCount; ++i) {
    std::uint8_t head[kAPEItemHeaderSize + kLongestKey + 1];
    // One read takes the item header and up to 255 key bytes plus the zero, fewer near the footer.
    const std::size_t look = static_cast<std::size_t>(std::min<std::int64_t>(sizeof head, end - pos));
    if (look < kAPEItemHeaderSize + 1 || !reads.Read(pos, look, head)) return false;
    const auto* zero = static_cast<const std::uint8_t*>(
        std::memchr(head + kAPEItemHeaderSize, 0, look - kAPEItemHeaderSize));
    // A key without its zero within reach, or a value running past the footer, stops this path.
    if (!zero) return false;
    const std::uint32_t valueSize = LE32(head);
    const std::uint32_t flags = LE32(head + 4);
    const std::int64_t valueAt = pos + (zero - head) + 1;
    if (valueSize > end - valueAt) return false;
    const std::size_t itemAt = held.size();
    held.insert(held.end(), static_cast<const std::uint8_t*>(head), zero + 1);
    const std::string_view key(reinterpret_cast<const char*>(head) + kAPEItemHeaderSize,
                               static_cast<std::size_t>(zero - head) - kAPEItemHeaderSize);
    std::uint32_t keep = valueSize;
    // Only picture items over kPictureInFileAbove are cut; the first 4 KiB are read to find the
    // description's end.
    if (IsAPEPictureItem(key, flags) && valueSize > kPictureInFileAbove) {
      std::uint8_t first[kDescriptionLook];
      const std::size_t n = std::min<std::size_t>(valueSize, sizeof first);
      if (!reads.Read(valueAt, n, first)) return false;
      // A value whose first bytes hold no zero byte may hold its
      // description's end further on: kept whole.
      if (std::memchr(first, 0, n)) {
        WString description;
        std::size_t dataAt = 0;
        SplitApePicture(ByteSpan(first, n), description, dataAt);
        // Keeps the description, its zero and the probe: for description Front the zero is at 5,
        // dataAt is 6, and 38 bytes of a 500000-byte value are held, the other 499962 staying in
        // the file.
        keep = static_cast<std::uint32_t>(std::min<std::size_t>(valueSize, dataAt + kPictureProbeSize));
      }
    }
    const std::size_t valueHeld = held.size();
    held.resize(valueHeld + keep);
    if (!reads.Read(valueAt, keep, held.data() + valueHeld)) return false;
    if (keep < valueSize) {
      // The item held says what it holds, so the items scan as they lie.
      SetLE32(held, itemAt, keep);
      // The tail records the item's offset in held, so ReadFromStream can match it to its view
      // after parsing, plus where the rest lies in the file and its length.
      tails.push_back({static_cast<std::uint32_t>(itemAt), valueAt + keep, valueSize - keep});
    }
    pos = valueAt + valueSize;
  }
  // Only a tag its items fill exactly is read so; any other is read whole
  // and scanned as far as it goes.
  return pos == end;
}

bool TAPETag::ReadFromStream(TStream& file) {
  Clear();
  TAPELayout layout;
  if (!ReadAPELayout(file, layout, TAPELayoutUse::Find)) return false;
  std::vector<THeldTail> tails;
  if (layout.sane && !ReadItemsLeavingPictures(file, layout, layout.items, tails)) {
    tails.clear();
    // Tails from a failed try are cleared before the whole read replaces the items.
    if (!ReadBytesBefore(file, layout.FooterStart(), layout.FooterStart() - layout.itemsStart, layout.items))
      return false;
  }
  // Shift is set even when no tag is found; a missing tag is a successful read with Exists left
  // false.
  rec_.Shift = static_cast<std::int32_t>(layout.trailer.TrailerSize());
  if (!layout.found) return true;
  rec_.Footer = layout.footerBytes;
  Exists = true;
  // Version and size are clamped to the int32 range of the public fields.
  ApeVersion = static_cast<std::int32_t>(std::min<std::uint32_t>(layout.footer.version, std::numeric_limits<std::int32_t>::max()));
  Size = static_cast<std::int32_t>(std::min<std::uint32_t>(layout.footer.tagSize, std::numeric_limits<std::int32_t>::max()));
  if (layout.sane) {
    bytes_ = std::move(layout.items);
    Parse(layout.footer, bytes_);
    // Each tail goes to the extra whose view starts at the item offset it recorded.
    for (const THeldTail& tail : tails)
      for (std::size_t i = 0; i < extra_.size(); ++i)
        if (extra_[i].at == tail.itemAt) extraTails_[i] = {tail.at, tail.size};
  }
  return true;
}

bool TAPETag::DoRead(const std::string& fileName) {
  Clear();
  return ReadFileTail(fileName, [this](TStream& file) { return ReadFromStream(file); });
}

TFieldRec TAPETag::ExtraItem(std::size_t i) const {
  // Carries the tail's file position and size so a caller copying the item can reach the bytes
  // left in the file; a position below zero means none.
  TFieldRec item = extra_[i].Materialise(bytes_);
  item.TailAt = extraTails_[i].at;
  item.TailSize = extraTails_[i].size;
  return item;
}

std::vector<TFieldRec> TAPETag::ExtraItems() const {
  std::vector<TFieldRec> out;
  out.reserve(extra_.size());
  for (std::size_t i = 0; i < extra_.size(); ++i) out.push_back(ExtraItem(i));
  return out;
}

std::optional<TFieldRec> TAPETag::KnownItem(std::size_t p) const {
  if (p >= rec_.Items.size() || !rec_.Items[p]) return std::nullopt;
  return rec_.Items[p]->Materialise(bytes_);
}

template <class Each>
void TAPETag::ForEachItemToWrite(Each&& each) {
  // A version 2000 item goes back as it lies; a version 1000 one is made
  // anew, its text from the legacy code page to the UTF-8 that version 2000
  // means, its flag bytes (meaningless there) zero.
  const bool asTheyLie = version_ > kAPEVersion1;
  static const WString kNone;
  for (std::size_t p = 0; p < kKnown.size(); ++p) {
    const std::uint8_t index = kKnown[p].index;
    const WString& text = index < Fields.size() ? Fields[index] : kNone;
    const std::optional<TAPEItemView>& read = rec_.Items[p];
    // An item shown as read goes back untouched, unless a pending track total differs from the
    // read one, which forces the track to be rewritten.
    bool asRead = read && ShowsAsRead(p, *read, text);
    WString withTotal;
    if (index == tfTrack && trackTotal_ && (!asRead || *trackTotal_ != ReadTrackTotal())) {
      asRead = false;
      const WString number = text.substr(0, text.find(u'/'));
      // Rebuilds number/total: a field of 7 with total 12 gives 7/12; an empty total writes 7
      // alone, and an empty number writes nothing.
      withTotal = trackTotal_->empty() || number.empty() ? number : number + u"/" + *trackTotal_;
    }
    if (asRead) {
      // Not edited: the item goes back whole, untrimmed, with its flags (a
      // track of 7/12 stays 7/12).
      if (read->valueSize == 0) continue;
      if (asTheyLie) {
        each(TPiece{&*read, {}});
        continue;
      }
      TFieldRec item = read->Materialise(bytes_);
      item.Value = WideToUtf8(AnsiToWide(item.Value));
      each(TPiece{nullptr, std::move(item)});
      continue;
    }
    const WString& written = withTotal.empty() ? text : withTotal;
    // A field emptied by an edit removes the item.
    if (written.empty()) continue;
    TFieldRec item;
    // A rewritten item keeps its key as read, in its case and spacing.
    item.Name = read ? std::string(read->Key(bytes_)) : std::string(kKnown[p].key);
    // The value bytes alone: a zero byte after them would be read by
    // others as a second, empty value of a list.
    item.Value = WideToUtf8(written);
    // Only the read-only flag is carried over from the read item.
    item.Flags = read ? (read->flags & kAPEItemReadOnly) : 0;
    each(TPiece{nullptr, std::move(item)});
  }
  // placed makes each made item appear once: at the first dropped extra of its key, or, after the
  // loop, behind all extras.
  std::vector<bool> placed(made_.size(), false);
  for (std::size_t i = 0; i < extra_.size(); ++i) {
    const TAPEItemView& extra = extra_[i];
    if (extraDropped_[i]) {
      // An edited item goes where the first one of its key was.
      for (std::size_t m = 0; m < made_.size(); ++m)
        if (!placed[m] && SameKey(made_[m].Name, extra.Key(bytes_))) {
          placed[m] = true;
          each(TPiece{nullptr, made_[m], static_cast<int>(m)});
        }
      continue;
    }
    if (extra.valueSize == 0) continue;
    // Version 2000 extras go as they lie; version 1000 ones are copied out with their values
    // unchanged.
    if (asTheyLie) each(TPiece{&extra, {}});
    else each(TPiece{nullptr, extra.Materialise(bytes_)});
  }
  for (std::size_t m = 0; m < made_.size(); ++m)
    if (!placed[m]) each(TPiece{nullptr, made_[m], static_cast<int>(m)});
}

const TFieldRec* TAPETag::MadeItem(std::string_view key) const {
  // The first made item of the key, ignoring case; null when none.
  for (const TFieldRec& item : made_)
    if (SameKey(item.Name, key)) return &item;
  return nullptr;
}

void TAPETag::SetOtherItem(std::string_view key, const std::vector<WString>& values) {
  std::string name(key);
  std::uint32_t flags = 0;
  for (std::size_t i = 0; i < extra_.size(); ++i) {
    // Every live extra of the key is dropped, so duplicates read from the file go too.
    if (extraDropped_[i] || !SameKey(TrimView(extra_[i].Key(bytes_)), key)) continue;
    // The key keeps the case it was read in, and a read-only flag stays.
    if (name == key) {
      name = std::string(extra_[i].Key(bytes_));
      flags = extra_[i].flags & kAPEItemReadOnly;
    }
    extraDropped_[i] = true;
  }
  std::erase_if(made_, [&](const TFieldRec& item) { return SameKey(item.Name, key); });
  // No values, or one empty value, deletes: the extras are dropped and nothing replaces them.
  if (values.empty() || (values.size() == 1 && values.front().empty())) return;
  // APE's own list separates values by a zero byte.
  WString joined = JoinShownValues(values, ListSeparator.empty() ? kNulSeparator : WStringView(ListSeparator));
  made_.push_back({std::move(name), WideToUtf8(joined), flags});
}

void TAPETag::DoSetField(std::uint8_t index, const WString& value) {
  // Writing the track discards a pending total, so a value such as 7/12 brings its own.
  if (index == tfTrack) trackTotal_.reset();
  TTagObject::DoSetField(index, value);
}

// A pending total first, then the part after a slash in the track field, then the read item's
// total: a field of 7 read from 7/12 gives 12.
WString TAPETag::TrackTotal() const {
  if (trackTotal_) return *trackTotal_;
  const WString& track = Fields[tfTrack];
  if (const std::size_t slash = track.find(u'/'); slash != WString::npos) return track.substr(slash + 1);
  return ReadTrackTotal();
}

WString TAPETag::ReadTrackTotal() const {
  const std::size_t p = static_cast<std::size_t>(KnownPosition("Track"));
  const std::optional<TAPEItemView>& read = rec_.Items[p];
  // The read total counts only while the field still shows the read track; once the track is
  // edited it is gone.
  if (!read || !ShowsAsRead(p, *read, Fields[tfTrack])) return WString();
  const WString text = DecodeValue(version_, TrimView(read->Value(bytes_)));
  const std::size_t slash = text.find(u'/');
  return slash == WString::npos ? WString() : text.substr(slash + 1);
}

WString TAPETag::DoGetText(const TFieldDef& field) {
  // A total field whose APE key is one of the known ones reads the track total.
  if (field.kind == TFieldKind::Total && field.ape && KnownPosition(field.ape) >= 0)
    return TrackTotal();
  for (const auto& known : kKnown)
    if (known.index == field.slot) return DoGetField(field.slot);
  if (!field.ape) return WString();
  // Pending edits win over what was read; values are held NUL-separated and shown joined.
  if (const TFieldRec* made = MadeItem(field.ape))
    return JoinShownValues(SplitValues(Utf8ToWide(made->Value), kNulSeparator));
  for (std::size_t i = 0; i < extra_.size(); ++i) {
    const TAPEItemView& view = extra_[i];
    // Dropped and binary items are skipped; the first matching text item answers.
    if (extraDropped_[i] || (view.flags & kAPEItemTypeMask) != 0 || !SameKey(TrimView(view.Key(bytes_)), field.ape))
      continue;
    return JoinShownValues(SplitValues(DecodeValue(version_, view.Value(bytes_)), kNulSeparator));
  }
  return WString();
}

void TAPETag::DoSetText(const TFieldDef& field, const WString& value) {
  // The total is held apart until a save writes it into the track item.
  if (field.kind == TFieldKind::Total && field.ape && KnownPosition(field.ape) >= 0) {
    trackTotal_ = value;
    return;
  }
  for (const auto& known : kKnown)
    if (known.index == field.slot) return DoSetField(field.slot, value);
  if (!field.ape) return;
  // Fields of several values are split first, so each becomes one list entry.
  SetOtherItem(field.ape, field.kind == TFieldKind::Several ? SplitShownValues(value) : std::vector<WString>{value});
}

std::vector<TTagItem> TAPETag::DoItems() {
  std::vector<TTagItem> items;
  for (std::size_t p = 0; p < kKnown.size(); ++p) {
    WString text = DoGetField(kKnown[p].index);
    if (kKnown[p].index == tfTrack) {
      const WString total = TrackTotal();
      // The track is shown with its total joined again: 7 and 12 give 7/12.
      text = text.substr(0, text.find(u'/'));
      if (!total.empty() && !text.empty()) text += u"/" + total;
    }
    if (text.empty()) continue;
    const std::optional<TAPEItemView>& read = rec_.Items[p];
    items.push_back(
        {read ? std::string(read->Key(bytes_)) : std::string(kKnown[p].key), SplitValues(text, kNulSeparator), false});
  }
  for (std::size_t i = 0; i < extra_.size(); ++i) {
    if (extraDropped_[i]) continue;
    const TAPEItemView& view = extra_[i];
    // Binary items are listed with no values.
    TTagItem item{std::string(view.Key(bytes_)), {}, (view.flags & kAPEItemTypeMask) != 0};
    if (!item.binary) item.values = SplitValues(DecodeValue(version_, view.Value(bytes_)), kNulSeparator);
    items.push_back(std::move(item));
  }
  for (const TFieldRec& made : made_) {
    if ((made.Flags & kAPEItemTypeMask) != 0) items.push_back({made.Name, {}, true});
    else items.push_back({made.Name, SplitValues(Utf8ToWide(made.Value), kNulSeparator), false});
  }
  return items;
}

bool TAPETag::DoSetItem(std::string_view key, const std::vector<WString>& values) {
  if (const int row = FieldRowOfKey(key); row >= 0) {
    DoSetText(FieldTable()[static_cast<std::size_t>(row)], JoinShownValues(values));
    return true;
  }
  const std::string_view trimmed = TrimView(key);
  // A key with spaces or control characters at either end fails too, as its trimmed size differs.
  const bool printable = !trimmed.empty() && trimmed.size() == key.size() &&
                         std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!printable || key.size() > 255) {
    SetLastErrorText(EINVAL, u"An APE item key is 1 to 255 printable ASCII characters: " + Utf8ToWide(std::string(key)));
    return false;
  }
  if (const int p = KnownPosition(key); p >= 0) {
    // Several values given for a known key are joined with NUL into its one field.
    DoSetField(kKnown[static_cast<std::size_t>(p)].index, JoinShownValues(values, kNulSeparator));
    if (kKnown[static_cast<std::size_t>(p)].index == tfTrack) trackTotal_.reset();
    return true;
  }
  // A binary item is refused rather than overwritten with text.
  for (std::size_t i = 0; i < extra_.size(); ++i)
    if (!extraDropped_[i] && (extra_[i].flags & kAPEItemTypeMask) != 0 && SameKey(extra_[i].Key(bytes_), key)) {
      SetLastErrorText(EINVAL, u"The item holds binary data and is kept as it is: " + Utf8ToWide(std::string(key)));
      return false;
    }
  SetOtherItem(key, values);
  return true;
}

namespace {

// Appends the `size` bytes at `at` of the file from `current`, the tag it
// holds now, once the bytes before them there are `probe`.
bool AppendTail(Bytes& out, std::int64_t at, std::uint32_t size, ByteSpan probe, const TAPELayout* current) {
  // Refuses with ESTALE unless a sane current layout holds the tail's range and the bytes just
  // before it equal the probe: a tail at 1000 with items at 200 gives from 800, so items 768 to
  // 799 must match.
  if (!current || !current->sane) return PictureMoved();
  const std::int64_t from = at - current->itemsStart;
  const auto held = static_cast<std::int64_t>(current->items.size());
  if (from < static_cast<std::int64_t>(probe.size()) || from + size > held ||
      !std::equal(probe.begin(), probe.end(), current->items.begin() + (from - static_cast<std::int64_t>(probe.size()))))
    return PictureMoved();
  out.insert(out.end(), current->items.begin() + from, current->items.begin() + from + size);
  return true;
}

}  // namespace

Bytes TAPETag::RenderTag(std::size_t room, const TAPELayout* current) {
  std::vector<TPiece> pieces;
  pieces.reserve(kKnown.size() + extra_.size());
  // The first pass sizes everything and checks the limit before any byte is written.
  std::int64_t size = kAPEFooterSize;
  bool tooLarge = false;
  auto extraOf = [&](const TAPEItemView* view) -> int {
    return view >= extra_.data() && view < extra_.data() + extra_.size() ? static_cast<int>(view - extra_.data()) : -1;
  };
  ForEachItemToWrite([&](TPiece&& piece) {
    if (piece.view) {
      const int i = extraOf(piece.view);
      size += static_cast<std::int64_t>(piece.view->End() - piece.view->at) +
              (i >= 0 ? extraTails_[static_cast<std::size_t>(i)].size : 0);
    } else {
      size += ItemSize(piece.made);
    }
    tooLarge = tooLarge || size > kAPEMaxTagSize;
    pieces.push_back(std::move(piece));
  });
  if (tooLarge) {
    // EFBIG with an empty result means too large; a valid tag is never empty, since a footer is
    // always written.
    SetLastError(EFBIG);
    return {};
  }
  Bytes out;
  out.reserve(static_cast<std::size_t>(size) + room);
  // Cleared here so a failed render leaves no stale offsets for TailsMoved.
  renderedTails_.clear();
  for (const TPiece& piece : pieces) {
    const std::size_t itemAt = out.size();
    if (piece.view) {
      out.insert(out.end(), bytes_.begin() + piece.view->at, bytes_.begin() + piece.view->End());
      const int i = extraOf(piece.view);
      const TValueTail tail = i >= 0 ? extraTails_[static_cast<std::size_t>(i)] : TValueTail{};
      if (tail.at < 0) continue;
      // The size field held counts the bytes read; the item's is the whole.
      SetLE32(out, itemAt, piece.view->valueSize + tail.size);
      // The held value ends with the probe, the 32 bytes that preceded the tail in the file.
      const ByteSpan probe(bytes_.data() + piece.view->End() - kPictureProbeSize, kPictureProbeSize);
      if (!AppendTail(out, tail.at, tail.size, probe, current)) return {};
      // Records the extra's index and the tail's offset inside the rendered tag.
      renderedTails_.emplace_back(i, static_cast<std::int64_t>(out.size() - tail.size));
    } else {
      AppendAPEItem(out, piece.made);
      if (piece.made.TailAt < 0) continue;
      const std::string& value = piece.made.Value;
      // A made item carrying a tail must end its value with that tail's probe, so its value needs
      // at least 32 bytes.
      const ByteSpan probe(reinterpret_cast<const std::uint8_t*>(value.data()) + value.size() - kPictureProbeSize,
                           kPictureProbeSize);
      if (!AppendTail(out, piece.made.TailAt, piece.made.TailSize, probe, current)) return {};
      // Made items are recorded as -1 - index, so index 0 becomes -1 and never collides with an
      // extra's index.
      renderedTails_.emplace_back(-1 - piece.madeIndex, static_cast<std::int64_t>(out.size() - piece.made.TailSize));
    }
  }
  // size was counted in the first pass, tails included, and matches the bytes written before the
  // footer.
  AppendFooter(out, size, pieces.size());
  return out;
}

// Called once the rendered tag is written at tagAt: each tail's position becomes tagAt plus its
// offset, so a later save or look finds the picture bytes in their new place.
void TAPETag::TailsMoved(std::int64_t tagAt) {
  for (const auto& [which, offset] : renderedTails_) {
    if (which >= 0) extraTails_[static_cast<std::size_t>(which)].at = tagAt + offset;
    else made_[static_cast<std::size_t>(-1 - which)].TailAt = tagAt + offset;
  }
  renderedTails_.clear();
}

bool TAPETag::DoReadOpen(TTagFile& file) {
  Clear();
  // Without a tail window there is no tag to read, and false is returned.
  TTailWindow* tail = file.Tail();
  return tail && ReadFromStream(*tail);
}

std::unique_ptr<TAPETag> NewAPETag() {
  auto tag = std::unique_ptr<TAPETag>(new TAPETag());
  // ResetData gives the fields their starting state before the separator is cleared, so several
  // values of an item join with NUL.
  tag->ResetData();
  tag->ListSeparator.clear();  // the format's own list
  return tag;
}

}  // namespace quenlar
