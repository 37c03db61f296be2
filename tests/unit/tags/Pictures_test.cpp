// Pictures in tags: the byte-level fields, the list and bytes of each kind,
// the edits, and that a save which did not touch them writes them back byte
// for byte, large ones left in the file included.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "PictureSamples.h"
#include "TagID3v2Fixtures.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "tags/TagFile.h"
#include "tags/TagText.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;
using namespace std::string_literals;

std::string Apic(std::string_view mime, int type, std::string_view description, const std::string& data, int enc = 0) {
  return ApicData(mime, type, description, data, enc);
}
std::string Pic(std::string_view format, int type, std::string_view description, const std::string& data) {
  return std::string(1, '\0') + std::string(format) + static_cast<char>(type) + std::string(description) + '\0' + data;
}

// The pictures of one tag as a table: what is stored and what a list gives.
struct Sample {
  std::string mime;
  int type;
  std::string description;
  std::string data;
};

const std::string kBig = SampleJpeg(3000, 3000, 5u << 20, 'B');

std::vector<Sample> Samples(bool withBig) {
  std::vector<Sample> s = {
      {"image/jpeg", 3, "", SampleJpeg(500, 500)},
      {"image/png", 0, "same", SamplePng(10, 10)},
      {"image/png", 8, "same", SamplePng(20, 20, 150, 'q')},
      {"image/png", 1, "icon", SamplePng(32, 32, 130, 'i')},
      {"image/png", 2, "other icon", SamplePng(64, 64, 140, 'o')},
      {"-->", 4, "link", "http://example.com/back.jpg"},
      {"image/jpeg", 6, "not an image", "just some bytes"},
  };
  if (withBig) s.push_back({"image/jpeg", 5, "big", kBig});
  return s;
}

std::string Body(int version, const std::vector<Sample>& samples) {
  std::string body = version == 4 ? Frame24("TIT2", Text(3, "Song")) : version == 3 ? Frame23("TIT2", Text(0, "Song"))
                                                                                        : Frame22("TT2", Text(0, "Song"));
  for (const Sample& p : samples) {
    if (version == 2) {
      const std::string format = p.mime == "-->" ? "-->" : p.mime == "image/png" ? "PNG" : "JPG";
      body += Frame22("PIC", Pic(format, p.type, p.description, p.data));
    } else {
      const std::string data = Apic(p.mime, p.type, p.description, p.data, p.description == "same" ? 1 : 0);
      body += version == 4 ? Frame24("APIC", data) : Frame23("APIC", data);
    }
  }
  return body;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }
  std::string Make(const std::string& bytes, const char* name = "a.mp3") {
    WriteAll(dir.NativeFile(name), bytes);
    return dir.File(name);
  }
  std::unique_ptr<TTagObject> Read(const std::string& path, std::uint8_t kind = tkID3v2) {
    auto tag = NewTagObject(kind);
    EXPECT_TRUE(tag->ReadFromFile(path));
    return tag;
  }
  static std::string BytesOf(TTagObject& tag, std::size_t i, const std::string& path) {
    Bytes out;
    EXPECT_TRUE(tag.PictureBytes(i, path, SIZE_MAX, out)) << WideToUtf8(LastErrorText());
    return Str(out);
  }
  void ExpectSamples(TTagObject& tag, const std::string& path, const std::vector<Sample>& want, bool v22 = false) {
    const std::vector<TPictureInfo> got = tag.Pictures();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].type, want[i].type);
      EXPECT_EQ(got[i].description, Utf8ToWide(want[i].description));
      if (!v22) {
        EXPECT_EQ(got[i].mime, want[i].mime);
      }
      EXPECT_EQ(got[i].size, want[i].data.size());
      EXPECT_EQ(BytesOf(tag, i, path), want[i].data);
    }
  }
  TempDir dir;
};

TEST(PictureBytes, SniffTellsKnownImagesAndTheirSize) {
  struct Case {
    std::string bytes;
    const char* mime;
    std::uint32_t w, h;
  } cases[] = {
      {SampleJpeg(640, 480), "image/jpeg", 640, 480},
      {SamplePng(300, 200), "image/png", 300, 200},
      {std::string("GIF89a\x10\x00\x20\x00", 10), "image/gif", 16, 32},
      {"just text", nullptr, 0, 0},
      {std::string("\xFF\xD8\xFF", 3), "image/jpeg", 0, 0},  // cut short: known, no size
  };
  for (const Case& c : cases) {
    const TImageFacts f = SniffImage(Span(c.bytes));
    EXPECT_STREQ(f.mime, c.mime);
    EXPECT_EQ(f.width, c.w);
    EXPECT_EQ(f.height, c.h);
  }
}

TEST(PictureBytes, TypesByNameAndApeKeysWithoutCase) {
  EXPECT_EQ(PictureTypeOfName("front"), kPictureFront);
  EXPECT_EQ(PictureTypeOfName("Back"), kPictureBack);
  EXPECT_EQ(PictureTypeOfName("7"), 7);
  EXPECT_FALSE(PictureTypeOfName("21"));
  EXPECT_FALSE(PictureTypeOfName("cover"));
  EXPECT_EQ(ApePictureType("COVER ART (FRONT)"), kPictureFront);
  EXPECT_EQ(ApePictureType("cover art (back)"), kPictureBack);
  EXPECT_EQ(ApePictureType("Cover Art (Something)"), kPictureOther);
  EXPECT_FALSE(ApePictureType("Cover"));
  EXPECT_EQ(UniqueDescription(u"a", {u"a", u"a (2)"}), u"a (3)");
}

// Every version lists every picture, reads its bytes, and writes each frame
// back byte for byte, in its order, when only a field changed.
TEST_F(Pictures, EachVersionListsAndKeepsEveryPicture) {
  for (int version : {2, 3, 4}) {
    SCOPED_TRACE(version);
    const std::vector<Sample> samples = Samples(version != 2);
    const std::string body = Body(version, samples);
    const std::string path = Make(Tag(version, body, 0, 256) + MpegFrames(3));
    auto tag = Read(path);
    ExpectSamples(*tag, path, samples, version == 2);
    if (version == 2) continue;  // 2.2 is read, never written
    tag->SetVersion(version);
    tag->SetField(tfTitle, u"Other");
    ASSERT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
    const std::string saved = ReadAll(dir.NativeFile("a.mp3"));
    // The picture frames, header and data, lie in the new tag as they did.
    const std::string frames = body.substr(body.find("APIC"));
    EXPECT_NE(saved.find(frames), std::string::npos);
    // And a tag read back, or the one saved, still gives them.
    ExpectSamples(*tag, path, samples);
    ExpectSamples(*Read(path), path, samples);
  }
}

TEST_F(Pictures, SavingIn24ATagReadIn23KeepsEveryPictureAndBack) {
  const std::vector<Sample> samples = Samples(true);
  const std::string path = Make(Tag(3, Body(3, samples)) + MpegFrames(3));
  for (int to : {4, 3}) {
    auto tag = Read(path);
    tag->SetVersion(to);
    ASSERT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
    auto back = Read(path);
    EXPECT_EQ(back->GetField(tfVersion), to == 4 ? u"V2.4" : u"V2.3");
    ExpectSamples(*back, path, samples);
  }
}

TEST_F(Pictures, ALargePictureStaysInTheFileAndComesBackForTheSave) {
  const std::vector<Sample> samples = {{"image/jpeg", 3, "", kBig}};
  const std::string path = Make(Tag(4, Body(4, samples)) + MpegFrames(3));
  auto tag = Read(path);
  auto& v2 = dynamic_cast<TID3v2Tag&>(*tag);
  const auto apic = std::find_if(v2.Frames.begin(), v2.Frames.end(), [](const TID3v2Frame& f) { return f.InFile(); });
  ASSERT_NE(apic, v2.Frames.end());
  EXPECT_LT(apic->Data.size() + apic->Probe.size(), 100u);  // the fields only, not 5 MB
  EXPECT_EQ(tag->Pictures()[0].fileAt, static_cast<std::int64_t>(ReadAll(path).find(kBig)));
  // Saved twice: the second save finds the picture where the first put it.
  for (const char16_t* title : {u"One", u"Two and longer"}) {
    tag->SetVersion(4);
    tag->SetField(tfTitle, title);
    ASSERT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
    EXPECT_EQ(tag->Pictures()[0].fileAt, static_cast<std::int64_t>(ReadAll(path).find(kBig)));
  }
  ExpectSamples(*Read(path), path, samples);
  // A file changed behind the tag's back is not taken for the picture.
  std::string moved = ReadAll(path);
  moved.insert(0, 7, '\0');
  WriteAll(path, moved);
  Bytes out;
  EXPECT_FALSE(tag->PictureBytes(0, path, SIZE_MAX, out));
  EXPECT_EQ(LastError(), ESTALE);
}

// A read for the list takes a large picture's fields and first bytes, not
// the picture, wherever it lies among the frames; where the tag's layout
// leaves no safe way to step over it (unsynchronised, a description longer
// than the first look), the read takes it all and lists the same.
TEST_F(Pictures, AReadSkipsTheBytesOfALargePicture) {
  const std::string longDescription(5000, 'd');
  struct Case {
    const char* what;
    int version;
    std::uint8_t flags;
    std::string description;
    bool skipped;
  };
  const Case cases[] = {
      {"2.3", 3, 0, "front", true},
      {"2.4", 4, 0, "front", true},
      {"2.4 unsynchronised", 4, kID3v2Unsynchronised, "front", false},
      {"2.3 long description", 3, 0, longDescription, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Sample> samples = {{"image/jpeg", 3, c.description, kBig},
                                         {"image/png", 4, "back", SamplePng(10, 10)}};
    // A frame before the pictures, one between them and one after.
    std::string body = Body(c.version, samples);
    const std::string between = c.version == 4 ? Frame24("TALB", Text(3, "Album")) : Frame23("TALB", Text(0, "Album"));
    const std::string after = c.version == 4 ? Frame24("TPE1", Text(3, "Artist")) : Frame23("TPE1", Text(0, "Artist"));
    body.insert(body.rfind("APIC"), between);
    body += after;
    const std::string path = Make(Tag(c.version, body, c.flags, 512) + MpegFrames(3));
    ResetIoCounters();
    auto tag = Read(path);
    const std::uint64_t read = IoCounters().readBytes;
    if (c.skipped) {
      EXPECT_LT(read, 64u << 10);
    } else {
      EXPECT_GT(read, kBig.size());
    }
    EXPECT_EQ(tag->GetField(tfTitle), u"Song");
    EXPECT_EQ(tag->GetField(tfAlbum), u"Album");
    EXPECT_EQ(tag->GetField(tfArtist), u"Artist");
    ExpectSamples(*tag, path, samples);
    // The save of a tag read so writes the picture back from the file.
    tag->SetVersion(c.version);
    tag->SetField(tfTitle, u"Other");
    ASSERT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
    auto back = Read(path);
    EXPECT_EQ(back->GetField(tfArtist), u"Artist");
    ExpectSamples(*back, path, samples);
  }
}

// Stepping over pictures must not change what a read finds: tags with
// large pictures, their frame headers, picture heads, sizes and padding
// damaged at random, read from the file give the frames a parse of all
// their bytes gives.
TEST_F(Pictures, AReadThatSkipsPicturesFindsWhatAWholeParseFinds) {
  std::mt19937 random(7);
  int skipped = 0;
  // 2.3, 2.4, and 2.4 with the plain sizes of 2.3 that some writers put in.
  for (const auto& [version, frameSizes] : {std::pair{3, 3}, {4, 4}, {4, 3}}) {
    const std::vector<Sample> samples = {{"image/jpeg", 3, "front", SampleJpeg(800, 800, 300u << 10, 'f')},
                                         {"image/png", 4, "back", SamplePng(700, 700, 200u << 10, 'b')}};
    std::string body = Body(frameSizes, samples);
    body.insert(body.rfind("APIC"), frameSizes == 4 ? Frame24("TALB", Text(3, "Album")) : Frame23("TALB", Text(0, "A")));
    const std::string clean = Tag(version, body, 0, 100) + MpegFrames(3);
    // Where damage changes the walk: every frame header, each picture's
    // head, the tag's size, the padding.
    std::vector<std::size_t> places = {6, 7, 8, 9, clean.find(std::string(100, '\0'))};
    for (std::size_t at = 10; at < body.size() + 10;) {
      for (std::size_t k = 0; k < 40; ++k) places.push_back(at + k);
      std::uint32_t n = 0;
      for (std::size_t k = 4; k < 8; ++k) {
        const auto c = static_cast<std::uint8_t>(clean[at + k]);
        n = frameSizes == 4 ? (n << 7) | (c & 0x7F) : (n << 8) | c;
      }
      at += 10 + n;
    }
    for (int round = 0; round < 300; ++round) {
      std::string bytes = clean;
      for (int k = 0; k < 1 + round % 3; ++k)
        bytes[places[random() % places.size()]] = static_cast<char>(random() % 4 == 0 ? 0 : random());
      const std::string path = Make(bytes);
      auto wholeTag = NewTagObject(tkID3v2);
      auto& whole = dynamic_cast<TID3v2Tag&>(*wholeTag);
      whole.Parse(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  static_cast<std::int64_t>(bytes.size()), kPictureInFileAbove);
      auto readTag = NewTagObject(tkID3v2);
      auto& read = dynamic_cast<TID3v2Tag&>(*readTag);
      ResetIoCounters();
      read.ReadFromFile(path);
      if (IoCounters().readBytes < (100u << 10)) ++skipped;
      SCOPED_TRACE(testing::Message() << "version " << version << "/" << frameSizes << " round " << round);
      ASSERT_EQ(read.Frames.size(), whole.Frames.size());
      for (std::size_t i = 0; i < whole.Frames.size(); ++i) {
        const TID3v2Frame& a = read.Frames[i];
        const TID3v2Frame& b = whole.Frames[i];
        ASSERT_TRUE(a.ID == b.ID && a.Flags == b.Flags && a.Data == b.Data && a.InFileAt == b.InFileAt &&
                    a.InFileSize == b.InFileSize && a.Probe == b.Probe)
            << i;
      }
      const std::vector<TPictureInfo> got = read.Pictures(), want = whole.Pictures();
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i].description == want[i].description && got[i].size == want[i].size &&
                    got[i].fileAt == want[i].fileAt);
    }
  }
  // Most damage leaves the pictures where they were: those reads stepped
  // over them.
  EXPECT_GT(skipped, 300);
}

TEST_F(Pictures, EditsKeepDescriptionsUniqueTypesSingleAndTheFrontFirst) {
  const std::vector<Sample> samples = {{"image/png", 0, "same", SamplePng(1, 1)},
                                       {"image/png", 1, "icon", SamplePng(32, 32)}};
  const std::string path = Make(Tag(3, Body(3, samples), 0, 64) + MpegFrames(3));
  auto tag = Read(path);
  const std::string front = SampleJpeg(100, 100, 300, 'f');
  ASSERT_TRUE(tag->AddPicture({kPictureBack, "", u"same", Bytes(front.begin(), front.end())}));
  ASSERT_TRUE(tag->AddPicture({kPictureFront, "", u"", Bytes(front.begin(), front.end())}));
  // A second file icon, or bytes that are no image, change nothing.
  const std::vector<TPictureInfo> before = tag->Pictures();
  EXPECT_FALSE(tag->AddPicture({kPictureIcon, "", u"x", Bytes(front.begin(), front.end())}));
  EXPECT_EQ(LastError(), EEXIST);
  EXPECT_FALSE(tag->SetPictureType(0, kPictureIcon));
  const std::string text = "not an image";
  EXPECT_FALSE(tag->AddPicture({kPictureFront, "", u"", Bytes(text.begin(), text.end())}));
  EXPECT_EQ(LastError(), EINVAL);
  ASSERT_EQ(tag->Pictures().size(), before.size());

  tag->SetVersion(3);
  ASSERT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
  auto back = Read(path);
  const std::vector<TPictureInfo> got = back->Pictures();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].type, kPictureFront);
  EXPECT_EQ(got[0].mime, "image/jpeg");
  EXPECT_EQ(got[1].description, u"same");
  EXPECT_EQ(got[3].type, kPictureBack);
  EXPECT_EQ(got[3].description, u"same (2)");

  ASSERT_TRUE(back->SetPictureDescription(3, u"Back"));
  ASSERT_TRUE(back->SetPictureType(1, 18));
  const std::string png = SamplePng(7, 7, 90, 'r');
  ASSERT_TRUE(back->ReplacePicture(2, {0, "", u"", Bytes(png.begin(), png.end())}));
  ASSERT_TRUE(back->RemovePicture(0));
  back->SetVersion(3);
  ASSERT_TRUE(back->SaveToFile(path));
  auto last = Read(path);
  ExpectSamples(*last, path,
                {{"image/png", 18, "same", SamplePng(1, 1)},
                 {"image/png", 1, "icon", png},
                 {"image/jpeg", 4, "Back", front}});
}

TEST_F(Pictures, ApeItemsWithOrWithoutDescriptionInAnyCase) {
  const std::string front = SampleJpeg(10, 10), back = SamplePng(5, 5);
  const std::vector<std::string> list = {ApeItem("Title", "T", 0), ApeItem("COVER ART (FRONT)", front, 2),
                                         ApeItem("cover art (back)", "back.png" + std::string(1, '\0') + back, 2),
                                         ApeItem("Cover Art (Media)", "text, not binary", 0)};
  const std::string items = list[1] + list[2] + list[3];
  const std::string path = Make(MpegFrames(3) + ApeTag(list));
  auto tag = Read(path, tkAPE);
  ExpectSamples(*tag, path, {{"image/jpeg", 3, "", front}, {"image/png", 4, "back.png", back}});
  // A field edit writes the picture items back as they lay.
  tag->SetField(tfTitle, u"New");
  ASSERT_TRUE(tag->SaveToFile(path));
  EXPECT_NE(ReadAll(path).find(items), std::string::npos);

  const std::string leaflet = SampleJpeg(3, 3, 100, 'l');
  EXPECT_FALSE(tag->AddPicture({kPictureFront, "", u"", Bytes(front.begin(), front.end())}));
  EXPECT_EQ(LastError(), EEXIST);
  ASSERT_TRUE(tag->AddPicture({5, "", u"inside", Bytes(leaflet.begin(), leaflet.end())}));
  ASSERT_TRUE(tag->SetPictureDescription(0, u"cover"));
  ASSERT_TRUE(tag->RemovePicture(1));
  ASSERT_TRUE(tag->SaveToFile(path));
  ExpectSamples(*Read(path, tkAPE), path, {{"image/jpeg", 3, "cover", front}, {"image/jpeg", 5, "inside", leaflet}});
}

// An APE tag's large pictures stay in the file too: a read takes their
// descriptions and first bytes, a save or a look at a picture takes the
// rest from the file where the read found it, after edits and after a
// save that moved it, and refuses when another program moved it.
TEST_F(Pictures, ApePicturesStayInTheFileThroughEditsAndSaves) {
  const std::string front = kBig, back = SampleJpeg(600, 600, 300u << 10, 'k');
  const std::string blob(100u << 10, 'x');
  const std::vector<std::string> list = {ApeItem("Title", "T", 0), ApeItem("Cover Art (Front)", "front\0"s + front, 2),
                                         ApeItem("Cover Art (Back)", back, 2), ApeItem("Blob", blob, 2),
                                         ApeItem("Mood", "calm", 0)};
  const std::string path = Make(MpegFrames(3) + ApeTag(list));
  ResetIoCounters();
  auto tag = Read(path, tkAPE);
  EXPECT_LT(IoCounters().readBytes, (64u << 10) + blob.size());
  const std::vector<Sample> samples = {{"image/jpeg", 3, "front", front}, {"image/jpeg", 4, "", back}};
  ExpectSamples(*tag, path, samples);
  const std::vector<TFieldRec> extra = dynamic_cast<TAPETag&>(*tag).ExtraItems();
  ASSERT_EQ(extra.size(), 4u);
  EXPECT_EQ(extra[0].Value.size() + extra[0].TailSize, front.size() + 6);
  EXPECT_EQ(extra[2].Value, blob);  // not a picture: read whole

  // Field edits, saved twice from the same tag (the second finds the
  // pictures where the first put them), write every item back as it lay.
  for (const char16_t* title : {u"A longer title", u"T"}) {
    tag->SetField(tfTitle, title);
    ASSERT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
    EXPECT_NE(ReadAll(path).find(list[1] + list[2] + list[3] + list[4]), std::string::npos);
    ExpectSamples(*tag, path, samples);
  }
  // A new description and type keep the picture's bytes in the file.
  ASSERT_TRUE(tag->SetPictureDescription(0, u"leaflet"));
  ASSERT_TRUE(tag->SetPictureType(0, 5));  // a new key: listed last
  ASSERT_TRUE(tag->RemovePicture(0));
  ASSERT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
  ExpectSamples(*tag, path, {{"image/jpeg", 5, "leaflet", front}});
  ExpectSamples(*Read(path, tkAPE), path, {{"image/jpeg", 5, "leaflet", front}});

  // Another program puts another picture of the same size there (its first
  // bytes differ): neither the picture nor a save takes the wrong bytes.
  auto stale = Read(path, tkAPE);
  std::string changed = ReadAll(path);
  const std::size_t at = changed.find(front.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  changed[at + 10] ^= 1;
  WriteAll(path, changed);
  Bytes out;
  EXPECT_FALSE(stale->PictureBytes(0, path, SIZE_MAX, out));
  EXPECT_EQ(LastError(), ESTALE);
  stale->SetField(tfTitle, u"Other");
  EXPECT_FALSE(stale->SaveToFile(path));
  EXPECT_EQ(LastError(), ESTALE);
  EXPECT_TRUE(ReadAll(path) == changed);
}

// Stepping over APE pictures must not change what a read finds either:
// item sizes, flags, keys and the footer's count damaged at random, the
// tag read from the file lists what a parse of all its bytes lists.
TEST_F(Pictures, AnApeReadThatSkipsPicturesFindsWhatAWholeParseFinds) {
  std::mt19937 random(11);
  const std::vector<std::string> list = {ApeItem("Title", "T", 0),
                                         ApeItem("Cover Art (Front)", "front\0"s + SampleJpeg(9, 9, 200u << 10, 'f'), 2),
                                         ApeItem("Mood", "calm", 0),
                                         ApeItem("Cover Art (Back)", SampleJpeg(8, 8, 150u << 10, 'b'), 2)};
  const std::string audio = MpegFrames(3), clean = audio + ApeTag(list);
  std::vector<std::size_t> places;
  std::size_t at = audio.size();
  for (const std::string& item : list) {
    for (std::size_t k = 0; k < 40 && k < item.size(); ++k) places.push_back(at + k);
    at += item.size();
  }
  for (std::size_t k = 12; k < 20; ++k) places.push_back(at + k);  // the footer's size and count
  int skipped = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = clean;
    for (int k = 0; k < 1 + round % 3; ++k)
      bytes[places[random() % places.size()]] = static_cast<char>(random() % 4 == 0 ? 0 : random());
    SCOPED_TRACE(round);
    const std::string path = Make(bytes);
    auto read = Read(path, tkAPE);
    // The whole parse: the items the footer points at, every byte read.
    auto whole = NewTagObject(tkAPE);
    auto& ape = dynamic_cast<TAPETag&>(*whole);
    TAPEFooter footer;
    const std::string_view end(bytes.data() + bytes.size() - 32, 32);
    if (!ParseAPEFooter({reinterpret_cast<const std::uint8_t*>(end.data()), 32}, footer) || footer.tagSize < 32 ||
        footer.tagSize > bytes.size() - 32 || footer.version != 2000)
      continue;
    const std::string items = bytes.substr(bytes.size() - footer.tagSize, footer.tagSize - 32);
    ape.Parse(footer, {reinterpret_cast<const std::uint8_t*>(items.data()), items.size()});
    ASSERT_EQ(read->GetField(tfTitle), whole->GetField(tfTitle));
    const std::vector<TFieldRec> got = dynamic_cast<TAPETag&>(*read).ExtraItems(), want = ape.ExtraItems();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i].TailSize) ++skipped;
      ASSERT_EQ(got[i].Name, want[i].Name);
      ASSERT_EQ(got[i].Flags, want[i].Flags);
      ASSERT_EQ(got[i].Value.size() + got[i].TailSize, want[i].Value.size());
      ASSERT_TRUE(want[i].Value.compare(0, got[i].Value.size(), got[i].Value) == 0);
    }
    const std::vector<TPictureInfo> a = read->Pictures(), b = whole->Pictures();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_TRUE(a[i].description == b[i].description && a[i].size == b[i].size && a[i].type == b[i].type);
      EXPECT_TRUE(BytesOf(*read, i, path) == BytesOf(*whole, i, path));
    }
  }
  // Most damage leaves the pictures where they were: those rounds stepped
  // over them.
  EXPECT_GT(skipped, 100);
}

// A picture frame that claims more than the tag holds (300 MB here) is
// never read that far, and a save refuses rather than drop it.
TEST_F(Pictures, APictureLargerThanTheTagIsKept) {
  const std::string apic = Apic("image/jpeg", 3, "", SampleJpeg(10, 10, 500));
  const std::string claims = "APIC" + BE32(300u << 20) + Flags(0) + apic;
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "Song")) + claims) + MpegFrames(3);
  const std::string path = Make(original);
  auto tag = Read(path);
  EXPECT_EQ(tag->GetField(tfTitle), u"Song");
  tag->SetVersion(3);
  tag->SetField(tfTitle, u"Other");
  EXPECT_FALSE(tag->SaveToFile(path));
  EXPECT_EQ(LastError(), EBADMSG);
  EXPECT_NE(WideToUtf8(LastErrorText()).find("picture frame"), std::string::npos);
  EXPECT_TRUE(ReadAll(path) == original);
}

TEST_F(Pictures, ID3v1HoldsNone) {
  auto tag = NewTagObject(tkID3v1);
  EXPECT_TRUE(tag->Pictures().empty());
  const std::string front = SampleJpeg(10, 10);
  EXPECT_FALSE(tag->AddPicture({kPictureFront, "", u"", Bytes(front.begin(), front.end())}));
  EXPECT_EQ(LastError(), ENOTSUP);
}

}  // namespace
}  // namespace quenlar
