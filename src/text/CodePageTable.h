#pragma once
// Every source and destination the conversion page offers, in one table:
// the code of its button, its command-line name, its caption, the code page
// its bytes are in and how the detector names it; and every pair of the two
// with the converter that serves it and whether the page offers it. The
// converters, the detector, the command line and the window all read this
// table, so a code page is added here and nowhere else.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/Types.h"

namespace quenlar {

class TCodePageConvert;

// The codes of the source and destination buttons; 0 and 6 name none.
inline constexpr std::uint8_t kSourceBig5 = 1;
inline constexpr std::uint8_t kSourceGbk = 2;
inline constexpr std::uint8_t kSourceShiftJis = 3;
inline constexpr std::uint8_t kSourceUnicode = 4;
// UTF-8 bytes shown through a code page: the list beside "Windows" names
// that code page (0, the legacy one).
inline constexpr std::uint8_t kSourceUtf8 = 5;
inline constexpr std::uint8_t kSourceEucKr = 7;
inline constexpr std::uint8_t kWindows = 8;  // source and destination: the code page of its list
inline constexpr std::uint8_t kSourceKoi8r = 9;
inline constexpr std::uint8_t kSourceCyrillic = 10;
inline constexpr std::uint8_t kDestBig5 = 11;
inline constexpr std::uint8_t kDestGbk = 12;
inline constexpr std::uint8_t kDestShiftJis = 13;
inline constexpr std::uint8_t kDestUnicode = 14;
inline constexpr std::uint8_t kDestTraditional = 15;
inline constexpr std::uint8_t kDestSimplified = 16;
inline constexpr std::uint8_t kDestEucKr = 17;

// The items of the two "Windows" code page lists, in their order.
inline constexpr std::array<WStringView, 9> kWindowsCodePageItems = {
    u"1250", u"1251", u"1252", u"1253", u"1254", u"1255", u"1256", u"1257", u"1258"};

// The sources the detector ranks; None is text that already reads right.
enum class TSourceKind : std::uint8_t { None, Big5, Gbk, ShiftJis, EucKr, Koi8r, Windows, Utf8 };

// How the code page a conversion uses is chosen for a source.
enum class TPageFrom : std::uint8_t {
  Fixed,    // the source's own code page
  List,     // the "Windows" list names the source's code page
  Through,  // the "Windows" list names the code page the bytes were shown through
};

struct TSourceEntry {
  std::uint8_t code;
  const char* name;          // as --from names it, and as detect names the source
  const char16_t* caption;   // the caption of its button
  const char* button;        // the object name of its button on the Code Page page
  TSourceKind detected;      // how the detector names it (None: the detector does not rank it)
  std::int32_t codePage;     // the code page of its bytes (0 for Unicode and the list's)
  const char* icuName;       // the ICU converter of that code page (null: none of its own)
  TPageFrom page;
};

struct TDestEntry {
  std::uint8_t code;
  const char* name;  // as --to names it
  const char16_t* caption;
  const char* button;
};

using TMakeConverter = std::unique_ptr<TCodePageConvert> (*)(std::int32_t codePage);

struct TPairEntry {
  std::uint8_t source, dest;
  // The page and the command line offer the pair; the others are converters
  // that only code asks for.
  bool offered;
  // The converter only decodes the source's bytes into Unicode: the one a
  // detected source converts with, and the only kind a text shown through
  // another code page than the legacy one can be converted with.
  bool decodes;
  // `codePage` is the "Windows" list's number for the pairs that read it.
  TMakeConverter make;
};

// In the order the page lists them; the first offered pair of a source is
// the destination it falls back to.
std::span<const TSourceEntry> SourceTable();
std::span<const TDestEntry> DestTable();
std::span<const TPairEntry> PairTable();

// The rows of one code, name, button or detected kind; null when none.
const TSourceEntry* SourceOfCode(std::uint8_t code);
const TSourceEntry* SourceNamed(std::string_view name);
const TSourceEntry* SourceOfButton(std::string_view button);
const TSourceEntry* SourceOfKind(TSourceKind kind);
const TDestEntry* DestOfCode(std::uint8_t code);
const TDestEntry* DestNamed(std::string_view name);
const TDestEntry* DestOfButton(std::string_view button);
const TPairEntry* PairOf(std::uint8_t source, std::uint8_t dest);
// The pair that decodes the source's bytes (null for Unicode).
const TPairEntry* DecodingPair(std::uint8_t source);

// A new converter for the pair of button codes, or none when the code page
// table has no converter for the pair. `codePage` matters only for the pairs
// with the "Windows" code 8; the "KOI8-R" and "Windows-Cyrillic" sources are
// fixed to 20866 and 1251, and `codePage` is the one the "UTF-8" source's
// bytes were shown through.
std::unique_ptr<TCodePageConvert> CreateConverter(std::uint8_t source, std::uint8_t destination,
                                                  std::int32_t codePage);

}  // namespace quenlar
