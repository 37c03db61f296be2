/*
 * Maps POSIX locale names from the environment to the Windows language identifiers of Locale.h,
 * and lower-cases text by Unicode's simple mapping through ICU.
 */
#include "Locale.h"

#include <unicode/uchar.h>

#include <cstdlib>
#include <string>

namespace quenlar {

std::uint16_t LangIdFromLocaleName(std::string_view name) {
  // "ll_RR.codeset@modifier": only the language and the region matter.
  std::string_view tag = name.substr(0, name.find_first_of(".@"));
  std::size_t sep = tag.find_first_of("_-");
  std::string_view lang = tag.substr(0, sep);
  std::string_view region = sep == std::string_view::npos ? std::string_view() : tag.substr(sep + 1);
  // Chinese needs its region: a bare "zh" or another region gives kLangIdNone.
  if (lang == "zh") {
    if (region == "TW") return kLangIdChineseTaiwan;
    if (region == "HK") return kLangIdChineseHongKong;
    if (region == "CN") return kLangIdChinesePRC;
    return kLangIdNone;
  }
  if (lang == "de") return region == "CH" ? kLangIdGermanSwiss : kLangIdGerman;
  if (lang == "es") return kLangIdSpanish;
  if (lang == "fr") return kLangIdFrench;
  if (lang == "it") return kLangIdItalian;
  if (lang == "ja") return kLangIdJapanese;
  if (lang == "ko") return kLangIdKorean;
  if (lang == "ru") return kLangIdRussian;
  return kLangIdNone;
}

std::uint16_t GetUserDefaultLangID() {
  // The order the C library uses to settle the message language.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // The first variable set to a non-empty value decides alone: LC_ALL=C gives kLangIdNone
    // without looking at LANG.
    if (v && *v) return LangIdFromLocaleName(v);
  }
  return kLangIdNone;
}

WString LowerCaseSimple(WStringView text) {
  WString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is joined into one code point, e.g. D83D DE00 gives
    // 0x1F600; a lone surrogate passes on as it is.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    char32_t lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    // Results above the BMP are split back into a surrogate pair.
    if (lower >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((lower - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((lower - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(lower);
    }
  }
  return out;
}

}  // namespace quenlar
