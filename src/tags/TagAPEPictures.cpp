// The pictures of an APE tag: binary items whose key names a picture
// ("Cover Art (Front)"). An item not edited is written back as it lies; the
// key says the type, so a tag holds one picture of each type.
#include <algorithm>
#include <cerrno>

#include "TagAPE.h"
#include "TagFile.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {

// A picture is a binary item whose key ApePictureType maps to a type; a text item under a picture
// key does not count.
bool IsAPEPictureItem(std::string_view key, std::uint32_t flags) {
  return (flags & kAPEItemTypeMask) == kAPEItemBinary && ApePictureType(key).has_value();
}

// The refs are built afresh on each call, so an index from DoPictures may point elsewhere after an
// edit. Each ref names either a parsed item in extra_ or a made item, with the other index -1.
// Example: extra_ holds a dropped front cover and then a text item, and made_ holds an edited
// front cover and then a new back cover; the refs are made 0, at the front cover's place, then
// made 1.
std::vector<TAPETag::TPictureRef> TAPETag::PictureRefs() const {
  // The order of ForEachItemToWrite: an edited item where the first one
  // of its key was, new ones at the end.
  std::vector<TPictureRef> refs;
  // Each made item is marked once it has a place, so the last loop appends only those that no
  // dropped item's key claimed.
  std::vector<bool> placed(made_.size(), false);
  auto made = [&](int m) {
    placed[static_cast<std::size_t>(m)] = true;
    if (IsAPEPictureItem(made_[static_cast<std::size_t>(m)].Name, made_[static_cast<std::size_t>(m)].Flags))
      refs.push_back({-1, m});
  };
  for (std::size_t i = 0; i < extra_.size(); ++i) {
    const TAPEItemView& extra = extra_[i];
    // A dropped item's place goes to each unplaced made item with the same key, which is where an
    // edit of that item lands.
    if (extraDropped_[i]) {
      for (std::size_t m = 0; m < made_.size(); ++m)
        if (!placed[m] && SameAPEKey(made_[m].Name, extra.Key(bytes_))) made(static_cast<int>(m));
      continue;
    }
    // A kept item with an empty value is not listed.
    if (extra.valueSize != 0 && IsAPEPictureItem(extra.Key(bytes_), extra.flags)) refs.push_back({static_cast<int>(i), -1});
  }
  for (std::size_t m = 0; m < made_.size(); ++m)
    if (!placed[m]) made(static_cast<int>(m));
  return refs;
}

std::string_view TAPETag::RefKey(const TPictureRef& ref) const {
  return ref.extra >= 0 ? extra_[static_cast<std::size_t>(ref.extra)].Key(bytes_)
                        : std::string_view(made_[static_cast<std::size_t>(ref.made)].Name);
}

// The span points into bytes_ or into the made item's string, so it must be used before made_ or
// that item changes.
std::span<const std::uint8_t> TAPETag::RefValue(const TPictureRef& ref) const {
  if (ref.extra >= 0) {
    const TAPEItemView& view = extra_[static_cast<std::size_t>(ref.extra)];
    return std::span<const std::uint8_t>(bytes_).subspan(view.valueAt, view.valueSize);
  }
  const std::string& value = made_[static_cast<std::size_t>(ref.made)].Value;
  return {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()};
}

// The tail is the part of the value still left in the file rather than held in memory.
TAPETag::TValueTail TAPETag::RefTail(const TPictureRef& ref) const {
  if (ref.extra >= 0) return extraTails_[static_cast<std::size_t>(ref.extra)];
  const TFieldRec& made = made_[static_cast<std::size_t>(ref.made)];
  return {made.TailAt, made.TailSize};
}

// With a made ref the item is overwritten in place. With a parsed ref the old item is dropped and
// the new one appended, keeping its read-only flag; PictureRefs then lists it at the old place
// when the key is unchanged, or last otherwise. A null ref only appends.
void TAPETag::PutPicture(const TPictureRef* ref, std::string key, Bytes value, TValueTail tail) {
  TFieldRec item{std::move(key), std::string(value.begin(), value.end()), kAPEItemBinary, tail.at, tail.size};
  if (ref && ref->made >= 0) {
    made_[static_cast<std::size_t>(ref->made)] = std::move(item);
    return;
  }
  if (ref) {
    const TAPEItemView& view = extra_[static_cast<std::size_t>(ref->extra)];
    item.Flags |= view.flags & kAPEItemReadOnly;
    extraDropped_[static_cast<std::size_t>(ref->extra)] = true;
  }
  made_.push_back(std::move(item));
}

std::vector<TPictureInfo> TAPETag::DoPictures() {
  std::vector<TPictureInfo> list;
  for (const TPictureRef& ref : PictureRefs()) {
    TPictureInfo info;
    info.key = std::string(RefKey(ref));
    info.type = ApePictureType(info.key).value_or(kPictureOther);
    const std::span<const std::uint8_t> value = RefValue(ref);
    std::size_t at = 0;
    SplitApePicture(value, info.description, at);
    // Example: a 1,000-byte held value whose description ends at 20, with 50,000 bytes still in
    // the file, gives 980 + 50,000 = 50,980.
    info.size = value.size() - at + RefTail(ref).size;
    const TImageFacts facts = SniffImage(value.subspan(at));
    if (facts.mime) info.mime = facts.mime;
    list.push_back(std::move(info));
  }
  return list;
}

// Copies at most limit bytes of image data, taken after the description; index must be below the
// count DoPictures gives.
bool TAPETag::DoPictureBytes(std::size_t index, const std::string& fileName, std::size_t limit, Bytes& out) {
  const TPictureRef ref = PictureRefs()[index];
  const std::span<const std::uint8_t> value = RefValue(ref);
  WString description;
  std::size_t at = 0;
  SplitApePicture(value, description, at);
  const std::span<const std::uint8_t> data = value.subspan(at);
  out.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(limit, data.size())));
  const TValueTail tail = RefTail(ref);
  // There is nothing more to fetch when no part of the value is in the file, or when the held
  // bytes already reach the limit.
  if (tail.at < 0 || limit <= data.size()) return true;
  // The rest lies in the file, after the bytes held, which must still be
  // there before it.
  const std::size_t more = std::min<std::size_t>(limit - data.size(), tail.size);
  auto file = OpenRead(fileName);
  if (!file) return false;
  // The kPictureProbeSize bytes before the tail are read too. Example: with limit 10,000, 4,000
  // bytes held and a tail of 50,000, 6,000 more bytes follow the probe.
  Bytes read(kPictureProbeSize + more);
  // A file now shorter than the tail's end reports the picture moved, but a size that cannot be
  // got fails.
  if (file->Size() < tail.at + tail.size || file->Seek(tail.at - kPictureProbeSize, SeekOrigin::Begin) < 0 ||
      !file->ReadExact(read.data(), static_cast<std::int64_t>(read.size())))
    return file->Size() < 0 ? false : PictureMoved();
  if (!std::equal(read.begin(), read.begin() + kPictureProbeSize, value.end() - kPictureProbeSize))
    return PictureMoved();
  out.insert(out.end(), read.begin() + kPictureProbeSize, read.end());
  return true;
}

namespace {
bool KeyTaken(std::string_view key) {
  SetLastErrorText(EEXIST, u"The APE tag holds a picture of that type already (" + Utf8ToWide(key) +
                               u"): replace it, or choose another type");
  return false;
}
}  // namespace

// Any item counts, picture or not: each parsed one not dropped and every made one.
bool TAPETag::HasItem(std::string_view key) const {
  for (std::size_t i = 0; i < extra_.size(); ++i)
    if (!extraDropped_[i] && SameAPEKey(extra_[i].Key(bytes_), key)) return true;
  return std::any_of(made_.begin(), made_.end(), [&](const TFieldRec& item) { return SameAPEKey(item.Name, key); });
}

bool TAPETag::DoAddPicture(const TNewPicture& picture) {
  std::string key = ApePictureKey(picture.type);
  // One item per key, so a second picture of the same type fails rather than replacing the first.
  if (HasItem(key)) return KeyTaken(key);
  PutPicture(nullptr, std::move(key), BuildApePicture(picture.description, picture.data), TValueTail{});
  return true;
}

// The key and the old description are kept and the new data is put in; the empty tail means the
// new value is held whole.
bool TAPETag::DoReplacePicture(std::size_t index, const TNewPicture& picture) {
  const TPictureRef ref = PictureRefs()[index];
  WString description;
  std::size_t at = 0;
  SplitApePicture(RefValue(ref), description, at);
  PutPicture(&ref, std::string(RefKey(ref)), BuildApePicture(description, picture.data), TValueTail{});
  return true;
}

bool TAPETag::DoRemovePicture(std::size_t index) {
  const TPictureRef ref = PictureRefs()[index];
  // A made item is erased, which shifts later made indices; a parsed one is only marked dropped,
  // so PictureRefs and HasItem skip it.
  if (ref.made >= 0) made_.erase(made_.begin() + ref.made);
  else extraDropped_[static_cast<std::size_t>(ref.extra)] = true;
  return true;
}

bool TAPETag::DoSetPictureFields(std::size_t index, std::uint8_t type, const WString& description) {
  const TPictureRef ref = PictureRefs()[index];
  std::string key(RefKey(ref));
  // The key is checked only when the type changes, since otherwise the picture's own key would
  // count as taken.
  if (ApePictureType(key) != type) {
    key = ApePictureKey(type);
    if (HasItem(key)) return KeyTaken(key);
  }
  const std::span<const std::uint8_t> value = RefValue(ref);
  WString old;
  std::size_t at = 0;
  SplitApePicture(value, old, at);
  Bytes rebuilt = BuildApePicture(description, value.subspan(at));
  // A picture left in the file stays there: the bytes held end as they did.
  PutPicture(&ref, std::move(key), std::move(rebuilt), RefTail(ref));
  return true;
}

}  // namespace quenlar
