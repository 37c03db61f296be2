// The ASCII fast path of the name order must be the ICU order itself:
// random names over the characters that matter (digit runs with leading
// zeros, case, punctuation around numbers) are compared both ways.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/Collate.h"

namespace quenlar {
namespace {

WString Wide(const std::string& s) { return WString(s.begin(), s.end()); }

TEST(NameCollator, TheAsciiFastPathOrdersAsIcuDoes) {
  // Half the draws from the letters and digits that make most names, half
  // from every printable character.
  std::string alphabet = "aAbBzZ0019 ._-";
  for (char c = 0x20; c < 0x7F; ++c) alphabet += c;
  std::mt19937 random(7);
  for (const char* locale : {"C", "en_US.UTF-8", "de_DE.UTF-8", "fr_FR"}) {
    const TNameCollator order(locale);
    std::vector<std::string> names;
    for (int n = 0; n < 3000; ++n) {
      std::string name;
      const int length = static_cast<int>(random() % 9);
      for (int k = 0; k < length; ++k) name += alphabet[random() % alphabet.size()];
      names.push_back(name);
    }
    for (const char* s : {"000123.mp3", "123.mp3", "0123.mp3", "01.mp3", "1.mp3", "a10", "a9", "A9", "a09", ""})
      names.push_back(s);
    ASSERT_TRUE(order.FastName("Track 01 - Intro.mp3")) << locale;
    int compared = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (std::size_t k = 0; k < 40; ++k) {
        const std::string& a = names[i];
        const std::string& b = names[(i * 31 + k * 97 + k * k) % names.size()];
        const bool slow = order.Less(Wide(a), Wide(b));
        ASSERT_EQ(order.FastLess(a, b), slow) << locale << " [" << a << "] [" << b << "]";
        std::uint64_t prefix = 0;
        ASSERT_EQ(order.FastKey(a, prefix), order.FastName(a)) << "[" << a << "]";
        ASSERT_EQ(prefix, order.FastPrefix(a)) << "[" << a << "]";
        // The prefix never contradicts the order.
        if (order.FastPrefix(a) < order.FastPrefix(b)) ASSERT_TRUE(slow) << "[" << a << "] [" << b << "]";
        ++compared;
      }
    }
    EXPECT_GT(compared, 100000);
  }
}

TEST(NameCollator, OnlyPrintableAsciiUnderAnUntailoredOrderTakesTheFastPath) {
  const TNameCollator root("C");
  EXPECT_TRUE(root.FastName("Song 12.mp3"));
  EXPECT_FALSE(root.FastName("Caf\xC3\xA9.mp3"));
  EXPECT_FALSE(root.FastName("tab\there.mp3"));
  EXPECT_FALSE(root.FastName(std::string(300, '7')));
  // Danish sorts "aa" as one letter after "z": no fast path there.
  const TNameCollator danish("da_DK.UTF-8");
  EXPECT_FALSE(danish.FastName("aa.mp3"));
  EXPECT_TRUE(danish.Less(u"zz.mp3", u"aa.mp3"));
}

}  // namespace
}  // namespace quenlar
