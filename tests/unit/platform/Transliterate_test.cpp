/*
 * Checks three kinds of text conversion. Chinese traditional and simplified forms map one
 * character to one. A general transliteration is chosen by an ICU id, and an unknown id is
 * reported through the last error. Simplified conversion also runs on several threads at once.
 */
#include "platform/Transliterate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/LastError.h"

namespace quenlar {
namespace {

TEST(Transliterate, ChineseFormsMapOneCharacterToOne) {
  // The Latin text, digits and the character beyond the basic plane are the same in both strings,
  // so only the Chinese characters convert.
  const WString traditional = u"鄧麗君 - 月亮代表我的心 (國語) 2004 \U00020000";
  const WString simplified = u"邓丽君 - 月亮代表我的心 (国语) 2004 \U00020000";
  EXPECT_EQ(ToSimplifiedChinese(traditional), simplified);
  EXPECT_EQ(ToTraditionalChinese(simplified), traditional);
  EXPECT_EQ(ToSimplifiedChinese(u""), u"");
  EXPECT_EQ(ToTraditionalChinese(u"Ａbc ヒカル 한국"), u"Ａbc ヒカル 한국");
}

TEST(Transliterate, AnyIcuIdAndAnUnknownOne) {
  WString out;
  ASSERT_TRUE(Transliterate("Any-Lower", u"ÀΣΚ Кино", out));
  EXPECT_EQ(out, u"àσκ кино");
  ASSERT_TRUE(Transliterate("Any-Upper", u"straße", out));
  EXPECT_EQ(out, u"STRASSE");  // rules may lengthen a text
  // Cleared first, so the EINVAL checked below must come from this call.
  SetLastError(0);
  EXPECT_FALSE(Transliterate("No-Such-Transliterator", u"abc", out));
  EXPECT_EQ(out, u"");
  EXPECT_EQ(LastError(), EINVAL);
  EXPECT_FALSE(Transliterate("No-Such-Transliterator", u"abc", out));  // remembered, still refused
}

// Each thread uses its own transliterator, so threads never share one.
TEST(Transliterate, ThreadsConvertAtTheSameTime) {
  const WString traditional = u"電腦愛好者 後來 頭髮 發現 國語";
  const WString expected = u"电脑爱好者 后来 头发 发现 国语";
  std::vector<WString> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own slot, chosen by the index it captured, and repeats 300
      // times so the calls overlap.
      for (int k = 0; k < 300; ++k) results[i] = ToSimplifiedChinese(traditional);
    });
  for (std::thread& t : threads) t.join();
  for (const WString& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace quenlar
