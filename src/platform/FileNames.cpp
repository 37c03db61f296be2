/*
 * Turns on-disk name bytes into display text and into output that is safe to print on a terminal.
 * NameFromNative decodes one component as UTF-8 when it is valid UTF-8, else through the legacy
 * code page. PathFromNative decodes each slash-separated component that way, so that one bad
 * component does not send the whole path through the code page. PrintableNative walks the bytes
 * one UTF-8 sequence at a time using Utf8SequenceLength.
 */
#include "FileNames.h"

#include "CodePage.h"

namespace quenlar {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

}  // namespace

WString NameFromNative(std::string_view bytes) {
  return IsValidUtf8(bytes) ? Utf8ToWide(bytes) : AnsiToWide(bytes);
}

WString PathFromNative(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  // Reached only when the whole path is not valid UTF-8. For example, "a/\xff/b" gives "a" and "b"
  // decoded as UTF-8 and "\xff" decoded through the legacy code page.
  WString out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = bytes.find('/', start);
    // With no slash left, substr with npos takes the rest of the path as the last component.
    out += NameFromNative(bytes.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    out += u'/';
    start = slash + 1;
  }
  return out;
}

std::string NativeFromText(WStringView text) { return WideToUtf8(text); }

std::string PrintableNative(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  while (!bytes.empty()) {
    const std::size_t n = Utf8SequenceLength(bytes);
    const auto c = static_cast<unsigned char>(bytes.front());
    if (n == 1) {
      // A terminal acts on control characters: an escape sequence, or a
      // line end that forges a line of output.
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c < 0x20 || c == 0x7F) escape(c);
      else out += static_cast<char>(c);
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0) {
      // U+0080 to U+009F: the C1 controls, which some terminals obey too.
      escape(c);
      escape(static_cast<unsigned char>(bytes[1]));
    } else if (n > 0) {
      out.append(bytes.substr(0, n));
    } else {
      // Only the lead byte of an invalid sequence is escaped and skipped, so decoding starts again
      // at the very next byte. For example, "\xe9t" prints as "\xe9" followed by "t".
      escape(c);
      bytes.remove_prefix(1);
      continue;
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace quenlar
