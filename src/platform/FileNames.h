#pragma once
// File names on disk are bytes. Every call that touches a file takes those
// bytes as they are (a std::string here); UTF-16 text is made from them only
// for display, patterns and conversions, and is never turned back into the
// bytes of an existing name: two different names can decode to the same
// text. A name that is valid UTF-8 decodes as UTF-8, any other through the
// legacy code page. Names Quenlar makes are written as UTF-8.
#include "Types.h"

namespace quenlar {

// The text shown for one path component or a whole path.
WString NameFromNative(std::string_view bytes);
WString PathFromNative(std::string_view bytes);
// The bytes of a name or path Quenlar makes from text (a proposal, a repair,
// a path typed by the user): UTF-8.
std::string NativeFromText(WStringView text);
// The bytes for a terminal: valid UTF-8 as it is, each byte of an invalid
// sequence as "\xNN", so that names which decode alike differ on screen;
// control characters, which a terminal would act on, escaped as well ("\n",
// "\r", "\t", else "\xNN"; U+0080 to U+009F as their two bytes), and the
// backslash doubled, so that no name looks like an escape.
std::string PrintableNative(std::string_view bytes);
// Lower-case hexadecimal digits of the bytes.
std::string HexBytes(std::string_view bytes);

}  // namespace quenlar
