// TID3v2Tag's fields: which frame a field reads, how its text is decoded,
// and the frames SetField makes. Tags are parsed from byte literals.
#include <gtest/gtest.h>

#include <cerrno>

#include "TagID3v2Fixtures.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;

// Fixture for the field tests. Every test runs with legacy code page 1252, so encoding-0 (8-bit)
// text goes through that page; byte 0xE9, for example, reads as é.
class ID3v2Fields : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  // Sets the page back to 0 after each test, so the page chosen in SetUp does not carry over to
  // whatever runs next.
  void TearDown() override { SetLegacyCodePage(0); }
  // Makes an empty tag and parses the whole string, passing its length as the size. Any result of
  // Parse is ignored, and the tests inspect the tag's fields and frames instead.
  std::unique_ptr<TID3v2Tag> Parse(const std::string& bytes) {
    auto tag = NewID3v2Tag();
    tag->Parse(Span(bytes), static_cast<std::int64_t>(bytes.size()));
    return tag;
  }
};

// Checks four things: the factory gives a TID3v2Tag for tkID3v2, the version text comes from the
// major version, field indexes 15 to 17 neither store nor read, and what ResetData clears.
TEST_F(ID3v2Fields, ModelAndUnusedIndexes) {
  auto made = NewTagObject(tkID3v2);
  ASSERT_NE(dynamic_cast<TID3v2Tag*>(made.get()), nullptr);
  auto tag = Parse(Tag(3, Frame23("TIT2", Text(0, "T"))));
  EXPECT_TRUE(tag->Exists);
  EXPECT_EQ(tag->GetField(tfVersion), u"V2.3");
  // For each of these indexes SetField adds no frame, which the later size check confirms (only
  // the parsed TIT2 remains), and GetField gives empty text.
  for (std::uint8_t i : {15, 16, 17}) {
    tag->SetField(i, u"x");
    EXPECT_EQ(tag->GetField(i), u"");
  }
  EXPECT_EQ(tag->Frames.size(), 1u);
  // ResetData empties Frames and clears Exists but leaves MajorVersion at 3.
  tag->ResetData();
  EXPECT_FALSE(tag->Exists);
  EXPECT_TRUE(tag->Frames.empty());
  EXPECT_EQ(tag->MajorVersion, 3);  // kept, as the version text
}

TEST_F(ID3v2Fields, ReadingTable) {
  struct Case {
    const char* name;
    std::string tag;
    std::uint8_t field;
    WString text;
  } cases[] = {
      {"2.3 text", Tag(3, Frame23("TIT2", Text(0, "Title"))), tfTitle, u"Title"},
      {"2.3 terminated text", Tag(3, Frame23("TIT2", Text(0, Bin("Title\0", 6)))), tfTitle, u"Title"},
      {"2.2 terminated text", Tag(2, Frame22("TT2", Text(0, Bin("Title\0", 6)))), tfTitle, u"Title"},
      {"2.2 keeps its last letter", Tag(2, Frame22("TT2", Text(0, "Title"))), tfTitle, u"Title"},
      {"2.2 UTF-16", Tag(2, Frame22("TP1", Text(1, Bin("\xFF\xFEO\0k\0\0\0", 8)))), tfArtist, u"Ok"},
      {"2.4 frame over 127 bytes", Tag(4, Frame24("TALB", Text(3, std::string(200, 'a')))), tfAlbum,
       WString(200, u'a')},
      {"UTF-16 big-endian by its mark", Tag(3, Frame23("TIT2", Text(1, Bin("\xFE\xFF\0O\0k", 6)))), tfTitle, u"Ok"},
      {"UTF-16 big-endian encoding", Tag(4, Frame24("TIT2", Text(2, Bin("\0O\0k", 4)))), tfTitle, u"Ok"},
      {"UTF-8", Tag(4, Frame24("TIT2", Text(3, "Caf\xC3\xA9"))), tfTitle, u"Caf\u00E9"},
      {"legacy code page", Tag(3, Frame23("TIT2", Text(0, "Caf\xE9"))), tfTitle, u"Caf\u00E9"},
      {"year from TDRC", Tag(4, Frame24("TDRC", Text(0, "2004-05-01"))), tfYear, u"2004-05-01"},
      {"2.3: TYER before TDRC", Tag(3, Frame23("TDRC", Text(0, "2004")) + Frame23("TYER", Text(0, "1999"))), tfYear,
       u"1999"},
      {"2.4: TDRC before TYER", Tag(4, Frame24("TYER", Text(0, "1999")) + Frame24("TDRC", Text(0, "2004"))), tfYear,
       u"2004"},
      {"2.2 year", Tag(2, Frame22("TYE", Text(0, "1987"))), tfYear, u"1987"},
      {"genre number", Tag(3, Frame23("TCON", Text(0, "(13)"))), tfGenre, u"Pop"},
      {"genre number and name", Tag(3, Frame23("TCON", Text(0, "(17)Rock"))), tfGenre, u"Rock"},
      {"genre negative number", Tag(3, Frame23("TCON", Text(0, "(-1)Custom"))), tfGenre, u"Custom"},
      {"genre name", Tag(3, Frame23("TCON", Text(0, "Rock"))), tfGenre, u"Rock"},
      {"genre refinement", Tag(3, Frame23("TCON", Text(0, "(RX)"))), tfGenre, u"(RX)"},
      {"genre past the table", Tag(3, Frame23("TCON", Text(0, "(200)Other"))), tfGenre, u"(200)Other"},
      {"genre unclosed", Tag(3, Frame23("TCON", Text(0, "(Live"))), tfGenre, u"(Live"},
      {"genre empty parentheses", Tag(3, Frame23("TCON", Text(0, "()x"))), tfGenre, u"()x"},
      {"2.2 genre", Tag(2, Frame22("TCO", Text(0, "(8)"))), tfGenre, u"Jazz"},
      {"comment skips language and description",
       Tag(3, Frame23("COMM", Text(0, Bin("eng\0Text", 8)))), tfComment, u"Text"},
      {"comment under a description is not the comment",
       Tag(3, Frame23("COMM", Text(0, Bin("engdesc\0Text", 12)))), tfComment, u""},
      {"comment with UTF-16 description",
       Tag(3, Frame23("COMM", Text(1, Bin("eng\xFF\xFE\0\0\xFF\xFET\0", 11)))), tfComment, u"T"},
      {"2.2 comment", Tag(2, Frame22("COM", Text(0, Bin("eng\0Note", 8)))), tfComment, u"Note"},
      {"comment without description wins",
       Tag(3, Frame23("COMM", Text(0, Bin("engiTunNORM\0 000", 16))) + Frame23("COMM", Text(0, Bin("eng\0Mine", 8)))),
       tfComment, u"Mine"},
      {"a described comment is never the comment",
       Tag(3, Frame23("COMM", Text(0, Bin("enga\0", 5))) + Frame23("COMM", Text(0, Bin("engb\0Second", 11)))),
       tfComment, u""},
      {"nor behind an empty comment without description",
       Tag(3, Frame23("COMM", Text(0, Bin("eng\0", 4))) + Frame23("COMM", Text(0, Bin("engx\0real", 9)))), tfComment,
       u""},
      {"several values: the first",
       Tag(3, Frame23("TPE1", Text(1, Bin("\xFF\xFE" "A\0" "1\0\0\0\xFF\xFE" "A\0" "2\0", 14)))), tfArtist, u"A1"},
      {"several values of 2.4", Tag(4, Frame24("TCON", Text(3, Bin("(17)\0Jazz", 9)))), tfGenre, u"Rock"},
      {"lyrics like the comment", Tag(3, Frame23("USLT", Text(0, Bin("eng\0Words", 9)))), tfLyrics, u"Words"},
      {"URL skips its description", Tag(3, Frame23("WXXX", Text(0, Bin("home\0http://x.y", 15)))), tfURL,
       u"http://x.y"},
      {"first text frame with text", Tag(3, Frame23("TIT2", Text(0, "")) + Frame23("TIT2", Text(0, "Second"))),
       tfTitle, u"Second"},
      {"compressed frame", Tag(3, Frame23("TIT2", BE32(6) + Compress(Text(0, "Title")), 0x0080)), tfTitle, u"Title"},
      {"encrypted frame", Tag(3, Frame23("TIT2", "\x01" + Text(0, "Title"), 0x0040)), tfTitle, u""},
      {"unsynchronised 2.3 tag", Tag(3, Str(Unsynchronise(Span(Frame23("TIT2", Text(1, Bin("\xFF\xFE\xE9\xFF", 4)))))), 0x80),
       tfTitle, u"\uFFE9"},
      {"unknown encoding", Tag(3, Frame23("TIT2", Text(9, "Title"))), tfTitle, u""},
      {"version 2.5 has no fields", Tag(5, Frame23("TIT2", Text(0, "Title"))), tfTitle, u""},
  };
  // Each case parses a fresh tag. Genre text shows the table name for a leading "(n)", so "(13)"
  // gives Pop. A name after the number wins, so "(17)Rock" gives Rock. Text is left as typed when
  // the number is past the table, the parenthesis is unclosed or empty, or the content is not a
  // number such as RX. With several values only the first counts: "(17)\0Jazz" gives Rock.
  for (const Case& c : cases) {
    auto tag = Parse(c.tag);
    EXPECT_EQ(tag->GetField(c.field), c.text) << c.name;
  }
  // An empty 2.5 tag still reports its version text, although none of its fields read.
  EXPECT_EQ(Parse(Tag(5, ""))->GetField(tfVersion), u"V2.5");
  // A 2.2 tag selects the three-letter identifier table.
  EXPECT_EQ(Parse(Tag(2, Frame22("TT2", Text(0, "T"))))->FrameIdTable, &kFrameIds22);
}

// SetField on a 2.4 tag, one case per encoding. Encoding 1 writes the FF FE mark and little-endian
// units with no terminator, so "Ok" becomes 01 FF FE 4F 00 6B 00. Comment and lyrics frames get
// "eng" and an empty description ended in the frame's encoding: 00 00 after its own mark for
// UTF-16, then the text with a second mark.
TEST_F(ID3v2Fields, SetFieldBuildsFramesPerEncoding) {
  struct Case {
    int encoding;
    std::uint8_t field;
    WString value;
    std::string id, data;
  } cases[] = {
      {0, tfTitle, u"Caf\u00E9", "TIT2", Text(0, "Caf\xE9")},
      {3, tfTitle, u"Caf\u00E9", "TIT2", Text(3, "Caf\xC3\xA9")},
      {1, tfTitle, u"Ok", "TIT2", Text(1, Bin("\xFF\xFEO\0k\0", 6))},
      {0, tfComment, u"Hi", "COMM", Text(0, Bin("eng\0Hi", 6))},
      {3, tfComment, u"Hi", "COMM", Text(3, Bin("eng\0Hi", 6))},
      {1, tfComment, u"Hi", "COMM", Text(1, Bin("eng\xFF\xFE\0\0\xFF\xFEH\0i\0", 13))},
      {1, tfLyrics, u"Hi", "USLT", Text(1, Bin("eng\xFF\xFE\0\0\xFF\xFEH\0i\0", 13))},
      // A URL is 8-bit text after a description in the frame's encoding.
      {1, tfURL, u"http://x", "WXXX", Text(1, Bin("\xFF\xFE\0\0http://x", 12))},
      {3, tfURL, u"http://x", "WXXX", Text(3, Bin("\0http://x", 9))},
      {0, tfGenre, u"(17)", "TCON", Text(0, "(17)")},
  };
  // A new tag for each case, set to version 4, so the identifiers are four letters.
  for (const Case& c : cases) {
    auto tag = NewID3v2Tag();
    tag->SetVersion(4);
    tag->Encoding = c.encoding;
    tag->SetField(c.field, c.value);
    ASSERT_EQ(tag->Frames.size(), 1u);
    EXPECT_EQ(std::string(tag->Frames[0].ID.data(), 4), c.id);
    EXPECT_EQ(Str(tag->Frames[0].Data), c.data) << c.id << c.encoding;
    EXPECT_EQ(tag->Frames[0].Flags, 0);
    // A genre stored as "(17)" reads back through the table as Rock; every other value reads back
    // unchanged.
    EXPECT_EQ(tag->GetField(c.field), c.field == tfGenre ? u"Rock" : c.value);
  }
  // An unknown encoding writes nothing.
  auto tag = NewID3v2Tag();
  // This tag has no SetVersion call. Encoding 2, which the reading cases decode, is not written by
  // SetField.
  tag->Encoding = 2;
  tag->SetField(tfTitle, u"x");
  EXPECT_TRUE(tag->Frames.empty());
}

// Setting a field rewrites the frame GetField reads in its own position and keeps every other
// frame, including described comments and both APIC frames. An empty value removes the frame.
TEST_F(ID3v2Fields, SetFieldReplacesTheFrameTheFieldReads) {
  // Frame order here is: described COMM (iTunNORM), TIT2, undescribed COMM, APIC, APIC.
  auto tag = Parse(Tag(3, Frame23("COMM", Text(0, Bin("engiTunNORM\0 0001", 17))) +
                              Frame23("TIT2", Text(0, "Old")) + Frame23("COMM", Text(0, Bin("eng\0Mine", 8))) +
                              Frame23("APIC", Bin("\0image/png\0\x03\0P1", 15)) +
                              Frame23("APIC", Bin("\0image/png\0\x04\0P2", 15))));
  tag->SetVersion(3);
  tag->Encoding = 3;
  tag->SetField(tfComment, u"New");
  // The empty title drops TIT2, so five frames become four and the new comment moves to index 1.
  tag->SetField(tfTitle, u"");
  ASSERT_EQ(tag->Frames.size(), 4u);
  EXPECT_EQ(Str(tag->Frames[0].Data), Text(0, Bin("engiTunNORM\0 0001", 17)));
  EXPECT_EQ(Str(tag->Frames[1].Data), Text(3, Bin("eng\0New", 7)));  // in the place of the old one
  EXPECT_EQ(std::string(tag->Frames[2].ID.data(), 4), "APIC");
  EXPECT_EQ(std::string(tag->Frames[3].ID.data(), 4), "APIC");
  EXPECT_EQ(tag->GetField(tfComment), u"New");
  EXPECT_EQ(tag->GetField(tfTitle), u"");

  // With only a described comment the comment is empty; a new comment
  // goes before that one, which stays.
  tag = Parse(Tag(3, Frame23("COMM", Text(0, Bin("engnote\0Seen", 12)))));
  EXPECT_EQ(tag->GetField(tfComment), u"");
  tag->SetField(tfComment, u"Changed");
  // The new undescribed comment is inserted at index 0, ahead of the described one.
  ASSERT_EQ(tag->Frames.size(), 2u);
  EXPECT_EQ(Str(tag->Frames[1].Data), Text(0, Bin("engnote\0Seen", 12)));
  EXPECT_EQ(tag->GetField(tfComment), u"Changed");
}

// After a set, nothing else the field could read remains. Duplicate frames and extra values are
// removed, and an empty undescribed comment shadowing a later one goes. Described comments stay.
TEST_F(ID3v2Fields, ASetLeavesNoOtherFrameToShowThrough) {
  const std::string itun = Frame23("COMM", Text(0, Bin("engiTunNORM\0 0001", 17)));
  struct Case {
    const char* what;
    std::string frames;  // of a 2.3 tag
    std::uint8_t field;
    std::string after;   // the frames once the field is set to "New" in UTF-8
  } cases[] = {
      {"two titles", Frame23("TIT2", Text(0, "First")) + Frame23("TIT2", Text(0, "Second")), tfTitle,
       Frame23("TIT2", Text(3, "New"))},
      {"empty title first", Frame23("TPE1", Text(0, "A")) + Frame23("TIT2", Text(0, "")) + Frame23("TIT2", Text(0, "S")),
       tfTitle, Frame23("TPE1", Text(0, "A")) + Frame23("TIT2", Text(3, "New"))},
      {"several values", Frame23("TIT2", Text(1, Bin("\xFF\xFE" "A\0\0\0\xFF\xFE" "B\0", 10))), tfTitle,
       Frame23("TIT2", Text(3, "New"))},
      {"empty comment before the real one",
       itun + Frame23("COMM", Text(0, Bin("eng\0", 4))) + Frame23("COMM", Text(0, Bin("eng\0real", 8))), tfComment,
       itun + Frame23("COMM", Text(3, Bin("eng\0New", 7)))},
      {"comment under another description only", itun, tfComment, Frame23("COMM", Text(3, Bin("eng\0New", 7))) + itun},
  };
  // Each case parses a 2.3 tag and sets the field to "New" in UTF-8. It then renders the frames as
  // version 3 and compares the rendered bytes with the expected ones.
  for (const Case& c : cases) {
    auto tag = Parse(Tag(3, c.frames));
    tag->SetVersion(3);
    tag->Encoding = 3;
    tag->SetField(c.field, u"New");
    EXPECT_EQ(tag->GetField(c.field), u"New") << c.what;
    Bytes out;
    ASSERT_TRUE(RenderID3v2Frames(tag->Frames, 3, out));
    EXPECT_EQ(Str(out), c.after) << c.what;
  }
  // As a save sets every field: an unchanged value keeps the values the
  // field does not show (in the encoding chosen) and leaves a player's
  // comment alone; a new value stands alone.
  auto tag = Parse(Tag(3, Frame23("TIT2", Text(3, Bin("A\0B", 3))) + itun));
  tag->SetVersion(3);
  tag->Encoding = 1;
  tag->SetField(tfTitle, u"A");
  tag->SetField(tfComment, tag->GetField(tfComment));
  ASSERT_EQ(tag->Frames.size(), 2u);
  EXPECT_EQ(Str(tag->Frames[0].Data), Text(1, Bin("\xFF\xFE" "A\0\0\0\xFF\xFE" "B\0", 10)));
  EXPECT_EQ(Str(tag->Frames[1].Data), Text(0, Bin("engiTunNORM\0 0001", 17)));
  // A changed value replaces every value, so only C is left.
  tag->SetField(tfTitle, u"C");
  EXPECT_EQ(Str(tag->Frames[0].Data), Text(1, Bin("\xFF\xFE" "C\0", 4)));
}

// With encoding 0, text that page 1252 holds is written as 8-bit. Text it lacks, such as U+4E2D,
// switches that frame to encoding 1 with a byte-order mark. For a comment, the description
// terminator also becomes UTF-16.
TEST_F(ID3v2Fields, TextTheCodePageLacksIsStoredAsUtf16) {
  struct Case {
    std::uint8_t field;
    WString value;
    std::string data;
  } cases[] = {
      {tfTitle, u"Caf\u00E9", Text(0, "Caf\xE9")},
      {tfTitle, u"\u4E2D", Text(1, Bin("\xFF\xFE\x2D\x4E", 4))},
      {tfComment, u"\u4E2D", Text(1, Bin("eng\xFF\xFE\0\0\xFF\xFE\x2D\x4E", 11))},
  };
  for (const Case& c : cases) {
    auto tag = NewID3v2Tag();
    tag->SetVersion(3);
    tag->Encoding = 0;
    tag->SetField(c.field, c.value);
    ASSERT_EQ(tag->Frames.size(), 1u);
    EXPECT_EQ(Str(tag->Frames[0].Data), c.data);
    EXPECT_EQ(tag->GetField(c.field), c.value);
  }
  // A URL is 8-bit text in any frame: the save refuses rather than lose it.
  auto tag = NewID3v2Tag();
  tag->SetVersion(3);
  // SetField accepts a URL the code page cannot hold; the failure only appears at Render.
  tag->SetField(tfURL, u"http://\u4E2D.cn");
  bool inPlace = false;
  Bytes out;
  // Render returns false and sets LastError to EILSEQ with a message naming the page. Once the URL
  // is plain ASCII, Render succeeds.
  EXPECT_FALSE(tag->Render(0, inPlace, out));
  EXPECT_EQ(LastError(), EILSEQ);
  EXPECT_EQ(LastErrorText(), u"URL cannot be stored in code page 1252");
  tag->SetField(tfURL, u"http://x.cn");
  EXPECT_TRUE(tag->Render(0, inPlace, out));
}

TEST_F(ID3v2Fields, CompressedFramesShareOneInflateBudget) {
  // Each frame inflates to 6 MiB: two fit the tag's budget, a third does
  // not and reads as empty though it holds a title; a small one still fits.
  const std::size_t big = 6u << 20;
  // Builds a compressed 2.3 TIT2: flag 0x0080, a 4-byte big-endian inflated size, then the zlib
  // stream. For "Artist" plus its encoding byte that size is 7, hence BE32(7).
  auto compressed = [](const std::string& content) {
    return Frame23("TIT2", BE32(static_cast<std::uint32_t>(content.size())) + Compress(content), 0x0080);
  };
  const std::string body = compressed(std::string(big, '\0')) + compressed(std::string(big, '\0')) +
                           compressed(Text(0, "Third") + std::string(big, '\0')) +
                           Frame23("TPE1", BE32(7) + Compress(Text(0, "Artist")), 0x0080);
  // Pins the budget between 12 MiB + 7 and 18 MiB. The third frame, 6 MiB + 6 bytes after two 6
  // MiB frames, goes over it. The 7-byte artist frame still fits, which shows the rejected frame
  // did not use up the budget.
  static_assert(kMaxInflatedPerTag < 3 * (6u << 20) && kMaxInflatedPerTag > 2 * (6u << 20) + 7);
  auto tag = Parse(Tag(3, body));
  // The first two titles inflate to an encoding byte of 0 followed by zeros, so their text is
  // empty. The third is not inflated, so the title reads empty.
  EXPECT_EQ(tag->GetField(tfTitle), u"");
  EXPECT_EQ(tag->GetField(tfArtist), u"Artist");
  // Every frame goes back as stored.
  tag->SetVersion(3);
  Bytes out;
  ASSERT_TRUE(RenderID3v2Frames(tag->Frames, 3, out));
  // Rendering reproduces the body byte for byte: unchanged frames keep their compressed data and
  // flags.
  EXPECT_EQ(Str(out), body);
}

// From a tag holding both TYER and TDRC, setting the year leaves one frame: TYER under version 3,
// TDRC under 4. An empty year then removes it.
TEST_F(ID3v2Fields, YearFramePerVersion) {
  const std::string both = Tag(3, Frame23("TYER", Text(0, "1999")) + Frame23("TDRC", Text(0, "1999-01-02")));
  for (int version : {3, 4}) {
    auto tag = Parse(both);
    tag->SetVersion(version);
    tag->SetField(tfYear, u"2024");
    ASSERT_EQ(tag->Frames.size(), 1u);
    EXPECT_EQ(std::string(tag->Frames[0].ID.data(), 4), version == 4 ? "TDRC" : "TYER");
    EXPECT_EQ(tag->GetField(tfYear), u"2024");
    tag->SetField(tfYear, u"");
    EXPECT_TRUE(tag->Frames.empty());
  }
}

// A 2.2 tag switched to version 4 still finds TP1 for the artist. Setting the title writes TIT2
// where TT2 was, so the count stays at two.
TEST_F(ID3v2Fields, FramesOf22AreFoundUnderEitherTable) {
  auto tag = Parse(Tag(2, Frame22("TT2", Text(0, "Old")) + Frame22("TP1", Text(0, "Artist"))));
  tag->SetVersion(4);  // as a caller does before SetField
  EXPECT_EQ(tag->GetField(tfArtist), u"Artist");
  tag->SetField(tfTitle, u"New");
  ASSERT_EQ(tag->Frames.size(), 2u);
  EXPECT_EQ(std::string(tag->Frames[0].ID.data(), 4), "TIT2");
  EXPECT_EQ(tag->GetField(tfTitle), u"New");
}

}  // namespace
}  // namespace quenlar
