/*
 * Checks repairing text that was read through the wrong code page. It covers which destinations
 * each source allows and converting a row's tag fields or proposed file name. It also covers
 * keeping and logging values that cannot be legacy bytes, full-width to half-width, and restoring
 * the values as read. The last test detects and converts fields beyond the common seven, then
 * saves them.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "records/Converting.h"
#include "records/Loading.h"
#include "records/Detecting.h"
#include "records/Editing.h"
#include "tags/FieldTable.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::TempDir;
using test::WriteAll;

// Each case gives a source, the destinations it enables in order, whether the Windows code page
// list is shown, and the destination picked by default.
TEST(EnableDestinations, EverySourceHasItsDestinationsAndDefault) {
  struct Case {
    std::uint8_t source;
    std::vector<std::uint8_t> enabled;
    bool windowsList;
    std::uint8_t fallback;
  } cases[] = {
      {kSourceBig5, {kDestGbk, kDestTraditional, kDestSimplified}, false, kDestGbk},
      {kSourceGbk, {kDestBig5, kDestTraditional, kDestSimplified}, false, kDestBig5},
      {kSourceUnicode, {kDestShiftJis, kDestTraditional, kDestSimplified, kDestEucKr, kWindows}, true, kDestShiftJis},
      {kSourceShiftJis, {kDestUnicode}, false, kDestUnicode},
      {kSourceEucKr, {kDestUnicode}, false, kDestUnicode},
      {kWindows, {kDestUnicode}, false, kDestUnicode},
      {kSourceKoi8r, {kDestUnicode}, false, kDestUnicode},
      {kSourceCyrillic, {kDestUnicode}, false, kDestUnicode},
  };
  for (const Case& c : cases) {
    TDestinations d = EnableDestinations(c.source);
    EXPECT_EQ(d.enabled, c.enabled) << int(c.source);
    EXPECT_EQ(d.windowsList, c.windowsList) << int(c.source);
    EXPECT_EQ(d.fallback, c.fallback) << int(c.source);
  }
  // A destination that the new source enables is kept, as kWindows under Unicode and Traditional
  // under Big5; Big5 is not enabled for Unicode, so the fallback ShiftJis is chosen.
  EXPECT_EQ(DestinationAfterSource(kSourceUnicode, kDestBig5), kDestShiftJis);
  EXPECT_EQ(DestinationAfterSource(kSourceUnicode, kWindows), kWindows);
  EXPECT_EQ(DestinationAfterSource(kSourceBig5, kDestTraditional), kDestTraditional);
}

class ConvertRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Code page 1252 is the legacy page through which AnsiToWide sees bytes.
    SetLegacyCodePage(1252);
    // A Big5 title written by a machine whose code page was Big5.
    WriteAll(dir.NativeFile("a.mp3"), test::MpegFrames(1));
    auto tag = NewID3v1Tag();
    tag->SetField(tfTitle, AnsiToWide("\xA4\xA4\xA4\xE5"));  // "中文" in Big5, seen through 1252
    ASSERT_TRUE(tag->SaveToFile(dir.File("a.mp3")));
    // Row 0 is this file; the conversions read its ID3v1 tag.
    AddPaths(*list, {dir.File("a.mp3")});
  }
  void TearDown() override { SetLegacyCodePage(0); }
  TempDir dir;
  std::unique_ptr<TTagList> list = NewTagList();
  TLog log;
};

TEST_F(ConvertRowsTest, StoredValuesNeverCompoundDisplayValuesDo) {
  TConvertRequest req;
  req.source = kSourceBig5;
  req.dest = kDestTraditional;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1, log));
  EXPECT_EQ(list->Items(0).Title, u"\u4E2D\u6587");
  req.dest = kDestSimplified;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1, log));
  EXPECT_EQ(list->Items(0).Title, u"\u4E2D\u6587");  // from the file again, not from the result

  // displayValue converts the value as shown, so each call works on the previous result and
  // repeated calls compound.
  req.displayValue = true;
  req.source = kSourceUnicode;
  req.dest = kDestShiftJis;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1, log));
  const WString once = list->Items(0).Title;
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1, log));
  EXPECT_NE(list->Items(0).Title, once);  // applied twice

  req.source = kSourceGbk;
  req.dest = kDestUnicode;  // GBK does not pair with Unicode
  // A pair that the source does not enable is refused with false.
  EXPECT_FALSE(ConvertRows(*list, {0}, req, tkID3v1, log));

  // The values as read come back, the tag's and the name on disk.
  list->Items(0).FileName = u"proposed.mp3";
  // The Tag target brings back the title as stored but keeps the proposed FileName; the Filename
  // target brings back the name on disk.
  RestoreStoredValues(*list, {0}, TConvertTarget::Tag, tkID3v1);
  EXPECT_EQ(list->Items(0).Title, AnsiToWide("\xA4\xA4\xA4\xE5"));
  EXPECT_EQ(list->Items(0).FileName, u"proposed.mp3");
  RestoreStoredValues(*list, {0}, TConvertTarget::Filename, tkID3v1);
  EXPECT_EQ(list->Items(0).FileName, u"a.mp3");
}

TEST_F(ConvertRowsTest, FileNamesAndFullToHalf) {
  list->Items(0).FileName = u"\uFF21\uFF22\u3000\uFF11.mp3";
  // Full-width letters and digits and the ideographic space become ASCII; only the proposed
  // FileName changes, not DiskName.
  FullToHalfRows(*list, {0});
  EXPECT_EQ(list->Items(0).FileName, u"AB 1.mp3");
  EXPECT_EQ(list->Items(0).DiskName, u"a.mp3");

  TConvertRequest req;
  req.source = kSourceCyrillic;
  req.dest = kDestUnicode;
  req.target = TConvertTarget::Filename;
  // A Filename conversion starts from DiskName, here legacy bytes seen through 1252, and writes
  // its result to FileName.
  list->Items(0).DiskName = AnsiToWide("\xCF\xF0\xE8\xE2\xE5\xF2.mp3");
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1, log));
  EXPECT_EQ(list->Items(0).FileName, u"\u041F\u0440\u0438\u0432\u0435\u0442.mp3");
  req.source = kWindows;
  req.sourceWinCodePage = u"1251";
  // RequestCodePage reads the number from the request's code page text.
  EXPECT_EQ(RequestCodePage(req), 1251);
  // The Windows source with code page 1251 yields the same name as the Cyrillic source.
  ASSERT_TRUE(ConvertRows(*list, {0}, req, tkID3v1, log));
  EXPECT_EQ(list->Items(0).FileName, u"\u041F\u0440\u0438\u0432\u0435\u0442.mp3");
  // No value was kept back, so no line was logged.
  EXPECT_TRUE(log.Lines.empty());
}

// Text holding characters the legacy code page (1252) lacks cannot be bytes
// of a legacy source seen through it: the value stays as it was and the log
// names the file and field, whatever the source and target.
TEST_F(ConvertRowsTest, AValueTheSourceStepWouldLoseIsKeptAndLogged) {
  struct Case {
    std::uint8_t source, dest;
    TConvertTarget target;
    bool displayValue;
    const char16_t* field;
  } cases[] = {
      {kSourceGbk, kDestSimplified, TConvertTarget::Filename, false, u"Filename"},
      {kSourceBig5, kDestTraditional, TConvertTarget::Filename, true, u"Filename"},
      {kSourceShiftJis, kDestUnicode, TConvertTarget::Filename, false, u"Filename"},
      {kWindows, kDestUnicode, TConvertTarget::Tag, true, u"Title"},
      {kSourceEucKr, kDestUnicode, TConvertTarget::Tag, true, u"Title"},
      {kSourceKoi8r, kDestUnicode, TConvertTarget::Tag, true, u"Title"},
  };
  const WString chinese = u"\u4E2D\u6587\u6B4C.mp3";
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.field) + " from " + std::to_string(c.source));
    // The list is rebuilt for each case so no earlier conversion carries over.
    list->Clear();
    AddPaths(*list, {dir.File("a.mp3")});
    TTagRec& rec = list->Items(0);
    rec.FileName = rec.DiskName = chinese;
    EnsureLoaded(rec, tkID3v1);
    rec.Title = u"\u4E2D\u6587";  // an edit the legacy code page cannot hold
    rec.Artist = AnsiToWide("\xC0\xC1");  // legacy bytes: these convert
    log.Clear();
    TConvertRequest req;
    req.source = c.source;
    req.dest = c.dest;
    req.sourceWinCodePage = u"1251";
    req.target = c.target;
    req.displayValue = c.displayValue;
    const TConvertOutcome out = ConvertRows(*list, {0}, req, tkID3v1, log);
    // The call succeeds even though a value was kept; row 0 is reported Kept, with the same
    // message the log holds.
    ASSERT_TRUE(out);
    EXPECT_EQ(RowsWith(out.rows, TOutcome::Kept), std::vector<int>{0});
    EXPECT_EQ(out.rows[0].message, log.Messages[0]);
    EXPECT_EQ(rec.FileName, chinese);
    EXPECT_EQ(rec.Title, u"\u4E2D\u6587");
    ASSERT_EQ(log.Lines.size(), 1u);
    // The log line starts with the file's path and then the field's name, each followed by ': '.
    EXPECT_EQ(log.Lines[0].rfind(rec.Path() + u": " + c.field + u": ", 0), 0u) << WideToUtf8(log.Lines[0]);
    if (c.target == TConvertTarget::Tag) {
      // For a Tag target the artist's legacy bytes still convert, so a kept field does not stop
      // the others.
      EXPECT_NE(rec.Artist, AnsiToWide("\xC0\xC1"));
    }
  }

  // A Unicode source reads no legacy bytes: nothing is kept back.
  TConvertRequest req;
  req.source = kSourceUnicode;
  req.dest = kDestTraditional;
  req.target = TConvertTarget::Filename;
  log.Clear();
  EXPECT_TRUE(RowsWith(ConvertRows(*list, {0}, req, tkID3v1, log).rows, TOutcome::Kept).empty());
  EXPECT_TRUE(log.Lines.empty());
}

// Every text field of the table holds the same garbled bytes as the seven:
// detection reads them and a conversion repairs them, then a save writes
// them repaired.
TEST(ConvertRowsAllFields, TheFieldsBeyondTheSevenAreDetectedAndRepaired) {
  // Set first so that AnsiToWide and the ANSI frames both use 1252.
  SetLegacyCodePage(1252);
  TempDir dir;
  WriteAll(dir.NativeFile("b.mp3"), test::MpegFrames(1));
  const WString big5 = AnsiToWide("\xA4\xA4\xA4\xE5\xBA\x71");  // "中文歌" in Big5, seen through 1252
  {
    auto tag = NewID3v2Tag();
    tag->SetVersion(3);
    tag->Encoding = kEncAnsi;  // frames of legacy bytes
    // Albumartist, composer and titlesort get the same legacy bytes, while isrc holds plain ASCII.
    tag->SetText(FieldTable()[FieldRowOfKey("albumartist")], big5);
    tag->SetText(FieldTable()[FieldRowOfKey("composer")], big5);
    tag->SetText(FieldTable()[FieldRowOfKey("titlesort")], big5);
    tag->SetText(FieldTable()[FieldRowOfKey("isrc")], u"USRC17607839");
    ASSERT_TRUE(tag->SaveToFile(dir.File("b.mp3")));
  }
  auto list = NewTagList();
  AddPaths(*list, {dir.File("b.mp3")});
  TLog log;
  // Detection on ID3v2 returns candidate sources, Big5 first for these bytes, each with a preview
  // of the fields before and after.
  const std::vector<TDetectOutcome> found = DetectSource(*list, {0}, TConvertTarget::Tag, tkID3v2, false);
  ASSERT_FALSE(found.empty());
  ASSERT_FALSE(found[0].candidates.empty());
  EXPECT_EQ(found[0].candidates[0].source.kind, TSourceKind::Big5);
  bool previewsComposer = false;
  for (const TDetectPreview& p : found[0].candidates[0].preview)
    previewsComposer |= p.field == u"Composer" && p.after == u"\u4E2D\u6587\u6B4C";
  EXPECT_TRUE(previewsComposer);

  // ConvertRequestFor turns the detected source into a request aimed at the tag.
  const TConvertOutcome out =
      ConvertRows(*list, {0}, ConvertRequestFor(found[0].candidates[0].source, TConvertTarget::Tag), tkID3v2, log);
  ASSERT_TRUE(out);
  TTagRec& rec = list->Items(0);
  for (const char* key : {"albumartist", "composer", "titlesort"}) {
    WString value;
    ASSERT_TRUE(FieldValue(rec, key, value));
    EXPECT_EQ(value, u"\u4E2D\u6587\u6B4C") << key;
  }
  WString isrc;
  ASSERT_TRUE(FieldValue(rec, "isrc", isrc));
  // The ASCII value comes through unchanged.
  EXPECT_EQ(isrc, u"USRC17607839");
  TTagSettings settings;
  settings.kind = tkID3v2;
  // Saved as UTF-16, then read back with a new tag object to check that the file holds the
  // repaired text.
  settings.id3v2Encoding = kEncUtf16;
  ASSERT_EQ(RowsWith(SaveTags(*list, {0}, settings, log), TOutcome::Done), std::vector<int>{0});
  auto back = NewID3v2Tag();
  ASSERT_TRUE(back->ReadFromFile(dir.File("b.mp3")));
  EXPECT_EQ(back->GetText(FieldTable()[FieldRowOfKey("composer")]), u"\u4E2D\u6587\u6B4C");
  // Restored so later tests see the default code page.
  SetLegacyCodePage(0);
}

}  // namespace
}  // namespace quenlar
