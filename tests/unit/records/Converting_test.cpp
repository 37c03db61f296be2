#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "records/Converting.h"
#include "records/Loading.h"
#include "tags/TagID3v1.h"

namespace quenlar {
namespace {

using test::TempDir;
using test::WriteAll;

TEST(EnableDestinations, EverySourceHasItsDestinationsAndDefault) {
  struct Case {
    std::uint8_t source;
    std::vector<std::uint8_t> enabled;
    bool windowsList;
    std::uint8_t fallback;
  } cases[] = {
      {kSourceBig5, {kDestGbk, kDestTraditional, kDestSimplified}, false, kDestGbk},
      {kSourceGbk, {kDestBig5, kDestTraditional, kDestSimplified}, false, kDestBig5},
      {kSourceUnicode, {kDestShiftJis, kDestTraditional, kDestSimplified, kDestEucKr, kWindows}, true, kDestShiftJis},
      {kSourceShiftJis, {kDestUnicode}, false, kDestUnicode},
      {kSourceEucKr, {kDestUnicode}, false, kDestUnicode},
      {kWindows, {kDestUnicode}, false, kDestUnicode},
      {kSourceKoi8r, {kDestUnicode}, false, kDestUnicode},
      {kSourceCyrillic, {kDestUnicode}, false, kDestUnicode},
  };
  for (const Case& c : cases) {
    TDestinations d = EnableDestinations(c.source);
    EXPECT_EQ(d.enabled, c.enabled) << int(c.source);
    EXPECT_EQ(d.windowsList, c.windowsList) << int(c.source);
    EXPECT_EQ(d.fallback, c.fallback) << int(c.source);
  }
  EXPECT_EQ(DestinationAfterSource(kSourceUnicode, kDestBig5), kDestShiftJis);
  EXPECT_EQ(DestinationAfterSource(kSourceUnicode, kWindows), kWindows);
  EXPECT_EQ(DestinationAfterSource(kSourceBig5, kDestTraditional), kDestTraditional);
}

class ConvertRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLegacyCodePage(1252);
    // A Big5 title written by a machine whose code page was Big5.
    WriteAll(dir.NativeFile("a.mp3"), test::MpegFrames(1));
    auto tag = NewID3v1Tag();
    tag->SetField(tfTitle, AnsiToWide("\xA4\xA4\xA4\xE5"));  // "中文" in Big5, seen through 1252
    ASSERT_TRUE(tag->SaveToFile(dir.File("a.mp3")));
    AddPaths(*list, {dir.File("a.mp3")});
  }
  void TearDown() override { SetLegacyCodePage(0); }
  TempDir dir;
  std::unique_ptr<TTagList> list = NewTagList();
};

TEST_F(ConvertRowsTest, StoredValuesNeverCompoundDisplayValuesDo) {
  TConvertRequest req;
  req.source = kSourceBig5;
  req.dest = kDestTraditional;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1));
  EXPECT_EQ(list->Items(0).Title, u"\u4E2D\u6587");
  req.dest = kDestSimplified;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1));
  EXPECT_EQ(list->Items(0).Title, u"\u4E2D\u6587");  // from the file again, not from the result

  req.displayValue = true;
  req.source = kSourceUnicode;
  req.dest = kDestShiftJis;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1));
  const WString once = list->Items(0).Title;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1));
  EXPECT_NE(list->Items(0).Title, once);  // applied twice

  req.source = kSourceGbk;
  req.dest = kDestUnicode;  // GBK does not pair with Unicode
  EXPECT_FALSE(ConvertRows(*list, {0}, req, tkID3v1));
}

TEST_F(ConvertRowsTest, FileNamesAndFullToHalf) {
  list->Items(0).FileName = u"\uFF21\uFF22\u3000\uFF11.mp3";
  FullToHalfRows(*list, {0});
  EXPECT_EQ(list->Items(0).FileName, u"AB 1.mp3");
  EXPECT_EQ(list->Items(0).DiskName, u"a.mp3");

  TConvertRequest req;
  req.source = kSourceCyrillic;
  req.dest = kDestUnicode;
  req.target = TConvertTarget::Filename;
  list->Items(0).DiskName = AnsiToWide("\xCF\xF0\xE8\xE2\xE5\xF2.mp3");
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1));
  EXPECT_EQ(list->Items(0).FileName, u"\u041F\u0440\u0438\u0432\u0435\u0442.mp3");
  req.source = kWindows;
  req.sourceWinCodePage = u"1251";
  EXPECT_EQ(RequestCodePage(req), 1251);
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1));
  EXPECT_EQ(list->Items(0).FileName, u"\u041F\u0440\u0438\u0432\u0435\u0442.mp3");
}

}  // namespace
}  // namespace quenlar
