// Saving the records' values: every value held as text, a field the user did
// not change written back as it was read, the version and encoding set before
// any value goes in, and which rows hold values their files do not.
#include <gtest/gtest.h>

#include <cstdio>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "records/Editing.h"
#include "records/Loading.h"
#include "tags/ID3v2Text.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// The data of the frame a field reads, as the file holds it.
std::string FrameBytes(const std::string& path, std::uint8_t field) {
  auto tag = NewID3v2Tag();
  tag->ReadFromFile(path);
  const int at = tag->FieldFrame(field);
  if (at < 0) return {};
  const Bytes& data = tag->Frames[static_cast<std::size_t>(at)].Data;
  return std::string(data.begin(), data.end());
}

class Saving : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }

  // A file with a tag of `kind` written by our own tag object.
  std::string Tagged(const char* name, std::uint8_t kind, const std::vector<std::pair<std::uint8_t, WString>>& fields,
                     std::int32_t version = 4, std::int32_t encoding = 1) {
    const std::string path = dir.File(name);
    WriteAll(path, test::MpegFrames(2));
    std::unique_ptr<TTagObject> tag = NewTagObject(kind);
    tag->SetVersion(version);
    tag->Encoding = encoding;
    for (const auto& [field, value] : fields) tag->SetField(field, value);
    EXPECT_TRUE(tag->SaveToFile(path));
    list->Add(NewTagRecFromPath(path));
    return path;
  }
  TBatchResult SaveAll(const TTagSettings& settings) { return SaveTags(*list, {0}, settings, log); }

  TempDir dir;
  std::unique_ptr<TTagList> list = NewTagList();
  TLog log;
};

// A genre, track or year that the legacy code page cannot hold survives a
// save of another field, in ID3v2 and APE alike: its frame or item is not
// written again.
TEST_F(Saving, UnicodeValuesOfAnotherFieldSurviveASave) {
  const WString genre = u"\u6D41\u884C", track = u"\u4E09", year = u"\u4E8C\u3007\u3007\u4E00";
  for (std::uint8_t kind : {tkID3v2, tkAPE}) {
    list->Clear();
    const std::string path =
        Tagged(kind == tkID3v2 ? "v2.mp3" : "ape.mp3", kind,
               {{tfTitle, u"Old"}, {tfGenre, genre}, {tfTrack, track}, {tfYear, year}});
    const std::string genreBefore = kind == tkID3v2 ? FrameBytes(path, tfGenre) : std::string();
    const TTagSettings settings{.kind = kind, .id3v2Version = 4, .id3v2Encoding = 0};
    ASSERT_TRUE(EnsureLoaded(list->Items(0), kind));
    EXPECT_EQ(list->Items(0).Genre, genre);
    ApplyField(*list, {0}, 6, u"New", kind);
    ASSERT_TRUE(SaveAll(settings).front().ok());
    EXPECT_EQ(list->Items(0).SaveState, u"OK");
    std::unique_ptr<TTagObject> reread = NewTagObject(kind);
    reread->ReadFromFile(path);
    EXPECT_EQ(reread->GetField(tfTitle), u"New");
    EXPECT_EQ(reread->GetField(tfGenre), genre) << int(kind);
    EXPECT_EQ(reread->GetField(tfTrack), track) << int(kind);
    EXPECT_EQ(reread->GetField(tfYear), year) << int(kind);
    if (kind == tkID3v2) {
      EXPECT_EQ(FrameBytes(path, tfGenre), genreBefore);
    }
  }
}

// ID3v1 keeps the code page: a value it cannot hold fails the save, the
// file stays as it was, and the record keeps the value as unsaved.
TEST_F(Saving, ID3v1RefusesWhatTheCodePageCannotHold) {
  const std::string path = Tagged("v1.mp3", tkID3v1, {{tfTitle, u"Old"}});
  const std::string before = ReadAll(path);
  ApplyField(*list, {0}, 6, u"\u6D41\u884C", tkID3v1);
  EXPECT_FALSE(SaveAll(TTagSettings{.kind = tkID3v1}).front().ok());
  EXPECT_EQ(list->Items(0).SaveState, u"x");
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(list->Items(0).Title, u"\u6D41\u884C");
  EXPECT_TRUE(HasUnsavedValues(list->Items(0)));
}

// The encoding chosen goes into the frames a save writes, by Save Tag and
// by a command that reads, changes and saves in one open; a frame the
// change left alone keeps its bytes.
TEST_F(Saving, ChangedFramesTakeTheEncodingChosenAndOthersStay) {
  struct Case {
    std::int32_t encoding, version;
    std::uint8_t want;
  } cases[] = {{0, 4, kEncAnsi}, {1, 4, kEncUtf16}, {3, 4, kEncUtf8}, {3, 3, kEncUtf16}, {7, 4, kEncUtf8}};
  for (bool oneOpen : {false, true}) {
    for (const Case& c : cases) {
      list->Clear();
      const std::string path = Tagged("e.mp3", tkID3v2, {{tfTitle, u"Old"}, {tfArtist, u"Band"}}, c.version, 0);
      const std::string artistBefore = FrameBytes(path, tfArtist);
      const TTagSettings settings{
          .kind = tkID3v2, .id3v2Version = c.version, .id3v2Encoding = c.encoding, .keepID3v2Version = true};
      if (oneOpen) {
        ReadEditSave(*list, {0}, settings, log, [&](int r) {
          list->Items(r).Title = u"Caf\u00E9";
          CopyValuesToTag(list->Items(r));
        });
      } else {
        ApplyField(*list, {0}, 6, u"Caf\u00E9", tkID3v2);
        SaveAll(settings);
      }
      ASSERT_EQ(list->Items(0).SaveState, u"OK");
      const std::string title = FrameBytes(path, tfTitle);
      ASSERT_FALSE(title.empty());
      EXPECT_EQ(static_cast<std::uint8_t>(title[0]), c.want) << c.encoding << " v2." << c.version << " " << oneOpen;
      EXPECT_EQ(FrameBytes(path, tfArtist), artistBefore);
      EXPECT_EQ(static_cast<unsigned char>(ReadAll(path)[3]), c.version);
    }
  }
}

TEST_F(Saving, TheVersionWrittenAndItsEncoding) {
  auto v23 = NewID3v2Tag();
  v23->Exists = true;
  v23->MajorVersion = 3;
  auto v22 = NewID3v2Tag();
  v22->Exists = true;
  v22->MajorVersion = 2;
  auto none = NewID3v2Tag();
  const TTagSettings keep{.kind = tkID3v2, .id3v2Version = 4, .keepID3v2Version = true};
  const TTagSettings chosen{.kind = tkID3v2, .id3v2Version = 4};
  EXPECT_EQ(ID3v2VersionToWrite(*v23, keep), 3);
  EXPECT_EQ(ID3v2VersionToWrite(*v23, chosen), 4);
  EXPECT_EQ(ID3v2VersionToWrite(*v22, keep), 4);  // 2.2 is not written
  EXPECT_EQ(ID3v2VersionToWrite(*none, keep), 4);
  EXPECT_EQ(ID3v2EncodingToWrite(3, 3), 1);
  EXPECT_EQ(ID3v2EncodingToWrite(4, 3), 3);
  EXPECT_EQ(ID3v2EncodingToWrite(3, 0), 0);
  EXPECT_EQ(ID3v2EncodingToWrite(4, 2), 3);
}

// A 2.4 tag written as 2.3 gets its UTF-8 fields again in UTF-16, changed
// or not: 2.3 has no UTF-8.
TEST_F(Saving, A24TagWrittenAs23LosesItsUtf8) {
  const std::string path = Tagged("u.mp3", tkID3v2, {{tfTitle, u"T"}, {tfArtist, u"\u6D41"}}, 4, 3);
  ASSERT_EQ(static_cast<std::uint8_t>(FrameBytes(path, tfArtist)[0]), kEncUtf8);
  ApplyField(*list, {0}, 6, u"T2", tkID3v2);
  SaveAll(TTagSettings{.kind = tkID3v2, .id3v2Version = 3, .id3v2Encoding = 3});
  ASSERT_EQ(list->Items(0).SaveState, u"OK");
  EXPECT_EQ(static_cast<std::uint8_t>(FrameBytes(path, tfArtist)[0]), kEncUtf16);
  EXPECT_EQ(static_cast<std::uint8_t>(FrameBytes(path, tfTitle)[0]), kEncUtf16);
  EXPECT_EQ(list->Items(0).VersionText, u"V2.3");
}

// Which rows hold values their files do not, through edits, saves,
// failures, removal and Reload Tag.
TEST_F(Saving, UnsavedValuesFollowTheFile) {
  const std::string path = Tagged("p.mp3", tkID3v2, {{tfTitle, u"Old"}});
  const TTagSettings settings{.kind = tkID3v2};
  ASSERT_TRUE(EnsureLoaded(list->Items(0), tkID3v2));
  TTagRec& rec = list->Items(0);
  EXPECT_TRUE(UnsavedRows(*list).empty());
  ApplyField(*list, {0}, 6, u"Old", tkID3v2);
  EXPECT_FALSE(HasUnsavedValues(rec));  // the same value is no change
  ApplyField(*list, {0}, 5, u"Band", tkID3v2);
  EXPECT_EQ(UnsavedRows(*list), std::vector<int>{0});
  SaveAll(settings);
  EXPECT_FALSE(HasUnsavedValues(rec));
  // A save that fails leaves the values unsaved.
  ApplyField(*list, {0}, 6, u"Lost?", tkID3v2);
  const std::string moved = path + ".away";
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  SaveAll(settings);
  EXPECT_EQ(rec.SaveState, u"x");
  EXPECT_TRUE(HasUnsavedValues(rec));
  ASSERT_EQ(std::rename(moved.c_str(), path.c_str()), 0);
  SaveAll(settings);
  EXPECT_EQ(rec.SaveState, u"OK");
  EXPECT_FALSE(HasUnsavedValues(rec));
  // Removed: nothing unsaved; Reload Tag brings the values back, unsaved.
  RemoveTags(*list, {0}, settings);
  EXPECT_FALSE(HasUnsavedValues(rec));
  ReloadTags(*list, {0}, tkID3v2);
  EXPECT_EQ(rec.Title, u"Lost?");
  EXPECT_TRUE(HasUnsavedValues(rec));
}

}  // namespace
}  // namespace quenlar
