#include "text/Detect.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/CodePage.h"

namespace quenlar {
namespace {

// Values written in `codePage` and shown through `reader`, as a tag holds
// them; `bytes` when the writer's table is not one ICU encodes into alike.
TDetectRow Garbled(int codePage, int reader, std::initializer_list<const char*> utf8) {
  TDetectRow row;
  for (const char* text : utf8) row.push_back(MakeDetectValueFromBytes(WideToCodePage(codePage, W(text)), reader));
  return row;
}

std::vector<TDetectRow> EachValueOneRow(const TDetectRow& values) {
  std::vector<TDetectRow> rows;
  for (const TDetectValue& v : values) rows.push_back({v});
  return rows;
}

std::string Named(const TDetectSource& s) {
  return s.kind == TSourceKind::Windows ? std::to_string(s.codePage) : s.Name();
}

// Short tag values of each source, three files of an album, read through
// the code page their readers typically have.
TEST(SourceDetector, RanksTheSourceOfEachCodePageFirst) {
  struct Case {
    const char* expected;
    int codePage, reader;
    TDetectRow values;
  } cases[] = {
      {"big5", 950, 1252, Garbled(950, 1252, {"周杰倫", "七里香", "晴天 (現場版)"})},
      {"big5", 950, 936, Garbled(950, 936, {"周杰倫", "七里香", "東風破"})},
      {"gbk", 936, 1252, Garbled(936, 1252, {"王菲", "红豆", "传奇 (现场版)"})},
      {"gbk", 936, 950, Garbled(936, 950, {"王菲", "红豆", "我们的爱"})},
      {"sjis", 932, 1252, Garbled(932, 1252, {"宇多田ヒカル", "ファースト・ラヴ", "桜流し"})},
      {"sjis", 932, 936, Garbled(932, 936, {"宇多田ヒカル", "ファースト・ラヴ", "桜流し"})},
      {"euckr", 949, 1252, Garbled(949, 1252, {"소녀시대", "다시 만난 세계", "소원을 말해봐"})},
      {"koi8r", 20866, 1251, Garbled(20866, 1251, {"Кино", "Группа крови", "Звезда по имени Солнце"})},
      {"1250", 1250, 1252, Garbled(1250, 1252, {"Żółta łódź", "Dvořák: Symfonie č. 9", "Łódź nocą"})},
      {"1251", 1251, 1252, Garbled(1251, 1252, {"Земфира", "Прости меня моя любовь", "Искала"})},
      {"1252", 1252, 1251, Garbled(1252, 1251, {"Café del Mar", "Noël à Paris", "Für Elise"})},
      {"1253", 1253, 1252, Garbled(1253, 1252, {"Μίκης Θεοδωράκης", "Ζορμπάς", "Το τρένο φεύγει"})},
      {"1254", 1254, 1252, Garbled(1254, 1252, {"Şımarık", "Sezen Aksu - Gülümse", "Kuzu Kuzu"})},
      {"1255", 1255, 1252, Garbled(1255, 1252, {"שלום חברים", "עופרה חזה", "ירושלים של זהב"})},
      {"1256", 1256, 1252, Garbled(1256, 1252, {"فيروز", "أم كلثوم", "سهار بعد سهار"})},
      {"1257", 1257, 1252, Garbled(1257, 1252, {"Žalgiris", "Ąžuolų giria", "Ērglis lido"})},
      {"1258", 1258, 1251, Garbled(1258, 1251, {"Cô đơn mùa thu", "Tình yêu", "Em ơi"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " via " + std::to_string(c.reader));
    TSourceDetector detector(c.reader);
    auto pooled = detector.RankPooled(EachValueOneRow(c.values));
    ASSERT_GE(pooled.size(), 2u);
    EXPECT_EQ(Named(pooled[0].source), c.expected);
    EXPECT_GT(pooled[0].confidence, 0.3);
    EXPECT_TRUE(pooled[0].implausible.empty());
    double sum = 0;
    for (const TDetectCandidate& cand : pooled) {
      sum += cand.confidence;
      EXPECT_GE(cand.confidence, 0);
      EXPECT_LE(cand.confidence, 1);
    }
    EXPECT_NEAR(sum, 1, 1e-9);
    // The reader's own code page would change nothing: it is "none".
    for (const TDetectCandidate& cand : pooled)
      if (cand.source.kind != TSourceKind::None) {
        EXPECT_NE(cand.source.CodePage(), c.reader);
      }
  }
}

TEST(SourceDetector, TextAlreadyRightStaysAsItIs) {
  struct Case {
    int reader;
    TDetectRow values;
  } cases[] = {
      // Unicode fields the reader's code page cannot hold: nothing else is possible.
      {1252, {MakeDetectValue(u"周杰倫", true, 1252), MakeDetectValue(u"Прости меня", true, 1252)}},
      // Legacy text in the reader's own code page.
      {1252, Garbled(1252, 1252, {"Noël à Paris", "Für Elise", "Café del Mar"})},
      {936, Garbled(936, 936, {"王菲", "红豆", "传奇"})},
      {1251, Garbled(1251, 1251, {"Земфира", "Искала"})},
      {932, Garbled(932, 932, {"宇多田ヒカル", "桜流し"})},
      // Nothing outside ASCII: no evidence, nothing to convert.
      {1252, {MakeDetectValue(u"Hello", false, 1252)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.values[0].text));
    TSourceDetector detector(c.reader);
    auto pooled = detector.RankPooled(EachValueOneRow(c.values));
    ASSERT_FALSE(pooled.empty());
    EXPECT_EQ(pooled[0].source.kind, TSourceKind::None);
    for (const auto& each : detector.RankEach(EachValueOneRow(c.values))) {
      ASSERT_FALSE(each.empty());
      EXPECT_EQ(each[0].source.kind, TSourceKind::None);
    }
  }
  TSourceDetector detector(1252);
  auto only = detector.RankEach({{MakeDetectValue(u"周杰倫", true, 1252)}});
  ASSERT_EQ(only[0].size(), 1u);
  EXPECT_DOUBLE_EQ(only[0][0].confidence, 1);
}

// Bytes a source cannot produce rule it out: 0x81 0x40 is GBK ("丂"), no
// Big5 lead byte, and undefined in 1252, so the shown text is hardly right
// either: "none" stays a candidate, far behind.
TEST(SourceDetector, ASourceThatCannotProduceTheBytesIsOut) {
  TSourceDetector detector(1252);
  auto each = detector.RankEach({{MakeDetectValueFromBytes("\x81\x40" + WideToCodePage(936, u"中文歌曲"), 1252)}});
  ASSERT_FALSE(each[0].empty());
  EXPECT_EQ(each[0][0].source.kind, TSourceKind::Gbk);
  for (const TDetectCandidate& c : each[0]) {
    if (c.source.kind == TSourceKind::None) EXPECT_LT(c.confidence, 0.01);
    EXPECT_NE(c.source.kind, TSourceKind::Big5);
    EXPECT_NE(c.source, (TDetectSource{TSourceKind::Windows, 1252}));
  }
  EXPECT_TRUE(std::any_of(each[0].begin(), each[0].end(),
                          [](const TDetectCandidate& c) { return c.source.kind == TSourceKind::Gbk; }));
}

// A folder of GBK tags with one file already right in Unicode and one of
// Shift-JIS: the pooled ranking still names GBK, lists the Unicode file as
// one it leaves as shown and the Shift-JIS one as one it cannot explain.
TEST(SourceDetector, PooledRankingListsTheRowsItsTopLeaves) {
  std::vector<TDetectRow> rows = EachValueOneRow(Garbled(936, 1252, {"王菲", "红豆", "传奇", "我愿意", "容易受伤的女人"}));
  rows.insert(rows.begin() + 2, TDetectRow{MakeDetectValue(u"Земфира", true, 1252)});
  rows.push_back(Garbled(932, 1252, {"宇多田ヒカル", "ファースト・ラヴ"}));
  TSourceDetector detector(1252);
  auto pooled = detector.RankPooled(rows);
  ASSERT_FALSE(pooled.empty());
  EXPECT_EQ(pooled[0].source.kind, TSourceKind::Gbk);
  EXPECT_EQ(pooled[0].asShown, std::vector<int>{2});
  EXPECT_EQ(pooled[0].implausible, std::vector<int>{6});
}


// Single short values of the Latin and Cyrillic pages that read almost as
// well through a neighbouring table: the letters each language uses and
// where in a word it uses them ("ų" ends Lithuanian words, "ø" hardly ends
// Danish ones), the words around them, and what a table swaps (cases,
// a no-break space where another page has a letter) decide.
TEST(SourceDetector, LatinNeighboursOfOneValueEach) {
  struct Case {
    const char* expected;
    int codePage, reader;
    const char* text;
  } cases[] = {
      {"1250", 1250, 1252, "przyciskami Odstępy"},  // not Portuguese "ê"
      {"1250", 1250, 1252, "se změnila z"},  // not Italian "ì"
      {"1250", 1250, 1252, "regulată anterioară"},  // not Portuguese "ã"
      {"1250", 1250, 1252, "uobičajeno Aktivira"},  // not French "è"
      {"1250", 1250, 1251, "vašega sistema,"},  // "š" is a no-break space in KOI8-R
      {"1252", 1252, 1250, "l'immediato è fuori dall'intervallo"},  // not Czech "č"
      {"1252", 1252, 1251, "cela peut imposer un coût en"},  // not Latvian "ū"
      {"1257", 1257, 1252, "perteklius Faile duomenų"},  // not Danish "ø"
      {"1257", 1257, 1252, "kontrolinio pranešimo, bet"},  // not Turkish "ğ"
      {"1257", 1257, 1252, "programa sukompiliuota Ši"},  // not Vietnamese "Đ"
      {"koi8r", 20866, 1251, "датотеке"},  // not Greek capitals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " via " + std::to_string(c.reader) + ": " + c.text);
    TSourceDetector detector(c.reader);
    auto each = detector.RankEach({Garbled(c.codePage, c.reader, {c.text})});
    ASSERT_FALSE(each[0].empty());
    EXPECT_EQ(Named(each[0][0].source), c.expected);
  }
}

}  // namespace
}  // namespace quenlar
