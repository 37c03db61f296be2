/*
 * Checks the slash-placeholder patterns. ParseMacro and ParseNameMacro split a text into field
 * items, and the name form first cuts the extension. ExpandMacro and ExpandNameMacro build text
 * from a record's fields. A last test covers the tag list's rows, the row selection helpers and
 * field values stored under a legacy code page.
 */
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "records/AudioTag.h"

namespace quenlar {
namespace {

// Holds one parse result; any field that a case does not list stays empty.
struct Fields {
  std::u16string track, title, artist = {}, album = {}, ignored = {};
};

Fields Parse(std::u16string_view text, std::u16string_view macro) {
  Fields f;
  // A later item of the same kind replaces an earlier one; kinds not listed here are dropped.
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
  // A placeholder takes text up to the next literal: '01 - Song.mp3' with '/n - /t' gives 01 and
  // Song.mp3. Without that literal, as in 'Song.mp3', the track stays empty and the title takes it
  // all. '//' matches a literal slash, so '01/Song' with '/n//t' gives 01 and Song.
  for (const Case& c : cases) {
    Fields got = Parse(c.text, c.macro);
    SCOPED_TRACE(WideToUtf8(c.text) + " with " + WideToUtf8(c.macro));
    EXPECT_EQ(got.track, c.want.track);
    EXPECT_EQ(got.title, c.want.title);
    EXPECT_EQ(got.artist, c.want.artist);
    EXPECT_EQ(got.album, c.want.album);
    EXPECT_EQ(got.ignored, c.want.ignored);
  }
  // '?' maps to kMacroIgnore, a code past every field index; an uppercase letter is no placeholder
  // and gets 255.
  EXPECT_EQ(MacroCode(u'g'), 6);
  EXPECT_EQ(MacroCode(u'?'), kMacroIgnore);
  EXPECT_GE(kMacroIgnore, FieldCount());  // no field's code
  EXPECT_EQ(MacroCode(u'T'), 255);
}

// A file name's extension never lands in a field; a pattern that matches
// it itself keeps its meaning.
TEST(ParseNameMacro, CutsTheExtensionFromTheLastPlaceholderOnly) {
  struct Case {
    const char16_t* name;
    const char16_t* macro;
    std::u16string track, title;
  } cases[] = {
      {u"01 - Morning Tide.mp3", u"/t", u"", u"01 - Morning Tide"},
      {u"01 - Morning Tide.mp3", u"/n - /t", u"01", u"Morning Tide"},
      {u"01 - Song.MP3", u"/n - /t", u"01", u"Song"},
      {u"Song.mp3", u"/t./?", u"", u"Song"},
      {u"Song.mp3", u"/t.mp3", u"", u"Song"},
      {u"Song.ape", u"/t", u"", u"Song"},
      {u"02.mp3", u"/t - /n", u"02", u""},  // no " - ": the last placeholder takes it all
      {u"A.b - 03.mp3", u"/t - /n", u"03", u"A.b"},  // a dot inside the first field stays
      {u"NoExtension", u"/t", u"", u"NoExtension"},
      {u".mp3", u"/t", u"", u".mp3"},  // a name that is all extension has none
  };
  // The extension is cut whatever its case, and only from the last placeholder's text: 'A.b -
  // 03.mp3' with '/t - /n' gives title A.b and track 03.
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name) + " with " + WideToUtf8(c.macro));
    std::u16string track, title;
    for (const TExprItem& item : ParseNameMacro(c.name, c.macro)) {
      if (item.Kind == tfTrack) track = item.Text;
      if (item.Kind == tfTitle) title = item.Text;
    }
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(title, c.title);
  }
}

TEST(ExpandMacro, ReplacesTheFirstOccurrenceOfEachPlaceholderInOrder) {
  TTagRec rec;
  rec.Title = u"Song";
  rec.Artist = u"Band";
  // A name (ExpandNameMacro) takes the track's number alone and "-" for a
  // "/" in any value; a line keeps them.
  struct Case {
    const char16_t* track;
    const char16_t* macro;
    int digits;
    bool name;
    const char16_t* want;
  } cases[] = {
      {u"7", u"/n - /t", 2, false, u"07 - Song"},
      {u"7", u"/n - /t", 0, false, u"7 - Song"},
      {u"123", u"/n - /t", 2, false, u"123 - Song"},
      {u"7", u"/t /t", 2, false, u"Song /t"},
      {u"", u"/n", 3, false, u"000"},
      {u"7", u"/a/?x/g", 0, false, u"Bandx"},
      {u"1/10", u"/n|/t", 2, false, u"1/10|Song"},
      {u"1/10", u"/n - /t", 2, true, u"01 - Song"},
      {u"12/10", u"/n /t", 0, true, u"12 Song"},
      {u"/10", u"/n /t", 2, true, u"00 Song"},
      {u"7", u"/n /t", 3, true, u"007 Song"},
  };
  // digits pads the track with zeros: 7 becomes 07 at width 2, 123 stays as it is, and an empty
  // track at width 3 gives 000. Only the first /t of '/t /t' is replaced, and a placeholder with
  // no value, /? included, gives nothing.
  for (const Case& c : cases) {
    rec.Track = c.track;
    // For a name, a track such as 1/10 keeps the part before the slash, which pads to 01, and /10
    // gives 00.
    EXPECT_EQ((c.name ? ExpandNameMacro : ExpandMacro)(rec, c.macro, c.digits), c.want) << WideToUtf8(c.macro);
  }
  rec.Artist = u"AC/DC";
  EXPECT_EQ(ExpandNameMacro(rec, u"/a", 0), u"AC-DC");
  rec.Title = WString(u"a\0b", 3);
  // A NUL character inside a value also becomes '-' in a name.
  EXPECT_EQ(ExpandNameMacro(rec, u"/t", 0), u"a-b");
  // A value inserted earlier is searched by later steps.
  rec.Artist = u"Band";
  rec.Title = u"x/a";
  // /t inserts x/a, and the /a step then finds that inserted text and gives xBand.
  EXPECT_EQ(ExpandMacro(rec, u"/t", 0), u"xBand");
}

TEST(TagList, AddClearTargetRowsAndEightBitFields) {
  auto list = NewTagList();
  // Add returns the new row's index; a folder without a trailing slash gets one, and the extension
  // is split from the name.
  EXPECT_EQ(list->Add(NewTagRec("/m", "a.mp3")), 0);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(list->Add(NewTagRec("/m/", "b")), i);
  EXPECT_EQ(list->Items(0).Folder, u"/m/");
  EXPECT_EQ(list->Items(0).Ext, ".mp3");
  EXPECT_EQ(list->Items(1).Ext, "");
  list->Lines = {u"kept"};
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Lines.size(), 1u);

  // TargetRows gives the selected rows sorted, or every row when nothing is selected;
  // FirstSelected gives the smallest selected row, or -1 for none.
  EXPECT_EQ(TargetRows(5, {3, 1}), (std::vector<int>{1, 3}));
  EXPECT_EQ(TargetRows(5, {}), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(TargetRows(5, {0, 1, 2, 3, 4}), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(FirstSelected({4, 2, 3}), 2);
  EXPECT_EQ(FirstSelected({}), -1);

  // Every field is held as text, whatever the legacy code page holds.
  SetLegacyCodePage(1252);
  TTagRec rec;
  for (const TRecordField& f : kRecordFields) {
    rec.SetTagValue(f.index, u"\u6D41\u884C");
    EXPECT_EQ(rec.TagValue(f.index), u"\u6D41\u884C") << WideToUtf8(f.name);
  }
  // Restored so later tests see the default code page.
  SetLegacyCodePage(0);
  // DigitCount returns the value of the leading digits, 12 for '12abc', and 0 when there are none.
  EXPECT_EQ(DigitCount(u"12abc"), 12);
  EXPECT_EQ(DigitCount(u"x"), 0);
}

}  // namespace
}  // namespace quenlar
