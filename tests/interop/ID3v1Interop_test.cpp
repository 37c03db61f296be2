// TagLib as a second opinion on the ID3v1 tags we write and read, and on
// the APE tag and Lyrics3 block that an ID3v1 save must leave alone.
#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "tags/TagID3v1.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

class ID3v1Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets the legacy code page so that é maps to the same single byte on every machine. TearDown
    // resets it so other tests do not inherit it.
    SetLegacyCodePage(1252);
    WriteAll(dir.NativeFile("a.mp3"), test::MpegFrames(20));
  }
  void TearDown() override { SetLegacyCodePage(0); }
  TempDir dir;
  // Declared after dir, which it is built from.
  std::string path = dir.NativeFile("a.mp3");
};

TEST_F(ID3v1Interop, TagLibReadsEveryFieldWeWrite) {
  auto tag = NewID3v1Tag();
  // é must go through the code page into one byte for TagLib, which reads ID3v1 as Latin-1, to
  // give back é.
  tag->SetField(tfTitle, u"Caf\u00E9 Title");
  tag->SetField(tfArtist, u"The Artist");
  tag->SetField(tfAlbum, u"Album");
  tag->SetField(tfYear, u"1999");
  tag->SetField(tfComment, u"A comment");
  // Track 12 goes into the ID3v1.1 track byte that TagLib reads through track(). The genre name is
  // stored as an index, which both sides must map the same way.
  tag->SetField(tfTrack, u"12");
  tag->SetField(tfGenre, u"Jazz");
  ASSERT_TRUE(tag->SaveToFile(dir.File("a.mp3")));

  TagLib::MPEG::File f(path.c_str(), false);
  ASSERT_TRUE(f.isValid());
  TagLib::ID3v1::Tag* t = f.ID3v1Tag(false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title().to8Bit(true), "Café Title");
  EXPECT_EQ(t->artist().to8Bit(true), "The Artist");
  EXPECT_EQ(t->album().to8Bit(true), "Album");
  EXPECT_EQ(t->year(), 1999u);
  EXPECT_EQ(t->comment().to8Bit(true), "A comment");
  EXPECT_EQ(t->track(), 12u);
  EXPECT_EQ(t->genre().to8Bit(true), "Jazz");
}

TEST_F(ID3v1Interop, WeReadEveryFieldTagLibWrites) {
  {
    TagLib::MPEG::File f(path.c_str(), false);
    TagLib::ID3v1::Tag* t = f.ID3v1Tag(true);
    // Built from UTF-8, so ï is one character and not its two UTF-8 bytes.
    t->setTitle(TagLib::String("Na\u00EFve", TagLib::String::UTF8));
    t->setArtist("Artist");
    t->setAlbum("Album");
    t->setYear(2004);
    t->setComment("Comment");
    t->setTrack(3);
    t->setGenre("Rock");
    // StripOthers leaves TagLib's ID3v1 tag as the only tag in the file.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
  }
  auto tag = NewID3v1Tag();
  ASSERT_TRUE(tag->ReadFromFile(dir.File("a.mp3")));
  ASSERT_TRUE(tag->Exists);
  EXPECT_EQ(tag->GetField(tfTitle), u"Na\u00EFve");
  EXPECT_EQ(tag->GetField(tfArtist), u"Artist");
  EXPECT_EQ(tag->GetField(tfAlbum), u"Album");
  EXPECT_EQ(tag->GetField(tfYear), u"2004");
  EXPECT_EQ(tag->GetField(tfComment), u"Comment");
  EXPECT_EQ(tag->GetField(tfTrack), u"3");
  EXPECT_EQ(tag->GetField(tfGenre), u"Rock");
}

TEST_F(ID3v1Interop, ApeTagAndLyrics3BlockSurviveOurSaveAndRemove) {
  {
    TagLib::MPEG::File f(path.c_str(), false);
    f.APETag(true)->setTitle("Ape Title");
    f.APETag(true)->setArtist("Ape Artist");
    f.ID3v1Tag(true)->setTitle("Old");
    // TagLib writes the APE tag before the ID3v1 tag, which takes the last 128 bytes.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::APE | TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
  }
  // Put a Lyrics3 block between the APE tag and the ID3v1 tag.
  std::string bytes = ReadAll(path);
  // A Lyrics3 v2 block: LYRICSBEGIN, then two fields, each a three-letter name, a five-digit
  // length and the value, then a six-digit size and LYRICS200. The size 000034 is 11 + 8 + 2 + 8 +
  // 5 bytes, from LYRICSBEGIN to the end of the last field.
  const std::string block = "LYRICSBEGININD0000200EAR00005Smith000034LYRICS200";
  // Inserted 128 bytes from the end, so the block sits just before the ID3v1 tag.
  bytes.insert(bytes.size() - 128, block);
  WriteAll(path, bytes);
  // The audio and the APE tag: every byte before the inserted block.
  const std::string beforeTrailer = bytes.substr(0, bytes.size() - 128 - block.size());

  auto tag = NewID3v1Tag();
  ASSERT_TRUE(tag->ReadFromFile(dir.File("a.mp3")));
  // Reading the ID3v1 tag also finds the Lyrics3 block in front of it.
  ASSERT_TRUE(tag->Lyrics->Exists);
  tag->SetField(tfTitle, u"New");
  ASSERT_TRUE(tag->SaveToFile(dir.File("a.mp3")));
  std::string saved = ReadAll(path);
  EXPECT_EQ(saved.substr(0, beforeTrailer.size()), beforeTrailer);
  EXPECT_EQ(saved.substr(beforeTrailer.size(), block.size()), block);
  {
    // TagLib does not know Lyrics3 blocks, so it finds only the ID3v1 tag
    // here; the APE bytes were compared above.
    TagLib::MPEG::File f(path.c_str(), false);
    EXPECT_EQ(f.ID3v1Tag(false)->title().to8Bit(true), "New");
  }

  // Removal takes the block along with the ID3v1 tag, so the file ends where the APE tag ends.
  ASSERT_TRUE(tag->RemoveFromFile(dir.File("a.mp3")));
  EXPECT_EQ(ReadAll(path), beforeTrailer);
  TagLib::MPEG::File f(path.c_str(), false);
  ASSERT_NE(f.APETag(false), nullptr);
  EXPECT_EQ(f.APETag(false)->artist().to8Bit(true), "Ape Artist");
}

}  // namespace
}  // namespace quenlar
