/*
 * Trims characters below code 33 from either end of narrow or wide text, checks whether wide text
 * survives a round trip through the legacy code page, and reports a field that cannot be stored
 * there as an EILSEQ last error.
 */
#include "TagText.h"

#include <algorithm>
#include <cerrno>
#include <type_traits>

#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

template <typename View>
View TrimRightView(View s) {
  // Each character is first cast to the unsigned type of its own width, so a byte of 0x80 or more
  // in a signed char is not read as negative and trimmed away.
  while (!s.empty() && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(s.back())) < 33)
    s.remove_suffix(1);
  return s;
}

template <typename View>
View TrimLeftView(View s) {
  while (!s.empty() && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(s.front())) < 33)
    s.remove_prefix(1);
  return s;
}

}  // namespace

std::string TrimRight(std::string_view s) { return std::string(TrimRightView(s)); }
std::string TrimLeft(std::string_view s) { return std::string(TrimLeftView(s)); }
std::string Trim(std::string_view s) { return std::string(TrimLeftView(TrimRightView(s))); }
WString TrimRight(WStringView s) { return WString(TrimRightView(s)); }
WString TrimLeft(WStringView s) { return WString(TrimLeftView(s)); }
WString Trim(WStringView s) { return WString(TrimLeftView(TrimRightView(s))); }

bool FitsLegacyCodePage(WStringView text) {
  // Plain ASCII is in every legacy code page Quenlar offers.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) return true;
  // Otherwise the text is encoded and decoded again: a character the code page lacks comes back
  // changed, so the two differ.
  return AnsiToWide(WideToAnsi(text)) == text;
}

bool FailUnstorable(std::uint8_t fieldIndex) {
  static constexpr const char16_t* kNames[] = {
      u"Track",     u"Title", u"Artist",        u"Album",    u"Year",   u"Comment",         u"Genre",
      u"Composer",  u"Encoder", u"Copyright",   u"URL",      u"Content group", u"Language", u"Lyrics",
      u"Original artist", u"Image location"};
  // An index past the table, such as 16, falls back to a generic name; index 1 gives "Title cannot
  // be stored in code page <n>".
  const WString name = fieldIndex < std::size(kNames) ? WString(kNames[fieldIndex]) : WString(u"A field");
  SetLastErrorText(EILSEQ, name + u" cannot be stored in code page " + Utf8ToWide(std::to_string(LegacyCodePage())));
  return false;
}

}  // namespace quenlar
