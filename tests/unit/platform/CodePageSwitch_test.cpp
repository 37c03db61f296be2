// A thread keeps the last single-byte table it used; switching code pages,
// and threads using different ones at once, must still get each its own.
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

}  // namespace
}  // namespace quenlar
