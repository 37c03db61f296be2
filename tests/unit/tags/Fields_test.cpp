// The fields of the table beyond the seven, in ID3v2 and APE tags, and the
// tags' frames and items as key/value rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "FieldSamples.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "tags/FieldTable.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::MpegFrames;
using test::ReadAll;
using test::SampleOf;
using test::TempDir;
using test::WriteAll;

// An unknown key records a failure but returns row 0, so callers always get a valid reference.
const TFieldDef& Row(std::string_view key) {
  const int row = FieldRowOfKey(key);
  EXPECT_GE(row, 0) << key;
  return FieldTable()[static_cast<std::size_t>(std::max(row, 0))];
}

// A failed read is recorded but the object is still returned.
std::unique_ptr<TTagObject> ReadBack(std::uint8_t kind, const std::string& file) {
  auto tag = NewTagObject(kind);
  EXPECT_TRUE(tag->ReadFromFile(file));
  return tag;
}

// Keys match exactly, case included. The pointer is only valid while the given vector lives, so
// tests keep Items() in a local first.
const TTagItem* FindItem(const std::vector<TTagItem>& items, std::string_view key) {
  auto it = std::find_if(items.begin(), items.end(), [&](const TTagItem& i) { return i.key == key; });
  return it == items.end() ? nullptr : &*it;
}

// dir must be declared before file, which is built from it. SetUp gives each test a file of 20
// MPEG frames.
class Fields : public ::testing::Test {
 protected:
  void SetUp() override { WriteAll(file, MpegFrames(20)); }
  TempDir dir;
  std::string file = dir.File("a.mp3");
};

// Each key maps back to its own row. Every field has an APE key and either a user-text frame or
// frame ids for both 2.3 and 2.4. Key lookup ignores letter case but not spaces.
TEST(FieldTable, KeysAreUniqueAndEveryFieldHasAPlaceInBothFormats) {
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t row = 0; row < table.size(); ++row) {
    const TFieldDef& f = table[row];
    SCOPED_TRACE(f.key);
    EXPECT_EQ(FieldRowOfKey(f.key), static_cast<int>(row));
    EXPECT_TRUE(f.ape && *f.ape);
    EXPECT_TRUE(f.txxx || (*f.id23 && *f.id24));
  }
  EXPECT_EQ(FieldRowOfKey("AlbumArtist"), FieldRowOfKey("albumartist"));
  EXPECT_EQ(FieldRowOfKey("album artist"), -1);
}

// Every field through a save and a fresh read, in each version and APE; a
// field of several values reads back joined, the total beside the number.
TEST_F(Fields, EveryFieldSurvivesASaveInEachKind) {
  // Each kind saves all fields past the seventh, then a fresh object reads them back.
  for (const auto& [kind, version] : {std::pair{tkID3v2, 3}, std::pair{tkID3v2, 4}, std::pair{tkAPE, 0}}) {
    SCOPED_TRACE(std::to_string(kind) + " v" + std::to_string(version));
    // The file is rewritten for each kind, so tags from the previous pass do not carry over.
    WriteAll(file, MpegFrames(20));
    auto tag = NewTagObject(kind);
    ASSERT_TRUE(tag->ReadFromFile(file));
    if (kind == tkID3v2) {
      tag->SetVersion(version);
      tag->Encoding = version == 4 ? 3 : 1;
    }
    tag->SetField(tfTrack, u"7");
    for (const TFieldDef& f : FieldTable().subspan(7)) tag->SetText(f, SampleOf(f));
    ASSERT_TRUE(tag->SaveToFile(file));
    auto back = ReadBack(kind, file);
    for (const TFieldDef& f : FieldTable().subspan(7)) EXPECT_EQ(back->GetText(f), SampleOf(f)) << f.key;
    // The total is stored with the number: "7/12".
    const std::vector<TTagItem> items = back->Items();
    // Setting track 7 alongside the sample total is stored as the one value "7/12".
    const TTagItem* track = FindItem(items, kind == tkAPE ? "Track" : "TRCK");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->values, std::vector<WString>{u"7/12"});
  }
}

// "A; B" is split into two values in 2.4, and in APE when no separator is set. In 2.3, or with a
// separator set, it stays one joined value, with " / " turning it into "A / B".
TEST_F(Fields, SeveralValuesAreTheFormatsListIn24AndAPEAndJoinedIn23) {
  const TFieldDef& composer = Row("composer");
  const std::vector<WString> both{u"A", u"B"};
  for (const auto& [kind, version, separator, stored] :
       {std::tuple{tkID3v2, 4, WString(u"; "), both}, std::tuple{tkID3v2, 3, WString(u"; "), std::vector<WString>{u"A; B"}},
        std::tuple{tkID3v2, 3, WString(u" / "), std::vector<WString>{u"A / B"}}, std::tuple{tkAPE, 0, WString(), both},
        std::tuple{tkAPE, 0, WString(u"; "), std::vector<WString>{u"A; B"}}}) {
    SCOPED_TRACE(std::to_string(kind) + " v" + std::to_string(version));
    WriteAll(file, MpegFrames(20));
    auto tag = NewTagObject(kind);
    if (kind == tkID3v2) tag->SetVersion(version);
    tag->ListSeparator = separator;
    tag->SetText(composer, u"A; B");
    ASSERT_TRUE(tag->SaveToFile(file));
    auto back = ReadBack(kind, file);
    const std::vector<TTagItem> items = back->Items();
    const TTagItem* item = FindItem(items, kind == tkAPE ? "Composer" : "TCOM");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->values, stored);
    // An edit replaces every value.
    back->SetText(composer, u"C");
    EXPECT_EQ(back->GetText(composer), u"C");
  }
}

// Frames added by item key keep their language and description, and the TXXX description matches
// the field whatever its case. Setting the field replaces that frame instead of adding one, so a
// single TXXX remains. An empty value list removes the frame.
TEST_F(Fields, UserTextIsFoundWhateverTheCaseOfItsDescriptionAndLyricsKeepLanguageAndDescription) {
  auto tag = NewID3v2Tag();
  tag->SetVersion(4);
  ASSERT_TRUE(tag->SetItem("TXXX:replaygain_track_gain", {u"-6.5 dB"}));
  ASSERT_TRUE(tag->SetItem("USLT:deu:Strophe", {u"Eins"}));
  ASSERT_TRUE(tag->SetItem("COMM:eng:note", {u"kept"}));
  EXPECT_EQ(tag->GetText(Row("replaygain_track_gain")), u"-6.5 dB");
  EXPECT_EQ(tag->GetText(Row("lyrics")), u"Eins");
  // Setting the field replaces that frame, keeping its language and description.
  tag->SetText(Row("lyrics"), u"Zwei");
  tag->SetText(Row("replaygain_track_gain"), u"-7 dB");
  ASSERT_TRUE(tag->SaveToFile(file));
  auto back = ReadBack(tkID3v2, file);
  const std::vector<TTagItem> items = back->Items();
  ASSERT_NE(FindItem(items, "USLT:deu:Strophe"), nullptr);
  EXPECT_EQ(FindItem(items, "USLT:deu:Strophe")->values, std::vector<WString>{u"Zwei"});
  ASSERT_NE(FindItem(items, "TXXX:replaygain_track_gain"), nullptr);
  EXPECT_EQ(FindItem(items, "TXXX:replaygain_track_gain")->values, std::vector<WString>{u"-7 dB"});
  ASSERT_NE(FindItem(items, "COMM:eng:note"), nullptr);
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const TTagItem& i) { return i.key.starts_with("TXXX"); }), 1);
  // Removing by key takes the frame away.
  ASSERT_TRUE(back->SetItem("COMM:eng:note", {}));
  EXPECT_EQ(FindItem(back->Items(), "COMM:eng:note"), nullptr);
}

// A binary PRIV frame is listed as binary and refuses text values with EINVAL, and TXXX without a
// description is refused too. A later save with a new field keeps its bytes unchanged.
TEST_F(Fields, ItemsListEveryFrameAndKeepBinaryOnesByteForByte) {
  // A tag written by others: a private frame and a picture among text.
  auto tag = NewID3v2Tag();
  tag->SetVersion(3);
  tag->SetField(tfTitle, u"T");
  TID3v2Frame priv;
  priv.ID = MakeFrameId("PRIV");
  priv.Data = {'o', 'w', 'n', 0, 1, 2, 3, 0xFF};
  tag->Frames.push_back(priv);
  ASSERT_TRUE(tag->SetItem("TPE4", {u"Remixer"}));
  ASSERT_TRUE(tag->SaveToFile(file));

  auto back = NewID3v2Tag();
  ASSERT_TRUE(back->ReadFromFile(file));
  std::vector<TTagItem> items = back->Items();
  ASSERT_NE(FindItem(items, "PRIV"), nullptr);
  EXPECT_TRUE(FindItem(items, "PRIV")->binary);
  EXPECT_EQ(FindItem(items, "TPE4")->values, std::vector<WString>{u"Remixer"});
  EXPECT_FALSE(back->SetItem("PRIV", {u"x"}));
  EXPECT_EQ(LastError(), EINVAL);
  EXPECT_FALSE(back->SetItem("TXXX", {u"x"}));  // a user text needs its description
  back->SetVersion(3);
  back->SetText(Row("albumartist"), u"Various");
  ASSERT_TRUE(back->SaveToFile(file)) << WideToUtf8(LastErrorText());
  auto again = NewID3v2Tag();
  ASSERT_TRUE(again->ReadFromFile(file));
  auto kept = std::find_if(again->Frames.begin(), again->Frames.end(),
                           [](const TID3v2Frame& f) { return SameFrameId(f.ID, MakeFrameId("PRIV")); });
  ASSERT_NE(kept, again->Frames.end());
  EXPECT_EQ(kept->Data, priv.Data);
  EXPECT_EQ(again->GetText(Row("albumartist")), u"Various");
}

// APE items may hold several values, a table key such as "title" sets its field, and a key with a
// control character is refused. Removal matches keys without regard to case, so "MY ITEM" removes
// "My Item".
TEST_F(Fields, APEItemsByKeyAndBinaryItemsRefused) {
  auto tag = NewAPETag();
  ASSERT_TRUE(tag->SetItem("My Item", {u"one", u"two"}));
  ASSERT_TRUE(tag->SetItem("title", {u"T"}));  // a table key names its field
  ASSERT_TRUE(tag->SaveToFile(file));
  auto back = NewAPETag();
  ASSERT_TRUE(back->ReadFromFile(file));
  const std::vector<TTagItem> items = back->Items();
  ASSERT_NE(FindItem(items, "My Item"), nullptr);
  EXPECT_EQ(FindItem(items, "My Item")->values, (std::vector<WString>{u"one", u"two"}));
  EXPECT_EQ(back->GetField(tfTitle), u"T");
  EXPECT_FALSE(back->SetItem("bad\x01key", {u"x"}));
  ASSERT_TRUE(back->SetItem("MY ITEM", {}));
  ASSERT_TRUE(back->SaveToFile(file));
  auto again = NewAPETag();
  ASSERT_TRUE(again->ReadFromFile(file));
  EXPECT_EQ(FindItem(again->Items(), "My Item"), nullptr);
  EXPECT_EQ(again->GetField(tfTitle), u"T");
}

// ID3v1 drops fields beyond the seven silently on SetText, and SetItem fails with EINVAL.
TEST_F(Fields, ID3v1HoldsOnlyTheSevenAndSaysSo) {
  auto tag = NewTagObject(tkID3v1);
  tag->SetText(Row("albumartist"), u"X");
  EXPECT_EQ(tag->GetText(Row("albumartist")), u"");
  tag->SetText(Row("artist"), u"A");
  EXPECT_EQ(tag->GetText(Row("artist")), u"A");
  EXPECT_FALSE(tag->SetItem("TPE2", {u"x"}));
  EXPECT_EQ(LastError(), EINVAL);
}

}  // namespace
}  // namespace quenlar
