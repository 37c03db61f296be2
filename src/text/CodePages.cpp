/*
 * Implements the converters by chaining the byte-level routines of CodePageUtils. A converter
 * whose source is a legacy encoding first turns its text back into legacy code page bytes with
 * AnsiEncode, and one whose destination is legacy decodes its result bytes with AnsiDecode.
 * TThroughConvert shares one Run between Convert and CanConvert.
 */
#include "CodePages.h"

#include <limits>

#include "CodePageUtils.h"
#include "platform/CodePage.h"

namespace quenlar {

namespace {

// The two halves of the legacy code page bridge.
std::string AnsiEncode(WStringView text) { return WideToAnsi(text); }
WString AnsiDecode(std::string_view bytes) { return AnsiToWide(bytes); }

}  // namespace

// A character the legacy code page lacks encodes to "?", so the round trip differs and the check
// fails.
bool LegacyCodePageHolds(WStringView text) { return AnsiDecode(AnsiEncode(text)) == text; }

std::int32_t CodePageFromListText(WStringView text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Numbers past the 32-bit range name no code page; they stop growing there.
  std::int64_t value = 0;
  // Example: "-1251x" stops at "x" and gives -1251; "99999999999" clamps at 2147483647; "abc"
  // gives 0.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

WString TUni2GB::Convert(WStringView text) const { return AnsiDecode(UnicodeToGB(text)); }
WString TUni2Big::Convert(WStringView text) const { return AnsiDecode(UnicodeToBig5(text)); }
WString TUni2Chs::Convert(WStringView text) const { return GBToUnicode(GBToSimplified(UnicodeToGB(text))); }
WString TUni2Cht::Convert(WStringView text) const { return GBToUnicode(GBToTraditional(UnicodeToGB(text))); }
WString TGB2Big::Convert(WStringView text) const { return AnsiDecode(GBToBig5(AnsiEncode(text))); }
WString TBig2GB::Convert(WStringView text) const { return AnsiDecode(Big5ToGBSimplified(AnsiEncode(text))); }
WString TBig2Cht::Convert(WStringView text) const { return Big5ToUnicode(AnsiEncode(text)); }
WString TGB2Cht::Convert(WStringView text) const { return GBToUnicode(GBToTraditional(AnsiEncode(text))); }
// GBK bytes decode straight to UTF-16, so no form mapping step is needed.
WString TGB2Chs::Convert(WStringView text) const { return GBToUnicode(AnsiEncode(text)); }
WString TBig2Chs::Convert(WStringView text) const { return GBToUnicode(Big5ToGBSimplified(AnsiEncode(text))); }
WString TUni2SJIS::Convert(WStringView text) const {
  return AnsiDecode(UnicodeToCodePage(text, kCodePageShiftJis));
}
WString TSJIS2Uni::Convert(WStringView text) const {
  return CodePageToUnicode(AnsiEncode(text), kCodePageShiftJis);
}
WString TKR2Uni::Convert(WStringView text) const { return CodePageToUnicode(AnsiEncode(text), kCodePageEucKr); }
WString TUni2KR::Convert(WStringView text) const { return AnsiDecode(UnicodeToCodePage(text, kCodePageEucKr)); }
WString TUni2Ansi::Convert(WStringView text) const { return AnsiDecode(UnicodeToCodePage(text, ToCodePage)); }
WString TAnsi2Uni::Convert(WStringView text) const { return CodePageToUnicode(AnsiEncode(text), FromCodePage); }

// Each pass starts from the previous pass's output, so Passes 2 undoes two layers of garbling.
bool TThroughConvert::Run(WStringView text, WString& out) const {
  out = WString(text);
  std::string bytes;
  bool whole = true;
  for (int pass = 0; pass < Passes; ++pass) {
    // Without the bytes the text was shown from, the pass falls back to encoding, turning lacking
    // characters into "?", and the result no longer counts as whole.
    if (!BytesThrough(out, ThroughCodePage, bytes)) {
      whole = false;
      bytes = UnicodeToCodePage(out, ThroughCodePage);
    }
    // Decoding turns invalid UTF-8 into U+FFFD without failing, so validity is checked here.
    if (FromCodePage == kCodePageUtf8 && !IsValidUtf8(bytes)) whole = false;
    out = CodePageToUnicode(bytes, FromCodePage);
  }
  return whole;
}

WString TThroughConvert::Convert(WStringView text) const {
  WString out;
  Run(text, out);
  return out;
}

// Runs the full conversion and discards the text, keeping only whether every pass was whole.
bool TThroughConvert::CanConvert(WStringView text) const {
  WString out;
  return Run(text, out);
}

}  // namespace quenlar
