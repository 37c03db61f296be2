/*
 * Holds the source, destination and pair tables as compile-time arrays and looks rows up by button
 * code, name, button object name or detected kind, always taking the first match. Each pair row
 * carries a factory, and CreateConverter calls it with the list's code page. The small factories
 * below fit the converter classes to the one TMakeConverter signature, so every row can hold a
 * plain function pointer.
 */
#include "CodePageTable.h"

#include <algorithm>

#include "CodePageUtils.h"
#include "CodePages.h"
#include "platform/CodePage.h"

namespace quenlar {

namespace {

// Sources are listed here in the order the page shows them. The Unicode and Windows rows have code
// page 0, and only Unicode has neither a code page nor an ICU name.
constexpr TSourceEntry kSources[] = {
    {kSourceBig5, "big5", u"Big5", "rbf1", TSourceKind::Big5, kCodePageBig5, "windows-950-2000", TPageFrom::Fixed},
    {kSourceGbk, "gbk", u"GBK", "rbf2", TSourceKind::Gbk, kCodePageGbk, "windows-936-2000", TPageFrom::Fixed},
    {kSourceShiftJis, "sjis", u"Shift-JIS", "rbf3", TSourceKind::ShiftJis, kCodePageShiftJis, "windows-31j",
     TPageFrom::Fixed},
    {kSourceUnicode, "unicode", u"Unicode", "rbf4", TSourceKind::None, 0, nullptr, TPageFrom::Fixed},
    {kSourceEucKr, "euckr", u"EUC_KR", "rbf7", TSourceKind::EucKr, kCodePageEucKr, "windows-949-2000",
     TPageFrom::Fixed},
    {kWindows, "windows", u"Windows", "rbfWin", TSourceKind::Windows, 0, nullptr, TPageFrom::List},
    {kSourceKoi8r, "koi8r", u"KOI8-R", "rbf6", TSourceKind::Koi8r, kCodePageKoi8r, "KOI8-R", TPageFrom::Fixed},
    // Windows-1251 under a button of its own; the detector names it Windows 1251.
    {kSourceCyrillic, "windows-cyrillic", u"Windows-Cyrillic", "rbf8", TSourceKind::None, kCodePageCyrillic,
     "windows-1251", TPageFrom::Fixed},
    {kSourceUtf8, "utf8", u"UTF-8", "rbf9", TSourceKind::Utf8, kCodePageUtf8, nullptr, TPageFrom::Through},
};

constexpr TDestEntry kDests[] = {
    {kDestBig5, "big5", u"Big5", "rbt1"},
    {kDestGbk, "gbk", u"GBK", "rbt2"},
    {kDestShiftJis, "sjis", u"Shift-JIS", "rbt3"},
    {kDestUnicode, "unicode", u"Unicode", "rbt4"},
    {kDestTraditional, "unicode-t", u"Unicode T.Chinese", "rbt5"},
    {kDestSimplified, "unicode-s", u"Unicode S.Chinese", "rbt6"},
    {kDestEucKr, "euckr", u"EUC_KR", "rbt7"},
    {kWindows, "windows", u"Windows", "rbtWin"},
};

// The code page argument is unused; it exists only so the function matches TMakeConverter.
template <typename T>
std::unique_ptr<TCodePageConvert> Make(std::int32_t) {
  return std::make_unique<T>();
}

std::unique_ptr<TCodePageConvert> From(std::int32_t codePage) {
  auto c = std::make_unique<TAnsi2Uni>();
  c->FromCodePage = codePage;
  return c;
}

// The code page is fixed by the template argument, so KOI8-R and Windows-Cyrillic decode with
// their own page whatever the list passes in.
template <std::int32_t CodePage>
std::unique_ptr<TCodePageConvert> FromFixed(std::int32_t) {
  return From(CodePage);
}

std::unique_ptr<TCodePageConvert> To(std::int32_t codePage) {
  auto c = std::make_unique<TUni2Ansi>();
  c->ToCodePage = codePage;
  return c;
}

// `through` is the code page the UTF-8 bytes were shown through, as the list names it.
std::unique_ptr<TCodePageConvert> FromUtf8(std::int32_t through) {
  auto c = std::make_unique<TThroughConvert>();
  c->FromCodePage = kCodePageUtf8;
  c->ThroughCodePage = through;
  return c;
}

// Named flags, so each pair row reads as offered or converter-only, and as decoding or mapping.
constexpr bool kOffered = true, kConverterOnly = false;
constexpr bool kDecodes = true, kMaps = false;

// Every source except Unicode has exactly one row marked kDecodes, which DecodingPair returns. No
// source and destination pair appears twice, so PairOf's first-match lookup is unambiguous.
constexpr TPairEntry kPairs[] = {
    {kSourceBig5, kDestGbk, kOffered, kMaps, Make<TBig2GB>},
    {kSourceBig5, kDestTraditional, kOffered, kDecodes, Make<TBig2Cht>},
    {kSourceBig5, kDestSimplified, kOffered, kMaps, Make<TBig2Chs>},
    {kSourceGbk, kDestBig5, kOffered, kMaps, Make<TGB2Big>},
    {kSourceGbk, kDestTraditional, kOffered, kMaps, Make<TGB2Cht>},
    {kSourceGbk, kDestSimplified, kOffered, kDecodes, Make<TGB2Chs>},
    {kSourceShiftJis, kDestUnicode, kOffered, kDecodes, Make<TSJIS2Uni>},
    {kSourceUnicode, kDestShiftJis, kOffered, kMaps, Make<TUni2SJIS>},
    {kSourceUnicode, kDestTraditional, kOffered, kMaps, Make<TUni2Cht>},
    {kSourceUnicode, kDestSimplified, kOffered, kMaps, Make<TUni2Chs>},
    {kSourceUnicode, kDestEucKr, kOffered, kMaps, Make<TUni2KR>},
    {kSourceUnicode, kWindows, kOffered, kMaps, To},
    // Chinese text into the two Chinese code pages: the page offers the
    // Simplified and Traditional forms instead.
    {kSourceUnicode, kDestBig5, kConverterOnly, kMaps, Make<TUni2Big>},
    {kSourceUnicode, kDestGbk, kConverterOnly, kMaps, Make<TUni2GB>},
    {kSourceEucKr, kDestUnicode, kOffered, kDecodes, Make<TKR2Uni>},
    {kWindows, kDestUnicode, kOffered, kDecodes, From},
    {kSourceKoi8r, kDestUnicode, kOffered, kDecodes, FromFixed<kCodePageKoi8r>},
    {kSourceCyrillic, kDestUnicode, kOffered, kDecodes, FromFixed<kCodePageCyrillic>},
    {kSourceUtf8, kDestUnicode, kOffered, kDecodes, FromUtf8},
};

template <typename Row, typename Pred>
const Row* Find(std::span<const Row> rows, Pred pred) {
  auto it = std::find_if(rows.begin(), rows.end(), pred);
  // The result points into a static table and stays valid for the whole run; it is null when no
  // row matches.
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

std::span<const TSourceEntry> SourceTable() { return kSources; }
std::span<const TDestEntry> DestTable() { return kDests; }
std::span<const TPairEntry> PairTable() { return kPairs; }

const TSourceEntry* SourceOfCode(std::uint8_t code) {
  return Find(SourceTable(), [&](const TSourceEntry& e) { return e.code == code; });
}
const TSourceEntry* SourceNamed(std::string_view name) {
  return Find(SourceTable(), [&](const TSourceEntry& e) { return name == e.name; });
}
const TSourceEntry* SourceOfButton(std::string_view button) {
  return Find(SourceTable(), [&](const TSourceEntry& e) { return button == e.button; });
}
const TSourceEntry* SourceOfKind(TSourceKind kind) {
  // This check is needed because both the Unicode and the Windows-Cyrillic rows carry None;
  // without it, None would return the Unicode row.
  if (kind == TSourceKind::None) return nullptr;
  return Find(SourceTable(), [&](const TSourceEntry& e) { return e.detected == kind; });
}
const TDestEntry* DestOfCode(std::uint8_t code) {
  return Find(DestTable(), [&](const TDestEntry& e) { return e.code == code; });
}
const TDestEntry* DestNamed(std::string_view name) {
  return Find(DestTable(), [&](const TDestEntry& e) { return name == e.name; });
}
const TDestEntry* DestOfButton(std::string_view button) {
  return Find(DestTable(), [&](const TDestEntry& e) { return button == e.button; });
}
const TPairEntry* PairOf(std::uint8_t source, std::uint8_t dest) {
  return Find(PairTable(), [&](const TPairEntry& p) { return p.source == source && p.dest == dest; });
}
// Source 1 (Big5) gives the Big5-to-Traditional row; source 4 (Unicode) gives null.
const TPairEntry* DecodingPair(std::uint8_t source) {
  return Find(PairTable(), [&](const TPairEntry& p) { return p.source == source && p.decodes; });
}

std::unique_ptr<TCodePageConvert> CreateConverter(std::uint8_t source, std::uint8_t destination,
                                                  std::int32_t codePage) {
  // The offered flag is not checked, so converter-only pairs such as Unicode to Big5 are built as
  // well. CreateConverter(8, 14, 1251) calls From(1251) and yields a TAnsi2Uni with FromCodePage
  // 1251; the pair 4 to 14 has no row and yields null.
  const TPairEntry* pair = PairOf(source, destination);
  return pair ? pair->make(codePage) : nullptr;
}

}  // namespace quenlar
