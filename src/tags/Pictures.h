#pragma once
// Pictures inside tags as bytes: the fields of an ID3v2 APIC (2.2 PIC)
// frame and of an APE "Cover Art (...)" item, the picture types, and what
// the first bytes of an image say about it. Pure functions; the tag units
// keep the frames and items, and TTagObject lists and edits the pictures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ID3v2Bytes.h"

namespace quenlar {

// Picture types of the ID3v2 standard (APE keys name the same ones).
inline constexpr std::uint8_t kPictureOther = 0;
inline constexpr std::uint8_t kPictureIcon = 1;       // 32x32 PNG file icon, at most one
inline constexpr std::uint8_t kPictureOtherIcon = 2;  // at most one
inline constexpr std::uint8_t kPictureFront = 3;
inline constexpr std::uint8_t kPictureBack = 4;
inline constexpr std::uint8_t kPictureTypeCount = 21;
// The MIME type of an APIC frame whose data is a URL rather than an image.
inline constexpr std::string_view kPictureLink = "-->";

// One picture of a tag as a list shows it; its bytes are read on demand
// (TTagObject::PictureBytes).
struct TPictureInfo {
  std::uint8_t type = kPictureOther;
  std::string mime;  // as stored; a 2.2 image format as its MIME type
  WString description;
  std::uint64_t size = 0;  // the picture's own bytes
  // Where those bytes lie in the file as last read or saved; -1 when the
  // tag holds them in memory (a frame stored compressed or
  // unsynchronised, a picture not saved yet, an APE item).
  std::int64_t fileAt = -1;
  std::string key;  // the APE item's key; empty for ID3v2
};

// A picture to put into a tag.
struct TNewPicture {
  std::uint8_t type = kPictureFront;
  std::string mime;  // empty: taken from the bytes
  WString description;
  Bytes data;
};

// What the first bytes of an image say. `mime` is null for bytes that are
// none of the images known here; width and height stay 0 when the bytes
// given end before the image says them.
struct TImageFacts {
  const char* mime = nullptr;
  const char* ext = nullptr;  // "jpg", "png", ...
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// JPEG, PNG, GIF, BMP and WebP.
TImageFacts SniffImage(ByteSpan bytes);
// The file name extension for a MIME type ("image/jpeg" gives "jpg"), "bin"
// for one not known.
std::string ExtensionOfMime(std::string_view mime);

// "Front cover", "Back cover", ... ; "Type N" past the table.
const char* PictureTypeName(std::uint8_t type);
// A type as a user writes it: "front", "back", a number 0..20, or a word
// of the captions ("leaflet", "media", "artist", ...). None for anything else.
std::optional<std::uint8_t> PictureTypeOfName(std::string_view name);
// Types 1 and 2 may each occur once in a tag.
inline bool SinglePictureType(std::uint8_t type) { return type == kPictureIcon || type == kPictureOtherIcon; }

// The fields before the picture's bytes in the content of an APIC frame
// (or, with `v22`, a PIC frame).
struct TApicHead {
  std::uint8_t encoding = 0;
  std::string mime;
  std::uint8_t type = 0;
  WString description;
  std::size_t dataAt = 0;  // where the picture's bytes begin in the content
};
// None when the content ends before the fields do (the description may run
// to the end of the content: such a frame has no bytes, which is kept).
std::optional<TApicHead> ParseApicHead(ByteSpan content, bool v22);

// Pictures above this size are left in the file by a read, which keeps
// their fields and this many of their first bytes (a probe: a save or a
// look at the picture finds them again where they were, or refuses).
inline constexpr std::size_t kPictureInFileAbove = 32 * 1024;
inline constexpr std::size_t kPictureProbeSize = 32;
// False, with ESTALE and its text: a picture left in the file is no longer
// where the read found it.
bool PictureMoved();
// The content of an APIC frame: the description in encoding 0 when it is
// plain ASCII, else in UTF-16 (both valid in 2.3 and 2.4).
Bytes BuildApic(std::string_view mime, std::uint8_t type, WStringView description, ByteSpan data);
// `description` made unique among `taken`: " (2)", " (3)", ... appended
// ("(2)" to an empty one).
WString UniqueDescription(const WString& description, const std::vector<WString>& taken);

// The picture type an APE key names ("Cover Art (Front)", compared
// without regard to case); none for a key that names no picture.
std::optional<std::uint8_t> ApePictureType(std::string_view key);
std::string ApePictureKey(std::uint8_t type);
// An APE picture value: a description, a zero byte, the bytes; or, as some
// writers store it, a JPEG or PNG image as it stands.
void SplitApePicture(ByteSpan value, WString& description, std::size_t& dataAt);
Bytes BuildApePicture(WStringView description, ByteSpan data);

}  // namespace quenlar
