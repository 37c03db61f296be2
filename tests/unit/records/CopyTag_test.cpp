/*
 * Checks copying one tag kind's values into another kind for chosen rows. Also checks the audio
 * signature test that decides whether a file may get a new tag.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "records/AudioCheck.h"
#include "records/CopyTag.h"
#include "records/Loading.h"
#include "tags/TagID3v1.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

class CopyTag : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }

  // Writes two MPEG frames to a new file and returns its path in the form dir.File gives it.
  std::string Audio(const std::string& name) {
    WriteAll(dir.NativeFile(name), test::MpegFrames(2));
    return dir.File(name);
  }
  TempDir dir;
};

// The window's "Copy tag to" and quenlar-cli copy: the ID3v1 values land in
// the ID3v2 tag, a file without an ID3v1 tag is left alone and said so.
TEST_F(CopyTag, CopiesTheValuesOfOneKindIntoAnother) {
  const std::string a = Audio("a.mp3");
  auto v1 = NewID3v1Tag();
  v1->SetField(tfTitle, u"Caf\u00E9");
  v1->SetField(tfArtist, u"Artist");
  v1->SetField(tfTrack, u"7");
  ASSERT_TRUE(v1->SaveToFile(a));
  const std::string none = Audio("none.mp3");
  // The bytes before the copy, compared afterwards to show that the file without an ID3v1 tag is
  // not written.
  const std::string noneBefore = ReadAll(dir.NativeFile("none.mp3"));

  auto list = NewTagList();
  AddPaths(*list, {a, none});
  TLog log;
  const TBatchResult result = CopyTagKind(*list, {0, 1}, tkID3v1, TTagSettings{.kind = tkID3v2}, log);
  ASSERT_EQ(result.size(), 2u);
  // The failed row 1 comes first in the result, then the row that succeeded; the failure adds no
  // log line.
  EXPECT_FALSE(result[0].ok());
  EXPECT_EQ(result[0].row, 1);
  EXPECT_TRUE(result[1].ok());
  EXPECT_TRUE(log.Lines.empty());
  EXPECT_EQ(ReadAll(dir.NativeFile("none.mp3")), noneBefore);

  auto back = NewTagList();
  AddPaths(*back, {a});
  // A fresh list reads the file's ID3v2 tag, so the values checked are those on disk, not those in
  // memory.
  ASSERT_EQ(RowsWith(ReadRows(*back, {0}, tkID3v2, true, log), TOutcome::Done).size(), 1u);
  EXPECT_EQ(back->Items(0).Title, u"Caf\u00E9");
  EXPECT_EQ(back->Items(0).Artist, u"Artist");
  EXPECT_EQ(back->Items(0).Track, u"7");
}

TEST(AudioCheck, TagsAndAudioAreTaggableTextIsNot) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool audio;
  } cases[] = {
      {"frames.mp3", test::MpegFrames(2), true},
      {"id3v2.mp3", std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string(100, '\0'), true},
      {"id3v1.mp3", std::string(200, '\0') + "TAG" + std::string(125, '\0'), true},
      {"ape.ape", std::string("MAC \x96\x0f", 6) + std::string(100, '\0'), true},
      {"notes.mp3", "Shopping list\nmilk\n", false},
      {"zeros.mp3", std::string(4000, '\0'), false},
      {"empty.mp3", "", false},
  };
  for (const Case& c : cases) {
    WriteAll(dir.NativeFile(c.name), c.bytes);
    // Starts opposite to the expected answer, so a call that never sets it fails the check.
    bool audio = !c.audio;
    ASSERT_TRUE(ReadAudioSignature(dir.File(c.name), audio)) << c.name;
    EXPECT_EQ(audio, c.audio) << c.name;
    // A new tag is refused exactly when the file is not audio, as with text, zeros or an empty
    // file.
    EXPECT_EQ(RefuseNewTag(dir.File(c.name)), !c.audio) << c.name;
  }
  bool audio = true;
  // A missing file fails to read and is not refused.
  EXPECT_FALSE(ReadAudioSignature(dir.File("missing.mp3"), audio));
  EXPECT_FALSE(RefuseNewTag(dir.File("missing.mp3")));
}

}  // namespace
}  // namespace quenlar
