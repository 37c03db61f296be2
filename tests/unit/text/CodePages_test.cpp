#include "text/CodePageTable.h"
#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <limits>
#include <typeindex>
#include <typeinfo>

#include "TextTestSupport.h"
#include "platform/CodePage.h"

namespace quenlar {
namespace {

using test::Iconv;
using test::LegacyCodePageScope;

std::string Encoded(const char* glibcName, const char* utf8) {
  std::optional<std::string> bytes = Iconv("UTF-8", glibcName, utf8);
  EXPECT_TRUE(bytes.has_value()) << glibcName << " cannot hold " << utf8;
  return bytes.value_or("");
}

WString Convert(std::uint8_t source, std::uint8_t destination, std::int32_t codePage, WStringView text) {
  std::unique_ptr<TCodePageConvert> c = CreateConverter(source, destination, codePage);
  EXPECT_NE(c, nullptr) << int(source) << " -> " << int(destination);
  return c ? c->Convert(text) : WString(u"<no converter>");
}

struct TPair {
  std::uint8_t source, destination;
  std::type_index type;
  std::int32_t fromCodePage, toCodePage;  // what the factory sets, given 1257
};

const TPair kPairs[] = {
    {kSourceUnicode, kDestTraditional, typeid(TUni2Cht), 0, 0},
    {kSourceUnicode, kDestSimplified, typeid(TUni2Chs), 0, 0},
    {kSourceUnicode, kDestBig5, typeid(TUni2Big), 0, 0},
    {kSourceUnicode, kDestGbk, typeid(TUni2GB), 0, 0},
    {kSourceUnicode, kDestShiftJis, typeid(TUni2SJIS), 0, 0},
    {kSourceUnicode, kDestEucKr, typeid(TUni2KR), 0, 0},
    {kSourceUnicode, kWindows, typeid(TUni2Ansi), 0, 1257},
    {kSourceBig5, kDestGbk, typeid(TBig2GB), 0, 0},
    {kSourceBig5, kDestTraditional, typeid(TBig2Cht), 0, 0},
    {kSourceBig5, kDestSimplified, typeid(TBig2Chs), 0, 0},
    {kSourceGbk, kDestBig5, typeid(TGB2Big), 0, 0},
    {kSourceGbk, kDestTraditional, typeid(TGB2Cht), 0, 0},
    {kSourceGbk, kDestSimplified, typeid(TGB2Chs), 0, 0},
    {kSourceShiftJis, kDestUnicode, typeid(TSJIS2Uni), 0, 0},
    {kSourceEucKr, kDestUnicode, typeid(TKR2Uni), 0, 0},
    {kWindows, kDestUnicode, typeid(TAnsi2Uni), 1257, 0},
    {kSourceKoi8r, kDestUnicode, typeid(TAnsi2Uni), 20866, 0},
    {kSourceCyrillic, kDestUnicode, typeid(TAnsi2Uni), 1251, 0},
    {kSourceUtf8, kDestUnicode, typeid(TThroughConvert), 0, 0},
};

TEST(CodePages, FactoryMakesExactlyTheOfferedPairs) {
  for (int source = 0; source < 256; ++source) {
    for (int destination = 0; destination < 256; ++destination) {
      std::unique_ptr<TCodePageConvert> c = CreateConverter(static_cast<std::uint8_t>(source),
                                                            static_cast<std::uint8_t>(destination), 1257);
      const TPair* pair = nullptr;
      for (const TPair& p : kPairs)
        if (p.source == source && p.destination == destination) pair = &p;
      if (!pair) {
        EXPECT_EQ(c, nullptr) << source << " -> " << destination;
        continue;
      }
      ASSERT_NE(c, nullptr) << source << " -> " << destination;
      EXPECT_EQ(std::type_index(typeid(*c)), pair->type) << source << " -> " << destination;
      if (auto* win = dynamic_cast<TWinConvert*>(c.get())) {
        EXPECT_EQ(win->FromCodePage, pair->fromCodePage) << source << " -> " << destination;
        EXPECT_EQ(win->ToCodePage, pair->toCodePage) << source << " -> " << destination;
      }
    }
  }
}

struct TScript {
  std::int32_t codePage;
  const char* glibcName;
  const char* text;
  std::uint8_t encodeSource, encodeDestination;
  std::uint8_t decodeSource, decodeDestination;
};

const TScript kScripts[] = {
    {932, "CP932", "宇多田ヒカル - ＦＩＲＳＴ ＬＯＶＥ ①～", kSourceUnicode, kDestShiftJis, kSourceShiftJis, kDestUnicode},
    {936, "CP936", "王菲 - 红豆 (国语版) ￥", kSourceUnicode, kDestGbk, kSourceGbk, kDestSimplified},
    {949, "CP949", "소녀시대 - 다시 만난 세계 (똠방각하)", kSourceUnicode, kDestEucKr, kSourceEucKr, kDestUnicode},
    {950, "CP950", "周杰倫 - 七里香 「晴天」", kSourceUnicode, kDestBig5, kSourceBig5, kDestTraditional},
    {1250, "CP1250", "Příliš žluťoučký kůň; Zażółć gęślą jaźń", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    {1251, "CP1251", "Кино — Группа крови; Ёжик", kSourceUnicode, kWindows, kSourceCyrillic, kDestUnicode},
    {1252, "CP1252", "Beyoncé – Crème brûlée, Œuvre €5 ß", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    {1253, "CP1253", "Ελληνικά: Άλφα, ΐ, ώ", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    {1254, "CP1254", "Türkçe: İstanbul, ğüşöç, Ğ", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    {1255, "CP1255", "עברית: שָלוֹם ₪", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    {1256, "CP1256", "العربية: فيروز، پ", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    {1257, "CP1257", "Lietuvių: ąčęėįšųūž; Latviešu: āēīņ", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    // Vietnamese in the code page's own shape: base letters and tone marks.
    {1258, "CP1258", "Ti\xC3\xAA\xCC\x81ng Vi\xC3\xAA\xCC\xA3t, \xC4\x90\xC6\xB0\xC6\xA1\xCC\x80ng", kSourceUnicode, kWindows, kWindows, kDestUnicode},
    {20866, "KOI8-R", "Кино: Группа крови, ёж", kSourceUnicode, kWindows, kSourceKoi8r, kDestUnicode},
};

constexpr int kSingleByteLegacy[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 20866};

// Each converter encodes and decodes the texts of its script as glibc does,
// whatever single-byte legacy code page carries the bytes in between: the
// bytes a destination converter hands back are exactly what saving the text
// as ANSI writes, and a source converter reads bytes shown through that code
// page.
TEST(CodePages, EveryConverterAgreesWithGlibcThroughEverySingleByteLegacyCodePage) {
  for (int legacy : kSingleByteLegacy) {
    LegacyCodePageScope scope(legacy);
    for (const TScript& s : kScripts) {
      const std::string bytes = Encoded(s.glibcName, s.text);
      const WString text = W(s.text);
      WString encoded = Convert(s.encodeSource, s.encodeDestination, s.codePage, text);
      EXPECT_EQ(WideToAnsi(encoded), bytes) << s.codePage << " through " << legacy;
      WString decoded = Convert(s.decodeSource, s.decodeDestination, s.codePage, AnsiToWide(bytes));
      EXPECT_EQ(decoded, text) << s.codePage << " through " << legacy;
    }
  }
}

// An ID3v1 tag written on a Chinese, Japanese, Korean or Russian system and
// read where the legacy code page is 1252 shows accented Latin letters; the
// matching source turns what is shown back into the text.
TEST(CodePages, TextShownThrough1252IsRepaired) {
  LegacyCodePageScope scope(1252);
  struct Case {
    std::uint8_t source, destination;
    const char* glibcName;
    const char* written;
    const char* repaired;
  };
  const Case cases[] = {
      {kSourceBig5, kDestTraditional, "CP950", "周杰倫 - 七里香", "周杰倫 - 七里香"},
      {kSourceBig5, kDestSimplified, "CP950", "周杰倫 - 七里香", "周杰伦 - 七里香"},
      {kSourceGbk, kDestSimplified, "CP936", "王菲 - 红豆", "王菲 - 红豆"},
      {kSourceGbk, kDestTraditional, "CP936", "王菲 - 红豆", "王菲 - 紅豆"},
      {kSourceShiftJis, kDestUnicode, "CP932", "宇多田ヒカル - 光", "宇多田ヒカル - 光"},
      {kSourceEucKr, kDestUnicode, "CP949", "소녀시대 - 소원을 말해봐", "소녀시대 - 소원을 말해봐"},
      {kSourceKoi8r, kDestUnicode, "KOI8-R", "Кино - Звезда по имени Солнце", "Кино - Звезда по имени Солнце"},
      {kSourceCyrillic, kDestUnicode, "CP1251", "Кино - Звезда по имени Солнце", "Кино - Звезда по имени Солнце"},
  };
  for (const Case& c : cases) {
    const WString shown = AnsiToWide(Encoded(c.glibcName, c.written));
    ASSERT_NE(shown, W(c.repaired));
    EXPECT_EQ(Convert(c.source, c.destination, 0, shown), W(c.repaired)) << c.written;
  }
  // Between the two Chinese code pages the result is again bytes shown
  // through 1252, ready to be saved as ANSI.
  WString gbk = Convert(kSourceBig5, kDestGbk, 0, AnsiToWide(Encoded("CP950", "周杰倫 - 七里香")));
  EXPECT_EQ(WideToAnsi(gbk), Encoded("CP936", "周杰伦 - 七里香"));
  WString big5 = Convert(kSourceGbk, kDestBig5, 0, AnsiToWide(Encoded("CP936", "王菲 - 红豆")));
  EXPECT_EQ(WideToAnsi(big5), Encoded("CP950", "王菲 - 紅豆"));
}

TEST(CodePages, EmptyTextAndTextAfterNulConvertToNothing) {
  LegacyCodePageScope scope(1252);
  using namespace std::string_literals;
  for (const TPair& p : kPairs) {
    std::unique_ptr<TCodePageConvert> c = CreateConverter(p.source, p.destination, 1252);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Convert(u""), u"") << int(p.source) << " -> " << int(p.destination);
    EXPECT_EQ(c->Convert(u"\0abc"s), u"") << int(p.source) << " -> " << int(p.destination);
    EXPECT_EQ(c->Convert(u"ab\0cd"s), c->Convert(u"ab")) << int(p.source) << " -> " << int(p.destination);
  }
}

TEST(CodePages, WhichConvertersMapChineseForms) {
  LegacyCodePageScope scope(1252);
  // GBK holds both forms: "S.Chinese" only decodes, "T.Chinese" maps.
  const WString gbk = AnsiToWide(Encoded("CP936", "國語 国语"));
  EXPECT_EQ(Convert(kSourceGbk, kDestSimplified, 0, gbk), u"國語 国语");
  EXPECT_EQ(Convert(kSourceGbk, kDestTraditional, 0, gbk), u"國語 國語");
  // Big5 holds 后 and 范 as characters of their own: "T.Chinese" only
  // decodes them, while a Unicode source maps them to 後 and 範.
  const WString big5 = AnsiToWide(Encoded("CP950", "皇后 范 國語"));
  EXPECT_EQ(Convert(kSourceBig5, kDestTraditional, 0, big5), u"皇后 范 國語");
  EXPECT_EQ(Convert(kSourceBig5, kDestSimplified, 0, big5), u"皇后 范 国语");
  EXPECT_EQ(Convert(kSourceUnicode, kDestTraditional, 0, u"皇后 范 国语"), u"皇後 範 國語");
  // Unicode to either form goes through GBK, which has no Hangul.
  EXPECT_EQ(Convert(kSourceUnicode, kDestSimplified, 0, u"한국 國语"), u"?? 国语");
  EXPECT_EQ(Convert(kSourceUnicode, kDestTraditional, 0, u"한국 國语"), u"?? 國語");
}

// Every byte value reaches the converter unchanged through every single-byte
// legacy code page, even those whose table leaves a few bytes undefined.
TEST(CodePages, WindowsCyrillicIsWindowsWith1251) {
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  const WString expected = CodePageToWide(1251, every);
  for (int legacy : kSingleByteLegacy) {
    LegacyCodePageScope scope(legacy);
    const WString shown = AnsiToWide(every);
    EXPECT_EQ(Convert(kWindows, kDestUnicode, 1251, shown), expected) << legacy;
    EXPECT_EQ(Convert(kSourceCyrillic, kDestUnicode, 1252, shown), expected) << legacy;  // the list plays no part
    EXPECT_EQ(Convert(kSourceKoi8r, kDestUnicode, 1251, shown), CodePageToWide(20866, every)) << legacy;
    // Only the "Windows" destination encodes into 1251.
    EXPECT_EQ(WideToAnsi(Convert(kSourceUnicode, kWindows, 1251, u"Кино")), "\xCA\xE8\xED\xEE") << legacy;
  }
}

TEST(CodePages, WindowsCodePageFromTheList) {
  struct Case {
    const char16_t* text;
    std::int32_t codePage;
  };
  const Case cases[] = {
      {u"1251", 1251},  {u"+1252", 1252}, {u"-5", -5},     {u"1257 Baltic", 1257}, {u"65001", 65001},
      {u" 1251", 0},    {u"Cyrillic", 0}, {u"", 0},        {u"+", 0},              {u"99999999999", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageFromListText(c.text), c.codePage) << WideToUtf8(c.text);
  for (WStringView item : kWindowsCodePageItems) EXPECT_TRUE(CodePageIsSingleByte(CodePageFromListText(item)));
}

TEST(CodePages, CodePageTheListCannotServeGivesEmptyResults) {
  LegacyCodePageScope scope(1252);
  // UTF-8 needs three bytes for a Chinese character, more than the room
  // of two per unit: that text fails, others encode, and decoding works.
  EXPECT_EQ(Convert(kSourceUnicode, kWindows, 65001, u"中文"), u"");
  EXPECT_EQ(WideToAnsi(Convert(kSourceUnicode, kWindows, 65001, u"Café")), "Caf\xC3\xA9");
  EXPECT_EQ(Convert(kWindows, kDestUnicode, 65001, AnsiToWide("\xE4\xB8\xAD\xE6\x96\x87")), u"中文");
  // A number no table has.
  EXPECT_EQ(Convert(kSourceUnicode, kWindows, 4242, u"abc"), u"");
  EXPECT_EQ(Convert(kWindows, kDestUnicode, -1, u"abc"), u"");
  // A list text that is no number means the legacy code page.
  EXPECT_EQ(Convert(kWindows, kDestUnicode, CodePageFromListText(u"ANSI"), u"Crème"), u"Crème");
}

// UTF-8 shown through a code page, on this machine or another, once or
// twice: the text goes back to its bytes through that page (a C1 control
// standing for the undefined byte of its value) and is decoded as UTF-8;
// text that is no such thing is not converted.
TEST(CodePages, ThroughConverterTakesTextBackThroughTheCodePageItWasShownThrough) {
  LegacyCodePageScope scope(1251);
  struct Case {
    std::int32_t from, through;
    int passes;
    WString shown, converted;
    bool convertible;
  };
  const Case cases[] = {
      {65001, 1252, 1, u"JosÃ© GonzÃ¡lez", u"José González", true},
      {65001, 1252, 1, u"Å\u0081Ã³dÅº", u"Łódź", true},
      {65001, 1252, 2, u"MotÃƒÂ¶rhead", u"Motörhead", true},
      {65001, 0, 1, u"РњРѕСЃРєРІР°", u"Москва", true},
      {65001, 1252, 1, u"José", u"", false},         // not UTF-8 through 1252
      {65001, 1252, 1, u"Москва", u"", false},       // not in 1252 at all
      {1251, 1252, 1, u"Ïðèâåò", u"Привет", true},  // CP1251 bytes widened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.shown));
    TThroughConvert convert;
    convert.FromCodePage = c.from;
    convert.ThroughCodePage = c.through;
    convert.Passes = c.passes;
    EXPECT_EQ(convert.CanConvert(c.shown), c.convertible);
    if (c.convertible) EXPECT_EQ(convert.Convert(c.shown), c.converted);
  }
  // The factory's UTF-8 source reads through the code page of the list.
  EXPECT_EQ(Convert(kSourceUtf8, kDestUnicode, 1252, u"CafÃ© del Mar"), u"Café del Mar");
  EXPECT_EQ(Convert(kSourceUtf8, kDestUnicode, 0, u"РњРѕСЃРєРІР°"), u"Москва");
}

}  // namespace
}  // namespace quenlar
