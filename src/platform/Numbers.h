#pragma once
// Number parsing shared by the tag units, the INI engine and the text layer,
// kept here so that every layer reads numbers by one rule.
#include <cstdint>

#include "Types.h"

namespace quenlar {

// The whole text as a signed 32-bit number: leading spaces, an optional sign,
// then decimal digits, or hexadecimal ones after "$", "x", "X", "0x", "0X".
// Anything else, an empty text or an overflow gives `defaultValue`.
// Hexadecimal numbers may fill all 32 bits ("$FFFFFFFF" is -1), as the
// runtime conversion that INI and tag values were written against allows.
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);
std::int32_t StrToIntDef(WStringView text, std::int32_t defaultValue);

// An optional sign and the decimal digits up to the first other character;
// no digits give 0; leading spaces are not skipped ("3/12" gives 3).
// Overflow stops at the largest 32-bit number.
std::int32_t ParseLeadingInt(std::string_view text);

}  // namespace quenlar
