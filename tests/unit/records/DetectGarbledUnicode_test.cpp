// Unicode tag fields garbled on the way: UTF-8 shown through a Windows code
// page (once or twice) and legacy bytes widened one per character. Detect
// names the source, the automatic conversion repairs exactly the files it
// explains, and the saved files hold the repaired text while the others keep
// every byte.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "records/Detecting.h"
#include "records/Editing.h"
#include "records/Loading.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Bytes as Windows shows them through a single-byte code page: a byte its
// table leaves undefined becomes the C1 control of the same value.
WString ShownThrough(int codePage, const std::string& bytes) {
  WString out;
  for (char b : bytes) {
    const WString one = CodePageToWide(codePage, std::string(1, b));
    const auto byte = static_cast<unsigned char>(b);
    out += one.size() == 1 && one[0] == 0xF700 + byte ? static_cast<char16_t>(byte) : one[0];
  }
  return out;
}

WString Utf8Through(int codePage, const WString& text, int passes = 1) {
  WString out = text;
  for (int i = 0; i < passes; ++i) out = ShownThrough(codePage, WideToUtf8(out));
  return out;
}

// Legacy bytes, one per character of a UTF-16 field.
WString Widened(int codePage, const WString& text) {
  WString out;
  for (char b : WideToCodePage(codePage, text)) out += static_cast<char16_t>(static_cast<unsigned char>(b));
  return out;
}

class DetectGarbledUnicode : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(reader); }
  void TearDown() override { SetLegacyCodePage(0); }

  // A file whose ID3v2.3 tag holds the texts in UTF-16 frames.
  std::string Tagged(const std::string& name, const WString& artist, const WString& title) {
    const std::string path = dir.File(name);
    WriteAll(path, test::MpegFrames(2));
    auto tag = NewID3v2Tag();
    tag->SetVersion(3);
    tag->Encoding = 1;
    tag->SetField(tfArtist, artist);
    tag->SetField(tfTitle, title);
    EXPECT_TRUE(tag->SaveToFile(path));
    AddPaths(*list, {path});
    return path;
  }

  std::vector<int> AllRows() const {
    std::vector<int> rows;
    for (int r = 0; r < list->Count(); ++r) rows.push_back(r);
    return rows;
  }

  // Detects and converts as "convert --from auto" does, then saves the rows
  // it converted.
  TAutoSource ConvertAuto() {
    TAutoSource detected = AutoConvertSource(*list, AllRows(), TConvertTarget::Tag, tkID3v2);
    if (!detected.request) return detected;
    TLog log;
    EXPECT_TRUE(ConvertRows(*list, detected.rows, *detected.request, tkID3v2, log));
    for (const TRowOutcome& o : SaveTags(*list, detected.rows, settings, log)) EXPECT_TRUE(o.ok()) << o.row;
    return detected;
  }

  static WString TitleIn(const std::string& path) {
    auto tag = NewID3v2Tag();
    EXPECT_TRUE(tag->ReadFromFile(path));
    return tag->GetField(tfTitle);
  }

  int reader = 1252;
  TTagSettings settings{.kind = tkID3v2, .id3v2Version = 3, .id3v2Encoding = 1, .keepID3v2Version = true};
  TempDir dir;
  std::unique_ptr<TTagList> list = NewTagList();
};

const WString kTitles[] = {u"José González", u"Motörhead", u"Café del Mar", u"Łódź", u"Sigur Rós", u"Mötley Crüe"};

// The six titles of UTF-8 read as 1252 (Łódź's "Ł" is C5 81, and 81 is
// undefined in 1252, so it shows as a C1 control): detected as UTF-8 per
// file and pooled, and repaired in the files.
TEST_F(DetectGarbledUnicode, Utf8ShownThrough1252IsRepaired) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(kTitles); ++i)
    paths.push_back(Tagged(std::to_string(i) + ".mp3", Utf8Through(1252, u"Various"), Utf8Through(1252, kTitles[i])));
  EXPECT_EQ(TitleIn(paths[3]), WString(u"Å\u0081Ã³dÅº"));

  for (const TDetectOutcome& each : DetectSource(*list, AllRows(), TConvertTarget::Tag, tkID3v2, true)) {
    SCOPED_TRACE(each.row);
    ASSERT_FALSE(each.candidates.empty());
    EXPECT_EQ(each.candidates[0].source, (TDetectSource{TSourceKind::Utf8, 0, 0, 1}));
    EXPECT_EQ(each.candidates[0].preview[1].after, kTitles[each.row]);
  }
  const TAutoSource detected = ConvertAuto();
  ASSERT_TRUE(detected.request) << WideToUtf8(detected.refusal);
  EXPECT_EQ(detected.top->source.kind, TSourceKind::Utf8);
  EXPECT_EQ(detected.left, std::vector<int>{});
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(TitleIn(paths[i]), kTitles[i]) << i;
}

// Garbled twice (read as 1252, saved as UTF-8, read as 1252 again): one
// conversion of two passes repairs it.
TEST_F(DetectGarbledUnicode, TwiceGarbledIsRepairedInOneStep) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 3; ++i)
    paths.push_back(Tagged(std::to_string(i) + ".mp3", Utf8Through(1252, u"Björk", 2), Utf8Through(1252, kTitles[i], 2)));
  const TAutoSource detected = ConvertAuto();
  ASSERT_TRUE(detected.request) << WideToUtf8(detected.refusal);
  EXPECT_EQ(detected.top->source, (TDetectSource{TSourceKind::Utf8, 0, 0, 2}));
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(TitleIn(paths[i]), kTitles[i]) << i;
}

// CP1251 bytes widened into UTF-16, read on a Western machine and on a
// Russian one: through Latin-1 (1252 gives the same bytes for every
// character below U+0100) they are 1251, and repaired.
TEST_F(DetectGarbledUnicode, WidenedCp1251IsRepaired) {
  const WString titles[] = {u"Прости меня моя любовь", u"Искала", u"Группа крови"};
  for (int r : {1252, 1251}) {
    SCOPED_TRACE(r);
    reader = r;
    SetLegacyCodePage(r);
    list = NewTagList();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(titles); ++i)
      paths.push_back(Tagged(std::to_string(r) + "-" + std::to_string(i) + ".mp3", Widened(1251, u"Земфира"),
                             Widened(1251, titles[i])));
    const TAutoSource detected = ConvertAuto();
    ASSERT_TRUE(detected.request) << WideToUtf8(detected.refusal);
    EXPECT_EQ(detected.top->source.kind, TSourceKind::Windows);
    EXPECT_EQ(detected.top->source.codePage, 1251);
    EXPECT_EQ(detected.top->source.through, r == 1252 ? 0 : 1252);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(TitleIn(paths[i]), titles[i]) << i;
  }
}

// An album re-tagged in part: the garbled files are converted, the files
// already right are named as such and keep every byte.
TEST_F(DetectGarbledUnicode, AMixedAlbumConvertsOnlyTheGarbledFiles) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(kTitles); ++i) {
    const bool garbled = i % 2 == 0;
    const WString artist = u"Sigur Rós";
    paths.push_back(Tagged(std::to_string(i) + ".mp3", garbled ? Utf8Through(1252, artist) : artist,
                           garbled ? Utf8Through(1252, kTitles[i]) : kTitles[i]));
  }
  std::vector<std::string> before;
  for (const std::string& p : paths) before.push_back(ReadAll(p));
  const TAutoSource detected = ConvertAuto();
  ASSERT_TRUE(detected.request) << WideToUtf8(detected.refusal);
  EXPECT_EQ(detected.top->source.kind, TSourceKind::Utf8);
  EXPECT_EQ(detected.rows, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(detected.left, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(detected.top->asShown, (std::vector<int>{1, 3, 5}));
  EXPECT_FALSE(detected.note.empty());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TitleIn(paths[i]), kTitles[i]);
    if (i % 2) {
      EXPECT_EQ(ReadAll(paths[i]), before[i]);
    }
  }
  // Asked to convert every row, the source keeps the right ones and says
  // why in its own terms.
  TLog log;
  const TConvertOutcome all = ConvertRows(*list, AllRows(), *detected.request, tkID3v2, log);
  ASSERT_EQ(all.rows.size(), paths.size());
  EXPECT_EQ(all.rows[1].outcome, TOutcome::Kept);
  EXPECT_NE(all.rows[1].message.find(u"not text of the source seen through code page 1252"), WString::npos)
      << WideToUtf8(all.rows[1].message);
  EXPECT_EQ(list->Items(1).Title, kTitles[1]);
}

// Values holding C1 controls that no source explains still get a ranking,
// with "none" in it.
TEST_F(DetectGarbledUnicode, ControlCharactersAreEvidenceNotTheEnd) {
  Tagged("1.mp3", u"Artist", u"\u0081\u0090 \u4E2D\u6587");
  auto pooled = DetectSource(*list, {0}, TConvertTarget::Tag, tkID3v2, false);
  ASSERT_EQ(pooled.size(), 1u);
  ASSERT_FALSE(pooled[0].candidates.empty());
  EXPECT_EQ(pooled[0].candidates[0].source.kind, TSourceKind::None);
}

// A UTF-8 name garbled through 1252 and saved as UTF-8 again, as copying
// between systems leaves it: detected and converted like a tag value.
TEST_F(DetectGarbledUnicode, FileNamesGarbledThroughACodePage) {
  const std::string name = WideToUtf8(Utf8Through(1252, u"Sigur Rós - Hoppípolla.mp3"));
  WriteAll(dir.NativeFile(name), test::MpegFrames(1));
  AddPaths(*list, {dir.File(name)});
  const TAutoSource detected = AutoConvertSource(*list, {0}, TConvertTarget::Filename, tkID3v2);
  ASSERT_TRUE(detected.request) << WideToUtf8(detected.refusal);
  EXPECT_EQ(detected.top->source.kind, TSourceKind::Utf8);
  TLog log;
  ASSERT_TRUE(ConvertRows(*list, detected.rows, *detected.request, tkID3v2, log));
  EXPECT_EQ(list->Items(0).FileName, u"Sigur Rós - Hoppípolla.mp3");
}

}  // namespace
}  // namespace quenlar
