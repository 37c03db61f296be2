#pragma once
// What the user's locale says about the interface language, in the terms the
// language choice speaks: Windows language identifiers.
#include <cstdint>
#include <string_view>

#include "Types.h"

namespace quenlar {

// Windows language identifiers of the languages Quenlar has a choice for.
inline constexpr std::uint16_t kLangIdNone = 0;
inline constexpr std::uint16_t kLangIdChineseTaiwan = 1028;
inline constexpr std::uint16_t kLangIdGerman = 1031;
inline constexpr std::uint16_t kLangIdEnglishUS = 1033;
inline constexpr std::uint16_t kLangIdSpanish = 1034;
inline constexpr std::uint16_t kLangIdFrench = 1036;
inline constexpr std::uint16_t kLangIdItalian = 1040;
inline constexpr std::uint16_t kLangIdJapanese = 1041;
inline constexpr std::uint16_t kLangIdKorean = 1042;
inline constexpr std::uint16_t kLangIdRussian = 1049;
inline constexpr std::uint16_t kLangIdChinesePRC = 2052;
inline constexpr std::uint16_t kLangIdGermanSwiss = 2055;
inline constexpr std::uint16_t kLangIdChineseHongKong = 3076;

// The identifier for a locale name such as "de_CH.UTF-8" or "zh_TW";
// kLangIdNone for a language Quenlar has no choice for ("C", "en_GB", ...).
std::uint16_t LangIdFromLocaleName(std::string_view localeName);
// The user's interface language from LC_ALL, LC_MESSAGES or LANG, the first
// one set; kLangIdNone when none names a language of the table.
std::uint16_t GetUserDefaultLangID();

// Unicode's simple lower-case mapping, one code point at a time, the same in
// every locale; keys of settings files compare through it.
WString LowerCaseSimple(WStringView text);

}  // namespace quenlar
