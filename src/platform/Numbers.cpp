/*
 * Reads integers from text by two rules: StrToIntDef takes the whole text or gives the default,
 * with hexadecimal allowed to fill 32 bits, while ParseLeadingInt takes a decimal prefix and
 * saturates.
 */
#include "Numbers.h"

#include <limits>
#include <type_traits>

namespace quenlar {

namespace {

int HexDigit(std::uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <typename View>
std::int32_t StrToIntDefView(View text, std::int32_t def) {
  using U = std::make_unsigned_t<typename View::value_type>;
  std::size_t i = 0;
  // Through the unsigned type, so a char of 0x80 and above never turns negative.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<U>(text[k])); };
  while (i < text.size() && at(i) == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (at(i) == '+' || at(i) == '-')) {
    negative = at(i) == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (at(i) == '$' || at(i) == 'x' || at(i) == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "$" or "-", gives the default.
  if (i >= text.size()) return def;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = HexDigit(at(i));
    if (d < 0 || d >= base) return def;
    value = value * base + d;
    // Bounding at 2^32 keeps value within int64 and still reaches every 32-bit pattern.
    if (value > 0x100000000LL) return def;
  }
  if (negative) value = -value;
  // Hexadecimal up to FFFFFFFF is reinterpreted as 32 bits: "$FFFFFFFF" gives -1; "-$80000000"
  // passes the range check below as the smallest int32.
  if (base == 16 && !negative && value <= 0xFFFFFFFFLL)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return def;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
  return StrToIntDefView(text, defaultValue);
}

std::int32_t StrToIntDef(WStringView text, std::int32_t defaultValue) {
  return StrToIntDefView(text, defaultValue);
}

std::int32_t ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamped to the largest int32 before the sign: "-99999999999" gives -2147483647, not the
    // smallest int32.
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace quenlar
