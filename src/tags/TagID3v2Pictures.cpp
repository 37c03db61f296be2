// The pictures of an ID3v2 tag: its APIC frames (PIC in 2.2). A frame not
// edited keeps its bytes, flags and place; an edited one is written anew as
// a plain APIC frame.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "TagFile.h"
#include "TagText.h"
#include "TagID3v2.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

constexpr TFrameId kAPIC = MakeFrameId("APIC");

// A 2.2 identifier is three letters, which leaves the fourth byte zero.
bool IsV22(const TID3v2Frame& frame) { return frame.ID[3] == '\0'; }

// The frame's fields, and the picture's bytes when the tag holds them;
// none for a frame whose content cannot be reached (encrypted, broken).
struct TFramePicture {
  TApicHead head;
  ByteSpan data;
};
// For a picture left in the file, Data holds only the frame's head, parsed in the APIC layout, and
// the picture bytes are left empty. Otherwise the head is parsed from the frame content, which
// spends the inflate budget, in the PIC layout for a 2.2 frame.
std::optional<TFramePicture> Picture(const TID3v2Frame& frame, std::size_t& budget) {
  if (frame.InFile()) {
    std::optional<TApicHead> head = ParseApicHead(frame.Data, false);
    if (!head) return std::nullopt;
    return TFramePicture{std::move(*head), {}};
  }
  ByteSpan content;
  if (!FrameContentView(frame, budget, content)) return std::nullopt;
  std::optional<TApicHead> head = ParseApicHead(content, IsV22(frame));
  if (!head) return std::nullopt;
  const std::size_t at = head->dataAt;
  return TFramePicture{std::move(*head), content.subspan(at)};
}

// A new frame whose fields, other than ID and Data, keep the values of a default-constructed
// TID3v2Frame.
TID3v2Frame ApicFrame(Bytes data) {
  TID3v2Frame frame;
  frame.ID = kAPIC;
  frame.Data = std::move(data);
  return frame;
}

}  // namespace

bool ReadInFilePicture(TStream& file, const TID3v2Frame& frame, std::size_t limit, Bytes& out) {
  // Returns at most `limit` bytes, and never more than the picture holds.
  const std::size_t n = std::min<std::size_t>(limit, frame.InFileSize);
  out.clear();
  const std::int64_t size = file.Size();
  if (size < 0) return false;
  // The file must still reach the picture's end, or the picture is taken as moved.
  if (size >= frame.InFileAt + frame.InFileSize) {
    // Reads at least the probe's length, so the check below works even for a small `limit`: a
    // limit of 0 with a 16-byte probe reads 16 bytes and then keeps none.
    out.resize(std::max(n, frame.Probe.size()));
    if (file.Seek(frame.InFileAt, SeekOrigin::Begin) < 0 ||
        !file.ReadExact(out.data(), static_cast<std::int64_t>(out.size()))) {
      out.clear();
      return false;
    }
    // The bytes found at InFileAt must begin with the probe taken at the read; otherwise another
    // write changed the file.
    if (std::equal(frame.Probe.begin(), frame.Probe.end(), out.begin())) {
      out.resize(n);
      return true;
    }
    out.clear();
  }
  return PictureMoved();
}

// Picture indexes used throughout this file are positions in this list, so they shift when a
// picture frame is added or removed.
std::vector<std::size_t> TID3v2Tag::PictureFrames() const {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < Frames.size(); ++i)
    if (SameFrameId(Frames[i].ID, kAPIC)) at.push_back(i);
  return at;
}

std::vector<TPictureInfo> TID3v2Tag::DoPictures() {
  std::vector<TPictureInfo> list;
  for (std::size_t i : PictureFrames()) {
    const TID3v2Frame& frame = Frames[i];
    TPictureInfo info;
    if (std::optional<TFramePicture> p = Picture(frame, inflateBudget_)) {
      info.type = p->head.type;
      info.mime = std::move(p->head.mime);
      info.description = std::move(p->head.description);
      // For a picture left in the file, the size comes from the file; otherwise it is the bytes
      // held after the head.
      info.size = frame.InFile() ? frame.InFileSize : p->data.size();
      info.fileAt = frame.InFileAt;
    } else {
      // Listed all the same, so that it is seen and kept.
      info.size = frame.Size();
    }
    list.push_back(std::move(info));
  }
  return list;
}

bool TID3v2Tag::DoPictureBytes(std::size_t index, const std::string& fileName, std::size_t limit, Bytes& out) {
  const TID3v2Frame& frame = Frames[PictureFrames()[index]];
  if (frame.InFile()) {
    auto file = OpenRead(fileName);
    return file && ReadInFilePicture(*file, frame, limit, out);
  }
  std::optional<TFramePicture> p = Picture(frame, inflateBudget_);
  if (!p) {
    SetLastErrorText(ENOTSUP, u"The picture's frame is encrypted or damaged: it is kept as it is");
    return false;
  }
  // Copies at most `limit` bytes of the picture.
  out.assign(p->data.begin(), p->data.begin() + static_cast<std::ptrdiff_t>(std::min(limit, p->data.size())));
  return true;
}

bool TID3v2Tag::DoAddPicture(const TNewPicture& picture) {
  const std::vector<std::size_t> pictures = PictureFrames();
  // File managers' thumbnails show the first picture, whatever its type.
  const std::size_t at = pictures.empty()                ? Frames.size()
                         : picture.type == kPictureFront ? pictures.front()
                                                         : pictures.back() + 1;
  Frames.insert(Frames.begin() + static_cast<std::ptrdiff_t>(at),
                ApicFrame(BuildApic(picture.mime, picture.type, picture.description, picture.data)));
  return true;
}

bool TID3v2Tag::DoReplacePicture(std::size_t index, const TNewPicture& picture) {
  TID3v2Frame& frame = Frames[PictureFrames()[index]];
  std::optional<TFramePicture> p = Picture(frame, inflateBudget_);
  // The old type and description are kept when the frame can be read; otherwise the new picture's
  // are used. The frame becomes a plain APIC frame, even if it was a PIC frame or had its picture
  // left in the file.
  const std::uint8_t type = p ? p->head.type : picture.type;
  const WString description = p ? p->head.description : picture.description;
  frame = ApicFrame(BuildApic(picture.mime, type, description, picture.data));
  return true;
}

bool TID3v2Tag::DoRemovePicture(std::size_t index) {
  Frames.erase(Frames.begin() + static_cast<std::ptrdiff_t>(PictureFrames()[index]));
  return true;
}

bool TID3v2Tag::DoSetPictureFields(std::size_t index, std::uint8_t type, const WString& description) {
  TID3v2Frame& frame = Frames[PictureFrames()[index]];
  std::optional<TFramePicture> p = Picture(frame, inflateBudget_);
  if (!p) {
    SetLastErrorText(ENOTSUP, u"The picture's frame is encrypted or damaged: it is kept as it is");
    return false;
  }
  if (frame.InFile()) {
    // Only the fields change; the bytes stay in the file until a save.
    frame.Data = BuildApic(p->head.mime, type, description, {});
    frame.Flags = 0;
    return true;
  }
  // The frame is rebuilt with the same MIME type and bytes, so flags such as compression are lost.
  frame = ApicFrame(BuildApic(p->head.mime, type, description, p->data));
  return true;
}

}  // namespace quenlar
