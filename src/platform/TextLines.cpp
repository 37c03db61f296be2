/*
 * Picks the encoding of raw text bytes and decodes them to UTF-16, and splits wide text into
 * lines; the two functions are independent, and a caller chains them.
 */
#include "TextLines.h"

#include "CodePage.h"

namespace quenlar {

std::vector<WString> SplitTextLines(WStringView text) {
  std::vector<WString> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR directly followed by LF is one break: "a\r\nb" gives "a" and "b", with no empty line
    // between.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

WString DecodeText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16LEToWide(bytes.substr(2));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToWide(bytes.substr(3));
  // UTF-16 of any Latin text holds NUL bytes; UTF-8 text never does.
  if (bytes.find('\0') == std::string_view::npos && IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  if (bytes.size() % 2 == 1) return AnsiToWide(bytes);
  return Utf16LEToWide(bytes);
}

}  // namespace quenlar
