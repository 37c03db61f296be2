// The byte layer of ID3v2: numbers, unsynchronisation, inflation, text
// encodings, the header, the frame list of each version and the frames a
// save writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "TagID3v2Fixtures.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "tags/ID3v2Frames.h"
#include "tags/ID3v2Text.h"

namespace quenlar {
namespace {

using namespace test;

TEST(ID3v2Bytes, NumbersAndFrameSizeFallback) {
  const std::string s = Syncsafe(0x0FFFFFFF);
  // 0x0FFFFFFF is the largest syncsafe value: four bytes of seven bits each.
  EXPECT_EQ(ReadSyncsafe32(Span(s)), 0x0FFFFFFFu);
  Bytes out;
  // 300 = 2 × 128 + 44, so the syncsafe bytes are 00 00 02 2C.
  AppendSyncsafe32(out, 300);
  EXPECT_EQ(Str(out), Bin("\x00\x00\x02\x2C", 4));
  // A plain size in a 2.4 frame header (a byte with its top bit set) is read as plain.
  EXPECT_EQ(ReadFrameSize24(Span(Bin("\x00\x00\x02\x2C", 4))), 300u);
  EXPECT_EQ(ReadFrameSize24(Span(Bin("\x00\x00\x00\x80", 4))), 128u);
  // Three-byte big-endian numbers are the frame sizes of version 2.2.
  EXPECT_EQ(ReadBE24(Span(Bin("\x01\x02\x03", 3))), 0x010203u);
}

// Unsynchronising puts a zero after each FF that is followed by a byte of E0 or more, by 00, or by
// nothing. FF 7F stays as it is. Resynchronising drops each zero that follows an FF, giving back
// the plain bytes.
TEST(ID3v2Bytes, UnsynchronisationBothWays) {
  struct Case {
    std::string plain, unsynchronised;
  } cases[] = {
      {Bin("\xFF\xE0", 2), Bin("\xFF\x00\xE0", 3)},
      {Bin("\xFF\x00", 2), Bin("\xFF\x00\x00", 3)},
      {Bin("\xFF\x7F", 2), Bin("\xFF\x7F", 2)},
      {Bin("\xFF\xFF\xFF", 3), Bin("\xFF\x00\xFF\x00\xFF\x00", 6)},
      {"abc", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(Unsynchronise(Span(c.plain))), c.unsynchronised);
    EXPECT_EQ(Str(Resynchronise(Span(c.unsynchronised))), c.plain);
  }
}

// The ceiling is the largest output allowed. The exact size passes, one byte less fails and leaves
// the output empty. Half the stream, or bytes that are not zlib, fail too.
TEST(ID3v2Bytes, InflateHonoursItsCeilingAndRejectsJunk) {
  const std::string text(100000, 'a');
  const std::string packed = Compress(text);
  Bytes out;
  ASSERT_TRUE(Inflate(Span(packed), text.size(), out));
  EXPECT_EQ(Str(out), text);
  EXPECT_FALSE(Inflate(Span(packed), text.size() - 1, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Inflate(Span(packed.substr(0, packed.size() / 2)), text.size(), out));
  EXPECT_FALSE(Inflate(Span(std::string("not zlib at all")), 1000, out));
}

// Encoding 0 decodes in the legacy code page (here 1252), 3 is UTF-8, 1 is UTF-16 with or without
// a mark, and 2 is big-endian UTF-16. Terminators at the end are dropped; one between strings
// stays as a zero character. An unknown encoding gives empty text.
TEST(ID3v2Text, DecodingHonoursMarksAndDropsTerminators) {
  SetLegacyCodePage(1252);
  struct Case {
    int encoding;
    std::string bytes;
    WString text;
  } cases[] = {
      {0, "Title", u"Title"},
      {0, Bin("Title\0", 6), u"Title"},
      {0, Bin("Caf\xE9\0\0", 6), u"Caf\u00E9"},
      {0, Bin("Rock\0Pop", 8), WString(u"Rock\0Pop", 8)},
      {3, Bin("Caf\xC3\xA9\0", 6), u"Caf\u00E9"},
      {1, Bin("\xFF\xFET\0i\0\0\0", 8), u"Ti"},
      {1, Bin("\xFE\xFF\0T\0i", 6), u"Ti"},  // big-endian by its mark
      {1, Bin("T\0i\0", 4), u"Ti"},          // no mark: little-endian
      {2, Bin("\0T\0i\0\0", 6), u"Ti"},
      {1, Bin("\xFF\xFE" "A\0\0\0\xFE\xFF\0B", 10), WString(u"A\0B", 3)},  // each string its own mark
      {1, Bin("\xFF\xFE" "A\0B", 5), u"A"},  // an odd byte is dropped
      {7, "junk", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeID3v2Text(static_cast<std::uint8_t>(c.encoding), Span(c.bytes)), c.text) << c.bytes;
  // This is a plain TEST with no fixture, so it resets the code page itself.
  SetLegacyCodePage(0);
}

// LanguageDescription is an encoding byte, a three-letter language, a terminated description and
// the text. DescriptionUrl has no language, and its URL is always plain.
TEST(ID3v2Text, DescribedLayouts) {
  struct Case {
    TTextLayout layout;
    std::string content;
    WString description, text;
  } cases[] = {
      {TTextLayout::LanguageDescription, Bin("\0engdesc\0Text", 13), u"desc", u"Text"},
      {TTextLayout::LanguageDescription, Bin("\0eng\0Text\0", 10), u"", u"Text"},
      // A UTF-16 description holds zero bytes: only an aligned 00 00 ends it.
      {TTextLayout::LanguageDescription, Bin("\x01" "eng\xFF\xFE" "d\0\0\0\xFF\xFEx\0", 14), u"d", u"x"},
      {TTextLayout::DescriptionUrl, Bin("\0\0http://a.b", 12), u"", u"http://a.b"},
      {TTextLayout::DescriptionUrl, Bin("\x01\xFF\xFE" "d\0\0\0http://a.b", 17), u"d", u"http://a.b"},
  };
  for (const Case& c : cases) {
    TFrameText t;
    ASSERT_TRUE(DecodeFrameText(c.layout, Span(c.content), t));
    EXPECT_EQ(t.description, c.description);
    EXPECT_EQ(t.text, c.text);
  }
  TFrameText t;
  // Three bytes cannot hold the encoding and language, so decoding fails, as it does for empty
  // Plain content.
  EXPECT_FALSE(DecodeFrameText(TTextLayout::LanguageDescription, Span(Bin("\0en", 3)), t));
  EXPECT_FALSE(DecodeFrameText(TTextLayout::Plain, {}, t));
}

// The tag size is the syncsafe size plus the 10-byte header, plus 10 more when a 2.4 footer flag
// is set. 991 + 10 exceeds the 1000-byte file, so it gives size 0 and damage; 990 + 10 fits
// exactly.
TEST(ID3v2Header, SizeRuleAndDamage) {
  struct Case {
    std::string head;
    std::int64_t fileSize;
    bool isID3;
    std::int64_t tagSize;
    std::u16string damage;  // after "The ID3v2 tag is damaged: "
  } cases[] = {
      {"ID3" + Bin("\x03\0\0", 3) + Syncsafe(100), 1000, true, 110, u""},
      {"ID3" + Bin("\x04\0\x10", 3) + Syncsafe(100), 1000, true, 120, u""},  // footer
      {"ID3" + Bin("\x03\0\0", 3) + Syncsafe(991), 1000, true, 0, u"it claims more bytes than the file holds"},
      {"ID3" + Bin("\x03\0\0", 3) + Syncsafe(990), 1000, true, 1000, u""},
      {"TAG" + Bin("\x03\0\0", 3) + Syncsafe(10), 1000, false, 0, u""},
      // Audio right after a header cut short: its first bytes became size bytes.
      {"ID3" + Bin("\x03\0\0\0\0\xFF\xFB", 7), 20000, true, 16389, u"its size field holds a byte above 127"},
      {"ID3" + Bin("\x04\0\0\x80\0\0\x05", 7), 1000, true, 15, u"its size field holds a byte above 127"},
      {"ID3" + Bin("\xFF\0\x10", 3) + Syncsafe(100), 1000, true, 120, u"its version 2.255 is unknown"},
      {"ID3" + Bin("\x05\0\0", 3) + Syncsafe(100), 1000, true, 110, u"its version 2.5 is unknown"},
      {"ID3" + Bin("\x01\0\0", 3) + Syncsafe(100), 1000, true, 110, u"its version 2.1 is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 4));
    TID3v2Header h = ParseID3v2Header(Span(c.head), c.fileSize);
    EXPECT_EQ(h.isID3, c.isID3);
    EXPECT_EQ(h.tagSize, c.tagSize);
    EXPECT_EQ(h.damage, c.damage.empty() ? u"" : u"The ID3v2 tag is damaged: " + c.damage);
  }
  // Three bytes are too short for a header, so they are not taken as ID3.
  EXPECT_FALSE(ParseID3v2Header(Span(std::string("ID3")), 3).isID3);
}

// The scan walks tags that follow one another from the start of the file, reading through the
// callback. end stops after the last intact tag. A damaged tag is still listed but ends the walk.
// Each empty tag is 10 bytes, which is why end is kMaxID3v2Tags × 10.
TEST(ID3v2Tags, EveryTagAtTheStartAndWhyOneCannotBeReplaced) {
  const std::string audio = Bin("\xFF\xFB\x90\x64", 4) + std::string(200, '\0');
  const std::string t1 = Tag(3, Frame23("TIT2", Text(0, "One")), 0, 20);
  const std::string t2 = Tag(4, Frame24("TPE1", Text(0, "Two")));
  const std::string footed = Tag(4, Frame24("TIT2", Text(0, "F")), 0x10) + "3DI" + std::string(7, '\0');
  std::string many;
  for (std::size_t i = 0; i <= kMaxID3v2Tags; ++i) many += Tag(3, "");
  struct Case {
    const char* name;
    std::string file;
    std::size_t count;
    std::int64_t end;
    std::u16string damage;  // after "The ID3v2 tag is damaged: "
  } cases[] = {
      {"none", audio, 0, 0, u""},
      {"too short for a header", "ID3\x03", 0, 0, u""},
      {"one", t1 + audio, 1, std::int64_t(t1.size()), u""},
      {"two back to back", t1 + t2 + audio, 2, std::int64_t(t1.size() + t2.size()), u""},
      {"two, the file ending with the second", t1 + t2, 2, std::int64_t(t1.size() + t2.size()), u""},
      {"with its footer", footed + audio, 1, std::int64_t(footed.size()), u""},
      {"footer flag with audio where the footer would be", Tag(4, Frame24("TIT2", Text(0, "F")), 0x10) + audio, 1, 0,
       u"its footer flag is set but no footer follows it"},
      {"footer flag of an unknown version",
       "ID3" + Bin("\xFF\0\x10", 3) + Syncsafe(12) + Frame24("TIT2", Text(0, "F")) + audio, 1, 0,
       u"its version 2.255 is unknown"},
      {"size bytes from the audio", "ID3" + Bin("\x03\0\0\0\0", 5) + audio, 1, 0,
       u"its size field holds a byte above 127"},
      {"cut off", t1.substr(0, 20), 1, 0, u"it claims more bytes than the file holds"},
      {"a damaged second tag", t1 + "ID3" + Bin("\x09\0\0", 3) + Syncsafe(4) + "abcd" + audio, 2,
       std::int64_t(t1.size()), u"its version 2.9 is unknown"},
      {"more than any writer makes", many + audio, kMaxID3v2Tags, std::int64_t(kMaxID3v2Tags * 10),
       u"more than 64 tags follow one another"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v2Tags tags;
    ASSERT_TRUE(ScanID3v2Tags(static_cast<std::int64_t>(c.file.size()),
                              [&](std::int64_t at, std::size_t n, std::uint8_t* out) {
                                // Reading past the data fails, just as a short read of a real file
                                // would.
                                if (static_cast<std::size_t>(at) + n > c.file.size()) return false;
                                std::memcpy(out, c.file.data() + at, n);
                                return true;
                              },
                              tags));
    EXPECT_EQ(tags.headers.size(), c.count);
    EXPECT_EQ(tags.offsets.size(), c.count);
    EXPECT_EQ(tags.end, c.end);
    EXPECT_EQ(tags.damage, c.damage.empty() ? u"" : u"The ID3v2 tag is damaged: " + c.damage);
  }
  TID3v2Tags tags;
  // A read that fails makes the scan fail.
  EXPECT_FALSE(ScanID3v2Tags(100, [](std::int64_t, std::size_t, std::uint8_t*) { return false; }, tags));
}

std::vector<TID3v2Frame> FramesOf(const std::string& tag, bool* complete = nullptr) {
  // Frames begin after the 10-byte header; the header's flags decide how they are parsed.
  TID3v2Header h = ParseID3v2Header(Span(tag), static_cast<std::int64_t>(tag.size()));
  TID3v2Body body = ParseID3v2Frames(h, Span(tag).subspan(10));
  if (complete) *complete = body.complete;
  return body.frames;
}

// The decoded content, or a short stand-in when there is none or it is too
// long to show in a failure.
std::string ContentOf(const TID3v2Frame& f) {
  auto c = FrameContent(f);
  if (!c) return "<none>";
  // Large contents are shown by size only, so a failure message stays readable.
  if (c->size() > 1000) return "<" + std::to_string(c->size()) + " bytes>";
  return Str(*c);
}

TEST(ID3v2Frames, LayoutsOfEachVersion) {
  const std::string title = Text(0, "Title");
  const std::string big(300, 'x');
  const std::string packed = Compress(Text(0, big));
  struct Case {
    const char* name;
    std::string tag;
    std::vector<std::string> contents;  // per frame, "<none>" when not decodable
  } cases[] = {
      {"2.2", Tag(2, Frame22("TT2", title) + Frame22("TP1", Text(0, "A"))), {title, Text(0, "A")}},
      {"2.3 plain", Tag(3, Frame23("TIT2", title) + Frame23("TPE1", Text(0, big))), {title, Text(0, big)}},
      {"2.4 syncsafe sizes", Tag(4, Frame24("TPE1", Text(0, big)) + Frame24("TIT2", title)), {Text(0, big), title}},
      {"2.4 plain sizes as iTunes writes them",
       Tag(4, "TPE1" + BE32(301) + Flags(0) + Text(0, big) + "TIT2" + BE32(6) + Flags(0) + title, 0, 20),
       {Text(0, big), title}},
      {"2.4 plain size with its top bit set",
       Tag(4, "TPE1" + BE32(129) + Flags(0) + Text(0, std::string(128, 'x'))), {Text(0, std::string(128, 'x'))}},
      {"2.3 unsynchronised tag",
       Tag(3, Str(Unsynchronise(Span(Frame23("APIC", Bin("\xFF\xE0\xFF\x00", 4)) + Frame23("TIT2", title)))), 0x80),
       {Bin("\xFF\xE0\xFF\x00", 4), title}},
      {"2.3 extended header",
       Tag(3, BE32(6) + Bin("\0\0\0\0\0\0", 6) + Frame23("TIT2", title), 0x40), {title}},
      {"2.3 extended header with CRC",
       Tag(3, BE32(10) + Bin("\x80\0\0\0\0\0\x12\x34\x56\x78", 10) + Frame23("TIT2", title), 0x40), {title}},
      {"2.4 extended header",
       Tag(4, Syncsafe(6) + Bin("\x01\0", 2) + Frame24("TIT2", title), 0x40), {title}},
      // Writers that set the flag with no extended header: frames follow the header.
      {"2.4 extended-header flag, frames right after the header",
       Tag(4, Frame24("TALB", title) + Frame24("PRIV", Lit("a\0xx")), 0x40, 50), {title, Lit("a\0xx")}},
      {"2.3 extended-header flag, frames right after the header",
       Tag(3, Frame23("TPE1", title) + Frame23("TIT2", title), 0x40), {title, title}},
      {"2.4 unsynchronised frame with data length",
       Tag(4, Frame24("APIC", Syncsafe(3) + Str(Unsynchronise(Span(Bin("\xFF\xE1\x01", 3)))), 0x0003) +
                  Frame24("TIT2", title)),
       {Bin("\xFF\xE1\x01", 3), title}},
      {"2.4 header flag: every frame unsynchronised",
       Tag(4, Frame24("APIC", Str(Unsynchronise(Span(Bin("\xFF\xF0", 2)))), 0), 0x80), {Bin("\xFF\xF0", 2)}},
      {"2.3 compressed",
       Tag(3, Frame23("TPE1", BE32(301) + packed, 0x0080)), {Text(0, big)}},
      {"2.4 compressed with group and length",
       Tag(4, Frame24("TPE1", "\x07" + Syncsafe(301) + packed, 0x0049)), {Text(0, big)}},
      {"2.3 encrypted and grouped: kept, not decoded",
       Tag(3, Frame23("TIT2", "\x80\x05secret", 0x0060)), {"<none>"}},
      {"padding ends the frames", Tag(3, Frame23("TIT2", title), 0, 100), {title}},
      {"junk ends the frames", Tag(3, Frame23("TIT2", title) + "\x01junk" + Frame23("TPE1", title)), {title}},
      {"a frame beyond the tag ends them",
       Tag(3, Frame23("TIT2", title) + "TPE1" + BE32(1000) + Flags(0) + "x"), {title}},
      {"empty frames are dropped", Tag(3, Frame23("TIT2", "") + Frame23("TPE1", title)), {title}},
      {"2.2 compressed tag has nothing to read", Tag(2, Frame22("TT2", title), 0x40), {}},
      {"2.3 extended header beyond the tag", Tag(3, BE32(600) + Frame23("TIT2", title), 0x40), {}},
      {"compressed frame that claims gigabytes and holds some",
       Tag(3, Frame23("TPE1", BE32(0xFFFFFFF0) + Compress(std::string(2 << 20, '\0')), 0x0080)), {"<2097152 bytes>"}},
      {"compressed frame that inflates past the ceiling",
       Tag(3, Frame23("TPE1", BE32(0xFFFFFFF0) + Compress(std::string(kMaxInflatedFrameSize + 1, '\0')), 0x0080)),
       {"<none>"}},
      {"compressed frame that holds more than it claims",
       Tag(3, Frame23("TPE1", BE32(10) + Compress(std::string(11, 'a')), 0x0080)), {"<none>"}},
      {"compression size that does not fit", Tag(3, Frame23("TPE1", "ab", 0x0080)), {"<none>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames = FramesOf(c.tag);
    ASSERT_EQ(frames.size(), c.contents.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(ContentOf(frames[i]), c.contents[i]) << i;
      // Flag 0x0002 is the 2.4 frame unsynchronisation flag. It must be clear once the bytes are
      // restored.
      EXPECT_EQ(frames[i].Flags & 0x0002, 0) << "unsynchronisation is undone when read";
    }
  }
}

// Frames that the reading cannot reach make the body damaged: a save that
// wrote the frames read would lose them.
TEST(ID3v2Frames, UnreachableFramesMakeTheBodyDamaged) {
  // Damage is reported only when frames could exist but cannot be reached. An extended-header flag
  // or compression flag over padding alone, or junk after the frames, loses nothing.
  const std::string title = Frame23("TIT2", Text(0, "T"));
  struct Case {
    const char* name;
    std::string tag;
    std::u16string damage;  // after "The ID3v2 tag is damaged: "
  } cases[] = {
      {"2.3 extended header beyond the tag", Tag(3, BE32(600) + title, 0x40),
       u"its extended header does not fit the tag"},
      {"2.4 extended header too small", Tag(4, Syncsafe(2) + Bin("\x01\0", 2) + title, 0x40),
       u"its extended header does not fit the tag"},
      {"extended-header flag over padding alone", Tag(3, "", 0x40, 30), u""},
      {"compressed 2.2 tag", Tag(2, Frame22("TT2", Text(0, "T")), 0x40),
       u"its compression flag is set, which version 2.2 does not define"},
      {"compressed 2.2 tag of padding", Tag(2, "", 0x40, 30), u""},
      {"junk after the frames ends them quietly", Tag(3, title + "\x01junk"), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v2Header h = ParseID3v2Header(Span(c.tag), static_cast<std::int64_t>(c.tag.size()));
    TID3v2Body body = ParseID3v2Frames(h, Span(c.tag).subspan(10));
    EXPECT_EQ(body.damage, c.damage.empty() ? u"" : u"The ID3v2 tag is damaged: " + c.damage);
  }
}

// The frame list stops at kMaxID3v2Frames and reports itself incomplete, so a save can tell that
// frames were dropped.
TEST(ID3v2Frames, HostileFrameCountStopsAndMarksTheListIncomplete) {
  std::string body;
  for (std::size_t i = 0; i < kMaxID3v2Frames + 10; ++i) body += Frame23("PRIV", "x");
  bool complete = true;
  auto frames = FramesOf(Tag(3, body), &complete);
  EXPECT_EQ(frames.size(), kMaxID3v2Frames);
  EXPECT_FALSE(complete);
}

// 2.2 identifiers map to their 2.3 names, and CRM has none. A four-letter identifier passes
// through unchanged. SameFrameId ignores case and treats the 2.2 and 2.3 forms as equal.
TEST(ID3v2Frames, IdentifiersOf22) {
  EXPECT_EQ(FrameIdFor23(MakeFrameId("TT2")), MakeFrameId("TIT2"));
  EXPECT_EQ(FrameIdFor23(MakeFrameId("PIC")), MakeFrameId("APIC"));
  EXPECT_EQ(FrameIdFor23(MakeFrameId("CRM")), std::nullopt);
  EXPECT_EQ(FrameIdFor23(MakeFrameId("XYZW")), MakeFrameId("XYZW"));
  EXPECT_TRUE(SameFrameId(MakeFrameId("COM"), MakeFrameId("COMM")));
  EXPECT_TRUE(SameFrameId(MakeFrameId("comm"), MakeFrameId("COMM")));
  EXPECT_FALSE(SameFrameId(MakeFrameId("TT2"), MakeFrameId("TIT1")));

  // PIC's three-letter format becomes a MIME type ending in zero, while the picture type,
  // description and data are kept. The "-->" link format is copied as it stands, with a zero
  // added.
  struct Case {
    std::string pic, apic;
  } cases[] = {
      {Bin("\0JPG\x03" "d\0IMG", 10), Bin("\0image/jpeg\0\x03" "d\0IMG", 18)},
      {Bin("\x01PNG\x00\0\0IMG", 10), Bin("\x01image/png\0\x00\0\0IMG", 17)},
      {Bin("\0-->\x03\0http://x", 14), Bin("\0-->\0\x03\0http://x", 15)},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(*PicToApic(Span(c.pic))), c.apic);
  // Four bytes stop before the picture type, so there is no APIC.
  EXPECT_EQ(PicToApic(Span(Bin("\0JPG", 4))), std::nullopt);
}

// The frames a save writes, parsed back with the tag's own version.
std::vector<TID3v2Frame> RenderAndParse(const std::vector<TID3v2Frame>& frames, int version) {
  Bytes out;
  EXPECT_TRUE(RenderID3v2Frames(frames, version, out));
  return FramesOf(Tag(version, Str(out)));
}

// 2.3 and 2.4 place their frame flags differently, as the ID3v2 versions define them. For example,
// 2.3 0x8080 is tag-alter plus compression, which becomes 2.4 0x4000 plus 0x0008 plus the 0x0001
// length that compression needs. The extra bytes are reordered as well: group, encryption, length
// in 2.4 against size, encryption, group in 2.3.
TEST(ID3v2Render, FlagsAreTranslatedSoThatTheyDescribeTheData) {
  const std::string big(300, 'x');
  const std::string packed = Compress(Text(0, big));
  struct Case {
    const char* name;
    std::string tag;
    int version;
    std::uint16_t flags;  // of the written frame
    std::string data;     // as written, after the frame header
  } cases[] = {
      {"2.3 compressed to 2.4: size becomes a data length indicator",
       Tag(3, Frame23("TPE1", BE32(301) + packed, 0x8080)), 4, 0x4009, Syncsafe(301) + packed},
      {"2.4 group, encryption and length to 2.3: flag order",
       Tag(4, Frame24("TPE1", "\x07\x05" + Syncsafe(301) + packed, 0x104D)), 3, 0x20E0,
       BE32(301) + "\x05\x07" + packed},
      {"2.4 length alone to 2.3: dropped with its flag", Tag(4, Frame24("TIT2", Syncsafe(2) + "ab", 0x0001)), 3, 0,
       "ab"},
      {"2.4 length alone stays in 2.4", Tag(4, Frame24("TIT2", Syncsafe(2) + "ab", 0x0001)), 4, 0x0001,
       Syncsafe(2) + "ab"},
      {"2.4 unsynchronised frame is written plain, length kept",
       Tag(4, Frame24("APIC", Syncsafe(2) + Bin("\xFF\x00\xE0", 3), 0x0003)), 4, 0x0001,
       Syncsafe(2) + Bin("\xFF\xE0", 2)},
      {"2.3 encrypted to 2.4", Tag(3, Frame23("TIT2", "\x05secret", 0x0040)), 4, 0x0004, "\x05secret"},
      {"2.4 compressed without length to 2.3: size from the data",
       Tag(4, Frame24("TPE1", packed, 0x0008)), 3, 0x0080, BE32(301) + packed},
      {"2.3 status flags to 2.4", Tag(3, Frame23("TIT2", "ab", 0xE000)), 4, 0x7000, "ab"},
  };
  // Whatever the flags and byte order, the decoded content must not change across the render.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = FramesOf(c.tag);
    ASSERT_EQ(in.size(), 1u);
    const auto out = RenderAndParse(in, c.version);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Flags, c.flags);
    EXPECT_EQ(Str(out[0].Data), c.data);
    EXPECT_EQ(ContentOf(out[0]), ContentOf(in[0]));
  }
}

// 2.2 frames are written with 2.3/2.4 identifiers. PIC data becomes APIC data, and TYE becomes
// TDRC in 2.4 and TYER in 2.3.
TEST(ID3v2Render, FramesOf22GetTheirNewIdentifiers) {
  const auto in = FramesOf(Tag(2, Frame22("TT2", Text(0, "T")) + Frame22("PIC", Bin("\0PNG\x03\0IMG", 9)) +
                                      Frame22("TYE", Text(0, "1999"))));
  ASSERT_EQ(in.size(), 3u);
  for (int version : {3, 4}) {
    const auto out = RenderAndParse(in, version);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].ID, MakeFrameId("TIT2"));
    EXPECT_EQ(out[1].ID, MakeFrameId("APIC"));
    EXPECT_EQ(Str(out[1].Data), Bin("\0image/png\0\x03\0IMG", 16));
    // The year frame 2.4 readers look for.
    EXPECT_EQ(out[2].ID, version == 4 ? MakeFrameId("TDRC") : MakeFrameId("TYER"));
    EXPECT_EQ(Str(out[2].Data), Text(0, "1999"));
  }
}

// A player's own 2.2 frames take their 2.3 names; a 2.2 text frame that
// has no name there keeps what it says as a user text frame; any other
// frame without a form in the version makes the save refuse, naming it.
TEST(ID3v2Render, FramesOf22WithoutAStandardCounterpart) {
  // TQZ has no standard name, so it becomes TXXX with "TQZ" as its description in the frame's own
  // encoding. In UTF-16 that description carries its own mark and a two-byte terminator.
  struct Case {
    std::string frame22;
    std::string id;    // written, empty: refused
    std::string data;  // written
  } cases[] = {
      {Frame22("TCP", Text(0, "1")), "TCMP", Text(0, "1")},
      {Frame22("TST", Text(1, Lit("\xFF\xFES\0\0\0"))), "TSOT", Text(1, Lit("\xFF\xFES\0\0\0"))},
      {Frame22("TSA", Text(0, "Album")), "TSOA", Text(0, "Album")},
      {Frame22("TSP", Text(0, "Artist")), "TSOP", Text(0, "Artist")},
      {Frame22("TS2", Text(0, "Album artist")), "TSO2", Text(0, "Album artist")},
      {Frame22("TSC", Text(0, "Composer")), "TSOC", Text(0, "Composer")},
      {Frame22("TQZ", Text(0, "odd")), "TXXX", Text(0, Lit("TQZ\0odd"))},
      {Frame22("TQZ", Text(1, Lit("\xFF\xFEo\0"))), "TXXX", Text(1, Lit("\xFF\xFET\0Q\0Z\0\0\0\xFF\xFEo\0"))},
      {Frame22("TQZ", Text(3, "odd")), "TXXX", Text(3, Lit("TQZ\0odd"))},
      {Frame22("WQZ", "http://x"), "", ""},
      {Frame22("CRM", Lit("owner\0xx")), "", ""},
      {Frame22("TQZ", Text(7, "odd")), "", ""},  // an encoding no one defined
      {Frame22("XQZ", "data"), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame22.substr(0, 3));
    const auto in = FramesOf(Tag(2, Frame22("TT2", Text(0, "T")) + c.frame22));
    ASSERT_EQ(in.size(), 2u);
    for (int version : {3, 4}) {
      Bytes out;
      // Cleared first, so a refusal's ENOTSUP can only come from this render.
      SetLastError(0);
      const bool ok = RenderID3v2Frames(in, version, out);
      if (c.id.empty()) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(LastError(), ENOTSUP);
        const std::u16string name(c.frame22.begin(), c.frame22.begin() + 3);
        EXPECT_EQ(LastErrorText(), u"The ID3v2 tag holds the version 2.2 frame " + name + u", which version 2." +
                                       char16_t(u'0' + version) + u" has no form for: the tag is left as it is");
        continue;
      }
      ASSERT_TRUE(ok);
      const auto back = FramesOf(Tag(version, Str(out)));
      ASSERT_EQ(back.size(), 2u);
      EXPECT_EQ(std::string(back[1].ID.data(), 4), c.id);
      EXPECT_EQ(Str(back[1].Data), c.data);
    }
  }
}

// 200 bytes of data give a 210-byte frame. 2.3 writes its size plain and 2.4 syncsafe.
TEST(ID3v2Render, SizesPerVersionAndPadding) {
  TID3v2Frame f;
  f.ID = MakeFrameId("TIT2");
  f.Data = Bytes(200, 'x');
  Bytes out;
  ASSERT_TRUE(RenderID3v2Frames({f}, 3, out));
  EXPECT_EQ(Str(out).substr(0, 10), "TIT2" + BE32(200) + Flags(0));
  ASSERT_TRUE(RenderID3v2Frames({f}, 4, out));
  EXPECT_EQ(Str(out).substr(0, 10), "TIT2" + Syncsafe(200) + Flags(0));

  Bytes tag;
  // Padding fills the tag to the requested 4096 bytes. The size field counts all but the 10-byte
  // header: 4086.
  ASSERT_TRUE(BuildID3v2Tag(4, out, 4096, tag));
  EXPECT_EQ(tag.size(), 4096u);
  EXPECT_EQ(Str(tag).substr(0, 10), Bin("ID3\x04\0\0", 6) + Syncsafe(4086));
  EXPECT_EQ(tag.back(), 0);
  // With no padding the tag is just header plus frame: 10 + 210 = 220.
  ASSERT_TRUE(BuildID3v2Tag(3, out, 0, tag));
  EXPECT_EQ(tag.size(), 220u);

  // A total whose body would exceed kMaxSyncsafe cannot be stored in the size field, so the build
  // fails with EFBIG.
  EXPECT_FALSE(BuildID3v2Tag(4, out, kMaxSyncsafe + kID3v2HeaderSize + 1, tag));
  EXPECT_EQ(LastError(), EFBIG);
}

}  // namespace
}  // namespace quenlar
