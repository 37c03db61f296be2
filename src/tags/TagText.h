#pragma once
// The rules the tag formats apply to text values: trimming what a fixed-size
// field pads with, and whether the legacy code page holds a value.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace quenlar {

// Characters with codes below 33 (NUL, control characters, space) go.
std::string TrimRight(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string Trim(std::string_view s);
WString TrimRight(WStringView s);
WString TrimLeft(WStringView s);
WString Trim(WStringView s);

// Whether the legacy code page holds `text` as it is: what it lacks would
// be written as "?".
bool FitsLegacyCodePage(WStringView text);
// For a tag that stores its text in the legacy code page only: the last
// error EILSEQ with "<field> cannot be stored in code page <n>", and false.
bool FailUnstorable(std::uint8_t fieldIndex);

}  // namespace quenlar
