// mutagen (Debian's python3-mutagen) as a further opinion, when installed:
// the fields past the seven that we write in ID3v2.4 read back the same in
// mutagen, and those mutagen writes read back the same in Quenlar.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "FieldSamples.h"
#include "Python.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "tags/FieldTable.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::Python;
using test::SampleOf;
using test::TempDir;
using test::WriteAll;

class MutagenInterop : public ::testing::Test {
 protected:
  // The helper's result is used as a truth value, so an empty result for the one-line import means
  // mutagen is absent. The test is then skipped rather than failed.
  void SetUp() override {
    if (!Python(dir, "import mutagen\n", "")) GTEST_SKIP() << "python3-mutagen is not installed";
  }
  TempDir dir;
  // Members are initialised in declaration order, so dir exists before its File name is taken
  // here.
  std::string path = dir.File("a.mp3");
};

// Each frame as "KEY=value|value" lines, keys as mutagen names them
// ("TPE2", "TXXX:replaygain_track_gain", "USLT::eng").
const char kDump[] = R"(import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
for key, frame in sorted(tags.items()):
    text = frame.text if hasattr(frame, 'text') else []
    if isinstance(text, str):
        text = [text]
    sys.stdout.write(key + '=' + '|'.join(str(t) for t in text) + '\n')
)";

TEST_F(MutagenInterop, MutagenReadsEveryFieldWeWrite) {
  // Twenty MPEG frames give the tag an MP3 to be saved onto.
  WriteAll(path, test::MpegFrames(20));
  auto tag = NewID3v2Tag();
  tag->SetVersion(4);
  // Text encoding 3, which in ID3v2.4 is UTF-8, so every sample value can be stored as it is.
  tag->Encoding = 3;
  tag->SetField(tfTrack, u"7");
  // Rows from index 7 on are the fields past the seven; each gets its sample value.
  for (const TFieldDef& f : FieldTable().subspan(7)) tag->SetText(f, SampleOf(f));
  ASSERT_TRUE(tag->SaveToFile(path));
  const std::optional<std::string> out = Python(dir, kDump, path);
  ASSERT_TRUE(out);
  for (const TFieldDef& f : FieldTable().subspan(7)) {
    // This is the key as mutagen prints it: a row with a TXXX description goes under that
    // description. A multi-line row is a USLT frame with an empty description and language eng;
    // any other row uses its 2.4 frame id.
    std::string key = f.txxx ? "TXXX:" + std::string(f.txxx) : f.kind == TFieldKind::MultiLine ? "USLT::eng" : f.id24;
    WString value = f.kind == TFieldKind::Total ? WString(u"7/12") : SampleOf(f);
    // A several-valued sample is split and joined again with "|", which kDump puts between the
    // entries of a frame's text list.
    if (f.kind == TFieldKind::Several) value = JoinShownValues(SplitShownValues(value), u"|");
    const std::string line = key + "=" + WideToUtf8(value) + "\n";
    // The match includes the newline, so a line that only begins with the expected text does not
    // count.
    EXPECT_NE(out->find(line), std::string::npos) << line << *out;
  }
}

TEST_F(MutagenInterop, WeReadTheFieldsMutagenWrites) {
  // Each version starts from a fresh tagless MP3, so the 2.3 pass cannot read frames left by the
  // 2.4 pass.
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    WriteAll(path, test::MpegFrames(20));
    const std::string write = R"(import sys
from mutagen.id3 import ID3, TPE2, TPOS, TRCK, TCOM, USLT, TXXX, TSOP
tags = ID3()
tags.add(TPE2(encoding=1, text=['First', 'Second']))
tags.add(TPOS(encoding=1, text='1/2'))
tags.add(TRCK(encoding=1, text='3/12'))
tags.add(TCOM(encoding=1, text='Composer \u00e9'))
tags.add(USLT(encoding=1, lang='eng', desc='', text='Line one\nLine two'))
tags.add(TXXX(encoding=1, desc='MusicBrainz Album Id', text='0123-abcd'))
tags.add(TXXX(encoding=1, desc='replaygain_track_gain', text='-6.50 dB'))
tags.add(TXXX(encoding=1, desc='replaygain_track_peak', text='0.988'))
tags.add(TSOP(encoding=1, text='Artist, The'))
tags.save(sys.argv[1], v2_version=)" + std::to_string(version) + ")\n";
    ASSERT_TRUE(Python(dir, write, path));
    auto tag = NewID3v2Tag();
    ASSERT_TRUE(tag->ReadFromFile(path));
    // The key is turned into its row of the field table and read through the tag's text for that
    // row.
    auto text = [&](const char* key) { return tag->GetText(FieldTable()[static_cast<std::size_t>(FieldRowOfKey(key))]); };
    // mutagen joins a list by "/" in 2.3, which has none.
    EXPECT_EQ(text("albumartist"), version == 4 ? u"First; Second" : u"First/Second");
    EXPECT_EQ(text("disc"), u"1/2");
    // The total is the part of TRCK "3/12" after the slash.
    EXPECT_EQ(text("tracktotal"), u"12");
    EXPECT_EQ(text("composer"), u"Composer \u00E9");
    EXPECT_EQ(text("lyrics"), u"Line one\nLine two");
    EXPECT_EQ(text("musicbrainz_albumid"), u"0123-abcd");
    EXPECT_EQ(text("replaygain_track_gain"), u"-6.50 dB");
    EXPECT_EQ(text("replaygain_track_peak"), u"0.988");
    EXPECT_EQ(text("artistsort"), u"Artist, The");
  }
}

}  // namespace
}  // namespace quenlar
