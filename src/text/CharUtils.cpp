/*
 * Converts full-width characters to ASCII through two parallel 95-entry tables built at compile
 * time, left-pads text with zeros up to a capped width, and finds the parent folder of a path.
 */
#include "CharUtils.h"

namespace quenlar {

namespace {

constexpr std::array<char16_t, kFullToHalfSize> MakeHalfRow() {
  constexpr char16_t row[] =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890"
      u"-_~+, ?!@#$%^&*().[]{};:|\\/=\"`'<>";
  // The literal holds 95 characters plus its terminating NUL, so a row of any other length fails
  // to compile.
  static_assert(sizeof row / sizeof row[0] == kFullToHalfSize + 1);
  std::array<char16_t, kFullToHalfSize> out{};
  for (std::size_t i = 0; i < kFullToHalfSize; ++i) out[i] = row[i];
  return out;
}

constexpr std::array<char16_t, kFullToHalfSize> MakeFullRow(const std::array<char16_t, kFullToHalfSize>& half) {
  std::array<char16_t, kFullToHalfSize> out{};
  for (std::size_t i = 0; i < kFullToHalfSize; ++i) {
    switch (half[i]) {
      case u' ': out[i] = u'\u3000'; break;   // ideographic space
      case u'^': out[i] = u'\uFE3F'; break;   // vertical left angle bracket
      case u'.': out[i] = u'\u2027'; break;   // hyphenation point
      case u'[': out[i] = u'\u3014'; break;   // tortoise shell brackets
      case u']': out[i] = u'\u3015'; break;
      case u'"': out[i] = u'\u3003'; break;   // ditto mark
      case u'`': out[i] = u'\u2035'; break;   // reversed prime
      case u'\'': out[i] = u'\u2032'; break;  // prime
      case u'<': out[i] = u'\uFE64'; break;   // small less-than sign
      case u'>': out[i] = u'\uFE65'; break;   // small greater-than sign
      // Every other character takes the full-width block's fixed offset: 'A' (0x41) plus 0xFEE0 is
      // U+FF21.
      default: out[i] = static_cast<char16_t>(half[i] + 0xFEE0); break;
    }
  }
  return out;
}

}  // namespace

constinit const std::array<char16_t, kFullToHalfSize> HalfRow = MakeHalfRow();
constinit const std::array<char16_t, kFullToHalfSize> FullRow = MakeFullRow(MakeHalfRow());

WString FullToHalf(WStringView text) {
  WString out(text);
  for (char16_t& c : out) {
    // A linear search of FullRow; a character that is not in FullRow is kept as it is.
    for (std::size_t i = 0; i < kFullToHalfSize; ++i) {
      if (FullRow[i] == c) {
        c = HalfRow[i];
        break;
      }
    }
  }
  return out;
}

std::string ZeroPad(std::string_view text, std::int32_t width) {
  if (width > kMaxZeroPadWidth) width = kMaxZeroPadWidth;
  // The subtraction is done in 64 bits so a text longer than the width gives a negative count
  // instead of wrapping. Width 3 and "7" give two zeros and "007"; a zero or negative width leaves
  // the text unchanged.
  std::int64_t missing = static_cast<std::int64_t>(width) - static_cast<std::int64_t>(text.size());
  if (missing <= 0) return std::string(text);
  return std::string(static_cast<std::size_t>(missing), '0') + std::string(text);
}

WString ParentFolder(WStringView path, char16_t delimiter) {
  if (path.empty()) return {};
  WStringView prefix = path;
  // One trailing delimiter is dropped first, so "a/b/" yields "a/", the same as "a/b".
  if (prefix.back() == delimiter) prefix.remove_suffix(1);
  std::size_t slash = prefix.rfind(kPathDelimiter);
  if (slash == WStringView::npos) return {};
  return WString(path.substr(0, slash + 1));
}

}  // namespace quenlar
