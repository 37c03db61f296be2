/*
 * Tests the ID3v1 tag object and the Lyrics3 block that travels with it, plus the number and trim
 * helpers those tags parse with. Each test builds tag and block bytes by hand and places them
 * after three MPEG frames in a temporary a.mp3. It then reads, saves or removes through the tag
 * object and compares both the fields and the exact bytes left in the file. The fixture sets
 * legacy code page 1252 before each test. Afterwards it resets the code page and clears any
 * injected I/O fault, so no test leaks either into the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/Numbers.h"
#include "tags/TagID3v1.h"
#include "tags/TagText.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// A 128-byte ID3v1 tag with the given bytes 125..127 and texts.
std::string Id3v1(const std::string& title, const std::string& comment, unsigned char b125,
                  unsigned char b126, unsigned char genre) {
  // The 128 bytes start as zeros, so artist, album and year (bytes 33..96) stay empty. A short
  // title or comment ends at its first zero byte.
  std::string tag(128, '\0');
  std::memcpy(tag.data(), "TAG", 3);
  std::memcpy(tag.data() + 3, title.data(), std::min<std::size_t>(30, title.size()));
  // The comment fills bytes 97..126, so bytes 125 and 126, written next, overwrite its last two
  // bytes. This overlap is what the ID3v1.1 track rule tests depend on.
  std::memcpy(tag.data() + 97, comment.data(), std::min<std::size_t>(30, comment.size()));
  tag[125] = static_cast<char>(b125);
  tag[126] = static_cast<char>(b126);
  tag[127] = static_cast<char>(genre);
  return tag;
}

std::string Lyrics3Block(const std::string& fields) {
  std::string body = "LYRICSBEGIN" + fields;
  char size[8];
  // The size counts "LYRICSBEGIN" plus the fields, as six zero-padded digits. For example, fields
  // of 10 bytes give a body of 21 and the text "000021". The buffer of 8 holds the six digits and
  // the terminating zero.
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return body + size + "LYRICS200";
}

class ID3v1File : public ::testing::Test {
 protected:
  // Every test runs in code page 1252 unless it sets another. The error texts in the code-page
  // test name 1252.
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override {
    SetLegacyCodePage(0);
    ClearFault();
  }
  // Each call overwrites the same a.mp3, so every loop iteration starts from fresh bytes. It
  // returns the path form that the tag API takes.
  std::string Make(const std::string& bytes) {
    WriteAll(dir.NativeFile("a.mp3"), bytes);
    return dir.File("a.mp3");
  }
  std::string Bytes() { return ReadAll(dir.NativeFile("a.mp3")); }
  TempDir dir;
  // The tags and blocks are always appended after these audio bytes. Tests index into the file
  // relative to audio.size().
  const std::string audio = test::MpegFrames(3);
};

// Only tkID3v1 makes an object; kinds 0 and 2 give null. The object carries 19 fields, so indices
// 16 and 17, which ID3v1 never writes, still hold text in memory.
TEST(ID3v1Model, FactoryAndUnusedFields) {
  EXPECT_EQ(NewTagObject(0), nullptr);
  EXPECT_EQ(NewTagObject(2), nullptr);
  auto tag = NewTagObject(tkID3v1);
  ASSERT_NE(tag, nullptr);
  EXPECT_FALSE(tag->Exists);
  // 255 stands for "no genre" both before any genre is set and after a name matches nothing.
  EXPECT_EQ(tag->GenreIndex, 255);
  EXPECT_EQ(tag->Fields.size(), 19u);
  EXPECT_EQ(tag->GetField(16), u"");
  tag->SetField(17, u"kept");
  EXPECT_EQ(tag->GetField(17), u"kept");
  // Genre names match without regard to case and come back in their listed spelling. A trailing
  // space breaks the match, leaving index 255 and an empty genre.
  tag->SetField(tfGenre, u"rock");
  EXPECT_EQ(tag->GetField(tfGenre), u"Rock");
  tag->SetField(tfGenre, u"Rock ");
  EXPECT_EQ(tag->GenreIndex, 255);
  EXPECT_EQ(tag->GetField(tfGenre), u"");
  tag->SetField(tfGenre, u"trash METAL");
  EXPECT_EQ(tag->GenreIndex, 144);
}

// Each case fixes bytes 125 and 126 and expects a version, a track and a comment. A zero or space
// at 125 followed by 65 or 7 gives v1.1 with that track. Zeros, two spaces or two letters give
// v1.0.
TEST_F(ID3v1File, VersionRuleTrackAndComment) {
  struct Case {
    unsigned char b125, b126;
    const char* version;
    const char16_t* track;
    const char16_t* comment;
  } cases[] = {
      {0, 0, "v1.0", u"", u"comment"},
      {32, 65, "v1.1", u"65", u"comment"},
      {0, 7, "v1.1", u"7", u"comment"},
      {32, 32, "v1.0", u"", u"comment"},
      {'x', 'y', "v1.0", u"", u"comment"},
  };
  for (const Case& c : cases) {
    std::string comment = "comment";
    // Padding with zeros ends the comment at "comment". In the 'x' case the padding is spaces, so
    // the comment runs through bytes 125 and 126. That gives "comment", 21 spaces and "xy", since
    // 7 + 21 = 28 bytes.
    comment.resize(28, c.b125 == 'x' ? ' ' : '\0');
    auto tag = NewID3v1Tag();
    // Genre byte 17 reads back as "Rock".
    ASSERT_TRUE(tag->ReadFromFile(Make(audio + Id3v1("Title", comment, c.b125, c.b126, 17))));
    ASSERT_TRUE(tag->Exists);
    EXPECT_EQ(tag->Size, 128);
    EXPECT_EQ(WideToUtf8(tag->GetField(tfVersion)), c.version);
    EXPECT_EQ(tag->GetField(tfTrack), c.track) << c.version << int(c.b125);
    EXPECT_EQ(tag->GetField(tfComment),
              std::u16string(c.comment) + (c.b125 == 'x' ? WString(21, u' ') + u"xy" : u""));
    EXPECT_EQ(tag->GetField(tfTitle), u"Title");
    EXPECT_EQ(tag->GetField(tfGenre), u"Rock");
  }
}

// A file with only audio, or with no bytes at all, reads successfully with no tag. Only a missing
// file makes the read fail.
TEST_F(ID3v1File, NoTagMissingFileAndOddGenres) {
  auto tag = NewID3v1Tag();
  EXPECT_TRUE(tag->ReadFromFile(Make(audio)));
  EXPECT_FALSE(tag->Exists);
  EXPECT_TRUE(tag->ReadFromFile(Make("")));
  EXPECT_FALSE(tag->Exists);
  EXPECT_FALSE(tag->ReadFromFile(dir.File("missing.mp3")));
  EXPECT_FALSE(tag->Exists);
  EXPECT_EQ(tag->GetField(tfTitle), u"");

  // A leading space in the title is kept. Genre byte 200 has no name, so it reads as empty, yet a
  // save writes the byte back unchanged.
  ASSERT_TRUE(tag->ReadFromFile(Make(audio + Id3v1("  lead", "", 0, 0, 200))));
  EXPECT_EQ(tag->GetField(tfTitle), u"  lead");
  EXPECT_EQ(tag->GetField(tfGenre), u"");
  ASSERT_TRUE(tag->SaveToFile(dir.File("a.mp3")));
  EXPECT_EQ(static_cast<unsigned char>(Bytes().back()), 200);  // kept unless the genre is set
}

// Each case sets a track and checks bytes 125 and 126 and the comment read back. "7/12" keeps its
// leading 7 and cuts the comment to 28 bytes. "300" writes 44, which is 300 minus 256. "0", "",
// "a1", " 5" and "256" write no track, so the comment's last two characters '2' and '3' fill those
// bytes.
TEST_F(ID3v1File, WriteRulesForTrackCommentAndCutFields) {
  struct Case {
    const char16_t* track;
    unsigned char b125, b126;
    const char16_t* commentBack;
  } cases[] = {
      {u"7/12", 0, 7, u"abcdefghijklmnopqrstuvwxyz01"},
      {u"0", '2', '3', u"abcdefghijklmnopqrstuvwxyz0123"},
      {u"", '2', '3', u"abcdefghijklmnopqrstuvwxyz0123"},
      {u"a1", '2', '3', u"abcdefghijklmnopqrstuvwxyz0123"},
      {u" 5", '2', '3', u"abcdefghijklmnopqrstuvwxyz0123"},
      {u"300", 0, 44, u"abcdefghijklmnopqrstuvwxyz01"},
      {u"256", '2', '3', u"abcdefghijklmnopqrstuvwxyz0123"},
  };
  for (const Case& c : cases) {
    std::string file = Make(audio);
    auto tag = NewID3v1Tag();
    tag->SetField(tfComment, u"abcdefghijklmnopqrstuvwxyz0123");
    tag->SetField(tfTrack, c.track);
    tag->SetField(tfTitle, u"A title that is longer than thirty bytes");
    ASSERT_TRUE(tag->SaveToFile(file));
    EXPECT_TRUE(tag->Exists);
    std::string bytes = Bytes();
    ASSERT_EQ(bytes.size(), audio.size() + 128);
    EXPECT_EQ(static_cast<unsigned char>(bytes[audio.size() + 125]), c.b125);
    EXPECT_EQ(static_cast<unsigned char>(bytes[audio.size() + 126]), c.b126);
    auto back = NewID3v1Tag();
    ASSERT_TRUE(back->ReadFromFile(file));
    EXPECT_EQ(back->GetField(tfComment), c.commentBack);
    // The title is cut at 30 bytes: "A title that is longer than th" is exactly 30 characters.
    EXPECT_EQ(back->GetField(tfTitle), u"A title that is longer than th");
  }
}

// In code page 936 the expected bytes give each of the 15 repeated characters two bytes. With the
// leading "a", the title needs 31 bytes. The 30 written keep "a", 14 whole characters and the
// first byte of the fifteenth.
TEST_F(ID3v1File, DoubleByteTitleIsCutAtThirtyBytes) {
  SetLegacyCodePage(936);
  auto tag = NewID3v1Tag();
  tag->SetField(tfTitle, u"a\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60\u4F60");
  ASSERT_TRUE(tag->SaveToFile(Make(audio)));
  std::string bytes = Bytes();
  EXPECT_EQ(bytes.substr(audio.size() + 3, 30), "a" + [] { std::string s; for (int i = 0; i < 14; ++i) s += "\xC4\xE3"; return s; }() + "\xC4");
}

// The block carries IND flags, an artist, lyrics with blank lines and trailing spaces, an empty
// INF and a title padded with spaces. Lyrics come back as "a\r\nb" and the title as "T". The block
// is found both in front of an ID3v1 tag and at the very end of the file. TrailerSize counts the
// block plus 128 when the tag is there.
TEST_F(ID3v1File, Lyrics3BlockIsFoundBeforeTheTagOrAtTheEnd) {
  const std::string block = Lyrics3Block("IND00002" "10" "EAR00005Smith" "LYR00008a\r\n\n\nb  " "INF00000" "ETT00003 T ");
  for (bool withId3v1 : {true, false}) {
    auto tag = NewID3v1Tag();
    ASSERT_TRUE(tag->ReadFromFile(Make(audio + block + (withId3v1 ? Id3v1("t", "", 0, 0, 1) : ""))));
    EXPECT_EQ(tag->Exists, withId3v1);
    ASSERT_TRUE(tag->Lyrics->Exists);
    EXPECT_EQ(tag->Lyrics->Size, static_cast<int>(block.size()));
    EXPECT_EQ(tag->Lyrics->GetField(tfArtist), u"Smith");
    EXPECT_EQ(tag->Lyrics->GetField(tfLyrics), u"a\r\nb");
    EXPECT_EQ(tag->Lyrics->GetField(tfTitle), u"T");
    EXPECT_EQ(TrailerSize(dir.File("a.mp3")), static_cast<int>(block.size()) + (withId3v1 ? 128 : 0));
  }
}

// Junk inside a valid block stops the field walk without losing the block. An unknown field is
// skipped, and fields read before a bad one are kept. Junk in the outer size or the start marker
// means no block is found. In the last four cases the body is 20 bytes: 11 for the marker and 9
// for EAR00001x.
TEST_F(ID3v1File, Lyrics3ReadingStopsQuietlyOnJunk) {
  struct Case {
    std::string bytes;
    bool exists;
    const char16_t* artist;
  } cases[] = {
      {Lyrics3Block("XYZ00002abEAR00005Smith"), true, u"Smith"},   // unknown first field, walked past
      {Lyrics3Block("EAR00005SmithETT99999x"), true, u"Smith"},    // field past the block
      {Lyrics3Block("EARabcdeSmithETT00001T"), true, u""},         // size not a number
      {"LYRICSBEGINEAR00001x999999LYRICS200", false, u""},        // size beyond the file
      {"LYRICSBEGINEAR00001x-00019LYRICS200", false, u""},        // negative size
      {"LYRICSBEGINEAR00001xabcdefLYRICS200", false, u""},        // size not a number
      {"XXXXXXXXXXXEAR00001x000020LYRICS200", false, u""},        // no start marker
  };
  for (const Case& c : cases) {
    auto tag = NewID3v1Tag();
    // Junk in a block never makes the read itself fail.
    ASSERT_TRUE(tag->ReadFromFile(Make(c.bytes + Id3v1("t", "", 0, 0, 1))));
    EXPECT_EQ(tag->Lyrics->Exists, c.exists) << c.bytes;
    EXPECT_EQ(tag->Lyrics->GetField(tfArtist), c.artist) << c.bytes;
  }
}

// Saving must rewrite the fields it cannot parse or does not own exactly as read. Editing one
// field replaces it in place. A new field goes in before the bytes that cannot be walked. A
// duplicate of the edited field is dropped, and clearing the last known field still leaves a block
// with IND and the unknown field.
TEST_F(ID3v1File, Lyrics3FieldsWeDoNotEditAreKeptByteForByte) {
  struct Case {
    const char* what;
    std::string fields;      // of the block in the file
    std::uint8_t field;      // then set to `value`
    std::u16string value;
    std::string written;     // the fields of the block that save writes
  } cases[] = {
      {"unknown first field", "XYZ00002abEAR00005Smith", tfArtist, u"Jones", "XYZ00002abEAR00005Jones"},
      {"size not a number", "IND0000210EAR00005SmithETTabcdeTitle!junk", tfArtist, u"Jones",
       "IND0000210EAR00005JonesETTabcdeTitle!junk"},
      // A new field goes before the bytes no reader can walk.
      {"first size not a number", "EARabcdeSmithETT00001T", tfArtist, u"Jones", "EAR00005JonesEARabcdeSmithETT00001T"},
      {"field past the block", "EAR00005SmithETT99999x", tfTitle, u"T", "EAR00005SmithETT00001TETT99999x"},
      {"IND flags", "IND00003011EAR00005Smith", tfLyrics, u"la", "IND00003111EAR00005SmithLYR00002la"},
      {"duplicate fields", "EAR00001aXYZ00000EAR00001b", tfArtist, u"c", "EAR00001cXYZ00000"},
      {"clearing the last field we know", "IND0000200ZZZ00001zEAR00005Smith", tfArtist, u"", "IND0000200ZZZ00001z"},
  };
  for (const Case& c : cases) {
    const std::string original = audio + Lyrics3Block(c.fields) + Id3v1("Old", "", 0, 0, 1);
    std::string file = Make(original);
    auto tag = NewID3v1Tag();
    ASSERT_TRUE(tag->ReadFromFile(file)) << c.what;
    tag->SetField(tfTitle, u"New");  // the ID3v1 title: the block is not touched
    ASSERT_TRUE(tag->SaveToFile(file)) << c.what;
    std::string bytes = Bytes();
    // Everything but the final 128 bytes, audio and block alike, must match the original after a
    // title-only save.
    EXPECT_EQ(bytes.substr(0, bytes.size() - 128), original.substr(0, original.size() - 128)) << c.what;

    tag->Lyrics->SetField(c.field, c.value);
    ASSERT_TRUE(tag->SaveToFile(file)) << c.what;
    bytes = Bytes();
    EXPECT_EQ(bytes.substr(audio.size(), bytes.size() - audio.size() - 128), Lyrics3Block(c.written)) << c.what;
    auto back = NewID3v1Tag();
    ASSERT_TRUE(back->ReadFromFile(file));
    EXPECT_EQ(back->Lyrics->GetField(c.field), c.value) << c.what;
  }
}

// Text that code page 1252 cannot hold (the CJK character) fails the save with EILSEQ. The error
// text names the field, whether it lives in the ID3v1 tag or the Lyrics3 block. The file stays
// byte for byte as it was.
TEST_F(ID3v1File, TextTheCodePageLacksFailsTheSaveAndNamesTheField) {
  const std::string original = audio + Lyrics3Block("IND0000200EAR00005Smith") + Id3v1("Old", "", 0, 0, 1);
  struct Case {
    bool lyrics;
    std::uint8_t field;
    const char16_t* message;
  } cases[] = {
      {false, tfTitle, u"Title cannot be stored in code page 1252"},
      {false, tfComment, u"Comment cannot be stored in code page 1252"},
      {true, tfArtist, u"Artist cannot be stored in code page 1252"},
      {true, tfComposer, u"Composer cannot be stored in code page 1252"},
  };
  // The cast chooses which object gets the text: the Lyrics3 block or the ID3v1 tag itself.
  for (const Case& c : cases) {
    std::string file = Make(original);
    auto tag = NewID3v1Tag();
    ASSERT_TRUE(tag->ReadFromFile(file));
    (c.lyrics ? static_cast<TTagObject&>(*tag->Lyrics) : *tag).SetField(c.field, u"Caf\u00E9 \u4E2D");
    EXPECT_FALSE(tag->SaveToFile(file)) << WideToUtf8(c.message);
    EXPECT_EQ(LastError(), EILSEQ);
    EXPECT_EQ(LastErrorText(), c.message);
    EXPECT_EQ(Bytes(), original) << WideToUtf8(c.message);
  }
  // What the code page holds saves, accents included.
  std::string file = Make(original);
  auto tag = NewID3v1Tag();
  tag->SetField(tfTitle, u"Caf\u00E9");
  tag->Lyrics->SetField(tfArtist, u"M\u00FCller");
  EXPECT_TRUE(tag->SaveToFile(file));
}

// Bytes in front of the Lyrics3 block must survive untouched. A save rebuilds the same block and
// the new ID3v1 title. Remove then strips both the block and the tag, and removing again from a
// file with neither still succeeds.
TEST_F(ID3v1File, SaveWritesLyricsBackAndKeepsTheApeTagBefore) {
  const std::string ape = "APETAGEX-pretend-ape-tag-bytes";
  const std::string block = Lyrics3Block("IND0000200EAR00005Smith");
  std::string file = Make(audio + ape + block + Id3v1("Old", "", 0, 0, 1));
  auto tag = NewID3v1Tag();
  ASSERT_TRUE(tag->ReadFromFile(file));
  tag->SetField(tfTitle, u"New");
  ASSERT_TRUE(tag->SaveToFile(file));
  std::string bytes = Bytes();
  ASSERT_EQ(bytes.substr(0, audio.size() + ape.size()), audio + ape);
  const std::string rewritten = Lyrics3Block("IND0000200EAR00005Smith");
  EXPECT_EQ(bytes.substr(audio.size() + ape.size(), rewritten.size()), rewritten);
  EXPECT_EQ(bytes.substr(bytes.size() - 128, 6), "TAGNew");

  ASSERT_TRUE(tag->RemoveFromFile(file));
  EXPECT_FALSE(tag->Exists);
  EXPECT_EQ(Bytes(), audio + ape);
  EXPECT_TRUE(tag->RemoveFromFile(file));  // nothing left to remove
}

// An image alone gives a block of IND flags "00" and IMG. An artist of spaces writes no EAR, yet
// the block still exists with IND. With both empty, no block is written at all.
TEST_F(ID3v1File, Lyrics3WritingRules) {
  struct Case {
    std::u16string image, artist;
    std::string block;  // what lies between audio and the ID3v1 tag
  } cases[] = {
      {u"cover.jpg", u"", Lyrics3Block("IND0000200IMG00009cover.jpg")},
      {u"", u"   ", Lyrics3Block("IND0000200")},
      {u"", u"", ""},
  };
  for (const Case& c : cases) {
    std::string file = Make(audio);
    auto tag = NewID3v1Tag();
    tag->Lyrics->SetField(tfImage, c.image);
    tag->Lyrics->SetField(tfArtist, c.artist);
    ASSERT_TRUE(tag->SaveToFile(file));
    std::string bytes = Bytes();
    EXPECT_EQ(bytes.substr(audio.size(), bytes.size() - audio.size() - 128), c.block);
    EXPECT_EQ(tag->Lyrics->Exists, !c.block.empty());
  }
}

// A field's size has five digits, so 100000 characters cannot be written and the lyrics are left
// out while the artist is kept.
TEST_F(ID3v1File, Lyrics3FieldsThatDoNotFitTheirSizeFieldAreLeftOut) {
  std::string file = Make(audio);
  auto tag = NewID3v1Tag();
  tag->Lyrics->SetField(tfLyrics, WString(100000, u'x'));
  tag->Lyrics->SetField(tfArtist, u"Smith");
  ASSERT_TRUE(tag->SaveToFile(file));
  std::string bytes = Bytes();
  EXPECT_EQ(bytes.substr(audio.size(), bytes.size() - audio.size() - 128),
            Lyrics3Block("IND0000210EAR00005Smith"));

  // Fields that fit alone but not together: the block stays under 999999.
  auto big = NewID3v1Tag();
  for (std::uint8_t f : {tfAlbum, tfArtist, tfTitle, tfComment, tfComposer, tfLyrics, tfImage})
    big->Lyrics->SetField(f, WString(99999, u'y'));
  ASSERT_TRUE(big->SaveToFile(file));
  auto back = NewID3v1Tag();
  ASSERT_TRUE(back->ReadFromFile(file));
  ASSERT_TRUE(back->Lyrics->Exists);
  // Size counts the body plus six size digits and the nine-byte "LYRICS200". A body at the
  // six-digit limit of 999999 therefore gives 999999 + 15.
  EXPECT_LE(back->Lyrics->Size, 999999 + 15);
  EXPECT_EQ(back->Lyrics->GetField(tfAlbum).size(), 99999u);
}

// The read of both tags is counted through the I/O hooks: one open, at most three reads, and no
// writes.
TEST_F(ID3v1File, ReadingBothTagsCostsOneOpenAndAtMostThreeReads) {
  std::string file = Make(audio + Lyrics3Block("IND0000200EAR00005Smith") + Id3v1("t", "", 0, 0, 1));
  ResetIoCounters();
  auto tag = NewID3v1Tag();
  ASSERT_TRUE(tag->ReadFromFile(file));
  EXPECT_TRUE(tag->Lyrics->Exists);
  EXPECT_EQ(IoCounters().opens, 1u);
  EXPECT_LE(IoCounters().reads, 3u);
  EXPECT_EQ(IoCounters().writes, 0u);
}

// Each round makes the nth I/O call fail with ENOSPC, raising n until the operation gets through.
// Every failed round must report ENOSPC and leave the original bytes. The successful round must
// change the file. The bound of 50 stops the loop if no round ever succeeds.
TEST_F(ID3v1File, AFailedSaveOrRemoveLeavesTheFileAsItWas) {
  const std::string original = audio + Lyrics3Block("IND0000200EAR00005Smith") + Id3v1("Old", "", 0, 0, 1);
  for (bool remove : {false, true}) {
    for (int nth = 1;; ++nth) {
      std::string file = Make(original);
      auto tag = NewID3v1Tag();
      ASSERT_TRUE(tag->ReadFromFile(file));
      tag->SetField(tfTitle, u"New");
      InjectFault(nth, ENOSPC);
      bool ok = remove ? tag->RemoveFromFile(file) : tag->SaveToFile(file);
      ClearFault();
      if (ok) {
        EXPECT_NE(Bytes(), original);
        break;
      }
      EXPECT_EQ(LastError(), ENOSPC);
      EXPECT_EQ(Bytes(), original) << "failing call " << nth << (remove ? " of remove" : " of save");
      ASSERT_LT(nth, 50);
    }
  }
}


// StrToIntDef accepts leading spaces and a sign, and "$", "0x" or "X" for hex. It returns the
// default for trailing junk, empty or blank text, and values beyond the 32-bit signed range.
TEST(ATLLib, NumberParsing) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {{"12", 12},      {"  -7", -7},    {"+3", 3},       {"$1F", 31},   {"0x10", 16},
               {"X10", 16},     {"12a", -1},     {"", -1},        {" ", -1},     {"3 ", -1},
               {"2147483647", 2147483647},       {"2147483648", -1}, {"-2147483648", -2147483647 - 1},
               {"$FFFFFFFF", -1}, {"0", 0}};
  for (const Case& c : cases) EXPECT_EQ(StrToIntDef(std::string_view(c.text), -1), c.value) << c.text;
  EXPECT_EQ(StrToIntDef(u"$ff", 0), 255);

  struct Lead {
    const char* text;
    std::int32_t value;
  } leads[] = {{"3/12", 3}, {"12a", 12}, {" 5", 0}, {"-4x", -4}, {"+9", 9}, {"abc", 0}, {"", 0}};
  for (const Lead& c : leads) EXPECT_EQ(ParseLeadingInt(c.text), c.value) << c.text;

  // The view is 8 bytes, so the trailing NUL is included; Trim removes it along with the tab,
  // space and newline.
  EXPECT_EQ(Trim(std::string_view("\t a b \n\0", 8)), "a b");
  EXPECT_EQ(TrimRight(u" x  "), u" x");
}

}  // namespace
}  // namespace quenlar
