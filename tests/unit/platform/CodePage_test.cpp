#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace quenlar {
namespace {

// ICU's IBM-derived tables (windows-31j among them, and the DOS code pages)
// swap the control codes 0x1A, 0x1C and 0x7F; Windows maps each to itself.
TEST(CodePageControls, ControlCodesMapToThemselvesInEveryTable) {
  for (int cp : {932, 936, 949, 950, 437, 850, 1252}) {
    EXPECT_EQ(CodePageToWide(cp, "a\x1A\x1C\x7F" "b"), u"a\x1A\x1C\x7F" "b") << cp;
    EXPECT_EQ(WideToCodePage(cp, u"a\x1A\x1C\x7F" "b"), "a\x1A\x1C\x7F" "b") << cp;
  }
  // Double-byte characters on both sides of a control code are untouched.
  EXPECT_EQ(CodePageToWide(932, "\x93\xFA\x7F\x96\x7B"), u"日\x7F本");
  EXPECT_EQ(WideToCodePage(932, u"日\x1C本"), "\x93\xFA\x1C\x96\x7B");
}

// A byte the table does not map decodes to U+FFFD even when the text also
// holds a real U+001A.
TEST(CodePageControls, UnmappedByteIsReplacementBesideARealControlCode) {
  EXPECT_EQ(CodePageToWide(932, "\x1A\xA0"), u"\x1A\uFFFD");
  EXPECT_EQ(CodePageToWide(932, "\xA0"), u"\uFFFD");
}

// 1200/1201 (UTF-16) and 12000/12001 (UTF-32) are not byte code pages; ICU's
// "cp1200" would read big-endian UTF-16 and give Chinese-looking garbage.
TEST(CodePageControls, WideUnicodeCodePageNumbersAreRefused) {
  for (int cp : {1200, 1201, 12000, 12001}) {
    EXPECT_FALSE(CodePageKnown(cp)) << cp;
    EXPECT_EQ(CodePageToWide(cp, "A\0"), u"") << cp;
    EXPECT_EQ(WideToCodePage(cp, u"A"), "") << cp;
  }
}

}  // namespace
}  // namespace quenlar
