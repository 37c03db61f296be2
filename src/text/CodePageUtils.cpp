#include "CodePageUtils.h"

#include <memory>

#include "platform/CodePage.h"
#include "platform/Transliterate.h"

namespace quenlar {

namespace {

std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }
WStringView UpToNul(WStringView s) { return s.substr(0, s.find(u'\0')); }

std::int32_t Effective(std::int32_t codePage) { return codePage == 0 ? LegacyCodePage() : codePage; }

enum class TChineseForm { Simplified = 0, Traditional = 1 };

bool InGbk(char16_t c) {
  WStringView one(&c, 1);
  return CodePageToWide(kCodePageGbk, WideToCodePage(kCodePageGbk, one)) == one;
}

// The form of one character as the GBK mappings use it. Each thread learns a
// character's form the first time it meets it, so converting thousands of
// tags asks the transliterator once per distinct character.
char16_t GbkForm(char16_t c, TChineseForm form) {
  if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) return c;
  thread_local std::unique_ptr<char16_t[]> tables[2];
  std::unique_ptr<char16_t[]>& table = tables[static_cast<int>(form)];
  if (!table) table = std::make_unique<char16_t[]>(0x10000);  // 0 = not yet known
  char16_t& known = table[c];
  if (known == 0) {
    WStringView one(&c, 1);
    WString mapped = form == TChineseForm::Simplified ? ToSimplifiedChinese(one) : ToTraditionalChinese(one);
    char16_t other = mapped.size() == 1 ? mapped[0] : c;
    // A handful of forms lie outside GBK (CJK extension A); the character
    // keeps the form it has rather than becoming "?".
    known = other != c && InGbk(other) ? other : c;
  }
  return known;
}

std::string MapGbk(std::string_view bytes, TChineseForm form) {
  WString text = CodePageToWide(kCodePageGbk, UpToNul(bytes));
  for (char16_t& c : text) c = GbkForm(c, form);
  return std::string(UpToNul(WideToCodePage(kCodePageGbk, text)));
}

}  // namespace

bool BytesThrough(WStringView text, std::int32_t codePage, std::string& bytes) {
  codePage = Effective(codePage);
  bytes = WideToCodePage(codePage, text);
  if (CodePageToWide(codePage, bytes) == text) return true;
  if (!CodePageIsSingleByte(codePage)) return false;
  // A C1 control is what Windows made of a byte its table leaves
  // undefined; the platform's tables give such a byte a private-use
  // character, and a defined byte its own character.
  bool c1 = false;
  WString mapped(text);
  for (char16_t& c : mapped) {
    if (c < 0x80 || c > 0x9F) continue;
    const char byte = static_cast<char>(c);
    const WString own = CodePageToWide(codePage, std::string_view(&byte, 1));
    if (own.size() == 1) c = own[0], c1 = true;
  }
  if (!c1) return false;
  bytes = WideToCodePage(codePage, mapped);
  return CodePageToWide(codePage, bytes) == mapped;
}

WString CodePageToUnicode(std::string_view bytes, std::int32_t codePage) {
  bytes = UpToNul(bytes);
  if (bytes.empty()) return {};
  WString text = CodePageToWide(Effective(codePage), bytes);
  text.resize(UpToNul(text).size());
  return text;
}

std::string UnicodeToCodePage(WStringView text, std::int32_t codePage) {
  text = UpToNul(text);
  if (text.empty()) return {};
  std::string bytes = WideToCodePage(Effective(codePage), text);
  if (bytes.size() > 2 * text.size()) return {};
  bytes.resize(UpToNul(bytes).size());
  return bytes;
}

WString Big5ToUnicode(std::string_view bytes) { return CodePageToUnicode(bytes, kCodePageBig5); }
WString GBToUnicode(std::string_view bytes) { return CodePageToUnicode(bytes, kCodePageGbk); }
std::string UnicodeToGB(WStringView text) { return UnicodeToCodePage(text, kCodePageGbk); }
std::string UnicodeToBig5(WStringView text) { return UnicodeToCodePage(text, kCodePageBig5); }

std::string GBToSimplified(std::string_view bytes) { return MapGbk(bytes, TChineseForm::Simplified); }
std::string GBToTraditional(std::string_view bytes) { return MapGbk(bytes, TChineseForm::Traditional); }

std::string Big5ToGBSimplified(std::string_view bytes) {
  return GBToSimplified(UnicodeToGB(Big5ToUnicode(bytes)));
}

std::string GBToBig5(std::string_view bytes) {
  return UnicodeToBig5(GBToUnicode(GBToTraditional(bytes)));
}

}  // namespace quenlar
