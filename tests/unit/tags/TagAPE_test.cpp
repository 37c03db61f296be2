/*
 * Unit tests for reading, saving and removing APE tags at the end of an audio file, built from tag
 * bytes assembled by hand. The helpers at the top lay out items, footers, whole tags, ID3v1 tags
 * and Lyrics3 blocks. TagFile writes those bytes to a scoped temporary file, and each test reads
 * it through NewAPETag, edits fields and compares the resulting file byte for byte. Later tests
 * inject I/O faults, count opens, reads, writes and truncations, and log the ranges a stream read
 * touches, to check that a failed save or remove leaves the old file intact.
 */
#include "tags/TagAPE.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "tags/TagFile.h"

namespace quenlar {
namespace {

using test::MpegFrames;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// ---- tag bytes built by hand -------------------------------------------------

std::string LE32(std::uint32_t v) {
  std::string s(4, '\0');
  // Little-endian: the lowest byte comes first, so 0x01020304 becomes the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string Item(std::string_view key, std::string_view value, std::uint32_t flags = 0) {
  // An item is its value size, its flags, the key, a zero byte, then the value; Item("Title", "A")
  // is 4 + 4 + 5 + 1 + 1 = 15 bytes.
  return LE32(static_cast<std::uint32_t>(value.size())) + LE32(flags) + std::string(key) + '\0' + std::string(value);
}

std::string Footer(std::uint32_t version, std::uint32_t tagSize, std::uint32_t count, std::uint32_t flags = 0) {
  // Always 32 bytes: 8 for the marker, four 4-byte fields, then 8 zero bytes.
  return "APETAGEX" + LE32(version) + LE32(tagSize) + LE32(count) + LE32(flags) + std::string(8, '\0');
}

// The flag word of a header block; a footer in a tag that has a header carries only the high bit,
// as Tag below shows.
constexpr std::uint32_t kHeaderFlags = 0x80000000u | 0x20000000u;

std::string Tag(const std::vector<std::string>& items, std::uint32_t version = 2000, bool header = false) {
  std::string body;
  for (const std::string& item : items) body += item;
  // The size counts the items and the footer but not the header; one Item("Title", "A") gives 15 +
  // 32 = 47.
  const auto size = static_cast<std::uint32_t>(body.size() + 32);
  const auto count = static_cast<std::uint32_t>(items.size());
  std::string out;
  if (header) out += Footer(version, size, count, kHeaderFlags);
  // The header and footer share size and count; only their flags differ.
  return out + body + Footer(version, size, count, header ? 0x80000000u : 0);
}

std::string ID3v1(std::string_view title) {
  std::string tag(128, '\0');
  std::memcpy(tag.data(), "TAG", 3);
  // The title is cut at 30 bytes and the rest stays zero-filled.
  std::memcpy(tag.data() + 3, title.data(), std::min<std::size_t>(title.size(), 30));
  // Sets the final byte of the 128-byte block to a nonzero value.
  tag[127] = 17;
  return tag;
}

std::string Digits(std::size_t value, int width) {
  std::string s = std::to_string(value);
  // The value must have at most width digits; Digits(7, 5) gives "00007".
  return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

std::string Lyrics3(std::string_view title) {
  // For the title "L" this is 11 + 3 + 5 + 2 + 3 = 24 fixed bytes, plus 5 length digits and 1
  // title byte, 30 in all.
  std::string body = "LYRICSBEGININD0000200ETT" + Digits(title.size(), 5) + std::string(title);
  // The 6-digit size counts everything before it, so "L" gives "000030" and 45 bytes in total.
  return body + Digits(body.size(), 6) + "LYRICS200";
}

std::span<const std::uint8_t> Span(const std::string& s) {
  // A view over the string's bytes, valid only while that string lives and is unchanged.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class LegacyCodePage {
 public:
  // Sets the process-wide legacy code page for one scope and restores the saved one in the
  // destructor, so a failing case does not leak its setting into later tests.
  explicit LegacyCodePage(int codePage) : saved_(LegacyCodePageSetting()) { SetLegacyCodePage(codePage); }
  ~LegacyCodePage() { SetLegacyCodePage(saved_); }

 private:
  int saved_;
};

// A file in a scoped folder holding audio and whatever tags a test puts after it.
struct TagFile {
  // Declared before native and name, so the folder exists when they are initialised from it.
  TempDir dir;
  std::string native = dir.NativeFile("song.mp3");
  std::string name = dir.File("song.mp3");
  explicit TagFile(const std::string& bytes) { WriteAll(native, bytes); }
  std::string Bytes() const { return ReadAll(native); }
};

std::unique_ptr<TAPETag> ReadTag(const std::string& name) {
  auto tag = NewAPETag();
  // EXPECT rather than ASSERT, so a failed read is reported and the tag is still returned for the
  // caller's checks.
  EXPECT_TRUE(tag->ReadFromFile(name));
  return tag;
}

const std::string kAudio = MpegFrames(4);

// ---- parsing -------------------------------------------------------------------

TEST(APEItems, JunkEndsTheReadingQuietlyAndKeepsTheItemsBefore) {
  const std::string two = Item("Title", "A") + Item("Artist", "B");
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t count;
    std::size_t expected;
  };
  const Case cases[] = {
      {"count larger than the items", two, 0xFFFFFFFFu, 2},
      {"count smaller than the items", two, 1, 1},
      {"value size past the end", Item("Title", "A") + LE32(50) + LE32(0) + "Artist" + '\0' + "B", 2, 1},
      {"value size near 4 GiB", Item("Title", "A") + LE32(0xFFFFFFFFu) + LE32(0) + "Artist" + '\0', 2, 1},
      {"key without its zero byte", Item("Title", "A") + LE32(1) + LE32(0) + "Artist", 2, 1},
      {"item header cut short", Item("Title", "A") + LE32(1) + "\x01\x02", 2, 1},
      {"no bytes at all", "", 5, 0},
  };
  for (const Case& c : cases) {
    // Each case damages the second item or the count; parsing must keep whatever complete items
    // came before the damage and stop without an error.
    auto items = ParseAPEItems(Span(c.bytes), c.count);
    ASSERT_EQ(items.size(), c.expected) << c.what;
    if (!items.empty()) {
      EXPECT_EQ(items[0].Name, "Title") << c.what;
      EXPECT_EQ(items[0].Value, "A") << c.what;
    }
  }
}

TEST(APEItems, RenderWritesTheFooterAndItemsAsTheyAre) {
  // Flags 3 on the cover item and the trailing zero byte in the title must be written unchanged.
  Bytes tag = RenderAPETag({{"Title", std::string("Hi\0", 3), 0}, {"Cover", "\xFF\xD8", 3}});
  const std::string expected = Item("Title", std::string("Hi\0", 3)) + Item("Cover", "\xFF\xD8", 3) +
                               Footer(2000, 32 + 8 + 6 + 3 + 8 + 6 + 2, 2);
  EXPECT_EQ(std::string(tag.begin(), tag.end()), expected);
  // One value of kAPEMaxTagSize bytes plus its item header and footer passes the limit, so
  // rendering returns nothing.
  EXPECT_TRUE(RenderAPETag({{"Comment", std::string(kAPEMaxTagSize, 'x'), 0}}).empty());
}

// ---- reading ---------------------------------------------------------------------

TEST(TAPETag, FindsTheFooterBeforeTheLyrics3BlockAndID3v1Tag) {
  const std::string lyrics = Lyrics3("Other title");
  TagFile f(kAudio + Tag({Item("Title", std::string("Song\0", 5)), Item("Artist", "Band"), Item("Album", "LP"),
                          Item("Track", "7/12"), Item("Year", "1999"), Item("Genre", "Rock"),
                          Item("Comment", "Nice"), Item("Copyright", "(c) us")}) +
            lyrics + ID3v1("v1 title"));
  auto tag = ReadTag(f.name);
  EXPECT_TRUE(tag->Exists);
  // Shift is how far the tag ends before the end of the file: the Lyrics3 block plus the 128-byte
  // ID3v1 tag.
  EXPECT_EQ(tag->LastRead().Shift, static_cast<std::int32_t>(lyrics.size() + 128));
  EXPECT_EQ(tag->ApeVersion, 2000);
  EXPECT_EQ(tag->GetField(tfVersion), u"APEv2");
  const std::pair<std::uint8_t, WString> expected[] = {
      {tfTitle, u"Song"}, {tfArtist, u"Band"}, {tfAlbum, u"LP"}, {tfTrack, u"7"}, {tfYear, u"1999"},
      {tfGenre, u"Rock"}, {tfComment, u"Nice"}, {tfCopyright, u"(c) us"}};
  for (const auto& [index, text] : expected) EXPECT_EQ(tag->GetField(index), text) << int(index);
  // All eight keys map to known fields, so none is left over as an extra item.
  EXPECT_TRUE(tag->ExtraItems().empty());
}

TEST(TAPETag, KeysMatchWithoutCaseAndALaterItemReplacesAnEarlierOne) {
  TagFile f(kAudio + Tag({Item("TITLE", "First"), Item("title", "Second"), Item("aRtIsT", "X"),
                          Item("Mood", "calm"), Item("mood", "sad")}));
  auto tag = ReadTag(f.name);
  EXPECT_EQ(tag->GetField(tfTitle), u"Second");
  EXPECT_EQ(tag->GetField(tfArtist), u"X");
  // Unknown keys are all kept, duplicates included.
  const auto extra = tag->ExtraItems();
  // Both Mood items stay, in file order and with their keys' original case.
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0], (TFieldRec{"Mood", "calm", 0}));
  EXPECT_EQ(extra[1], (TFieldRec{"mood", "sad", 0}));
}

TEST(TAPETag, EdgesOfExistence) {
  TempDir dir;
  auto tag = NewAPETag();
  // A missing file is a failed read and clears Exists.
  EXPECT_FALSE(tag->ReadFromFile(dir.File("missing.mp3")));
  EXPECT_FALSE(tag->Exists);

  // Too short to hold a footer: no tag, and not an error.
  TagFile tiny("APETAG");
  // A 6-byte file cannot hold a 32-byte footer: the read succeeds and finds no tag.
  EXPECT_TRUE(tag->ReadFromFile(tiny.name));
  EXPECT_FALSE(tag->Exists);

  TagFile plain(kAudio + ID3v1("only v1"));
  EXPECT_TRUE(tag->ReadFromFile(plain.name));
  EXPECT_FALSE(tag->Exists);

  TagFile empty(kAudio + Tag({}));
  EXPECT_TRUE(tag->ReadFromFile(empty.name));
  EXPECT_TRUE(tag->Exists);
  // An empty tag is the footer alone, 32 bytes.
  EXPECT_EQ(tag->Size, 32);
  EXPECT_EQ(tag->GetField(tfVersion), u"APEv2");
  // Every field index from 0 to 15 is empty, while tfVersion above still reports the version.
  for (std::uint8_t i = 0; i < 16; ++i) EXPECT_EQ(tag->GetField(i), u"");

  EXPECT_NE(dynamic_cast<TAPETag*>(NewTagObject(tkAPE).get()), nullptr);
}

TEST(TAPETag, LongValuesReadWholeAndTrimmed) {
  // Two leading spaces and a trailing " \r\n" around 300 characters; the read trims them and keeps
  // all 300.
  const std::string comment = "  " + std::string(300, 'c') + " \r\n";
  TagFile f(kAudio + Tag({Item("Comment", comment)}));
  auto tag = ReadTag(f.name);
  EXPECT_EQ(tag->GetField(tfComment), WString(300, u'c'));
}

TEST(TAPETag, HostileSizesEndTheReadingQuietly) {
  const std::string good = Item("Title", "Kept");
  struct Case {
    const char* what;
    std::string tag;
    WString title;
  };
  // One 15-byte item plus the 32-byte footer.
  const auto goodSize = static_cast<std::uint32_t>(good.size() + 32);
  const Case cases[] = {
      {"tag size larger than the file", good + Footer(2000, 0x7FFFFFF0u, 1), u""},
      {"tag size smaller than a footer", good + Footer(2000, 8, 1), u""},
      {"tag size near 4 GiB", good + Footer(2000, 0xFFFFFFFFu, 1), u""},
      {"item count larger than the file", good + Footer(2000, goodSize, 0xFFFFFFFFu), u"Kept"},
      {"value size past the footer",
       good + LE32(1000) + LE32(0) + "Artist" + '\0' + "B" + Footer(2000, goodSize + 16, 2), u"Kept"},
  };
  for (const Case& c : cases) {
    TagFile f(kAudio + c.tag + ID3v1("v1"));
    auto tag = NewAPETag();
    // A footer is found, so Exists holds even when its size lets no item be read.
    EXPECT_TRUE(tag->ReadFromFile(f.name)) << c.what;
    EXPECT_TRUE(tag->Exists) << c.what;
    EXPECT_EQ(tag->GetField(tfTitle), c.title) << c.what;
    EXPECT_EQ(tag->GetField(tfArtist), u"") << c.what;
  }
}

TEST(TAPETag, SizesThatDoNotFitRefuseSaveAndRemoveWithoutChangingTheFile) {
  struct Case {
    std::uint32_t tagSize;
    int error;
  };
  // One size is larger than the file and one smaller than a footer; both give EBADMSG.
  const Case cases[] = {{0x7FFFFFF0u, EBADMSG}, {8, EBADMSG}};
  for (const Case& c : cases) {
    const std::string original = kAudio + Item("Title", "x") + Footer(2000, c.tagSize, 1) + ID3v1("v1");
    TagFile f(original);
    auto tag = ReadTag(f.name);
    tag->SetField(tfTitle, u"new");
    EXPECT_FALSE(tag->SaveToFile(f.name));
    EXPECT_EQ(LastError(), c.error);
    // A fresh tag object, so removal reads the file itself and is refused on its own.
    EXPECT_FALSE(NewAPETag()->RemoveFromFile(f.name));
    EXPECT_EQ(LastError(), c.error);
    // Neither refused call may change a byte.
    EXPECT_EQ(f.Bytes(), original);
  }

  // A tag that fits the file but passes our limit is not read into memory.
  TagFile big(kAudio);
  const std::int64_t audioEnd = kAPEMaxTagSize + 4096;
  // Extends the file with zero bytes up to audioEnd without writing them, so the test can put the
  // tag after more than kAPEMaxTagSize bytes.
  std::filesystem::resize_file(big.native, static_cast<std::uintmax_t>(audioEnd));  // sparse
  // The size claims one byte more than the limit; it fits inside the file, but the tag is not
  // loaded, so no title is read.
  const std::string tail = Item("Title", "x") + Footer(2000, kAPEMaxTagSize + 1, 1);
  {
    std::ofstream out(big.native, std::ios::binary | std::ios::app);
    out << tail;
  }
  auto tag = ReadTag(big.name);
  EXPECT_TRUE(tag->Exists);
  EXPECT_EQ(tag->GetField(tfTitle), u"");
  tag->SetField(tfTitle, u"new");
  EXPECT_FALSE(tag->SaveToFile(big.name));
  EXPECT_EQ(LastError(), EFBIG);
  EXPECT_FALSE(tag->RemoveFromFile(big.name));
  EXPECT_EQ(LastError(), EFBIG);
  // Save and remove are refused with EFBIG and the file keeps its size.
  EXPECT_EQ(std::filesystem::file_size(big.native), static_cast<std::uintmax_t>(audioEnd) + tail.size());
}

// ---- version 1000 -------------------------------------------------------------------

TEST(TAPETag, Version1000TextGoesThroughTheLegacyCodePageAndIsSavedAsUtf8) {
  struct Case {
    int codePage;
    std::string ansiTitle;
    WString title;
  };
  const Case cases[] = {
      {1252, "Caf\xE9 M\xFCller", u"Café Müller"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
  };
  for (const Case& c : cases) {
    LegacyCodePage cp(c.codePage);
    // Flags 6 on an unknown item; its bytes are written back unchanged and not converted.
    const std::string mood = "\xE9t\xE9";  // an unknown item's bytes go back as they are
    TagFile f(kAudio + Tag({Item("Title", c.ansiTitle), Item("Artist", " Old " + c.ansiTitle), Item("Mood", mood, 6)},
                           1000) +
              ID3v1("v1"));
    auto tag = ReadTag(f.name);
    EXPECT_EQ(tag->GetField(tfVersion), u"APEv1");
    // A version 1000 value is decoded with the current legacy code page, so the same title bytes
    // would read differently under another page.
    EXPECT_EQ(tag->GetField(tfTitle), c.title);
    tag->SetField(tfAlbum, u"New");
    ASSERT_TRUE(tag->SaveToFile(f.name));

    // The unchanged artist keeps its spaces; version 1000 has no item flags.
    const std::string utf8Title = WideToUtf8(c.title);
    // The save writes version 2000 with UTF-8 text and drops Mood's flags; the known items come
    // before the unknown one.
    EXPECT_EQ(f.Bytes(), kAudio +
                             Tag({Item("Title", utf8Title), Item("Artist", " Old " + utf8Title),
                                  Item("Album", "New"), Item("Mood", mood)}) +
                             ID3v1("v1"));
    auto again = ReadTag(f.name);
    // Reading the saved file again shows version 2000 and the same title.
    EXPECT_EQ(again->GetField(tfVersion), u"APEv2");
    EXPECT_EQ(again->GetField(tfTitle), c.title);
  }
}

// ---- saving ------------------------------------------------------------------------

TEST(TAPETag, SaveWritesVersion2000WithTheValueBytesAloneBeforeTheTrailer) {
  const std::string trailer = Lyrics3("Lyrics title") + ID3v1("v1 title");
  // No APE tag yet, only a Lyrics3 block and an ID3v1 tag after the audio.
  TagFile f(kAudio + trailer);
  auto tag = ReadTag(f.name);
  EXPECT_FALSE(tag->Exists);
  tag->SetField(tfTrack, u"3/12");
  tag->SetField(tfTitle, u"Été");
  // Composer has no APE item, so setting it adds nothing to the saved tag.
  tag->SetField(tfComposer, u"not an APE field");
  ASSERT_TRUE(tag->SaveToFile(f.name));
  // The new tag goes before the trailer; "Été" is stored as its UTF-8 bytes and the track is kept
  // as "3/12".
  EXPECT_EQ(f.Bytes(), kAudio + Tag({Item("Title", "\xC3\x89t\xC3\xA9"), Item("Track", "3/12")}) +
                           trailer);
  EXPECT_FALSE(tag->Exists);  // a save leaves Exists as the read found it

  // All values empty: a footer alone.
  auto blank = NewAPETag();
  // A tag with no values still writes its 32-byte footer and replaces the tag saved above.
  ASSERT_TRUE(blank->SaveToFile(f.name));
  EXPECT_EQ(f.Bytes(), kAudio + Tag({}) + trailer);
}

TEST(TAPETag, WhatTheUserDidNotChangeIsWrittenBackByteForByte) {
  const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2000, '\x00') + "\xFF\xD9";
  const std::string comment = " " + std::string(1024, 'k') + "\n";  // 1 KB, untrimmed, no zero byte
  const std::vector<std::string> kept = {
      Item("Artist", "Band", 1),                  // read-only
      Item("Album", "Caf\xC3\xA9 \xE2\x80\x93 live "),  // UTF-8 beyond ASCII, untrimmed
      Item("Track", "7/12"),                      // shown as 7
      Item("Comment", comment),                   // longer than 250 bytes
      Item("Cover Art (Front)", "cover.jpg" + std::string(1, '\0') + picture, 2),  // binary
      Item("Source", "http://example.org/x", 4),  // external link
  };
  // Flags 1, 2 and 4 and the untrimmed values must all survive a save that only changes the title.
  TagFile f(kAudio + Tag({Item("Title", "Old"), kept[0], kept[1], kept[2], kept[3], kept[4], kept[5]}) + ID3v1("v1"));
  auto tag = ReadTag(f.name);
  EXPECT_EQ(tag->GetField(tfAlbum), u"Caf\u00E9 \u2013 live");
  EXPECT_EQ(tag->GetField(tfTrack), u"7");
  EXPECT_EQ(tag->GetField(tfComment), WString(1024, u'k'));
  // As a window would: every field set again, only the title really changed.
  for (std::uint8_t i : {tfTrack, tfArtist, tfAlbum, tfYear, tfGenre, tfComment}) tag->SetField(i, tag->GetField(i));
  tag->SetField(tfTitle, u"New");
  ASSERT_TRUE(tag->SaveToFile(f.name));
  EXPECT_EQ(f.Bytes(), kAudio + Tag({Item("Title", "New"), kept[0], kept[1], kept[2], kept[3], kept[4], kept[5]}) +
                           ID3v1("v1"));

  // An edited read-only item keeps that flag; an edited track is written as held.
  tag->SetField(tfArtist, u"Other");
  tag->SetField(tfTrack, u"8");
  ASSERT_TRUE(tag->SaveToFile(f.name));
  auto again = ReadTag(f.name);
  EXPECT_EQ(again->GetField(tfArtist), u"Other");
  // Slot 1 is checked for the artist and slot 3 for the track: the artist keeps flags 1 and the
  // track holds exactly "8".
  EXPECT_EQ(again->KnownItem(1)->Flags, 1u);
  EXPECT_EQ(again->KnownItem(3)->Value, "8");
  const auto extra = again->ExtraItems();
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra[0].Value, "cover.jpg" + std::string(1, '\0') + picture);
  EXPECT_EQ(extra[0].Flags, 2u);

  // Clearing a field drops its item.
  again->SetField(tfComment, u"");
  ASSERT_TRUE(again->SaveToFile(f.name));
  // Slot 6 is checked for the comment; an empty value leaves no item there.
  EXPECT_FALSE(ReadTag(f.name)->LastRead().Items[6].has_value());
}

TEST(TAPETag, RemoveTakesHeaderOnlyWhereItsFlagAndMarkerSaySo) {
  const std::string items = Item("Title", "T");
  const auto size = static_cast<std::uint32_t>(items.size() + 32);
  const std::string trailer = Lyrics3("L") + ID3v1("v1");
  // 32 bytes that look like audio, directly before the items.
  const std::string lookalike = std::string(32, '\x55');
  struct Case {
    const char* what;
    std::string tag;
    std::string left;  // what stays before the trailer
  };
  const Case cases[] = {
      {"header flagged and present", Tag({items}, 2000, true), ""},
      {"no header", Tag({items}), ""},
      {"header of this tag, flag forgotten", Footer(2000, size, 1, kHeaderFlags) + items + Footer(2000, size, 1), ""},
      {"header of another size, not flagged", Footer(2000, size + 1, 1, kHeaderFlags) + items + Footer(2000, size, 1),
       Footer(2000, size + 1, 1, kHeaderFlags)},
      // A header whose items are gone is no tag: its size must not cut audio.
      {"a lone header", Footer(2000, size, 1, kHeaderFlags), Footer(2000, size, 1, kHeaderFlags)},
  };
  for (const Case& c : cases) {
    TagFile f(kAudio + c.tag + trailer);
    auto tag = NewAPETag();
    EXPECT_TRUE(tag->RemoveFromFile(f.name)) << c.what;
    EXPECT_EQ(f.Bytes(), kAudio + c.left + trailer) << c.what;
    // A second removal finds nothing to remove and still succeeds without changing the file.
    EXPECT_TRUE(tag->RemoveFromFile(f.name)) << c.what;  // nothing left to remove
    EXPECT_EQ(f.Bytes(), kAudio + c.left + trailer) << c.what;
  }
}

TEST(TAPETag, ADamagedTagIsReadAsFarAsItGoesButNeverCut) {
  // Enough audio that a size one bit too large still fits the file.
  const std::string audio = MpegFrames(200);
  const std::string items = Item("Title", "T") + Item("Artist", "A");
  const auto size = static_cast<std::uint32_t>(items.size() + 32);
  struct Case {
    const char* what;
    std::string tag;
    const char16_t* title;  // what the read still finds
  };
  // Size errors read nothing, while count and header errors still show the first title; save and
  // remove are refused in every case.
  const Case cases[] = {
      {"size with a bit flipped up", items + Footer(2000, size | 0x10000u, 2), u""},
      {"size a few bytes short", items + Footer(2000, size - 4, 2), u""},
      {"size past a junk byte", "\x01" + items + Footer(2000, size + 1, 2), u""},
      {"count larger than the items", items + Footer(2000, size, 3), u"T"},
      {"bytes left after the counted items", items + Footer(2000, size, 1), u"T"},
      {"header flagged but missing", std::string(32, '\x55') + items + Footer(2000, size, 2, 0x80000000u), u"T"},
      {"header flagged but of another size", Footer(2000, size + 8, 2, kHeaderFlags) + items + Footer(2000, size, 2, 0x80000000u), u"T"},
  };
  for (const Case& c : cases) {
    const std::string original = audio + c.tag + Lyrics3("L") + ID3v1("v1");
    TagFile f(original);
    auto tag = ReadTag(f.name);
    EXPECT_TRUE(tag->Exists) << c.what;
    EXPECT_EQ(tag->GetField(tfTitle), c.title) << c.what;
    tag->SetField(tfTitle, u"New");
    EXPECT_FALSE(tag->SaveToFile(f.name)) << c.what;
    EXPECT_EQ(LastError(), EBADMSG) << c.what;
    // Both refusals give EBADMSG with a message that starts with the damage notice, and the file
    // must stay byte for byte as it was.
    EXPECT_NE(LastErrorText().find(u"The APE tag is damaged: "), WString::npos) << c.what;
    EXPECT_FALSE(tag->RemoveFromFile(f.name)) << c.what;
    EXPECT_NE(LastErrorText().find(u"The APE tag is damaged: "), WString::npos) << c.what;
    EXPECT_EQ(f.Bytes(), original) << c.what;
  }
}

TEST(TAPETag, SaveReplacesATagWithHeader) {
  TagFile f(kAudio + Tag({Item("Title", "T"), Item("Extra", "e")}, 2000, true) + ID3v1("v1"));
  auto tag = ReadTag(f.name);
  tag->SetField(tfTitle, u"U");
  ASSERT_TRUE(tag->SaveToFile(f.name));
  // The rewritten tag has no header, and the unknown item is kept.
  EXPECT_EQ(f.Bytes(), kAudio + Tag({Item("Title", "U"), Item("Extra", "e")}) + ID3v1("v1"));
}

TEST(TAPETag, SaveMovesAnID3v1TagAndLyrics3BlockThatOthersPutBeforeTheTag) {
  const std::string lyrics = Lyrics3("L");
  const std::string v1 = ID3v1("v1");
  const std::string ape = Tag({Item("Title", "T")});
  // The same bytes as ape, because nothing is edited before the save.
  const std::string saved = Tag({Item("Title", "T")});  // unchanged items are written back as read
  struct Case {
    const char* what;
    std::string before;
    std::string expected;
  };
  const Case cases[] = {
      {"ID3v1 before the tag", kAudio + v1 + ape, kAudio + saved + v1},
      {"Lyrics3 and ID3v1 before the tag", kAudio + lyrics + v1 + ape, kAudio + saved + lyrics + v1},
      {"Lyrics3 before, ID3v1 after", kAudio + lyrics + ape + v1, kAudio + saved + lyrics + v1},
      // Two ID3v1 tags: the one before ours is not adjacent to a gap it could fill.
      {"ID3v1 on both sides", kAudio + v1 + ape + v1, kAudio + v1 + saved + v1},
  };
  for (const Case& c : cases) {
    TagFile f(c.before);
    auto tag = ReadTag(f.name);
    ASSERT_TRUE(tag->Exists) << c.what;
    ASSERT_TRUE(tag->SaveToFile(f.name)) << c.what;
    EXPECT_EQ(f.Bytes(), c.expected) << c.what;
  }
}

// ---- failures and I/O --------------------------------------------------------------

TEST(TAPETag, AFailureAtAnyStepLeavesTheOldFileOrTheWholeNewOne) {
  const std::string original = kAudio + Tag({Item("Title", "Old"), Item("Cover", "\x01\x02\x03", 2)}, 2000, true) +
                               Lyrics3("L") + ID3v1("v1");
  // The new artist makes the tag larger, so a save must grow the file.
  auto edit = [](TAPETag& tag) { tag.SetField(tfArtist, u"Someone with a longer name than before"); };
  std::string saved, removed;
  {
    TagFile f(original);
    auto tag = ReadTag(f.name);
    edit(*tag);
    ASSERT_TRUE(tag->SaveToFile(f.name));
    saved = f.Bytes();
    ASSERT_TRUE(tag->RemoveFromFile(f.name));
    removed = f.Bytes();
  }
  struct Op {
    const char* what;
    std::string done;
    bool (*run)(TAPETag&, const std::string&, void (*)(TAPETag&));
  };
  const Op ops[] = {
      {"save", saved, [](TAPETag& t, const std::string& n, void (*e)(TAPETag&)) { e(t); return t.SaveToFile(n); }},
      {"remove", removed, [](TAPETag& t, const std::string& n, void (*)(TAPETag&)) { return t.RemoveFromFile(n); }},
  };
  for (const Op& op : ops) {
    bool succeeded = false;
    // Each pass fails the k-th hooked I/O call with EIO. Once k passes the number of calls the
    // operation makes, it succeeds and the loop stops, so every step is tried once; 63 bounds the
    // search.
    for (int k = 1; k < 64 && !succeeded; ++k) {
      TagFile f(original);
      auto tag = ReadTag(f.name);
      InjectFault(k, EIO);
      succeeded = op.run(*tag, f.name, edit);
      ClearFault();
      const std::string now = f.Bytes();
      if (succeeded) {
        EXPECT_EQ(now, op.done) << op.what << ", call " << k;
      } else {
        EXPECT_EQ(LastError(), EIO) << op.what << ", call " << k;
        // A failure at any step must leave the original bytes, never a partly written file.
        EXPECT_EQ(now, original) << op.what << ", failed call " << k;
      }
    }
    // The operation must succeed within 63 passes, or some step was never reached.
    EXPECT_TRUE(succeeded) << op.what;
  }
}

// Records every range read, to show which bytes a read touches.
class TRecordingStream final : public TStream {
 public:
  explicit TRecordingStream(const std::string& bytes) : inner_(Bytes(bytes.begin(), bytes.end())) {}
  std::int64_t Size() override { return inner_.Size(); }
  std::int64_t Position() override { return inner_.Position(); }
  std::int64_t Seek(std::int64_t o, SeekOrigin from) override { return inner_.Seek(o, from); }
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // Logs the position and the requested count before each read, whatever the read then returns.
    ranges.emplace_back(inner_.Position(), count);
    return inner_.Read(buffer, count);
  }
  bool Write(const void* b, std::int64_t n) override { return inner_.Write(b, n); }
  bool SetSize(std::int64_t n) override { return inner_.SetSize(n); }
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;

 private:
  TMemoryStream inner_;
};

TEST(TAPETag, AReadOpensOnceAndTouchesOnlyTrailerFooterAndItems) {
  const std::string ape = Tag({Item("Title", "T"), Item("Comment", std::string(600, 'c'))}, 2000, true);
  const std::string file = MpegFrames(200) + ape + Lyrics3("L") + ID3v1("v1");
  TagFile f(file);
  auto tag = NewAPETag();
  ResetIoCounters();
  ASSERT_TRUE(tag->ReadFromFile(f.name));
  const TIoCounters io = IoCounters();
  EXPECT_EQ(io.opens, 1u);
  // One read of the file's end covers the ID3v1 tag, the Lyrics3 block, the footer and the items,
  // and the header flag needs no extra read.
  EXPECT_EQ(io.reads, 1u);  // the last bytes hold trailer, Lyrics3 block, footer and items
  EXPECT_EQ(io.writes + io.truncates, 0u);
  EXPECT_EQ(tag->GetField(tfTitle), u"T");

  // A save also opens once and reads once, and changes the file with one
  // write and, as the tag loses its header and shrinks, one cut.
  tag->SetField(tfTitle, u"U");
  ResetIoCounters();
  ASSERT_TRUE(tag->SaveToFile(f.name));
  EXPECT_EQ(IoCounters().opens, 1u);
  EXPECT_EQ(IoCounters().reads, 1u);
  // Dropping the header shrinks the tag, so the file is cut once after one write.
  EXPECT_EQ(IoCounters().truncates, 1u);
  EXPECT_EQ(IoCounters().writes, 1u);

  // A tag larger than the last bytes read at once takes one more read.
  TagFile big(MpegFrames(50) + Tag({Item("Title", "T"), Item("Cover", std::string(20000, 'p'), 2)}, 2000, true) +
               ID3v1("v1"));
  ResetIoCounters();
  ASSERT_TRUE(tag->ReadFromFile(big.name));
  // A 20000-byte cover does not fit in the first read, so the tag's bytes need a second one.
  EXPECT_EQ(IoCounters().reads, 2u);
  EXPECT_EQ(tag->GetField(tfTitle), u"T");

  TRecordingStream stream(file);
  auto viaStream = NewAPETag();
  ASSERT_TRUE(viaStream->ReadFromStream(stream));
  // The items start after the audio and the 32-byte header, and no read may start before them.
  const std::int64_t itemsStart = static_cast<std::int64_t>(MpegFrames(200).size()) + 32;
  std::int64_t bytesRead = 0;
  for (auto [at, count] : stream.ranges) {
    EXPECT_GE(at, itemsStart);
    bytesRead += count;
  }
  // The total read stays within the bytes from the items to the end of the file, plus a fixed
  // margin.
  EXPECT_LE(bytesRead, static_cast<std::int64_t>(file.size()) - itemsStart + 143);
}

}  // namespace
}  // namespace quenlar
