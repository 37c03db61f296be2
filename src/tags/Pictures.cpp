/*
 * Reads and writes the picture fields of ID3v2 APIC/PIC frames and APE cover-art items, and
 * recognises images by their leading bytes. One table, indexed by the ID3v2 picture type number,
 * gives each type its caption, command-line word and APE key name, so the type-name lookups in
 * both directions and the APE key functions all map through the same rows. ParseApicHead and
 * BuildApic are the two directions of the APIC layout, as SplitApePicture and BuildApePicture are
 * for APE values.
 */
#include "Pictures.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "ID3v2Text.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

struct TypeRow {
  const char* caption;
  const char* word;     // the command line's name
  const char* apeName;  // inside "Cover Art (...)"
};
// Row t describes picture type t, so the rows must follow the type numbers 0 to 20;
// kPictureTypeCount fixes their count.
constexpr std::array<TypeRow, kPictureTypeCount> kTypes = {{
    {"Other", "other", "Other"},
    {"File icon", "icon", "Icon"},
    {"Other file icon", "other-icon", "Other Icon"},
    {"Front cover", "front", "Front"},
    {"Back cover", "back", "Back"},
    {"Leaflet", "leaflet", "Leaflet"},
    {"Media", "media", "Media"},
    {"Lead artist", "lead-artist", "Lead Artist"},
    {"Artist", "artist", "Artist"},
    {"Conductor", "conductor", "Conductor"},
    {"Band", "band", "Band"},
    {"Composer", "composer", "Composer"},
    {"Lyricist", "lyricist", "Lyricist"},
    {"Recording location", "location", "Recording Location"},
    {"During recording", "recording", "During Recording"},
    {"During performance", "performance", "During Performance"},
    {"Screen capture", "screen", "Video Capture"},
    {"Bright coloured fish", "fish", "Fish"},
    {"Illustration", "illustration", "Illustration"},
    {"Band logo", "band-logo", "Band Logotype"},
    {"Publisher logo", "publisher-logo", "Publisher Logotype"},
}};

constexpr std::string_view kApeCoverArt = "cover art (";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::uint32_t BE32(ByteSpan b, std::size_t at) { return ReadBE32(b.subspan(at, 4)); }
std::uint32_t LE16(ByteSpan b, std::size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8); }
std::uint32_t LE32(ByteSpan b, std::size_t at) { return LE16(b, at) | (LE16(b, at + 2) << 16); }

bool StartsWith(ByteSpan b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

// The frame size of a JPEG, from its first start-of-frame marker; the
// segments before it are walked by their lengths.
void JpegSize(ByteSpan b, TImageFacts& facts) {
  // Starts after the start-of-image marker SniffImage has checked; every marker must begin with
  // FF, or the walk stops with no size.
  std::size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (b[pos] != 0xFF) return;
    const std::uint8_t marker = b[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // These markers stand alone with no length field, so only their two bytes are skipped.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      pos += 2;
      continue;
    }
    const std::uint32_t length = ReadBE16(b.subspan(pos + 2, 2));
    // Start-of-frame markers are C0 to CF except C4, C8 and CC, which JPEG uses for other
    // segments; the frame header holds length, precision, then height before width.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (pos + 9 > b.size()) return;
      facts.height = ReadBE16(b.subspan(pos + 5, 2));
      facts.width = ReadBE16(b.subspan(pos + 7, 2));
      return;
    }
    // A length counts its own two bytes, so below 2 the walk could not advance; for FF E0 00 10 at
    // pos 2 the next marker is at 2 + 2 + 16 = 20.
    if (length < 2) return;
    pos += 2 + length;
  }
}

}  // namespace

TImageFacts SniffImage(ByteSpan b) {
  TImageFacts f;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    f.mime = "image/jpeg";
    f.ext = "jpg";
    JpegSize(b, f);
  } else if (StartsWith(b, "\x89PNG\r\n\x1A\n")) {
    f.mime = "image/png";
    f.ext = "png";
    // The size is read only when IHDR follows the 8-byte signature and chunk length; its first two
    // big-endian fields are width and height.
    if (b.size() >= 24 && std::memcmp(b.data() + 12, "IHDR", 4) == 0) {
      f.width = BE32(b, 16);
      f.height = BE32(b, 20);
    }
  } else if (StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a")) {
    f.mime = "image/gif";
    f.ext = "gif";
    if (b.size() >= 10) {
      f.width = LE16(b, 6);
      f.height = LE16(b, 8);
    }
  } else if (StartsWith(b, "BM") && b.size() >= 26 && LE32(b, 14) >= 12) {
    f.mime = "image/bmp";
    f.ext = "bmp";
    // A 12-byte DIB header stores 16-bit sizes; larger ones store 32-bit sizes with a signed
    // height, negative for top-down rows, so its magnitude is taken.
    if (LE32(b, 14) == 12) {
      f.width = LE16(b, 18);
      f.height = LE16(b, 20);
    } else {
      f.width = LE32(b, 18);
      const auto h = static_cast<std::int32_t>(LE32(b, 22));
      f.height = static_cast<std::uint32_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
    }
  } else if (b.size() >= 12 && StartsWith(b, "RIFF") && std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
    f.mime = "image/webp";
    f.ext = "webp";
    if (b.size() >= 30 && std::memcmp(b.data() + 12, "VP8X", 4) == 0) {
      f.width = 1 + (b[24] | (b[25] << 8) | (b[26] << 16));
      f.height = 1 + (b[27] | (b[28] << 8) | (b[29] << 16));
    } else if (b.size() >= 30 && std::memcmp(b.data() + 12, "VP8 ", 4) == 0) {
      // The lossy VP8 frame keeps 14-bit sizes; the top two bits are scaling and are masked off.
      f.width = LE16(b, 26) & 0x3FFF;
      f.height = LE16(b, 28) & 0x3FFF;
    } else if (b.size() >= 25 && std::memcmp(b.data() + 12, "VP8L", 4) == 0) {
      // The lossless header packs width minus one and height minus one as two 14-bit fields after
      // a signature byte.
      const std::uint32_t bits = LE32(b, 21);
      f.width = (bits & 0x3FFF) + 1;
      f.height = ((bits >> 14) & 0x3FFF) + 1;
    }
  }
  return f;
}

std::string ExtensionOfMime(std::string_view mime) {
  static constexpr std::pair<std::string_view, std::string_view> kExt[] = {
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"}, {"image/png", "png"},  {"image/gif", "gif"},
      {"image/bmp", "bmp"},  {"image/webp", "webp"}, {"image/tiff", "tif"},
  };
  for (const auto& [m, e] : kExt)
    if (SameText(m, mime)) return std::string(e);
  // The compare ignores ASCII case, so IMAGE/PNG gives png; anything else, empty included, gives
  // bin.
  return "bin";
}

const char* PictureTypeName(std::uint8_t type) {
  return type < kTypes.size() ? kTypes[type].caption : "Other type";
}

std::optional<std::uint8_t> PictureTypeOfName(std::string_view name) {
  // One or two digits are read as a number: 3 gives 3, 21 gives none; 007 is too long for this
  // test and falls to the word search.
  if (!name.empty() && name.size() <= 2 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(std::string(name));
    if (n < kPictureTypeCount) return static_cast<std::uint8_t>(n);
    return std::nullopt;
  }
  // Otherwise the name must equal a whole word or caption, ignoring case: front and Front cover
  // both give 3.
  for (std::size_t t = 0; t < kTypes.size(); ++t)
    if (SameText(name, kTypes[t].word) || SameText(name, kTypes[t].caption)) return static_cast<std::uint8_t>(t);
  return std::nullopt;
}

std::optional<TApicHead> ParseApicHead(ByteSpan content, bool v22) {
  TApicHead h;
  if (content.empty()) return std::nullopt;
  h.encoding = content[0];
  std::size_t pos = 1;
  if (v22) {
    // A 2.2 PIC frame needs the encoding byte, a fixed three-byte image format and the type byte
    // before its description.
    if (content.size() < 5) return std::nullopt;
    std::string format(reinterpret_cast<const char*>(content.data() + 1), 3);
    while (!format.empty() && (format.back() == ' ' || format.back() == '\0')) format.pop_back();
    for (char& c : format) c = Lower(c);
    // The format is trimmed of spaces and zeros and lowercased, so JPG gives image/jpeg, PNG gives
    // image/png, and the link marker stays as it is.
    h.mime = format == kPictureLink                    ? std::string(kPictureLink)
             : format == "jpg" || format == "jpeg"     ? std::string("image/jpeg")
                                                        : "image/" + format;
    pos = 4;
  } else {
    // Past 2.2 the MIME type is a zero-terminated 8-bit string right after the encoding byte; with
    // no zero the head is incomplete.
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(content.data() + 1, 0, content.size() - 1));
    if (!zero) return std::nullopt;
    h.mime.assign(content.begin() + 1, content.begin() + (zero - content.data()));
    pos = static_cast<std::size_t>(zero - content.data()) + 1;
  }
  if (pos >= content.size()) return std::nullopt;
  h.type = content[pos++];
  // Without a terminator the description runs to the end and dataAt equals content.size(): a
  // picture of no bytes.
  const std::size_t end = SkipTerminatedString(h.encoding, content, pos);
  h.description = DecodeID3v2Text(h.encoding, content.subspan(pos, end - pos));
  h.dataAt = end;
  return h;
}

Bytes BuildApic(std::string_view mime, std::uint8_t type, WStringView description, ByteSpan data) {
  const bool ascii = std::all_of(description.begin(), description.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; });
  const std::uint8_t encoding = ascii ? kEncAnsi : kEncUtf16;
  const Bytes text = EncodeID3v2Text(encoding, description);
  Bytes out;
  out.reserve(2 + mime.size() + text.size() + 3 + data.size());
  out.push_back(encoding);
  out.insert(out.end(), mime.begin(), mime.end());
  out.push_back(0);
  out.push_back(type);
  out.insert(out.end(), text.begin(), text.end());
  // The terminator follows the encoding, one zero for encoding 0 and two for UTF-16, since
  // EncodeID3v2Text gives none. Type 3, image/png and description Cover give 00, image/png, 00,
  // 03, Cover, 00, then the data; an empty description counts as ASCII.
  out.insert(out.end(), TerminatorWidth(encoding), 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

WString UniqueDescription(const WString& description, const std::vector<WString>& taken) {
  auto used = [&](const WString& d) { return std::find(taken.begin(), taken.end(), d) != taken.end(); };
  if (!used(description)) return description;
  // Tries numbers from 2 upward until one is free: with Cover and Cover (2) taken, Cover (3) is
  // returned; the loop ends because taken is finite.
  for (int n = 2;; ++n) {
    const std::string suffix = (description.empty() ? "(" : " (") + std::to_string(n) + ")";
    WString candidate = description + WString(suffix.begin(), suffix.end());
    if (!used(candidate)) return candidate;
  }
}

std::optional<std::uint8_t> ApePictureType(std::string_view key) {
  // The key must be longer than the prefix and end with a closing parenthesis: Cover Art ( alone
  // gives none, cover art (front) gives 3.
  if (key.size() < kApeCoverArt.size() + 1 || !SameText(key.substr(0, kApeCoverArt.size()), kApeCoverArt) ||
      key.back() != ')')
    return std::nullopt;
  const std::string_view name = key.substr(kApeCoverArt.size(), key.size() - kApeCoverArt.size() - 1);
  for (std::size_t t = 0; t < kTypes.size(); ++t)
    if (SameText(name, kTypes[t].apeName)) return static_cast<std::uint8_t>(t);
  return kPictureOther;  // a picture all the same, of a type no table names
}

std::string ApePictureKey(std::uint8_t type) {
  return std::string("Cover Art (") + kTypes[type < kTypes.size() ? type : kPictureOther].apeName + ")";
}

void SplitApePicture(ByteSpan value, WString& description, std::size_t& dataAt) {
  description.clear();
  dataAt = 0;
  // Values starting like a JPEG or PNG are taken as bare image bytes with no description, so
  // dataAt stays 0 and no zero byte inside the image is taken for a separator.
  const bool bare = (value.size() >= 3 && value[0] == 0xFF && value[1] == 0xD8 && value[2] == 0xFF) ||
                    StartsWith(value, "\x89PNG");
  if (bare) return;
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(value.data(), 0, value.size()));
  if (!zero) return;  // no description and no known image: kept as it stands
  dataAt = static_cast<std::size_t>(zero - value.data()) + 1;
  // The description is the UTF-8 text before the first zero byte; the image begins one byte after
  // it.
  description = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(value.data()), dataAt - 1));
}

bool PictureMoved() {
  SetLastErrorText(ESTALE, u"The file changed since its tag was read: a picture is no longer where it was; "
                           u"read the file again");
  return false;
}

// Always writes the described form that SplitApePicture reads back; an empty description still
// leads with its zero byte.
Bytes BuildApePicture(WStringView description, ByteSpan data) {
  const std::string text = WideToUtf8(description);
  Bytes out;
  out.reserve(text.size() + 1 + data.size());
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace quenlar
