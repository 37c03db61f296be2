// Short cuts of the conversions that every file name and tag text takes:
// a thread keeps the last single-byte table it used, and ASCII text skips
// the UTF-8 decoder. Each must give what the full path gives.
#include <gtest/gtest.h>

#include <thread>

#include "platform/CodePage.h"

namespace quenlar {
namespace {

TEST(CodePageSwitch, EachConversionUsesItsOwnTable) {
  struct Case {
    int codePage;
    char16_t c0;  // what byte C0 means there
  } cases[] = {{1252, u'\u00C0'}, {1251, u'\u0410'}, {1253, u'\u0390'}, {1252, u'\u00C0'}, {1250, u'\u0154'}};
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      EXPECT_EQ(CodePageToWide(c.codePage, "\xC0"), WString(1, c.c0)) << c.codePage;
      EXPECT_EQ(WideToCodePage(c.codePage, WString(1, c.c0)), "\xC0") << c.codePage;
    }
  auto convert = [](int codePage, char16_t want, bool& ok) {
    ok = true;
    for (int i = 0; i < 2000; ++i) ok = ok && CodePageToWide(codePage, "\xC0") == WString(1, want);
  };
  bool a = false, b = false;
  std::thread first(convert, 1251, u'\u0410', std::ref(a));
  std::thread second(convert, 1252, u'\u00C0', std::ref(b));
  first.join();
  second.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

TEST(CodePageSwitch, AsciiTakesTheShortCutWithTheSameResult) {
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  // The same text with one non-ASCII character goes the long way.
  const WString slow = Utf8ToWide(ascii + "\xC3\xA9");
  EXPECT_EQ(Utf8ToWide(ascii), slow.substr(0, ascii.size()));
  EXPECT_EQ(WideToUtf8(slow.substr(0, ascii.size())), ascii);
  EXPECT_EQ(WideToUtf8(slow), ascii + "\xC3\xA9");
  EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), WString(u"a\0b", 3));
  EXPECT_EQ(Utf8ToWide(""), u"");
  EXPECT_EQ(WideToUtf8(u""), "");
}

}  // namespace
}  // namespace quenlar
