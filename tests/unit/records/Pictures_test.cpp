// Pictures through the batch commands: every command that does not ask for
// a picture change writes every picture back byte for byte, and the picture
// batches add, remove and refuse row by row.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "PictureSamples.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "records/Converting.h"
#include "records/CopyTag.h"
#include "records/ImportExport.h"
#include "records/Loading.h"
#include "records/Pictures.h"
#include "records/Renaming.h"
#include "tags/TagID3v1.h"

namespace quenlar {
namespace {

using namespace test;

const std::string kBig = SampleJpeg(2000, 2000, 5u << 20, 'B');

// The picture frames (ID3v2) or items (APE) of a tag that holds what peers
// lose: a description twice, types 1 and 2, a URL, a 5 MB picture.
std::string PictureBytes(std::uint8_t kind, int version) {
  if (kind == tkAPE)
    return ApeItem("Cover Art (Front)", SampleJpeg(300, 300), 2) +
           ApeItem("Cover Art (Back)", std::string("b.png", 6) + SamplePng(8, 8), 2) +
           ApeItem("Cover Art (Leaflet)", std::string("big", 4) + kBig, 2);
  return PictureFrame(version, "APIC", ApicData("image/jpeg", 3, "", SampleJpeg(300, 300))) +
         PictureFrame(version, "APIC", ApicData("image/png", 0, "same", SamplePng(1, 1), 1)) +
         PictureFrame(version, "APIC", ApicData("image/png", 0, "same", SamplePng(2, 2))) +
         PictureFrame(version, "APIC", ApicData("image/png", 1, "icon", SamplePng(32, 32))) +
         PictureFrame(version, "APIC", ApicData("image/png", 2, "other icon", SamplePng(64, 64))) +
         PictureFrame(version, "APIC", ApicData("-->", 4, "url", "http://example.com/b.jpg")) +
         PictureFrame(version, "APIC", ApicData("image/jpeg", 5, "big", kBig));
}

struct Variant {
  std::uint8_t kind;
  int version;
};

class PictureBatches : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }

  // Two files named "1 - One.mp3", "2 - Two.mp3" with the pictures, a
  // title, and an ID3v1 tag (for the copy between kinds).
  void MakeFiles() {
    const Variant v = GetParam();
    pictures = PictureBytes(v.kind, v.version);
    std::vector<TDirName> old;
    ASSERT_TRUE(ListFolderNames(dir.File(""), old));
    for (const TDirName& e : old) DeleteFile(dir.File(e.native));
    for (const char* name : {"1 - One.mp3", "2 - Two.mp3"}) {
      const std::string title = std::string("Old ") + name[0];
      std::string bytes;
      if (v.kind == tkID3v2)
        bytes = PictureTag(v.version, PictureFrame(v.version, "TIT2", '\0' + title) + pictures, 100) + MpegFrames(3);
      else  // one item of the list holds the three picture items
        bytes = MpegFrames(3) + ApeTag({ApeItem("Title", title, 0), pictures, "", ""});
      WriteAll(dir.NativeFile(name), bytes);
      auto v1 = NewID3v1Tag();
      v1->SetField(tfTitle, u"From v1");
      ASSERT_TRUE(v1->SaveToFile(dir.File(name)));
    }
    list = NewTagList();
    ASSERT_EQ(OpenFolder(*list, dir.File("")), 2);
  }
  TTagSettings Settings() const {
    return TTagSettings{.kind = GetParam().kind, .id3v2Version = GetParam().version, .keepID3v2Version = true};
  }
  std::vector<std::string> Files() {
    std::vector<std::string> files;
    std::vector<TDirName> entries;
    EXPECT_TRUE(ListFolderNames(dir.File(""), entries));
    for (const TDirName& e : entries) files.push_back(ReadAll(dir.NativeFile(e.native)));
    return files;
  }
  void ExpectPicturesKept() {
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& f : files)
      EXPECT_NE(f.find(pictures), std::string::npos) << "pictures not kept byte for byte";
  }

  TempDir dir;
  std::unique_ptr<TTagList> list;
  TLog log;
  std::string pictures;
};

using Command = std::function<void(TTagList&, const TTagSettings&, TLog&)>;

TEST_P(PictureBatches, EveryBatchCommandKeepsEveryPicture) {
  const std::vector<int> rows = {0, 1};
  const std::pair<const char*, Command> commands[] = {
      {"set a field on many rows",
       [&](TTagList& l, const TTagSettings& s, TLog& g) {
         ApplyField(l, rows, RecordField(tfAlbum).column, u"Album", s.kind);
         SaveTags(l, rows, s, g);
       }},
      {"guess from the file names",
       [&](TTagList& l, const TTagSettings& s, TLog& g) {
         GuessTagFromFilename(l, rows, u"/n - /t", s.kind);
         SaveTags(l, rows, s, g);
       }},
      {"import (paste tag)",
       [&](TTagList& l, const TTagSettings& s, TLog& g) {
         ApplyLines(l, rows, {u"A1|T1", u"A2|T2"}, u"/a|/t", s.kind);
         SaveTags(l, rows, s, g);
       }},
      {"convert", [&](TTagList& l, const TTagSettings& s, TLog& g) {
         TConvertRequest request;
         ConvertRows(l, rows, request, s.kind, g);
         SaveTags(l, rows, s, g);
       }},
      {"copy the ID3v1 tag into this kind",
       [&](TTagList& l, const TTagSettings& s, TLog& g) { CopyTagKind(l, rows, tkID3v1, s, g); }},
      {"rename", [&](TTagList& l, const TTagSettings& s, TLog& g) {
         ProposeNames(l, rows, u"/t", 2, s.kind);
         RenameFiles(l, rows, g);
       }},
      {"remove the pictures of a type no file has",
       [&](TTagList& l, const TTagSettings& s, TLog& g) { RemovePictures(l, rows, std::uint8_t{9}, s, g); }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    MakeFiles();
    const std::vector<std::string> before = Files();
    run(*list, Settings(), log);
    EXPECT_TRUE(log.Lines.empty()) << (log.Lines.empty() ? "" : WideToUtf8(log.Lines.front()));
    log.Clear();
    ExpectPicturesKept();
    if (std::string_view(name).starts_with("remove")) EXPECT_EQ(Files(), before) << "a row with nothing to remove was written";
  }
}

TEST_P(PictureBatches, AddRemoveAndRefuseRowByRow) {
  MakeFiles();
  const std::string jpeg = SampleJpeg(40, 30, 400, 'n');
  TempDir images;
  WriteAll(images.NativeFile("new.jpg"), jpeg);
  WriteAll(images.NativeFile("text.jpg"), "no image");
  TNewPicture picture;
  ASSERT_FALSE(ReadImageFile(images.File("text.jpg"), kPictureFront, u"", picture));
  EXPECT_EQ(LastError(), EINVAL);
  ASSERT_TRUE(ReadImageFile(images.File("new.jpg"), kPictureBack, u"", picture));

  // APE keeps one picture of each type: the add is refused there, and the
  // file stays as it was; ID3v2 takes a second back cover.
  const std::vector<std::string> before = Files();
  const TBatchResult added = AddPictures(*list, {0, 1}, picture, false, Settings(), log);
  ASSERT_EQ(added.size(), 2u);
  if (GetParam().kind == tkAPE) {
    EXPECT_EQ(added[0].outcome, TOutcome::Failed);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(list->Items(0).TagObj->Pictures().size(), 3u);  // the record's tag object is back
    log.Clear();
    ASSERT_TRUE(AddPictures(*list, {0, 1}, picture, true, Settings(), log)[0].ok());
  } else {
    ASSERT_TRUE(added[0].ok()) << WideToUtf8(added[0].message);
    ExpectPicturesKept();
  }
  for (int r : {0, 1}) {
    TTagRec& rec = list->Items(r);
    const std::vector<TPictureInfo> got = rec.TagObj->Pictures();
    // The new back cover: the last picture, or in APE in the place of the
    // one it replaced.
    std::size_t at = got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i].type == kPictureBack && got[i].size == jpeg.size()) at = i;
    ASSERT_LT(at, got.size());
    if (GetParam().kind == tkID3v2) EXPECT_EQ(at, got.size() - 1);
    Bytes bytes;
    ASSERT_TRUE(rec.TagObj->PictureBytes(at, rec.DiskPath(), SIZE_MAX, bytes));
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == jpeg);
  }
  const TBatchResult removed = RemovePictures(*list, {0}, std::nullopt, Settings(), log);
  ASSERT_TRUE(removed[0].ok());
  auto again = NewTagObject(GetParam().kind);
  ASSERT_TRUE(again->ReadFromFile(list->Items(0).DiskPath()));
  EXPECT_TRUE(again->Pictures().empty());
  EXPECT_EQ(ReadAll(list->Items(0).DiskPath()).find(kBig), std::string::npos) << "the big picture's bytes stayed";
}

// The window's edits of the picture a row shows: the rest of the tag is
// kept, a row that already holds what is asked is not written, and a row
// without a picture is kept as it is.
TEST_P(PictureBatches, ShownPictureEditsTouchThatPictureOnly) {
  MakeFiles();
  const std::string jpeg = SampleJpeg(40, 30, 400, 'r');
  TNewPicture picture;
  ASSERT_TRUE(TakeImageBytes(Bytes(jpeg.begin(), jpeg.end()), kPictureOther, u"", picture));
  EXPECT_EQ(picture.mime, "image/jpeg");
  EXPECT_FALSE(TakeImageBytes(Bytes{'n', 'o'}, kPictureFront, u"", picture));

  // Everything of each row but its shown picture, by type, description and
  // bytes.
  auto others = [&](int r) {
    TTagRec& rec = list->Items(r);
    const std::vector<TPictureInfo> got = RowPictures(rec);
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (static_cast<int>(i) == ShownPicture(got)) continue;
      Bytes bytes;
      EXPECT_TRUE(RowPictureBytes(rec, i, SIZE_MAX, bytes));
      rest.push_back(std::to_string(got[i].type) + WideToUtf8(got[i].description) + std::string(bytes.begin(), bytes.end()));
    }
    return rest;
  };
  const std::vector<std::string> before = Files();
  EXPECT_TRUE(SetPictureFields(*list, {0, 1}, std::nullopt, kPictureFront, std::nullopt, Settings(), log)[0].ok());
  EXPECT_EQ(Files(), before) << "a row that holds what was asked was written";

  const std::vector<std::string> rest = others(0);
  ASSERT_TRUE(SetPictureFields(*list, {0}, std::nullopt, std::nullopt, u"Sleeve", Settings(), log)[0].ok());
  ASSERT_TRUE(ReplacePictures(*list, {0}, std::nullopt, picture, Settings(), log)[0].ok());
  auto fresh = NewTagObject(GetParam().kind);
  ASSERT_TRUE(fresh->ReadFromFile(list->Items(0).DiskPath()));
  const std::vector<TPictureInfo> got = fresh->Pictures();
  const int shown = ShownPicture(got);
  ASSERT_GE(shown, 0);
  EXPECT_EQ(got[static_cast<std::size_t>(shown)].type, kPictureFront);
  EXPECT_EQ(got[static_cast<std::size_t>(shown)].description, u"Sleeve");
  Bytes bytes;
  ASSERT_TRUE(fresh->PictureBytes(static_cast<std::size_t>(shown), list->Items(0).DiskPath(), SIZE_MAX, bytes));
  EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == jpeg);
  EXPECT_EQ(others(0), rest);

  TempDir out;
  WriteAll(out.NativeFile("cover.jpg"), "an older file");
  ASSERT_TRUE(SavePictureFile(list->Items(0), static_cast<std::size_t>(shown), out.File("cover.jpg")));
  EXPECT_EQ(ReadAll(out.NativeFile("cover.jpg")), jpeg);

  ASSERT_TRUE(RemovePictures(*list, {1}, std::nullopt, Settings(), log)[0].ok());
  const std::string without = ReadAll(list->Items(1).DiskPath());
  const TBatchResult kept = RemovePictureAt(*list, {1}, std::nullopt, Settings(), log);
  EXPECT_EQ(kept[0].outcome, TOutcome::Kept);
  EXPECT_EQ(ReadAll(list->Items(1).DiskPath()), without);
}

// With changes in flight on worker threads, a row that is kept (no cover
// file in its folder) drops its own log line, never that of a row before it
// whose save failed later.
TEST(PictureBatchJobs, AKeptRowLeavesTheFailureOfAnotherRowInTheLog) {
  TempDir dir;
  ASSERT_TRUE(CreateFolders(dir.File("A")) && CreateFolders(dir.File("B")));
  WriteAll(dir.NativeFile("A/cover.jpg"), SampleJpeg(50, 50));
  for (const char* name : {"A/1.mp3", "B/2.mp3"}) WriteAll(dir.NativeFile(name), PictureTag(4, "", 64) + MpegFrames(2));
  auto list = NewTagList();
  AddPaths(*list, {dir.File("A/1.mp3"), dir.File("B/2.mp3")});
  ASSERT_EQ(list->Count(), 2);
  for (int r : {0, 1}) ASSERT_TRUE(EnsureLoaded(list->Items(r), tkID3v2));
  // The first row's save will find its file gone.
  ASSERT_TRUE(DeleteFile(dir.File("A/1.mp3")));
  TLog log;
  TBatchProgress progress;
  progress.jobs = 4;
  const TBatchResult result = EmbedFolderCovers(*list, {0, 1}, DefaultCoverNames(),
                                                TTagSettings{.kind = tkID3v2, .id3v2Version = 4}, log, progress);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].outcome, TOutcome::Failed);
  EXPECT_EQ(result[1].outcome, TOutcome::Kept);
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_NE(log.Lines[0].find(u"1.mp3"), WString::npos) << WideToUtf8(log.Lines[0]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PictureBatches,
                         ::testing::Values(Variant{tkID3v2, 3}, Variant{tkID3v2, 4}, Variant{tkAPE, 0}),
                         [](const auto& info) {
                           return info.param.kind == tkAPE ? std::string("APE")
                                                           : "ID3v2" + std::to_string(info.param.version);
                         });

}  // namespace
}  // namespace quenlar
