#pragma once
// Text inside ID3v2 frames: the four encodings, their terminators, and the
// layouts of the frames that carry a description before their text.
#include <cstdint>
#include <string>

#include "ID3v2Bytes.h"

namespace quenlar {

// Encoding bytes. 0 is ISO-8859-1 in the standard; Quenlar reads and writes
// it in the legacy code page, as the program always has.
inline constexpr std::uint8_t kEncAnsi = 0;
inline constexpr std::uint8_t kEncUtf16 = 1;    // with byte-order mark
inline constexpr std::uint8_t kEncUtf16BE = 2;  // without mark (2.4)
inline constexpr std::uint8_t kEncUtf8 = 3;     // 2.4

// One zero byte, or two aligned ones for the UTF-16 encodings.
std::size_t TerminatorWidth(std::uint8_t encoding);
// The position after the terminated string that starts at `pos`; the end of
// the bytes when no terminator follows.
std::size_t SkipTerminatedString(std::uint8_t encoding, ByteSpan bytes, std::size_t pos);

// Text of the encoding. Terminators at the end are dropped; one between
// two strings (the value lists of 2.4) stays as U+0000. Each UTF-16 string
// honours its own byte-order mark (FE FF big-endian, FF FE little-endian);
// without one, encoding 1 is read little-endian and encoding 2 big-endian.
// Unknown encodings give an empty text.
WString DecodeID3v2Text(std::uint8_t encoding, ByteSpan bytes);
// The text in encoding 0, 1 (little-endian with mark FF FE) or 3, without
// terminator.
Bytes EncodeID3v2Text(std::uint8_t encoding, WStringView text);

// What the decoded content of a frame holds, by the layout of its kind:
// plain text frames are encoding + text; COMM and USLT add a language and a
// description; WXXX has a description and a URL in 8-bit text; TXXX a
// description and text.
enum class TTextLayout { Plain, LanguageDescription, DescriptionUrl, DescriptionText };
struct TFrameText {
  std::string language;  // LanguageDescription only: the three bytes as stored
  WString description;
  WString text;
};
// False when the content is empty or too short for its layout.
bool DecodeFrameText(TTextLayout layout, ByteSpan content, TFrameText& out);

}  // namespace quenlar
