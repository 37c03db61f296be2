/*
 * Tests how DetectSource names the legacy code page behind ID3v1 tag fields and file names as a
 * Western (1252) machine reads them. The fixture's SetUp sets that reader page for every test and
 * TearDown resets it to 0, so later tests start without it. AddFile writes one MPEG frame, saves
 * an ID3v1 tag whose fields carry another code page's bytes, and adds the file to the list. With
 * the per-row flag set to true, DetectSource ranks sources for each row; with false, it gives one
 * ranking pooled over all the rows.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "records/Detecting.h"
#include "records/Loading.h"
#include "tags/TagID3v1.h"

namespace quenlar {
namespace {

using test::TempDir;
using test::WriteAll;

// A folder whose ID3v1 tags were written on machines of three code pages,
// read on a Western one.
class DetectSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }

  void AddFile(const std::string& name, int codePage, const char* artist, const char* title, const char* album) {
    WriteAll(dir.NativeFile(name), test::MpegFrames(1));
    auto tag = NewID3v1Tag();
    // Each field holds the text's bytes in the writer's code page, decoded through the reader's
    // 1252, which is what the tag shows on the Western machine.
    tag->SetField(tfArtist, AnsiToWide(WideToCodePage(codePage, W(artist))));
    tag->SetField(tfTitle, AnsiToWide(WideToCodePage(codePage, W(title))));
    tag->SetField(tfAlbum, AnsiToWide(WideToCodePage(codePage, W(album))));
    ASSERT_TRUE(tag->SaveToFile(dir.File(name)));
    AddPaths(*list, {dir.File(name)});
  }

  TempDir dir;
  std::unique_ptr<TTagList> list = NewTagList();
};

TEST_F(DetectSourceTest, AMixedFolderPerFileAndPooled) {
  AddFile("1.mp3", 936, "王菲", "红豆", "唱游");
  AddFile("2.mp3", 932, "宇多田ヒカル", "桜流し", "ファースト・ラヴ");
  AddFile("3.mp3", 1251, "Земфира", "Искала", "Прости меня моя любовь");
  AddFile("4.mp3", 936, "王菲", "传奇", "天空");

  // True asks for one outcome per row, in the order of the rows passed.
  auto each = DetectSource(*list, {0, 1, 2, 3}, TConvertTarget::Tag, tkID3v1, true);
  ASSERT_EQ(each.size(), 4u);
  // Gbk and ShiftJis carry code page 0 in the expected source; only the Windows kind names its
  // page, here 1251.
  const TDetectSource expected[] = {
      {TSourceKind::Gbk, 0}, {TSourceKind::ShiftJis, 0}, {TSourceKind::Windows, 1251}, {TSourceKind::Gbk, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(each[i].row, i);
    ASSERT_FALSE(each[i].candidates.empty());
    EXPECT_EQ(each[i].candidates[0].source, expected[i]);
  }

  // Pooled over the whole folder the majority wins and the other two files
  // are named as left unexplained.
  auto pooled = DetectSource(*list, {0, 1, 2, 3}, TConvertTarget::Tag, tkID3v1, false);
  ASSERT_EQ(pooled.size(), 1u);
  // Row -1 marks the single pooled outcome, which belongs to no one row.
  EXPECT_EQ(pooled[0].row, -1);
  const TDetectedSource& top = pooled[0].candidates[0];
  EXPECT_EQ(top.source.kind, TSourceKind::Gbk);
  // GBK explains rows 0 and 3; rows 1 (Shift-JIS) and 2 (1251) are listed as implausible under it.
  EXPECT_EQ(top.implausible, (std::vector<int>{1, 2}));
}

// The preview is what a conversion with the candidate writes into the
// records, field for field.
TEST_F(DetectSourceTest, ThePreviewIsWhatTheConversionGives) {
  AddFile("1.mp3", 950, "周杰倫", "七里香", "七里香");
  AddFile("2.mp3", 950, "周杰倫", "晴天", "葉惠美");
  auto pooled = DetectSource(*list, {0, 1}, TConvertTarget::Tag, tkID3v1, false, 1);
  ASSERT_EQ(pooled.size(), 1u);
  const TDetectedSource& top = pooled[0].candidates[0];
  ASSERT_EQ(top.source.kind, TSourceKind::Big5);
  // The preview is computed before any conversion, so the conversion below checks that it
  // predicted the records.
  ASSERT_EQ(top.preview.size(), 3u);  // the first row's three fields
  TLog log;
  ASSERT_TRUE(ConvertRows(*list, {0, 1}, ConvertRequestFor(top.source, TConvertTarget::Tag), tkID3v1, log));
  EXPECT_EQ(top.preview[0].field, u"Artist");
  EXPECT_EQ(top.preview[0].after, list->Items(0).Artist);
  EXPECT_EQ(top.preview[0].after, u"周杰倫");
  EXPECT_EQ(top.preview[1].after, list->Items(0).Title);
  EXPECT_EQ(top.preview[2].after, list->Items(0).Album);
  // The "before" text is the Big5 bytes seen through 1252, as AddFile stored them.
  EXPECT_EQ(top.preview[0].before, AnsiToWide(WideToCodePage(950, u"周杰倫")));
}

TEST_F(DetectSourceTest, FileNamesInLegacyBytesAndInUtf8) {
  // This name is GBK bytes on disk; the second file's name is written as UTF-8.
  const std::string gbkName = WideToCodePage(936, u"王菲 - 红豆 (现场版).mp3");
  WriteAll(dir.NativeFile(gbkName), test::MpegFrames(1));
  WriteAll(dir.NativeFile("王菲 - 传奇.mp3"), test::MpegFrames(1));
  AddPaths(*list, {dir.File(gbkName), dir.File("王菲 - 传奇.mp3")});
  auto each = DetectSource(*list, {0, 1}, TConvertTarget::Filename, tkID3v1, true);
  ASSERT_EQ(each.size(), 2u);
  EXPECT_EQ(each[0].candidates[0].source.kind, TSourceKind::Gbk);
  EXPECT_EQ(each[0].candidates[0].preview[0].after, u"王菲 - 红豆 (现场版).mp3");
  // A UTF-8 name reads right: nothing else is offered.
  ASSERT_EQ(each[1].candidates.size(), 1u);
  // Only the None candidate is offered, and its preview leaves the name unchanged.
  EXPECT_EQ(each[1].candidates[0].source.kind, TSourceKind::None);
  EXPECT_EQ(each[1].candidates[0].preview[0].after, u"王菲 - 传奇.mp3");
}

}  // namespace
}  // namespace quenlar
