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

std::atomic<int> gLegacySetting{0};

constexpr char16_t kPrivateUseBase = 0xF700;
constexpr char16_t kReplacement = 0xFFFD;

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

ConverterPtr OpenIcu(int codePage) {
  UErrorCode status = U_ZERO_ERROR;
  std::string name = IcuNameFor(codePage);
  if (!name.empty()) {
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status)) return ConverterPtr(c);
    return nullptr;
  }
  if (codePage <= 0) return nullptr;
  for (const char* prefix : {"cp", "windows-", "ibm-"}) {
    status = U_ZERO_ERROR;
    std::string candidate = prefix + std::to_string(codePage);
    UConverter* c = ucnv_open(candidate.c_str(), &status);
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING) return ConverterPtr(c);
    if (c) ucnv_close(c);
  }
  return nullptr;
}

// ICU converters are not thread-safe; the folder tree probes convert names on
// their own threads, so each thread keeps its own opened converters.
UConverter* ThreadConverter(int codePage) {
  thread_local std::unordered_map<int, ConverterPtr> cache;
  auto it = cache.find(codePage);
  if (it != cache.end()) return it->second.get();
  ConverterPtr c = OpenIcu(codePage);
  if (c) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstChars(c.get(), "?", 1, &status);
    ucnv_setFallback(c.get(), true);
  }
  UConverter* raw = c.get();
  cache.emplace(codePage, std::move(c));
  return raw;
}

// A single-byte code page as two tables, built once and then read-only, so
// the hot path of reading thousands of tags is a table lookup.
struct SingleByteTable {
  std::array<char16_t, 256> toWide{};
  std::vector<std::int16_t> fromWide;  // 65536 entries; -1 = "?"
};

const SingleByteTable* SingleByte(int codePage) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<SingleByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(codePage);
  if (it != tables.end()) return it->second.get();

  std::unique_ptr<SingleByteTable> table;
  ConverterPtr conv = OpenIcu(codePage);
  if (conv && ucnv_getMaxCharSize(conv.get()) == 1) {
    table = std::make_unique<SingleByteTable>();
    table->fromWide.assign(0x10000, -1);
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      UChar out[4];
      UErrorCode status = U_ZERO_ERROR;
      ucnv_reset(conv.get());
      ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      status = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &status);
      char16_t w = (U_SUCCESS(status) && n == 1) ? out[0] : char16_t(kPrivateUseBase + b);
      if (w == 0x1A && b != 0x1A) w = char16_t(kPrivateUseBase + b);
      table->toWide[b] = w;
    }
    // Best-fit fallbacks first, exact mappings last so they win.
    ucnv_setFallback(conv.get(), true);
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
    for (int b = 255; b >= 0; --b) table->fromWide[table->toWide[b]] = static_cast<std::int16_t>(b);
    table->fromWide[0] = 0;
  }
  const SingleByteTable* raw = table.get();
  tables.emplace(codePage, std::move(table));
  return raw;
}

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
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int len;
  char32_t cp;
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
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

int CodePageFromLocaleName(std::string_view name) {
  std::string lang(name.substr(0, name.find_first_of(".@")));
  auto starts = [&](std::string_view p) { return lang.rfind(p, 0) == 0; };
  auto is = [&](std::initializer_list<std::string_view> langs) {
    std::string_view base = std::string_view(lang).substr(0, lang.find('_'));
    return std::find(langs.begin(), langs.end(), base) != langs.end();
  };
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
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return CodePageFromLocaleName(v);
  }
  return 1252;
}

int LegacyCodePage() {
  int setting = gLegacySetting.load(std::memory_order_relaxed);
  if (setting != 0) return setting;
  static const int fromLocale = CodePageFromLocale();
  return fromLocale;
}

void SetLegacyCodePage(int codePage) { gLegacySetting.store(codePage < 0 ? 0 : codePage); }
int LegacyCodePageSetting() { return gLegacySetting.load(); }

bool CodePageKnown(int codePage) {
  return codePage == kCodePageUtf8 || ThreadConverter(codePage) != nullptr;
}

bool CodePageIsSingleByte(int codePage) {
  return codePage != kCodePageUtf8 && SingleByte(codePage) != nullptr;
}

WString CodePageToWide(int codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  if (codePage == kCodePageUtf8) return Utf8ToWide(bytes);
  if (const SingleByteTable* t = (codePage >= 1250 && codePage <= 1258) || codePage == 20866
                                     ? SingleByte(codePage) : nullptr) {
    WString out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out[i] = t->toWide[static_cast<unsigned char>(bytes[i])];
    return out;
  }
  UConverter* conv = ThreadConverter(codePage);
  if (!conv) {
    SetLastError(EINVAL);
    return {};
  }
  if (ucnv_getMaxCharSize(conv) == 1) {
    if (const SingleByteTable* t = SingleByte(codePage)) {
      WString out(bytes.size(), u'\0');
      for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = t->toWide[static_cast<unsigned char>(bytes[i])];
      return out;
    }
  }
  ucnv_reset(conv);
  WString out(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                            bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  out.resize(static_cast<std::size_t>(n));
  // ICU reports unassigned single bytes of a double-byte table as U+001A;
  // the system decoder gives U+FFFD for every byte it cannot map.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] == 0x1A && bytes.find('\x1A') == std::string_view::npos) out[i] = kReplacement;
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
      std::int16_t b = t->fromWide[c];
      out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
  }
  UConverter* conv = ThreadConverter(codePage);
  if (!conv) {
    SetLastError(EINVAL);
    return {};
  }
  ucnv_reset(conv);
  std::string out(text.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(text.data()),
                              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

WString AnsiToWide(std::string_view bytes) { return CodePageToWide(LegacyCodePage(), bytes); }
std::string WideToAnsi(WStringView text) { return WideToCodePage(LegacyCodePage(), text); }

WString Utf8ToWide(std::string_view bytes) {
  WString out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    long cp = DecodeUtf8At(bytes, i);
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
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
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

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size())
    if (DecodeUtf8At(bytes, i) < 0) return false;
  return true;
}

WString Utf16LEToWide(std::string_view bytes) {
  WString out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

WString Utf16BEToWide(std::string_view bytes) {
  WString out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]));
  return out;
}

std::string WideToUtf16LE(WStringView text) {
  std::string out(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

}  // namespace quenlar
