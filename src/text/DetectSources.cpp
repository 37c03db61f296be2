/*
 * Builds, once, the list of sources the detector ranks and maps charset names from detection
 * libraries to code pages. DecodingSources takes the fixed sources of the code page table that
 * have a detected kind and an ICU name, then each code page of the Windows list, and keeps only
 * those whose code page has a language group.
 */
#include "DetectSources.h"

#include <cctype>
#include <cstdlib>

#include "CodePageUtils.h"
#include "CodePages.h"
#include "platform/CodePage.h"

namespace quenlar {

using namespace detect;

namespace detect {

const std::vector<TSourceInfo>& DecodingSources() {
  // A function-local static, so the list is built on the first call only.
  static const std::vector<TSourceInfo> sources = [] {
    std::vector<TSourceInfo> out;
    auto add = [&](TDetectSource source, std::string icuName) {
      TGroup group;
      int multi;
      // A source whose code page GroupOfCodePage does not know is dropped, so no source without a
      // model is ranked.
      if (GroupOfCodePage(source.CodePage(), group, multi)) out.push_back({source, std::move(icuName), group, multi});
    };
    for (const TSourceEntry& e : SourceTable())
      if (e.page == TPageFrom::Fixed && e.detected != TSourceKind::None && e.icuName) add({e.detected}, e.icuName);
    for (WStringView item : kWindowsCodePageItems) {
      const int page = CodePageFromListText(item);
      // Page 1251, for one, opens as "windows-1251".
      add({TSourceKind::Windows, page}, "windows-" + std::to_string(page));
    }
    return out;
  }();
  return sources;
}

int CodePageOfCharsetName(std::string name) {
  // Upper-cased first, so "utf-8" and "UTF-8" both match.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "BIG5" || name == "BIG-5") return 950;
  if (name == "GB18030" || name == "GBK" || name == "GB2312") return 936;
  if (name == "SHIFT_JIS" || name == "SJIS" || name == "WINDOWS-31J") return 932;
  if (name == "EUC-KR" || name == "UHC" || name == "CP949") return 949;
  if (name == "KOI8-R") return 20866;
  if (name == "UTF-8") return kCodePageUtf8;
  // Offset 8 skips "WINDOWS-": "WINDOWS-1250" gives 1250.
  if (name.rfind("WINDOWS-125", 0) == 0) return std::atoi(name.c_str() + 8);
  if (name == "ISO-8859-1" || name == "ISO-8859-15") return 1252;
  if (name == "ISO-8859-2") return 1250;
  if (name == "ISO-8859-5" || name == "IBM855" || name == "IBM866" || name == "MAC-CYRILLIC") return 1251;
  if (name == "ISO-8859-6") return 1256;
  if (name == "ISO-8859-7") return 1253;
  if (name == "ISO-8859-8" || name == "ISO-8859-8-I") return 1255;
  if (name == "ISO-8859-9") return 1254;
  if (name == "ISO-8859-13" || name == "ISO-8859-4") return 1257;
  return 0;
}

}  // namespace detect

}  // namespace quenlar
