#include "text/CharUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quenlar {
namespace {

TEST(CharUtils, FullToHalfRowsPairEveryPrintableAsciiCharacterOnce) {
  std::array<char16_t, kFullToHalfSize> sorted = HalfRow;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < kFullToHalfSize; ++i) EXPECT_EQ(sorted[i], char16_t(0x20 + i));
  // Every full-width form converts except the nine whose row position holds
  // the look-alike that East Asian text uses instead.
  const WString neverConverted = u"\uFF02\uFF07\uFF0E\uFF1C\uFF1E\uFF3B\uFF3D\uFF3E\uFF40";
  for (char16_t c = 0xFF01; c <= 0xFF5E; ++c) {
    char16_t expected = neverConverted.find(c) == WString::npos ? char16_t(c - 0xFEE0) : c;
    EXPECT_EQ(FullToHalf(WString(1, c)), WString(1, expected)) << std::hex << int(c);
  }
}

TEST(CharUtils, FullToHalfConvertsNamesCharacterForCharacter) {
  struct Case {
    const char16_t* text;
    const char16_t* half;
  };
  const Case cases[] = {
      {u"", u""},
      {u"ＭＹ　ＳＯＮＧ　０１\u2027mp3", u"MY SONG 01.mp3"},
      {u"〔Ｌｉｖｅ〕\uFE64ｘ\uFE65", u"[Live]<x>"},
      {u"\u3003\u2032\u2035\uFE3F\u2027", u"\"'`^."},
      // Full-width brackets, full stop and angle brackets stay, and so do
      // ideographs and kana.
      {u"［周杰倫］．＜ヒカル＞", u"［周杰倫］．＜ヒカル＞"},
      {u"ａ\U0001F600ｂ", u"a\U0001F600b"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullToHalf(c.text), c.half);
}

TEST(CharUtils, ZeroPad) {
  struct Case {
    const char* text;
    std::int32_t width;
    std::string padded;
  };
  const Case cases[] = {
      {"7", 2, "07"},      {"123", 2, "123"}, {"", 3, "000"},   {"12", 2, "12"},
      {"7", 0, "7"},       {"7", -4, "7"},    {"x/", 4, "00x/"}, {"", 0, ""},
      // A width typed far past any digit count pads no further than the limit.
      {"7", 2000000000, std::string(kMaxZeroPadWidth - 1, '0') + "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(ZeroPad(c.text, c.width), c.padded) << c.text << " " << c.width;
}

TEST(CharUtils, ParentFolder) {
  struct Case {
    const char16_t* path;
    const char16_t* parent;
  };
  const Case cases[] = {
      {u"/home/me/Music/Album/", u"/home/me/Music/"},
      {u"/home/me/Music", u"/home/me/"},
      {u"/Music/", u"/"},
      {u"/", u""},
      {u"Album", u""},
      {u"Album/", u""},
      {u"", u""},
      {u"/a//", u"/a/"},  // only one trailing delimiter is ignored
  };
  for (const Case& c : cases) EXPECT_EQ(ParentFolder(c.path), c.parent);
}

}  // namespace
}  // namespace quenlar
