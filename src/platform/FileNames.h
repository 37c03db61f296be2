#pragma once
// File names on disk are bytes; the program holds them as UTF-16. A name that
// is valid UTF-8 decodes as UTF-8; any other name decodes through the legacy
// code page, and its bytes are remembered so that the UTF-16 name handed out
// turns back into exactly the bytes on disk. New names are written as UTF-8.
#include "Types.h"

namespace quenlar {

// One path component (no "/") from disk bytes to UTF-16, remembering the
// bytes when they are not UTF-8.
WString NameFromNative(std::string_view bytes);
// A whole path from disk bytes to UTF-16.
WString PathFromNative(std::string_view bytes);
// A UTF-16 path to the bytes to hand to the system: each component that was
// handed out by NameFromNative goes back to its bytes, any other as UTF-8.
std::string NativePath(WStringView path);

}  // namespace quenlar
