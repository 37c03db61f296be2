#pragma once
// Text conversion between UTF-16 and legacy code pages (ICU with the Windows
// tables), and the "legacy code page" setting that plays the role of the
// system ANSI code page.
//
// Every conversion keeps going over bad input: characters a code page lacks
// become "?" (after ICU's best-fit fallbacks), invalid bytes decode as U+FFFD.
// Single-byte code pages carry every byte value both ways: a byte that the
// table leaves undefined decodes to the private-use character U+F700 + byte
// and encodes back to that byte, so mis-decoded text can be repaired later.
#include "Types.h"

namespace quenlar {

inline constexpr int kCodePageUtf8 = 65001;

// The legacy code page in effect: the setting, or the locale's when it is 0.
int LegacyCodePage();
// 0 means "from the locale" (LC_ALL, LC_CTYPE, LANG).
void SetLegacyCodePage(int codePage);
int LegacyCodePageSetting();
int CodePageFromLocale();
int CodePageFromLocaleName(std::string_view localeName);

// True when the code page is one Quenlar can convert (ICU knows a table).
bool CodePageKnown(int codePage);
// True when every character of the code page is one byte.
bool CodePageIsSingleByte(int codePage);

// Unknown code pages give an empty result and set the last error (EINVAL).
WString CodePageToWide(int codePage, std::string_view bytes);
std::string WideToCodePage(int codePage, WStringView text);

WString AnsiToWide(std::string_view bytes);
std::string WideToAnsi(WStringView text);

WString Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(WStringView text);
bool IsValidUtf8(std::string_view bytes);

// UTF-16 little-endian / big-endian byte strings, without byte-order mark.
WString Utf16LEToWide(std::string_view bytes);
WString Utf16BEToWide(std::string_view bytes);
std::string WideToUtf16LE(WStringView text);

// ASCII-only literal helper for code and tests: u"" literals are preferred,
// this is for building texts from narrow UTF-8 sources.
inline WString W(std::string_view utf8) { return Utf8ToWide(utf8); }

}  // namespace quenlar
