// Pictures against TagLib and mutagen: those Quenlar writes in ID3v2.3,
// 2.4 and APE read back in both with the same bytes, type, MIME type and
// description; those mutagen writes are listed by Quenlar the same.
#include <gtest/gtest.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "PictureSamples.h"
#include "Python.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "tags/ATLCommon.h"
#include "tags/TagFile.h"
#include "tags/TagText.h"

namespace quenlar {
namespace {

using namespace test;

// One picture in the form every reader is compared in: type, MIME type, UTF-8 description and raw
// bytes.
struct Sample {
  std::uint8_t type;
  std::string mime;
  std::string description;  // UTF-8
  std::string data;
};

// The order matters: ExpectSame compares by index, and the APE lists are rebuilt in this same
// front, back, illustration order.
std::vector<Sample> Samples() {
  return {{kPictureFront, "image/jpeg", "", SampleJpeg(640, 480, 3000)},
          {kPictureBack, "image/png", "Rückseite", SamplePng(20, 10, 500)},
          // Past what a read holds: the read leaves it in the file.
          {18, "image/jpeg", "big", SampleJpeg(2000, 2000, 300000, 'b')}};
}

// TagLib's list of the file's pictures, each with its bytes.
std::vector<Sample> ReadByTagLib(const std::string& path, std::uint8_t kind) {
  // Any failure returns an empty list, so ExpectSame's size assertion reports it.
  std::vector<Sample> taglib;
  // The second argument tells TagLib not to read audio properties; only the tags are needed.
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isValid()) return {};
  if (kind == tkID3v2) {
    if (!file.ID3v2Tag()) return {};
    for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList("APIC")) {
      auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      if (!apic) return {};
      const TagLib::ByteVector data = apic->picture();
      // to8Bit(true) gives UTF-8, matching Sample's description.
      taglib.push_back({static_cast<std::uint8_t>(apic->type()), apic->mimeType().to8Bit(),
                        apic->description().to8Bit(true), std::string(data.data(), data.size())});
    }
  } else {
    if (!file.APETag()) return {};
    // TagLib keeps APE items by key; ours are in the order we wrote them.
    for (const char* key : {"COVER ART (FRONT)", "COVER ART (BACK)", "COVER ART (ILLUSTRATION)"}) {
      const auto it = file.APETag()->itemListMap().find(key);
      if (it == file.APETag()->itemListMap().end()) return {};
      const TagLib::ByteVector value = it->second.binaryData();
      const std::string bytes(value.data(), value.size());
      // An APE cover item's value is the description, a zero byte, then the image. For example,
      // "Rückseite\0" followed by the PNG splits into that description and the PNG bytes.
      const std::size_t zero = bytes.find('\0');
      const std::string data = bytes.substr(zero + 1);
      // APE stores no type or MIME type, so the type comes from the key and the MIME type is
      // sniffed from the image bytes.
      taglib.push_back({static_cast<std::uint8_t>(ApePictureType(key).value_or(0)),
                        SniffImage({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}).mime,
                        bytes.substr(0, zero), data});
    }
  }
  return taglib;
}

struct Variant {
  std::uint8_t kind;
  int version;  // ID3v2 only
};

// Gives the instances the suffixes "ID3v23", "ID3v24" and "APE".
std::string Name(const ::testing::TestParamInfo<Variant>& info) {
  return info.param.kind == tkAPE ? std::string("APE") : "ID3v2" + std::to_string(info.param.version);
}

class PicturesInterop : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    // Code page 1252 is set for each test and set back to 0 in TearDown.
    SetLegacyCodePage(1252);
    // A tagless MP3 of four frames, so each test starts with no pictures.
    WriteAll(path, MpegFrames(4));
  }
  void TearDown() override { SetLegacyCodePage(0); }
  bool Mutagen() { return Python(dir, "import mutagen\n", "").has_value(); }
  // Quenlar's list of the file's pictures, each with its bytes.
  std::vector<Sample> Listed() {
    auto tag = NewTagObject(GetParam().kind);
    EXPECT_TRUE(tag->ReadFromFile(path));
    std::vector<Sample> out;
    const std::vector<TPictureInfo> pictures = tag->Pictures();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      Bytes bytes;
      EXPECT_TRUE(tag->PictureBytes(i, path, SIZE_MAX, bytes));
      out.push_back({pictures[i].type, pictures[i].mime, WideToUtf8(pictures[i].description),
                     std::string(bytes.begin(), bytes.end())});
    }
    return out;
  }
  void ExpectSame(const std::vector<Sample>& got, const char* who) {
    const std::vector<Sample> want = Samples();
    // On a count mismatch the per-index loop would step out of range, so the test stops here.
    ASSERT_EQ(got.size(), want.size()) << who;
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(std::string(who) + ", picture " + std::to_string(i));
      EXPECT_EQ(got[i].type, want[i].type);
      EXPECT_EQ(got[i].mime, want[i].mime);
      EXPECT_EQ(got[i].description, want[i].description);
      // EXPECT_TRUE on == keeps a mismatch from printing up to 300,000 bytes; only the size is
      // shown.
      EXPECT_TRUE(got[i].data == want[i].data) << got[i].data.size() << " bytes";
    }
  }
  TempDir dir;
  std::string path = dir.File("a.mp3");
};

TEST_P(PicturesInterop, WhatWeWriteReadsBackInTagLibAndMutagen) {
  const Variant v = GetParam();
  auto tag = NewTagObject(v.kind);
  // The tagless file is read first, so the tag object belongs to this file before pictures are
  // added.
  ASSERT_TRUE(tag->ReadFromFile(path));
  for (const Sample& s : Samples())
    ASSERT_TRUE(tag->AddPicture({s.type, s.mime, Utf8ToWide(s.description), Bytes(s.data.begin(), s.data.end())}));
  // Only ID3v2 has a version; the APE variant's version is 0 and is left unused.
  if (v.kind == tkID3v2) tag->SetVersion(v.version);
  ASSERT_TRUE(tag->SaveToFile(path));

  ExpectSame(ReadByTagLib(path, v.kind), "TagLib");
  // A field saved by Quenlar over a tag read so writes every picture back.
  auto again = NewTagObject(v.kind);
  ASSERT_TRUE(again->ReadFromFile(path));
  // Only the title changes, so the second TagLib check proves that pictures carried over from a
  // read survive a save.
  again->SetField(tfTitle, u"A title long enough to move the pictures along");
  if (v.kind == tkID3v2) again->SetVersion(v.version);
  ASSERT_TRUE(again->SaveToFile(path));
  ExpectSame(ReadByTagLib(path, v.kind), "TagLib, after a field save");

  // The TagLib checks above run even where mutagen is missing; only the mutagen part is skipped.
  if (!Mutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
  // Each picture's fields on a line, its bytes in a file beside.
  const char* script = v.kind == tkID3v2 ? R"py(import sys, os
from mutagen.id3 import ID3
for i, f in enumerate(ID3(sys.argv[1]).getall("APIC")):
    open(os.path.join(os.path.dirname(sys.argv[1]), "p%d" % i), "wb").write(f.data)
    print("%d|%s|%s" % (f.type, f.mime, f.desc))
)py"
                                         : R"py(import sys, os
from mutagen.apev2 import APEv2
types = {"cover art (front)": 3, "cover art (back)": 4, "cover art (illustration)": 18}
i = 0
for key, value in APEv2(sys.argv[1]).items():
    if key.lower() not in types: continue
    desc, data = value.value.split(b"\0", 1)
    open(os.path.join(os.path.dirname(sys.argv[1]), "p%d" % i), "wb").write(data)
    i += 1
    print("%d|%s|%s" % (types[key.lower()], "", desc.decode()))
)py";
  const std::optional<std::string> out = Python(dir, script, path);
  ASSERT_TRUE(out);
  std::vector<Sample> mutagen;
  std::size_t start = 0;
  // Line i is paired with file p<i>. The line is split at its first two "|", so a "|" inside a
  // description stays in the description. For example, "4|image/png|Rückseite" gives type 4, MIME
  // image/png and description Rückseite.
  for (int i = 0; start < out->size(); ++i) {
    const std::size_t end = out->find('\n', start);
    const std::string line = out->substr(start, end - start);
    start = end + 1;
    const std::size_t a = line.find('|'), b = line.find('|', a + 1);
    Sample s{static_cast<std::uint8_t>(std::stoi(line.substr(0, a))), line.substr(a + 1, b - a - 1),
             line.substr(b + 1), ReadAll(dir.File("p" + std::to_string(i)))};
    // The APE script printed no MIME type, so it is sniffed from the bytes, as ReadByTagLib does.
    if (v.kind == tkAPE) s.mime = SniffImage({reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size()}).mime;
    mutagen.push_back(std::move(s));
  }
  ExpectSame(mutagen, "mutagen");
}

TEST_P(PicturesInterop, WhatMutagenWritesIsListed) {
  if (!Mutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
  const Variant v = GetParam();
  std::string script = "import sys\n";
  int k = 0;
  // The sample bytes go to s0 to s2, and the scripts read them from there rather than carrying
  // them inline.
  for (const Sample& s : Samples()) WriteAll(dir.File("s" + std::to_string(k++)), s.data);
  if (v.kind == tkID3v2) {
    // Three APIC frames use text encodings 3, 1 and 0. The ID3 script writes them in the order of
    // Samples().
    script += R"py(import os
from mutagen.id3 import ID3, APIC
d = os.path.dirname(sys.argv[1])
t = ID3()
t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=open(d + "/s0", "rb").read()))
t.add(APIC(encoding=1, mime="image/png", type=4, desc="Rückseite", data=open(d + "/s1", "rb").read()))
t.add(APIC(encoding=0, mime="image/jpeg", type=18, desc="big", data=open(d + "/s2", "rb").read()))
t.save(sys.argv[1], v2_version=)py" +
              std::to_string(v.version) + ")\n";
  } else {
    // Mixed-case keys, with each value made of the description, a zero byte and the image, as
    // ReadByTagLib splits them.
    script += R"py(import os
from mutagen.apev2 import APEv2, APEValue, BINARY
d = os.path.dirname(sys.argv[1])
t = APEv2()
t["Cover Art (Front)"] = APEValue(b"\0" + open(d + "/s0", "rb").read(), BINARY)
t["Cover Art (Back)"] = APEValue("Rückseite".encode() + b"\0" + open(d + "/s1", "rb").read(), BINARY)
t["Cover Art (Illustration)"] = APEValue(b"big\0" + open(d + "/s2", "rb").read(), BINARY)
t.save(sys.argv[1])
)py";
  }
  ASSERT_TRUE(Python(dir, script, path));
  std::vector<Sample> listed = Listed();
  // mutagen orders APIC frames by its own keys: compare by type.
  std::sort(listed.begin(), listed.end(), [](const Sample& a, const Sample& b) {
    return a.type == kPictureBack ? false : b.type == kPictureBack ? true : a.type < b.type;
  });
  std::vector<Sample> want = Samples();
  std::sort(want.begin(), want.end(), [](const Sample& a, const Sample& b) {
    return a.type == kPictureBack ? false : b.type == kPictureBack ? true : a.type < b.type;
  });
  ASSERT_EQ(listed.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(listed[i].type, want[i].type);
    EXPECT_EQ(listed[i].description, want[i].description);
    EXPECT_EQ(listed[i].mime, want[i].mime);
    EXPECT_TRUE(listed[i].data == want[i].data);
  }
}

// Files ffmpeg wrote (tests/interop/data/make-ffmpeg-samples.sh): both
// pictures are listed with ffmpeg's types, MIME types and descriptions and
// the bytes of the images given to it, and stay so through a save that
// changes a field and one that moves the tag to the other version.
TEST(PicturesFromOtherWriters, FfmpegsCoversAreListedAndKept) {
  SetLegacyCodePage(1252);
  // The expected bytes are those of the images given to ffmpeg, read from the source tree.
  const std::string data = std::string(QUENLAR_SOURCE_DIR) + "/tests/interop/data/";
  const std::vector<Sample> want = {{kPictureFront, "image/jpeg", "Front", ReadAll(data + "front.jpg")},
                                    {kPictureBack, "image/png", "Back side", ReadAll(data + "back.png")}};
  for (const int version : {3, 4}) {
    SCOPED_TRACE("ID3v2." + std::to_string(version));
    TempDir dir;
    const std::string path = dir.File("a.mp3");
    WriteAll(path, ReadAll(data + "ffmpeg-id3v2" + std::to_string(version) + ".mp3"));
    // 0 only reads. version saves in the file's own version, and 7 - version saves in the other
    // one (3 gives 4, 4 gives 3). Each pass reads what the previous pass saved.
    for (const int saveAs : {0, version, 7 - version}) {
      auto tag = NewTagObject(tkID3v2);
      ASSERT_TRUE(tag->ReadFromFile(path));
      if (saveAs != 0) {
        tag->SetField(tfTitle, Utf8ToWide("saved as 2." + std::to_string(saveAs)));
        tag->SetVersion(saveAs);
        ASSERT_TRUE(tag->SaveToFile(path));
        // Read again after the save, so Pictures() reflects the bytes now in the file.
        ASSERT_TRUE(tag->ReadFromFile(path));
      }
      const std::vector<TPictureInfo> pictures = tag->Pictures();
      ASSERT_EQ(pictures.size(), want.size()) << "after saving as 2." << saveAs;
      for (std::size_t i = 0; i < want.size(); ++i) {
        Bytes bytes;
        ASSERT_TRUE(tag->PictureBytes(i, path, SIZE_MAX, bytes));
        EXPECT_EQ(pictures[i].type, want[i].type);
        EXPECT_EQ(pictures[i].mime, want[i].mime);
        EXPECT_EQ(WideToUtf8(pictures[i].description), want[i].description);
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == want[i].data) << "picture " << i;
      }
    }
    // After the last save, in the other version, TagLib must still find exactly two APIC frames.
    TagLib::MPEG::File file(path.c_str(), false);
    ASSERT_TRUE(file.isValid() && file.ID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->frameList("APIC").size(), 2u);
  }
  SetLegacyCodePage(0);
}

// Three instances: ID3v2.3, ID3v2.4 and APE.
INSTANTIATE_TEST_SUITE_P(Kinds, PicturesInterop,
                         ::testing::Values(Variant{tkID3v2, 3}, Variant{tkID3v2, 4}, Variant{tkAPE, 0}), Name);

}  // namespace
}  // namespace quenlar
