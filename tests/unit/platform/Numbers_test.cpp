/*
 * Checks that StrToIntDef reads a signed 32-bit integer from the whole text, either in decimal or
 * after a $, x, X or 0x hexadecimal prefix, and gives the caller's default for anything else. Each
 * case goes through both the narrow and the wide overload.
 */
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace quenlar {
namespace {

TEST(Numbers, StrToIntDefReadsTheWholeTextOrGivesTheDefault) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // This default is a value that no accepted case yields, so a wrong fall back to the default
  // cannot pass by chance.
  constexpr std::int32_t kDefault = -77;
  const Case cases[] = {
      {"42", 42},
      {" 42", 42},
      {"   -42", -42},
      {"+7", 7},
      {"$1F", 31},
      {"x1f", 31},
      {"X10", 16},
      {"0x10", 16},
      {"0XfF", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},  // hexadecimal may fill all 32 bits
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"007", 7},
      // Everything below gives the default.
      {"", kDefault},
      {"   ", kDefault},
      {"4 2", kDefault},
      {"42 ", kDefault},
      {"\t42", kDefault},
      {"2147483648", kDefault},
      {"-2147483649", kDefault},
      {"$100000000", kDefault},
      {"99999999999999999999", kDefault},
      {"$", kDefault},
      {"0x", kDefault},
      {"-", kDefault},
      {"+-1", kDefault},
      {"1F", kDefault},
      {"$1G", kDefault},
      {"１２", kDefault},  // full-width digits are not digits here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToIntDef(std::string_view(c.text), kDefault), c.value) << '"' << c.text << '"';
    // The same text is converted by W and read again, so both overloads must agree on every case,
    // the refused ones included.
    EXPECT_EQ(StrToIntDef(WStringView(W(c.text)), kDefault), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace quenlar
