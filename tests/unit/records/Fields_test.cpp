// The field table as the records use it: a row added to the table reaches
// the record, its save and read, the patterns and the key/value API; the
// fields past the seven in patterns, sorting and unsaved values.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "records/Editing.h"
#include "records/Loading.h"
#include "records/Sorting.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::TempDir;
using test::WriteAll;

class RecordFields : public ::testing::Test {
 protected:
  std::string Add(const char* name) {
    const std::string path = dir.File(name);
    WriteAll(path, test::MpegFrames(2));
    list->Add(NewTagRecFromPath(path));
    return path;
  }
  // A fresh record of the file, read.
  std::unique_ptr<TTagRec> Read(const std::string& path, std::uint8_t kind = tkID3v2) {
    auto rec = NewTagRecFromPath(path);
    EXPECT_TRUE(EnsureLoaded(*rec, kind));
    return rec;
  }
  TempDir dir;
  std::unique_ptr<TTagList> list = NewTagList();
  TLog log;
  TTagSettings settings{.kind = tkID3v2, .id3v2Version = 4, .id3v2Encoding = 3};
};

// One row more in the table, and nothing else: the record holds it, a save
// writes its frame and a read finds it, patterns name it, the key/value API
// sets it and sorting orders by it.
TEST_F(RecordFields, ARowAddedToTheTableIsAFieldEverywhere) {
  std::vector<TFieldDef> table(BuiltInFieldTable().begin(), BuiltInFieldTable().end());
  table.push_back({"mood", u"Mood", "", "TMOO", "TMOO", nullptr, "Mood", kNoSlot, TFieldKind::Text, false, 0});
  const TFieldTableScope scope(table);
  const int row = RecordFieldRow("mood");
  ASSERT_EQ(row, static_cast<int>(table.size()) - 1);

  const std::string path = Add("a.mp3");
  const std::string other = Add("b.mp3");
  for (int r : {0, 1}) ASSERT_TRUE(EnsureLoaded(list->Items(r), tkID3v2));
  ASSERT_TRUE(SetFieldValue(list->Items(0), "Mood", u"Calm"));
  ApplyMacroItems(list->Items(1), ParseMacro(u"Angry - x", u"/{mood} - /a"));
  EXPECT_EQ(list->Items(1).Artist, u"x");
  EXPECT_TRUE(HasUnsavedValues(list->Items(0)));
  SaveTags(*list, {0, 1}, settings, log);
  EXPECT_TRUE(log.Messages.empty());

  for (const auto& [file, mood] : {std::pair{path, WString(u"Calm")}, std::pair{other, WString(u"Angry")}}) {
    auto rec = Read(file);
    WString value;
    ASSERT_TRUE(FieldValue(*rec, "mood", value));
    EXPECT_EQ(value, mood);
    EXPECT_EQ(ExpandMacro(*rec, u"[/{mood}]", 0), u"[" + mood + u"]");
    auto* v2 = dynamic_cast<TID3v2Tag*>(rec->TagObj.get());
    EXPECT_TRUE(std::any_of(v2->Frames.begin(), v2->Frames.end(),
                            [](const TID3v2Frame& f) { return SameFrameId(f.ID, MakeFrameId("TMOO")); }));
  }
  // Sorted by the new field: "Angry" before "Calm".
  const std::vector<int> order = SortedOrder(*list, {TSortBy::Field, static_cast<std::uint8_t>(row), false});
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
}

TEST_F(RecordFields, PatternsNameAnyFieldByItsKey) {
  auto rec = NewTagRecFromPath(dir.File("x.mp3"));
  rec->Artist = u"Artist";
  rec->Track = u"3/12";
  SetFieldValue(*rec, "albumartist", u"AC/DC");
  SetFieldValue(*rec, "disc", u"1/2");
  // The letters keep their meaning; a key names the others; a "/{" that
  // names no key stays as it is.
  EXPECT_EQ(ExpandMacro(*rec, u"/{albumartist} /{disc} /n /a /{nokey} /{", 2),
            u"AC/DC 1/2 3/12 Artist /{nokey} /{");
  // A name takes the disc's number alone and no "/" of any value.
  EXPECT_EQ(ExpandNameMacro(*rec, u"/{albumartist}/{disc}-/n", 2), u"AC-DC1-03");
  // A key also names the seven, as their letter does.
  EXPECT_EQ(ExpandMacro(*rec, u"/{artist}", 0), u"Artist");
  // Keys are read in any case, by the parser and by the expansion alike.
  EXPECT_EQ(ExpandNameMacro(*rec, u"/{AlbumArtist} - /{DISC}", 2), u"AC-DC - 1");

  const std::vector<TExprItem> items = ParseMacro(u"Band - 2 - Song", u"/{albumartist} - /{disc} - /t");
  ApplyMacroItems(*rec, items);
  WString value;
  ASSERT_TRUE(FieldValue(*rec, "albumartist", value));
  EXPECT_EQ(value, u"Band");
  ASSERT_TRUE(FieldValue(*rec, "disc", value));
  EXPECT_EQ(value, u"2");
  EXPECT_EQ(rec->Title, u"Song");
  EXPECT_FALSE(FieldValue(*rec, "nokey", value));
}

TEST_F(RecordFields, DiscSortsByNumber) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) list->Add(NewTagRecFromPath(dir.File(name)));
  SetFieldValue(list->Items(0), "disc", u"10/10");
  SetFieldValue(list->Items(1), "disc", u"2/10");
  SetFieldValue(list->Items(2), "disc", u"1/10");
  const std::vector<int> order =
      SortedOrder(*list, {TSortBy::Field, static_cast<std::uint8_t>(RecordFieldRow("disc")), false});
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

// A frame changed through the key/value API shows in the record's fields;
// the save writes it and leaves the other edits of the record as they were.
TEST_F(RecordFields, AnItemSetByKeyReachesTheFieldAndTheFile) {
  const std::string path = Add("a.mp3");
  TTagRec& rec = list->Items(0);
  ASSERT_TRUE(EnsureLoaded(rec, tkID3v2));
  PrepareSave(*rec.TagObj, settings);
  rec.Title = u"Edited";
  ASSERT_TRUE(SetTagItem(rec, "TXXX:MusicBrainz Album Id", {u"0123"}));
  ASSERT_TRUE(SetTagItem(rec, "TXXX:Custom", {u"mine"}));
  WString value;
  ASSERT_TRUE(FieldValue(rec, "musicbrainz_albumid", value));
  EXPECT_EQ(value, u"0123");
  EXPECT_EQ(rec.Title, u"Edited");
  EXPECT_FALSE(SetTagItem(rec, "APIC", {u"x"}));
  SaveTags(*list, {0}, settings, log);
  auto back = Read(path);
  EXPECT_EQ(back->Title, u"Edited");
  ASSERT_TRUE(FieldValue(*back, "musicbrainz_albumid", value));
  EXPECT_EQ(value, u"0123");
  const std::vector<TTagItem> items = TagItems(*back);
  EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const TTagItem& i) {
    return i.key == "TXXX:Custom" && i.values == std::vector<WString>{u"mine"};
  }));
  // A row not read has no tag to change.
  auto unread = NewTagRecFromPath(path);
  EXPECT_FALSE(SetTagItem(*unread, "TPE2", {u"x"}));
}

// A field set through the row API writes only what changed: a save of an
// edit to the album artist leaves the other frames' bytes alone.
TEST_F(RecordFields, SetFieldsByRowChangesOnlyThoseFields) {
  const std::string path = Add("a.mp3");
  {
    auto tag = NewID3v2Tag();
    tag->SetVersion(3);
    tag->Encoding = 1;
    tag->SetField(tfTitle, u"T");
    ASSERT_TRUE(tag->SetItem("TXXX:replaygain_track_gain", {u"-1 dB"}));
    ASSERT_TRUE(tag->SaveToFile(path));
  }
  TFieldRowValues values(static_cast<std::size_t>(FieldCount()));
  values[static_cast<std::size_t>(RecordFieldRow("albumartist"))] = u"AA";
  TTagSettings keep = settings;
  keep.keepID3v2Version = true;
  ReadEditSave(*list, {0}, keep, log, [&](int r) { SetFields(*list, {r}, values, keep); });
  EXPECT_TRUE(log.Messages.empty());
  auto back = Read(path);
  EXPECT_EQ(back->Title, u"T");
  WString value;
  FieldValue(*back, "albumartist", value);
  EXPECT_EQ(value, u"AA");
  FieldValue(*back, "replaygain_track_gain", value);
  EXPECT_EQ(value, u"-1 dB");
  EXPECT_EQ(back->VersionText, u"V2.3");
}

// The track total shares TRCK (and APE's "Track") with the track: an edit of
// either stands, whichever the user made.
TEST_F(RecordFields, TrackAndTrackTotalNeverFight) {
  for (std::uint8_t kind : {tkID3v2, tkAPE}) {
    SCOPED_TRACE(kind);
    list->Clear();
    const std::string path = Add("t.mp3");
    TTagSettings s = settings;
    s.kind = kind;
    TTagRec& rec = list->Items(0);
    ASSERT_TRUE(EnsureLoaded(rec, kind));
    rec.Track = u"3/10";
    rec.HasTag = true;
    SaveTags(*list, {0}, s, log);
    WString total;
    ASSERT_TRUE(FieldValue(rec, "tracktotal", total));
    EXPECT_EQ(total, u"10");
    // The total edited: the track's text follows where it shows the total.
    ASSERT_TRUE(SetFieldValue(rec, "tracktotal", u"12"));
    if (kind == tkID3v2) {
      EXPECT_EQ(rec.Track, u"3/12");
    }
    SaveTags(*list, {0}, s, log);
    auto back = Read(path, kind);
    FieldValue(*back, "tracktotal", total);
    EXPECT_EQ(total, u"12");
    // The track typed whole, the total not touched: the typed text stands.
    rec.Track = u"5/20";
    SaveTags(*list, {0}, s, log);
    back = Read(path, kind);
    FieldValue(*back, "tracktotal", total);
    EXPECT_EQ(total, u"20");
    EXPECT_EQ(back->Track, kind == tkID3v2 ? u"5/20" : u"5");
    EXPECT_TRUE(log.Messages.empty());
  }
}

}  // namespace
}  // namespace quenlar
