#pragma once
// Wide text is UTF-16 throughout the program, as the tag formats and the
// window toolkit both speak it; byte strings (std::string) carry legacy
// code page or UTF-8 bytes and are never converted implicitly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenlar {

using WString = std::u16string;
using WStringView = std::u16string_view;
using Bytes = std::vector<std::uint8_t>;

}  // namespace quenlar
