#include "Transliterate.h"

#include <unicode/utrans.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "LastError.h"

namespace quenlar {

namespace {

struct TransliteratorCloser {
  void operator()(UTransliterator* t) const { utrans_close(t); }
};
using TransliteratorPtr = std::unique_ptr<UTransliterator, TransliteratorCloser>;

// Opened once per thread and id; an id ICU does not know is remembered too,
// so asking again does not parse rules again.
UTransliterator* ThreadTransliterator(std::string_view id) {
  thread_local std::map<std::string, TransliteratorPtr, std::less<>> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second.get();
  std::u16string wideId(id.begin(), id.end());
  UErrorCode status = U_ZERO_ERROR;
  UTransliterator* t = utrans_openU(reinterpret_cast<const UChar*>(wideId.c_str()),
                                    static_cast<int32_t>(wideId.size()), UTRANS_FORWARD, nullptr, 0,
                                    nullptr, &status);
  if (U_FAILURE(status)) {
    if (t) utrans_close(t);
    t = nullptr;
  }
  cache.emplace(std::string(id), TransliteratorPtr(t));
  return t;
}

// Rules may lengthen the text: the buffer grows, within a bound that no real
// rule set reaches, and the text is run again.
constexpr std::size_t kMaxGrowth = 64;

bool Run(UTransliterator* t, WStringView text, WString& out) {
  out.clear();
  if (text.empty()) return true;
  std::size_t capacity = text.size() * 2 + 16;
  for (;;) {
    out.assign(text.begin(), text.end());
    out.resize(capacity);
    int32_t length = static_cast<int32_t>(text.size());
    int32_t limit = length;
    UErrorCode status = U_ZERO_ERROR;
    utrans_transUChars(t, reinterpret_cast<UChar*>(out.data()), &length,
                       static_cast<int32_t>(out.size()), 0, &limit, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && capacity < text.size() * kMaxGrowth + 16) {
      capacity = std::max(capacity * 2, static_cast<std::size_t>(length) + 16);
      continue;
    }
    if (U_FAILURE(status)) {
      out.clear();
      SetLastError(EINVAL);
      return false;
    }
    out.resize(static_cast<std::size_t>(length));
    return true;
  }
}

bool IsSurrogatePairAt(WStringView text, std::size_t i) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

// Whole texts are mapped in one call; should a mapping ever change the length
// (a character and its other form in different planes), the text is mapped
// again one character at a time and such characters are kept as they are.
WString MappedOneToOne(std::string_view id, WStringView text) {
  UTransliterator* t = ThreadTransliterator(id);
  WString out;
  if (!t || !Run(t, text, out)) return WString(text);
  if (out.size() == text.size()) return out;
  out.clear();
  WString one;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = IsSurrogatePairAt(text, i) ? 2 : 1;
    WStringView c = text.substr(i, n);
    if (Run(t, c, one) && one.size() == n)
      out += one;
    else
      out += c;
    i += n;
  }
  return out;
}

}  // namespace

bool Transliterate(std::string_view id, WStringView text, WString& out) {
  out.clear();
  UTransliterator* t = ThreadTransliterator(id);
  if (!t) {
    SetLastError(EINVAL);
    return false;
  }
  return Run(t, text, out);
}

WString ToSimplifiedChinese(WStringView text) { return MappedOneToOne("Traditional-Simplified", text); }
WString ToTraditionalChinese(WStringView text) { return MappedOneToOne("Simplified-Traditional", text); }

}  // namespace quenlar
