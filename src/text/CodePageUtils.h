#pragma once
// Byte-level conversions under the code page converters: decoding and
// encoding with a code page, and the Simplified/Traditional Chinese mappings
// done as a round trip through GBK.
//
// Every routine reads its input the way the system conversion calls read a C
// string: up to the first NUL byte or U+0000, and no further. Failures give
// an empty result; characters a code page lacks become its default
// character "?", bytes invalid in a code page decode to U+FFFD, and neither
// stops a conversion.
#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace quenlar {

inline constexpr std::int32_t kCodePageShiftJis = 932;
inline constexpr std::int32_t kCodePageGbk = 936;
inline constexpr std::int32_t kCodePageEucKr = 949;
inline constexpr std::int32_t kCodePageBig5 = 950;
inline constexpr std::int32_t kCodePageCyrillic = 1251;
inline constexpr std::int32_t kCodePageKoi8r = 20866;

// Code page 0 stands for the legacy code page, as it does for the system
// calls these routines replace.
WString CodePageToUnicode(std::string_view bytes, std::int32_t codePage);
// Fails (empty result) when the bytes would not fit in twice as many bytes as
// the text has UTF-16 units: code pages that need more per unit (UTF-8 for
// Chinese, for instance) encode only short or mostly ASCII texts.
std::string UnicodeToCodePage(WStringView text, std::int32_t codePage);

// The bytes a text was shown from through a code page (0: the legacy code
// page), for text that may have been decoded elsewhere: besides what the
// code page maps, a character U+0080..U+009F stands for the byte of its own
// value in a single-byte code page, as Windows decodes the bytes its tables
// leave undefined. False when some character cannot have come from a byte of
// the code page. Unlike the other routines it reads the whole text.
bool BytesThrough(WStringView text, std::int32_t codePage, std::string& bytes);

WString Big5ToUnicode(std::string_view bytes);
WString GBToUnicode(std::string_view bytes);
std::string UnicodeToGB(WStringView text);
std::string UnicodeToBig5(WStringView text);

// GBK bytes with every character in its Simplified (Traditional) form, still
// GBK, one character for one. A character whose other form GBK lacks keeps
// its own form rather than turning into "?".
std::string GBToSimplified(std::string_view bytes);
std::string GBToTraditional(std::string_view bytes);
// Big5 bytes to GBK bytes in Simplified forms, and GBK bytes to Big5 bytes in
// Traditional forms.
std::string Big5ToGBSimplified(std::string_view bytes);
std::string GBToBig5(std::string_view bytes);

}  // namespace quenlar
