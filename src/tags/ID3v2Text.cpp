/*
 * Turns the text fields of ID3v2 frame content into wide strings and back. DecodeFrameText reads
 * the leading encoding byte and, by the frame's layout, splits the rest with SkipTerminatedString
 * into a language, a description and the text, each decoded by DecodeID3v2Text. EncodeID3v2Text
 * writes text without a terminator, which callers add themselves.
 */
#include "ID3v2Text.h"

#include <string_view>

#include "platform/CodePage.h"

namespace quenlar {

namespace {

std::string_view AsChars(ByteSpan bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ByteSpan WithoutTrailingZeros(ByteSpan bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
  return bytes;
}

// Reads byte pairs, ignoring an odd last byte. A mark is looked for only at the start or right
// after a zero unit, so each string of a zero-separated list may switch the byte order, and the
// switch holds for the strings after it.
WString DecodeUtf16(ByteSpan bytes, bool littleEndian) {
  WString out;
  out.reserve(bytes.size() / 2);
  bool stringStart = true;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const std::uint8_t a = bytes[i], b = bytes[i + 1];
    if (stringStart) {
      stringStart = false;
      if (a == 0xFF && b == 0xFE) {
        littleEndian = true;
        continue;
      }
      if (a == 0xFE && b == 0xFF) {
        littleEndian = false;
        continue;
      }
    }
    // For example 41 00 gives U+0041 little-endian, but U+4100 big-endian.
    const char16_t unit = littleEndian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
    out.push_back(unit);
    stringStart = unit == 0;
  }
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return out;
}

}  // namespace

std::size_t TerminatorWidth(std::uint8_t encoding) {
  return encoding == kEncUtf16 || encoding == kEncUtf16BE ? 2 : 1;
}

// Steps by the terminator width from pos, so a UTF-16 pair counts only at an even distance from
// pos: in 41 00 00 00 from 0 the pair at 2 matches and 4 is returned.
std::size_t SkipTerminatedString(std::uint8_t encoding, ByteSpan bytes, std::size_t pos) {
  const std::size_t width = TerminatorWidth(encoding);
  for (std::size_t i = pos; i + width <= bytes.size(); i += width)
    if (bytes[i] == 0 && (width == 1 || bytes[i + 1] == 0)) return i + width;
  return bytes.size();
}

WString DecodeID3v2Text(std::uint8_t encoding, ByteSpan bytes) {
  switch (encoding) {
    case kEncAnsi: return AnsiToWide(AsChars(WithoutTrailingZeros(bytes)));
    case kEncUtf8: return Utf8ToWide(AsChars(WithoutTrailingZeros(bytes)));
    case kEncUtf16: return DecodeUtf16(bytes, true);
    case kEncUtf16BE: return DecodeUtf16(bytes, false);
    default: return WString();
  }
}

Bytes EncodeID3v2Text(std::uint8_t encoding, WStringView text) {
  std::string bytes;
  switch (encoding) {
    case kEncAnsi: bytes = WideToAnsi(text); break;
    case kEncUtf8: bytes = WideToUtf8(text); break;
    // Only encoding 1 gets UTF-16, led by the FF FE mark; encoding 2 and unknown bytes fall to
    // default and give no bytes.
    case kEncUtf16: bytes = "\xFF\xFE" + WideToUtf16LE(text); break;
    default: break;
  }
  return Bytes(bytes.begin(), bytes.end());
}

bool DecodeFrameText(TTextLayout layout, ByteSpan content, TFrameText& out) {
  out = TFrameText{};
  if (content.empty()) return false;
  const std::uint8_t encoding = content[0];
  std::size_t pos = 1;
  switch (layout) {
    case TTextLayout::Plain:
      out.text = DecodeID3v2Text(encoding, content.subspan(pos));
      return true;
    case TTextLayout::LanguageDescription: {
      if (content.size() < pos + 3) return false;
      out.language.assign(reinterpret_cast<const char*>(content.data()) + pos, 3);
      pos += 3;
      const std::size_t textStart = SkipTerminatedString(encoding, content, pos);
      // Without a terminator the description takes the rest and the text is empty, since
      // SkipTerminatedString then returns content.size().
      out.description = DecodeID3v2Text(encoding, content.subspan(pos, textStart - pos));
      out.text = DecodeID3v2Text(encoding, content.subspan(textStart));
      return true;
    }
    case TTextLayout::DescriptionText: {
      const std::size_t textStart = SkipTerminatedString(encoding, content, pos);
      out.description = DecodeID3v2Text(encoding, content.subspan(pos, textStart - pos));
      out.text = DecodeID3v2Text(encoding, content.subspan(textStart));
      return true;
    }
    case TTextLayout::DescriptionUrl: {
      const std::size_t urlStart = SkipTerminatedString(encoding, content, pos);
      out.description = DecodeID3v2Text(encoding, content.subspan(pos, urlStart - pos));
      // The URL is always read as encoding 0, whatever encoding byte the description uses.
      out.text = DecodeID3v2Text(kEncAnsi, content.subspan(urlStart));
      return true;
    }
  }
  return false;
}

}  // namespace quenlar
