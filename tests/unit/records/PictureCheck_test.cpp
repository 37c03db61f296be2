// The picture check: which rows it lists, and for what; and, through real
// files, that only the same bytes twice count as a duplicate.
#include <gtest/gtest.h>

#include "PictureSamples.h"
#include "TestSupport.h"
#include "platform/Files.h"
#include "records/Loading.h"
#include "records/PictureCheck.h"
#include "tags/Pictures.h"

namespace quenlar {
namespace {

using namespace test;

TEST(PictureCheck, ListsEachRowForWhatItFound) {
  // A picture may be at most 1000 bytes and 500 pixels on each side; values equal to a limit are
  // within it.
  const TPictureLimits limits{.maxBytes = 1000, .maxSide = 500};
  // The fields are type, bytes, width, height and digest. This cover sits on the 500-pixel width
  // limit and is still not listed.
  const TCheckedPicture front{kPictureFront, 900, 500, 400, 0};
  struct Case {
    const char* what;
    std::vector<TCheckedPicture> pictures;
    unsigned problems;  // 0: not listed
  } cases[] = {
      {"a front cover within the limits", {front}, 0},
      {"no picture", {}, ppMissing},
      {"one byte over", {{kPictureFront, 1001, 10, 10, 0}}, ppBytes},
      {"one pixel over on the height", {{kPictureBack, 10, 300, 501, 0}}, ppPixels},
      {"size unknown: not over", {{kPictureFront, 10, 0, 0, 0}}, 0},
      {"type Other", {front, {kPictureOther, 10, 10, 10, 0}}, ppTypeOther},
      {"the same bytes twice", {{kPictureFront, 10, 10, 10, 77}, {kPictureBack, 10, 10, 10, 77}}, ppDuplicate},
      {"same size, other bytes", {{kPictureFront, 10, 10, 10, 77}, {kPictureBack, 10, 10, 10, 78}}, 0},
      {"digest not taken", {{kPictureFront, 10, 10, 10, 0}, {kPictureBack, 10, 10, 10, 0}}, 0},
      {"everything at once", {{kPictureOther, 5000, 3000, 2000, 5}, {kPictureOther, 5000, 3000, 2000, 5}},
       ppBytes | ppPixels | ppTypeOther | ppDuplicate},
  };
  std::vector<TRowPictures> rows;
  // Row numbers are i*10 rather than i, so the test can tell that a finding carries the row it was
  // given and not the row's position in the input.
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) rows.push_back({i * 10, cases[i].pictures});
  const std::vector<TPictureFinding> found = CheckPictures(rows, limits);
  // The findings hold only the rows with problems, in input order. The variable next walks them
  // alongside the cases that expect a listing.
  std::size_t next = 0;
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    if (!c.problems) continue;
    ASSERT_LT(next, found.size()) << c.what;
    EXPECT_EQ(found[next].row, i * 10) << c.what;
    EXPECT_EQ(found[next].problems, c.problems) << c.what;
    ++next;
  }
  EXPECT_EQ(next, found.size()) << "a row without a problem was listed";
  // The last case's finding: two pictures of 5000 bytes with a longest side of 3000, both of type
  // Other, and the second counted as one duplicate of the first.
  const TPictureFinding& all = found.back();
  EXPECT_EQ(all.largestBytes, 5000u);
  EXPECT_EQ(all.longestSide, 3000u);
  EXPECT_EQ(all.duplicates, 1u);
  EXPECT_EQ(all.others, 2u);
  EXPECT_EQ(all.pictures, 2u);
  // No limits: only what needs none is found.
  EXPECT_EQ(CheckPictures({{0, {{kPictureFront, 1u << 30, 9000, 9000, 0}}}}, {}).size(), 0u);
}

TEST(PictureCheck, ReadsFilesAndTellsSameBytesFromSameSize) {
  TempDir dir;
  // The two JPEGs have the same dimensions and size, so only their bytes differ.
  const std::string a = SampleJpeg(2000, 1000, 600, 'a'), b = SampleJpeg(2000, 1000, 600, 'b');
  auto file = [&](const char* name, const std::string& frames) {
    WriteAll(dir.NativeFile(name), PictureTag(3, frames) + MpegFrames(2));
  };
  // File 1 holds the same bytes as both front (3) and back (4) cover, so it is a duplicate; file
  // 2's back cover holds other bytes.
  file("1.mp3", PictureFrame(3, "APIC", ApicData("image/jpeg", 3, "", a)) +
                    PictureFrame(3, "APIC", ApicData("image/jpeg", 4, "x", a)));
  file("2.mp3", PictureFrame(3, "APIC", ApicData("image/jpeg", 3, "", a)) +
                    PictureFrame(3, "APIC", ApicData("image/jpeg", 4, "x", b)));
  // File 3 has no tag at all, so it should be listed as missing a picture.
  WriteAll(dir.NativeFile("3.mp3"), MpegFrames(2));
  auto list = NewTagList();
  ASSERT_EQ(OpenFolder(*list, dir.File("")), 3);
  std::vector<TPictureFinding> found;
  const TBatchResult result =
      CheckPictureRows(*list, {0, 1, 2}, tkID3v2, {.maxBytes = 0, .maxSide = 1500}, found);
  ASSERT_EQ(result.size(), 3u);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].problems, unsigned(ppDuplicate | ppPixels));
  EXPECT_EQ(found[0].longestSide, 2000u);
  // Same size but different bytes: only the pixel problem remains for file 2.
  EXPECT_EQ(found[1].problems, unsigned(ppPixels));
  EXPECT_EQ(found[2].problems, unsigned(ppMissing));
}

}  // namespace
}  // namespace quenlar
