#pragma once
// Small text routines shared by the name patterns, the renames, the folder
// tree, the conversion page and the INI engine.
#include <array>
#include <cstdint>
#include <string>

#include "platform/Numbers.h"  // StrToIntDef, one rule with the tag units
#include "platform/Types.h"
#include "platform/Volumes.h"  // VolumeLabel

namespace quenlar {

// The full-to-half table: the character at position i of FullRow turns into
// the one at position i of HalfRow. HalfRow holds the printable ASCII
// characters once each; FullRow mostly their full-width forms (U+FF01 to
// U+FF5E), but for ten of them the look-alike that East Asian text really
// uses (U+3000 for the space, U+3014 and U+3015 for the brackets, ...), so
// full-width forms such as U+FF3B are never converted.
inline constexpr std::size_t kFullToHalfSize = 95;
extern const std::array<char16_t, kFullToHalfSize> HalfRow;
extern const std::array<char16_t, kFullToHalfSize> FullRow;

// Full-width characters of FullRow to their ASCII forms, one for one.
WString FullToHalf(WStringView text);

// Widths past this name no digit count anyone means, and no file name could
// hold the result; they pad to this width.
inline constexpr std::int32_t kMaxZeroPadWidth = 255;
// "0"s in front of the text up to `width` bytes; a longer text is unchanged.
std::string ZeroPad(std::string_view text, std::int32_t width);

inline constexpr char16_t kPathDelimiter = u'/';
// The path up to and including the "/" before its last component, ignoring
// one trailing `delimiter`; empty when there is none.
WString ParentFolder(WStringView path, char16_t delimiter = kPathDelimiter);

}  // namespace quenlar
