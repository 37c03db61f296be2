/*
 * Converts text between UTF-16 and byte encodings: UTF-8 and UTF-16 by hand, legacy code pages
 * through ICU. A single-byte code page is turned once into shared read-only tables, which each
 * thread reaches through a one-entry cache. Other code pages use a converter that each thread
 * opens and keeps for its life. The legacy code page is the one set with SetLegacyCodePage, or,
 * while that is 0, one guessed once from the locale variables. An unknown code page gives an empty
 * result with EINVAL as the last error.
 */
#include "CodePage.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "LastError.h"

namespace quenlar {

namespace {

// 0 means follow the locale; any other value is what LegacyCodePage returns.
std::atomic<int> gLegacySetting{0};

// A byte that a single-byte page cannot map decodes to U+F700 plus the byte, in the private-use
// area, so encoding gives the same byte back: an unmapped 0x81 becomes U+F781.
constexpr char16_t kPrivateUseBase = 0xF700;
constexpr char16_t kReplacement = 0xFFFD;

// Gives ICU names for pages that are not a plain prefix plus the number, and "windows-" plus the
// number for 1250 to 1258 (1251 gives "windows-1251"). Any other page gives an empty name, and
// OpenIcu then tries prefixes.
std::string IcuNameFor(int codePage) {
  switch (codePage) {
    case 932: return "windows-31j";
    case 936: return "windows-936-2000";
    case 949: return "windows-949-2000";
    case 950: return "windows-950-2000";
    case 20866: return "KOI8-R";
    case kCodePageUtf8: return "UTF-8";
    default: break;
  }
  if (codePage >= 1250 && codePage <= 1258) return "windows-" + std::to_string(codePage);
  return {};
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A page that has a name here but that ICU cannot open gives null at once, without the prefix
// guesses.
ConverterPtr OpenIcu(int codePage) {
  UErrorCode status = U_ZERO_ERROR;
  std::string name = IcuNameFor(codePage);
  if (!name.empty()) {
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status)) return ConverterPtr(c);
    return nullptr;
  }
  if (codePage <= 0) return nullptr;
  // UTF-16 and UTF-32 are not byte code pages: the system calls refuse them,
  // and ICU's "cp1200" would even read UTF-16 big-endian.
  for (int wide : {1200, 1201, 12000, 12001})
    if (codePage == wide) return nullptr;
  // Prefixes are tried in order. The first converter that opens without ICU's default warning is
  // kept, and each rejected one is closed.
  for (const char* prefix : {"cp", "windows-", "ibm-"}) {
    status = U_ZERO_ERROR;
    std::string candidate = prefix + std::to_string(codePage);
    UConverter* c = ucnv_open(candidate.c_str(), &status);
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING) return ConverterPtr(c);
    if (c) ucnv_close(c);
  }
  return nullptr;
}

// IBM's tables (ICU's windows-31j is one) swap three control codes: byte 0x1A
// is U+001C, 0x1C is U+007F and 0x7F is U+001A. The Windows code pages map
// every control code to itself, and so must we, or a tag holding one comes
// back changed.
bool SwapsIbmControls(UConverter* conv) {
  const char in[] = {'\x1A', '\x1C', '\x7F'};
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  // Resetting before and after keeps the probe from seeing or leaving any conversion state.
  ucnv_reset(conv);
  int32_t n = ucnv_toUChars(conv, out, 8, in, 3, &status);
  ucnv_reset(conv);
  return U_SUCCESS(status) && n == 3 && out[0] == 0x1C && out[1] == 0x7F && out[2] == 0x1A;
}

bool IsIbmSwappedControl(unsigned c) { return c == 0x1A || c == 0x1C || c == 0x7F; }

// One thread's converter for one code page. ibmControls tells the conversions to split the three
// swapped control codes out.
struct ThreadIcu {
  ConverterPtr conv;
  bool ibmControls = false;
};

// ICU converters are not thread-safe; the folder tree probes convert names on
// their own threads, so each thread keeps its own opened converters.
const ThreadIcu* ThreadConverter(int codePage) {
  // Failures are cached too, with a null converter, so an unknown code page is tried once per
  // thread and then answered null.
  thread_local std::unordered_map<int, ThreadIcu> cache;
  auto it = cache.find(codePage);
  if (it != cache.end()) return it->second.conv ? &it->second : nullptr;
  ThreadIcu icu;
  icu.conv = OpenIcu(codePage);
  if (icu.conv) {
    UErrorCode status = U_ZERO_ERROR;
    // Unmappable characters encode as "?", and best-fit fallbacks are allowed.
    ucnv_setSubstChars(icu.conv.get(), "?", 1, &status);
    ucnv_setFallback(icu.conv.get(), true);
    icu.ibmControls = SwapsIbmControls(icu.conv.get());
  }
  ThreadIcu& stored = cache.emplace(codePage, std::move(icu)).first->second;
  return stored.conv ? &stored : nullptr;
}

// A single-byte code page as two tables, built once and then read-only, so
// the hot path of reading thousands of tags is a table lookup.
struct SingleByteTable {
  // toWide gives each byte's UTF-16 unit; fromWide gives each UTF-16 unit's byte, or -1.
  std::array<char16_t, 256> toWide{};
  std::vector<std::int16_t> fromWide;  // 65536 entries; -1 = "?"
};

const SingleByteTable* SingleByteLocked(int codePage);

// Tables are never freed, so a thread may keep the last one it was given:
// tag reading converts every field through the same code page, and the lock
// and look-up cost more than the conversion of a short text.
const SingleByteTable* SingleByte(int codePage) {
  // Starts at -1 with a null table, which is the same answer a look-up of -1 would give.
  thread_local int lastCodePage = -1;
  thread_local const SingleByteTable* lastTable = nullptr;
  if (codePage != lastCodePage) {
    lastTable = SingleByteLocked(codePage);
    lastCodePage = codePage;
  }
  return lastTable;
}

const SingleByteTable* SingleByteLocked(int codePage) {
  static std::mutex mutex;
  // A null entry records a page with no table, so the costly build is tried only once per process.
  static std::map<int, std::unique_ptr<SingleByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(codePage);
  if (it != tables.end()) return it->second.get();

  std::unique_ptr<SingleByteTable> table;
  ConverterPtr conv = OpenIcu(codePage);
  // Only converters whose characters are all one byte get a table; a multi-byte page is stored as
  // null.
  if (conv && ucnv_getMaxCharSize(conv.get()) == 1) {
    const bool ibmControls = SwapsIbmControls(conv.get());
    table = std::make_unique<SingleByteTable>();
    table->fromWide.assign(0x10000, -1);
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      UChar out[4];
      UErrorCode status = U_ZERO_ERROR;
      ucnv_reset(conv.get());
      // The stop callback makes an unmappable byte fail instead of giving a substitute, so that
      // byte takes the private-use value. n == 1 also rejects a byte that decodes to two units.
      ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      status = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &status);
      char16_t w = (U_SUCCESS(status) && n == 1) ? out[0] : char16_t(kPrivateUseBase + b);
      // For a table that swaps them, the three control bytes map to themselves, as the Windows
      // pages do.
      if (ibmControls && IsIbmSwappedControl(static_cast<unsigned>(b))) w = static_cast<char16_t>(b);
      // Only byte 0x1A may decode to U+001A. Any other byte that gives it takes its private-use
      // value instead, so encoding still gives that byte back.
      if (w == 0x1A && b != 0x1A) w = char16_t(kPrivateUseBase + b);
      table->toWide[b] = w;
    }
    // Best-fit fallbacks first, exact mappings last so they win.
    ucnv_setFallback(conv.get(), true);
    // Surrogates are skipped because alone they are not characters. This loop costs one ICU call
    // per code unit, paid once per code page.
    for (std::uint32_t c = 1; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      UChar in = static_cast<UChar>(c);
      char out[4];
      UErrorCode status = U_ZERO_ERROR;
      ucnv_reset(conv.get());
      ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      status = U_ZERO_ERROR;
      int32_t n = ucnv_fromUChars(conv.get(), out, 4, &in, 1, &status);
      if (U_SUCCESS(status) && n == 1) table->fromWide[c] = static_cast<unsigned char>(out[0]);
    }
    // The loop runs downward, so when two bytes decode to the same unit the lower byte wins. It
    // also makes every private-use value encode back to its own byte.
    for (int b = 255; b >= 0; --b) table->fromWide[table->toWide[b]] = static_cast<std::int16_t>(b);
    // The loop above starts at 1; U+0000 always encodes to byte 0.
    table->fromWide[0] = 0;
  }
  const SingleByteTable* raw = table.get();
  tables.emplace(codePage, std::move(table));
  return raw;
}

// Needs cp at most 0x10FFFF, as every caller gives. Example: U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`; returns the code point or -1 when the
// bytes there are not a valid, shortest-form sequence.
long DecodeUtf8At(std::string_view s, std::size_t& i) {
  // Needs i < s.size(). On failure i is left where it was.
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int len;
  char32_t cp;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and bytes above 0xF4 would
  // give code points past U+10FFFF, so they fall to the rejection.
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
  else return -1;
  if (i + len > s.size()) return -1;
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, values past U+10FFFF and encoded surrogates.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  i += len;
  return static_cast<long>(cp);
}

void AppendUtf16(WString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Example: U+1F600 less 0x10000 is 0xF600. Then 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 &
    // 0x3FF = 0x200 gives DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

int CodePageFromLocaleName(std::string_view name) {
  // Only what comes before a charset or modifier counts: "ru_RU.UTF-8" gives "ru_RU", whose base
  // "ru" gives 1251. The charset is ignored, so a UTF-8 locale still gets a legacy page.
  std::string lang(name.substr(0, name.find_first_of(".@")));
  auto starts = [&](std::string_view p) { return lang.rfind(p, 0) == 0; };
  auto is = [&](std::initializer_list<std::string_view> langs) {
    std::string_view base = std::string_view(lang).substr(0, lang.find('_'));
    return std::find(langs.begin(), langs.end(), base) != langs.end();
  };
  // Regions are checked before the base language, since "zh" alone maps every zh locale to 936.
  if (starts("zh_CN") || starts("zh_SG")) return 936;
  if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO")) return 950;
  if (is({"zh"})) return 936;
  if (is({"ja"})) return 932;
  if (is({"ko"})) return 949;
  if (is({"ru", "uk", "be", "bg", "mk", "sr"})) return 1251;
  if (is({"cs", "pl", "hu", "sk", "sl", "hr", "ro", "bs"})) return 1250;
  if (is({"el"})) return 1253;
  if (is({"tr", "az"})) return 1254;
  if (is({"he"})) return 1255;
  if (is({"ar", "fa", "ur"})) return 1256;
  if (is({"et", "lv", "lt"})) return 1257;
  if (is({"vi"})) return 1258;
  return 1252;
}

int CodePageFromLocale() {
  // The first non-empty variable wins, in POSIX precedence order. With none of them set, the
  // result is 1252.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return CodePageFromLocaleName(v);
  }
  return 1252;
}

int LegacyCodePage() {
  int setting = gLegacySetting.load(std::memory_order_relaxed);
  if (setting != 0) return setting;
  // The environment is read once per process; later changes to the variables are not seen.
  static const int fromLocale = CodePageFromLocale();
  return fromLocale;
}

// A negative value is stored as 0, which means follow the locale.
void SetLegacyCodePage(int codePage) { gLegacySetting.store(codePage < 0 ? 0 : codePage); }
int LegacyCodePageSetting() { return gLegacySetting.load(); }

bool CodePageKnown(int codePage) {
  // Opens and caches a converter on this thread to find out.
  return codePage == kCodePageUtf8 || ThreadConverter(codePage) != nullptr;
}

bool CodePageIsSingleByte(int codePage) {
  // May build the page's tables on first use, which is the costly part of the first call.
  return codePage != kCodePageUtf8 && SingleByte(codePage) != nullptr;
}

WString CodePageToWide(int codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  if (codePage == kCodePageUtf8) return Utf8ToWide(bytes);
  // The windows-125x pages and 20866 go straight to the table, without opening a per-thread
  // converter.
  if (const SingleByteTable* t = (codePage >= 1250 && codePage <= 1258) || codePage == 20866
                                     ? SingleByte(codePage) : nullptr) {
    WString out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out[i] = t->toWide[static_cast<unsigned char>(bytes[i])];
    return out;
  }
  const ThreadIcu* icu = ThreadConverter(codePage);
  if (!icu) {
    // An empty input returns before this point without an error; an unknown page sets EINVAL.
    SetLastError(EINVAL);
    return {};
  }
  UConverter* conv = icu->conv.get();
  // Other single-byte pages also use the table when one was built.
  if (ucnv_getMaxCharSize(conv) == 1) {
    if (const SingleByteTable* t = SingleByte(codePage)) {
      WString out(bytes.size(), u'\0');
      for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = t->toWide[static_cast<unsigned char>(bytes[i])];
      return out;
    }
  }
  // Control bytes are never part of a double-byte character. They are taken
  // out and mapped to themselves, so that a U+001A that ICU gives for an
  // unassigned sequence can only be that, and becomes U+FFFD as the system
  // decoder gives for every byte it cannot map.
  auto isControl = [&](unsigned char b) { return b == 0x1A || (icu->ibmControls && IsIbmSwappedControl(b)); };
  WString out;
  out.reserve(bytes.size());
  std::size_t start = 0;
  // Runs between control bytes go to ICU, and each control byte is appended as itself. For
  // example, "ab\x1Acd" decodes "ab", appends U+001A, then decodes "cd". The break after the last
  // run ends the loop.
  while (start <= bytes.size()) {
    std::size_t stop = start;
    while (stop < bytes.size() && !isControl(static_cast<unsigned char>(bytes[stop]))) ++stop;
    if (stop > start) {
      std::string_view part = bytes.substr(start, stop - start);
      // Two units per byte plus two gives room for the decoded run.
      WString decoded(part.size() * 2 + 2, u'\0');
      UErrorCode status = U_ZERO_ERROR;
      ucnv_reset(conv);
      int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(decoded.data()),
                                static_cast<int32_t>(decoded.size()), part.data(),
                                static_cast<int32_t>(part.size()), &status);
      // Any ICU failure discards the whole text and returns empty. A full buffer without a
      // terminator is not a failure.
      if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
      decoded.resize(static_cast<std::size_t>(n));
      // The run holds no 0x1A byte, so any U+001A here came from ICU and becomes U+FFFD.
      for (char16_t& w : decoded)
        if (w == 0x1A) w = kReplacement;
      out += decoded;
    }
    if (stop == bytes.size()) break;
    // The control byte is written as the code unit of the same value.
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[stop]));
    start = stop + 1;
  }
  return out;
}

std::string WideToCodePage(int codePage, WStringView text) {
  if (text.empty()) return {};
  if (codePage == kCodePageUtf8) return WideToUtf8(text);
  if (CodePageIsSingleByte(codePage)) {
    const SingleByteTable* t = SingleByte(codePage);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        ++i;  // one "?" per character, not per code unit
        out += '?';
        continue;
      }
      // Every char16_t indexes the 65536-entry table, and -1 becomes "?".
      std::int16_t b = t->fromWide[c];
      out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
  }
  const ThreadIcu* icu = ThreadConverter(codePage);
  if (!icu) {
    SetLastError(EINVAL);
    return {};
  }
  UConverter* conv = icu->conv.get();
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t stop = start;
    while (stop < text.size() && !(icu->ibmControls && IsIbmSwappedControl(text[stop]))) ++stop;
    if (stop > start) {
      WStringView part = text.substr(start, stop - start);
      // Four bytes per unit plus four gives room; unmappable characters become "?" as set in
      // ThreadConverter.
      std::string encoded(part.size() * 4 + 4, '\0');
      UErrorCode status = U_ZERO_ERROR;
      ucnv_reset(conv);
      int32_t n = ucnv_fromUChars(conv, encoded.data(), static_cast<int32_t>(encoded.size()),
                                  reinterpret_cast<const UChar*>(part.data()),
                                  static_cast<int32_t>(part.size()), &status);
      // An ICU failure discards the whole text.
      if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
      encoded.resize(static_cast<std::size_t>(n));
      out += encoded;
    }
    if (stop == text.size()) break;
    out += static_cast<char>(text[stop]);
    start = stop + 1;
  }
  return out;
}

// Both read LegacyCodePage on each call, so a later SetLegacyCodePage changes every later
// conversion.
WString AnsiToWide(std::string_view bytes) { return CodePageToWide(LegacyCodePage(), bytes); }
std::string WideToAnsi(WStringView text) { return WideToCodePage(LegacyCodePage(), text); }

// ASCII input is widened byte for byte; any other input is decoded sequence by sequence.
WString Utf8ToWide(std::string_view bytes) {
  // File names and most tag texts are ASCII: one pass, nothing to decode.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return WString(bytes.begin(), bytes.end());
  WString out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    long cp = DecodeUtf8At(bytes, i);
    // A broken sequence gives a single U+FFFD: a cut-short "\xE2\x82" gives one U+FFFD, not two.
    if (cp < 0) {
      out += kReplacement;
      ++i;
      // Skip the continuation bytes of the broken sequence, as decoders do.
      while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) ++i;
    } else {
      AppendUtf16(out, static_cast<char32_t>(cp));
    }
  }
  return out;
}

std::string WideToUtf8(WStringView text) {
  // ASCII text narrows one unit to one byte.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    std::string ascii(text.size(), '\0');
    std::transform(text.begin(), text.end(), ascii.begin(), [](char16_t c) { return static_cast<char>(c); });
    return ascii;
  }
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Empty input is valid, and the first bad sequence ends the check.
bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size())
    if (DecodeUtf8At(bytes, i) < 0) return false;
  return true;
}

WString Utf16LEToWide(std::string_view bytes) {
  // An odd trailing byte is dropped, and no byte-order mark is read or skipped.
  WString out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

WString Utf16BEToWide(std::string_view bytes) {
  // Works like the little-endian reader, but takes the high byte first.
  WString out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]));
  return out;
}

std::string WideToUtf16LE(WStringView text) {
  // Writes the low byte first, with no byte-order mark.
  std::string out(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

}  // namespace quenlar
