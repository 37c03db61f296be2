#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "records/AudioTag.h"

namespace quenlar {
namespace {

struct Fields {
  std::u16string track, title, artist = {}, album = {}, ignored = {};
};

Fields Parse(std::u16string_view text, std::u16string_view macro) {
  Fields f;
  for (const TExprItem& item : ParseMacro(text, macro)) {
    switch (item.Kind) {
      case tfTrack: f.track = item.Text; break;
      case tfTitle: f.title = item.Text; break;
      case tfArtist: f.artist = item.Text; break;
      case tfAlbum: f.album = item.Text; break;
      case kMacroIgnore: f.ignored = item.Text; break;
      default: break;
    }
  }
  return f;
}

TEST(ParseMacro, MatchesPlaceholdersUpToTheFirstFollowingLiteral) {
  struct Case {
    const char16_t* text;
    const char16_t* macro;
    Fields want;
  } cases[] = {
      {u"01 - Song.mp3", u"/n - /t", {u"01", u"Song.mp3"}},
      {u"Band - Song.mp3", u"/a - /t./?", {u"", u"Song", u"Band", u"", u"mp3"}},
      {u"Song.mp3", u"/n - /t", {u"", u"Song.mp3"}},
      {u"(01) Song.mp3", u"(/n) /t", {u"01", u"Song.mp3"}},
      {u"A - B - C.mp3", u"/a - /t", {u"", u"B - C.mp3", u"A"}},
      {u"01Song", u"/n/t", {u"", u"01Song"}},
      {u"Song.mp3", u"/t.mp3", {u"", u"Song.mp3"}},
      {u"/x - Song", u"/x - /t", {u"", u"Song"}},
      {u"junk/x - Song", u"/x - /t", {u"", u"Song"}},
      {u"01/Song", u"/n//t", {u"01", u"Song"}},
      {u"01 - Song", u"/N - /t", {u"", u"01 - Song"}},  // "/N - " is a literal that never matches
      {u"a|b|c", u"/n|/t|/a|/b", {u"a", u"b", u"", u"c"}},  // a missing "|" shifts the rest
  };
  for (const Case& c : cases) {
    Fields got = Parse(c.text, c.macro);
    SCOPED_TRACE(WideToUtf8(c.text) + " with " + WideToUtf8(c.macro));
    EXPECT_EQ(got.track, c.want.track);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.artist, c.want.artist);
    EXPECT_EQ(got.album, c.want.album);
    EXPECT_EQ(got.ignored, c.want.ignored);
  }
  EXPECT_EQ(MacroCode(u'g'), 6);
  EXPECT_EQ(MacroCode(u'?'), 7);
  EXPECT_EQ(MacroCode(u'T'), 255);
}

TEST(ExpandMacro, ReplacesTheFirstOccurrenceOfEachPlaceholderInOrder) {
  TTagRec rec;
  rec.Track = "7";
  rec.Title = u"Song";
  rec.Artist = u"Band";
  struct Case {
    const char* track;
    const char16_t* macro;
    int digits;
    const char16_t* want;
  } cases[] = {
      {"7", u"/n - /t", 2, u"07 - Song"},
      {"7", u"/n - /t", 0, u"7 - Song"},
      {"123", u"/n - /t", 2, u"123 - Song"},
      {"7", u"/t /t", 2, u"Song /t"},
      {"", u"/n", 3, u"000"},
      {"7", u"/a/?x/g", 0, u"Bandx"},
  };
  for (const Case& c : cases) {
    rec.Track = c.track;
    EXPECT_EQ(ExpandMacro(rec, c.macro, c.digits), c.want) << WideToUtf8(c.macro);
  }
  // A value inserted earlier is searched by later steps.
  rec.Title = u"x/a";
  EXPECT_EQ(ExpandMacro(rec, u"/t", 0), u"xBand");
}

TEST(TagList, AddClearTargetRowsAndEightBitFields) {
  auto list = NewTagList();
  EXPECT_EQ(list->Add(NewTagRec("/m", "a.mp3")), 0);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(list->Add(NewTagRec("/m/", "b")), i);
  EXPECT_EQ(list->Items(0).Folder, u"/m/");
  EXPECT_EQ(list->Items(0).Ext, ".mp3");
  EXPECT_EQ(list->Items(1).Ext, "");
  list->Lines = {u"kept"};
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Lines.size(), 1u);

  EXPECT_EQ(TargetRows(5, {3, 1}), (std::vector<int>{1, 3}));
  EXPECT_EQ(TargetRows(5, {}), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(TargetRows(5, {0, 1, 2, 3, 4}), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(FirstSelected({4, 2, 3}), 2);
  EXPECT_EQ(FirstSelected({}), -1);

  SetLegacyCodePage(1252);
  TTagRec rec;
  rec.SetTagValue(tfGenre, u"\u4F60");
  EXPECT_EQ(rec.Genre, "?");
  EXPECT_EQ(rec.TagValue(tfGenre), u"?");
  SetLegacyCodePage(0);
  EXPECT_EQ(DigitCount(u"12abc"), 12);
  EXPECT_EQ(DigitCount(u"x"), 0);
}

}  // namespace
}  // namespace quenlar
