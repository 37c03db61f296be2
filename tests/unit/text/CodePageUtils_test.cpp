#include "text/CodePageUtils.h"

#include <gtest/gtest.h>

#include <thread>

#include "TextTestSupport.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {
namespace {

using test::Iconv;
using test::LegacyCodePageScope;

struct TCodePageCase {
  std::int32_t codePage;
  const char* glibcName;
};

constexpr TCodePageCase kCodePages[] = {
    {932, "CP932"},   {936, "CP936"},   {949, "CP949"},   {950, "CP950"},   {1250, "CP1250"},
    {1251, "CP1251"}, {1252, "CP1252"}, {1253, "CP1253"}, {1254, "CP1254"}, {1255, "CP1255"},
    {1256, "CP1256"}, {1257, "CP1257"}, {1258, "CP1258"}, {20866, "KOI8-R"},
};

bool IsPrivateUse(WStringView s) { return s.size() == 1 && s[0] >= 0xE000 && s[0] <= 0xF8FF; }

// Every byte and every lead/trail pair that glibc maps to a character must
// decode to that character and encode back to glibc's bytes. The user-defined
// areas, which glibc leaves out and the Windows tables give private-use
// characters, are the only ones skipped.
TEST(CodePageUtils, EveryCharacterOfEveryTableAgreesWithGlibc) {
  for (const TCodePageCase& c : kCodePages) {
    test::TIconv decode(c.glibcName, "UTF-16LE");
    int checked = 0;
    auto check = [&](const std::string& bytes) {
      std::optional<std::string> glibc = decode(bytes);
      if (!glibc) return;
      WString expected = Utf16LEToWide(*glibc);
      WString ours = CodePageToUnicode(bytes, c.codePage);
      if (IsPrivateUse(ours)) return;
      EXPECT_EQ(ours, expected) << c.codePage << " bytes " << test::Hex(bytes);
      // Where a table has two byte sequences for one character (Big5's
      // duplicates), either is right as long as glibc reads it back.
      std::string encoded = UnicodeToCodePage(expected, c.codePage);
      EXPECT_EQ(decode(encoded), glibc) << c.codePage << " bytes " << test::Hex(bytes) << " encoded as "
                                        << test::Hex(encoded);
      ++checked;
    };
    for (int lead = 1; lead < 256; ++lead) {
      std::string one(1, static_cast<char>(lead));
      if (decode(one)) {
        check(one);
        continue;
      }
      for (int trail = 1; trail < 256; ++trail) check(one + static_cast<char>(trail));
    }
    EXPECT_GT(checked, c.codePage < 1000 ? 7000 : 120) << c.codePage;
  }
}

TEST(CodePageUtils, NamedRoutinesUseBig5AndGbk) {
  const std::string big5 = *Iconv("UTF-8", "CP950", "周杰倫 七里香");
  const std::string gbk = *Iconv("UTF-8", "CP936", "王菲 红豆");
  EXPECT_EQ(Big5ToUnicode(big5), u"周杰倫 七里香");
  EXPECT_EQ(GBToUnicode(gbk), u"王菲 红豆");
  EXPECT_EQ(UnicodeToBig5(u"周杰倫 七里香"), big5);
  EXPECT_EQ(UnicodeToGB(u"王菲 红豆"), gbk);
}

TEST(CodePageUtils, BadInputIsReplacedAndNeverStopsTheConversion) {
  // A character the code page lacks becomes "?", one per character.
  EXPECT_EQ(UnicodeToGB(u"a한b"), "a?b");
  EXPECT_EQ(UnicodeToBig5(u"x\U0001F600y"), "x?y");
  // Bytes no table maps decode to U+FFFD; a double-byte character cut in two
  // at the end (a 30-byte ID3v1 field) leaves its lead byte as one U+FFFD.
  EXPECT_EQ(GBToUnicode("a\x81 b"), u"a\uFFFD b");
  EXPECT_EQ(GBToUnicode("\xD6\xD0\xCE"), u"中\uFFFD");
  EXPECT_EQ(Big5ToUnicode("\xA4\xA4\xA4"), u"中\uFFFD");
}

TEST(CodePageUtils, UnknownCodePageFailsWithEmptyResult) {
  for (std::int32_t cp : {-1, 12345678, 1200, 1201}) {
    EXPECT_EQ(CodePageToUnicode("Ab", cp), u"") << cp;
    EXPECT_EQ(UnicodeToCodePage(u"Ab", cp), "") << cp;
  }
}

TEST(CodePageUtils, CodePageZeroIsTheLegacyCodePage) {
  LegacyCodePageScope scope(1251);
  EXPECT_EQ(CodePageToUnicode("\xCA\xE8\xED\xEE", 0), u"Кино");
  EXPECT_EQ(UnicodeToCodePage(u"Кино", 0), "\xCA\xE8\xED\xEE");
}

// Encoding has room for two bytes per UTF-16 unit, as the system call it
// replaces was given: a code page that needs more fails for that text and
// gives nothing, while decoding from it always works.
TEST(CodePageUtils, EncodingThatNeedsMoreThanTwoBytesPerUnitFails) {
  EXPECT_EQ(UnicodeToCodePage(u"中文", kCodePageUtf8), "");
  EXPECT_EQ(UnicodeToCodePage(u"a中", kCodePageUtf8), "a\xE4\xB8\xAD");  // 4 bytes for 2 units
  EXPECT_EQ(UnicodeToCodePage(u"Café", kCodePageUtf8), "Caf\xC3\xA9");
  EXPECT_EQ(UnicodeToCodePage(u"\U0001F600", kCodePageUtf8), "\xF0\x9F\x98\x80");
  EXPECT_EQ(CodePageToUnicode("\xE4\xB8\xAD\xE6\x96\x87", kCodePageUtf8), u"中文");
}

TEST(CodePageUtils, EveryRoutineStopsAtTheFirstNul) {
  using namespace std::string_literals;
  const std::string gbk = *Iconv("UTF-8", "CP936", "國语");
  const std::string big5 = *Iconv("UTF-8", "CP950", "國語");
  EXPECT_EQ(CodePageToUnicode("ab\0cd"s, 1252), u"ab");
  EXPECT_EQ(UnicodeToCodePage(u"ab\0cd"s, 1252), "ab");
  EXPECT_EQ(GBToUnicode(gbk + "\0x"s), u"國语");
  EXPECT_EQ(Big5ToUnicode("\0"s + big5), u"");
  EXPECT_EQ(UnicodeToGB(u"国\0語"s), UnicodeToGB(u"国"));
  EXPECT_EQ(UnicodeToBig5(u"國\0語"s), UnicodeToBig5(u"國"));
  EXPECT_EQ(GBToSimplified(gbk + "\0"s + gbk), GBToSimplified(gbk));
  EXPECT_EQ(GBToTraditional(gbk + "\0"s + gbk), GBToTraditional(gbk));
  EXPECT_EQ(Big5ToGBSimplified(big5 + "\0"s + big5), Big5ToGBSimplified(big5));
  EXPECT_EQ(GBToBig5(gbk + "\0"s + gbk), GBToBig5(gbk));
  for (const auto& empty : {""s, "\0abc"s}) {
    EXPECT_EQ(GBToSimplified(empty), "");
    EXPECT_EQ(GBToTraditional(empty), "");
    EXPECT_EQ(Big5ToGBSimplified(empty), "");
    EXPECT_EQ(GBToBig5(empty), "");
  }
}

std::string Gbk(const char* utf8) { return *Iconv("UTF-8", "CP936", utf8); }
std::string Big5(const char* utf8) { return *Iconv("UTF-8", "CP950", utf8); }

TEST(CodePageUtils, ChineseFormsMapCharacterForCharacterInsideGbk) {
  struct Case {
    const char* traditional;
    const char* simplified;
  };
  const Case cases[] = {
      {"鄧麗君 - 月亮代表我的心 (國語)", "邓丽君 - 月亮代表我的心 (国语)"},
      {"電腦愛好者 2004", "电脑爱好者 2004"},
      {"王菲", "王菲"},  // the same in both forms
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GBToSimplified(Gbk(c.traditional)), Gbk(c.simplified)) << c.traditional;
    EXPECT_EQ(GBToTraditional(Gbk(c.simplified)), Gbk(c.traditional)) << c.simplified;
    EXPECT_EQ(Big5ToGBSimplified(Big5(c.traditional)), Gbk(c.simplified)) << c.traditional;
    EXPECT_EQ(GBToBig5(Gbk(c.simplified)), Big5(c.traditional)) << c.simplified;
  }
  // Simplified text maps to Simplified unchanged, and the other way round.
  EXPECT_EQ(GBToSimplified(Gbk("国语")), Gbk("国语"));
  EXPECT_EQ(GBToTraditional(Gbk("國語")), Gbk("國語"));
}

// U+5138 has the Simplified form U+3469, which GBK cannot hold: the
// character keeps its own form instead of turning into "?".
TEST(CodePageUtils, FormThatGbkLacksKeepsTheCharacter) {
  const std::string gbk = UnicodeToGB(u"\u5138羅");
  ASSERT_EQ(GBToUnicode(gbk), u"\u5138羅");
  EXPECT_EQ(GBToUnicode(GBToSimplified(gbk)), u"\u5138罗");
}

TEST(CodePageUtils, ChineseFormsOnManyThreadsAgree) {
  const std::string gbk = Gbk("周杰倫 電腦愛好者 國語 後來 頭髮 發現");
  const std::string expected = GBToSimplified(gbk);
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) results[i] = GBToSimplified(gbk);
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);
  EXPECT_EQ(GBToUnicode(expected), u"周杰伦 电脑爱好者 国语 后来 头发 发现");
}

}  // namespace
}  // namespace quenlar
