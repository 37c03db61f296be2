// Every platform call of every change a tag kind makes to a file fails in
// turn, with each of the errors a disk or a permission gives, and every
// write also stops part-way. Afterwards the file is byte for byte the
// original or the complete new file, no temporary file or copy is left, and
// a failure is reported with the injected error and its text. Each save
// runs twice: by path, and through the one open its read made (TTagFile).
// The unit tests of each kind prove single paths; this is the whole matrix.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "PictureSamples.h"
#include "RobustSupport.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "tags/FieldTable.h"
#include "tags/TagAPE.h"
#include "tags/TagFile.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;

// Where a change writes: the path, and the open the read went through
// when the read went through one.
struct Target {
  std::string path;
  TTagFile* open = nullptr;
  bool Save(TTagObject& tag) const { return open ? tag.SaveToFile(*open) : tag.SaveToFile(path); }
};

struct Change {
  const char* name;
  std::uint8_t kind;
  std::string original;
  // Edits the tag object that a read of the original filled, then writes.
  std::function<bool(TTagObject&, const Target&)> run;
  // The file has a second name, so a rewrite keeps its inode.
  bool hardLinked = false;
  // The kernel copy is refused (EXDEV) throughout: the audio goes through
  // plain reads and writes, and those fail in turn.
  bool noKernelCopy = false;
};

bool SetTitle(TTagObject& tag, const Target& file, const WString& title) {
  tag.SetVersion(3);
  tag.SetField(tfTitle, title);
  return file.Save(tag);
}

// Every field of the table past the seven, as a save of a tidied library
// writes them: album artist, disc, lyrics, user text and the rest.
bool SetEveryField(TTagObject& tag, const Target& file) {
  tag.SetVersion(4);
  tag.Encoding = 3;
  for (const TFieldDef& f : FieldTable().subspan(7)) tag.SetText(f, u"New " + Utf8ToWide(f.key));
  return file.Save(tag);
}

// A front cover of `size` bytes; past 32 KB a read leaves it in the file
// and the save reads it back.
TNewPicture Cover(std::size_t size, char fill) {
  const std::string jpeg = SampleJpeg(100, 100, size, fill);
  return {kPictureFront, "", u"", Bytes(jpeg.begin(), jpeg.end())};
}

std::vector<Change> Changes() {
  // More than a block of audio: a rewrite copies it in two pieces.
  const std::string audio = MpegFrames(12);
  const std::string trailer = Lyrics3Block("Lyrics title") + Id3v1Tag("Old");
  const std::string ape = ApeTag(ApeItem("Title", "Old") + ApeItem("Artist", "Band"), 2);
  const std::string pictured =
      PictureTag(3, PictureFrame(3, "TIT2", std::string("\0Old", 4)) +
                        PictureFrame(3, "APIC", ApicData("image/jpeg", 4, "back", SampleJpeg(50, 50, 40000, 'b'))),
                 512);
  const std::string apePictured =
      ApeTag(ApeItem("Title", "Old") + ApeItem("Cover Art (Back)", std::string("b", 2) + SampleJpeg(9, 9, 3000), 2), 2);
  const std::string apeLarge =
      ApeTag(ApeItem("Title", "Old") + ApeItem("Cover Art (Front)", "f" + std::string(1, '\0') +
                                                                          SampleJpeg(90, 90, 300000, 'l'), 2),
             2);
  return {
      // Pictures: an add that grows the tag past its padding, a removal.
      {"id3v2 picture add", tkID3v2, pictured + audio,
       [](TTagObject& t, const Target& f) {
         t.SetVersion(3);
         return t.AddPicture(Cover(3000, 'f')) && f.Save(t);
       }},
      {"id3v2 picture removal", tkID3v2, pictured + audio,
       [](TTagObject& t, const Target& f) {
         t.SetVersion(3);
         return t.RemovePicture(0) && f.Save(t);
       }},
      {"ape picture add", tkAPE, audio + apePictured + trailer,
       [](TTagObject& t, const Target& f) { return t.AddPicture(Cover(2000, 'f')) && f.Save(t); }},
      {"ape picture removal", tkAPE, audio + apePictured + trailer,
       [](TTagObject& t, const Target& f) { return t.RemovePicture(0) && f.Save(t); }},
      // A picture a read leaves in the file, taken from it by the save:
      // after a longer title, and under a new description.
      {"ape title beside a picture in the file", tkAPE, audio + apeLarge + trailer,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, WString(3000, u'n')); }},
      {"ape description of a picture in the file", tkAPE, audio + apeLarge + trailer,
       [](TTagObject& t, const Target& f) { return t.SetPictureDescription(0, u"front") && f.Save(t); }},
      // ID3v1 with its Lyrics3 block: the same length, a block added, both removed.
      {"id3v1 save in place", tkID3v1, audio + trailer,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, u"New"); }},
      {"id3v1 rewrite", tkID3v1, audio + Id3v1Tag("Old"),
       [](TTagObject& t, const Target& f) {
         static_cast<TID3v1Tag&>(t).Lyrics->SetField(tfLyrics, u"New lyrics\r\nline two");
         return SetTitle(t, f, u"New");
       }},
      {"id3v1 remove", tkID3v1, audio + trailer, [](TTagObject& t, const Target& f) { return t.RemoveFromFile(f.path); }},
      // ID3v2: inside the padding, past it (a new file renamed over), removal.
      {"id3v2 save in place", tkID3v2, Id3v2Tag("Old", 512) + audio,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, u"New title"); }},
      {"id3v2 rewrite", tkID3v2, Id3v2Tag("Old", 0) + audio,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, WString(6000, u'n')); }},
      {"id3v2 save of every field", tkID3v2, Id3v2Tag("Old", 0) + audio, SetEveryField},
      {"id3v2 remove", tkID3v2, Id3v2Tag("Old", 16) + audio,
       [](TTagObject& t, const Target& f) { return t.RemoveFromFile(f.path); }},
      {"id3v2 rewrite in place", tkID3v2, Id3v2Tag("Old", 0) + audio,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, WString(6000, u'n')); }, true},
      {"id3v2 rewrite without kernel copy", tkID3v2, Id3v2Tag("Old", 0) + audio,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, WString(6000, u'n')); }, false, true},
      {"id3v2 rewrite in place without kernel copy", tkID3v2, Id3v2Tag("Old", 0) + audio,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, WString(6000, u'n')); }, true, true},
      // APE before a trailer: the same length, a longer tag, removal.
      {"ape save in place", tkAPE, audio + ape + trailer,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, u"New"); }},
      {"ape rewrite", tkAPE, audio + ape + trailer,
       [](TTagObject& t, const Target& f) { return SetTitle(t, f, WString(3000, u'n')); }},
      {"ape save of every field", tkAPE, audio + ape + trailer, SetEveryField},
      {"ape remove", tkAPE, audio + ape + trailer, [](TTagObject& t, const Target& f) { return t.RemoveFromFile(f.path); }},
  };
}

// A refused owner or attribute turns a rewrite to the in-place way and is
// no failure; the in-place way has a case of its own.
constexpr unsigned kFailing = kAllIoOps & ~kFallbackIoOps;

class FaultMatrix : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override {
    ClearFault();
    RefuseCalls(0, 0);
    SetLegacyCodePage(0);
  }
  // Reads the file as it is now into `tag`, through an open of its own
  // when the case asks; the target the change then writes to.
  Target Read(TTagObject& tag) {
    open.reset();
    if (std::get<1>(GetParam())) {
      open = TTagFile::Open(file);
      EXPECT_TRUE(open && tag.ReadFromFile(*open));
      return {file, open.get()};
    }
    EXPECT_TRUE(tag.ReadFromFile(file));
    return {file};
  }
  // Reads the file as it is now and runs the change; the fault, when set,
  // strikes only inside the change.
  bool Run(const Change& c, int nth, int error) {
    auto tag = NewTagObject(c.kind);
    const Target target = Read(*tag);
    if (nth > 0) InjectFault(nth, error, kFailing);
    const bool ok = c.run(*tag, target);
    seen = FaultCallsSeen();
    ClearFault();
    open.reset();
    notes = TakeSaveNotes();
    return ok;
  }
  // Entries beside the file that the test did not make.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      if (name != "song.mp3" && name != "other.mp3") names.push_back(name);
    }
    return names;
  }
  TempDir dir;
  const std::string file = dir.File("song.mp3");
  const std::string native = dir.NativeFile("song.mp3");
  int seen = 0;
  std::vector<TSaveNote> notes;
  std::unique_ptr<TTagFile> open;
};


TEST_P(FaultMatrix, EachFailingCallLeavesTheOriginalOrTheWholeNewFile) {
  const Change c = Changes()[std::get<0>(GetParam())];
  SCOPED_TRACE(c.name);
  WriteAll(native, c.original);
  if (c.hardLinked) {
    ASSERT_EQ(::link(native.c_str(), dir.NativeFile("other.mp3").c_str()), 0);
  }
  if (c.noKernelCopy) RefuseCalls(static_cast<unsigned>(IoOp::Copy), EXDEV);
  // The calls of the change, counted without failing any.
  auto tag = NewTagObject(c.kind);
  const Target target = Read(*tag);
  InjectFault(1 << 30, EIO, kFailing);
  ASSERT_TRUE(c.run(*tag, target)) << WideToUtf8(LastErrorText());
  const int total = FaultCallsSeen();
  ClearFault();
  open.reset();
  const std::string expected = ReadAll(native);
  ASSERT_NE(expected, c.original) << "the change must change the file";

  // A failure leaves the original, with one exception: the flush of the
  // folder after a rename, the last call, cannot take the new name back.
  // The save is made then, and says so: success, with a note.
  auto flushAfterRename = [&](int k) { return k == total && IoCounters().renames > 0; };
  auto check = [&](const char* how, int k, int error, bool ok) {
    SCOPED_TRACE(std::string(how) + " at call " + std::to_string(k) + ", error " + std::to_string(error));
    const int reported = LastError();
    const std::string now = ReadAll(native);
    EXPECT_TRUE(Leftovers().empty());
    if (c.hardLinked) {
      EXPECT_TRUE(now == ReadAll(dir.NativeFile("other.mp3")));
    }
    if (ok) {
      EXPECT_TRUE(now == expected);
      if (seen >= k) {
        // Only the folder's flush may fail under a success, and not unsaid.
        EXPECT_TRUE(flushAfterRename(k)) << "a failed call was reported as success";
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].text, u"saved; the folder could not be flushed: " + SysErrorMessage(error));
        return;
      }
      EXPECT_TRUE(notes.empty());
      return;
    }
    EXPECT_EQ(reported, error);
    EXPECT_EQ(LastErrorText(), SysErrorMessage(error));
    EXPECT_FALSE(LastErrorText().empty());
    EXPECT_TRUE(now == c.original) << now.size() << " bytes";
  };

  for (int error : {ENOSPC, EIO, EACCES}) {
    int calls = 0;
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 200) << "never succeeded with error " << error;
      WriteAll(native, c.original);
      ResetIoCounters();
      const bool ok = Run(c, k, error);
      check("failing call", k, error, ok);
      if (ok && seen < k) {
        calls = k - 1;
        break;
      }
    }
    EXPECT_EQ(calls, total) << "every call failed once";
  }
  // Each write stops half-way, its first bytes on the disk.
  for (int k = 1;; ++k) {
    ASSERT_LT(k, 200) << "never succeeded";
    WriteAll(native, c.original);
    auto t = NewTagObject(c.kind);
    const Target target = Read(*t);
    ResetIoCounters();
    InjectShortWrite(k, ENOSPC);
    const bool ok = c.run(*t, target);
    seen = FaultCallsSeen();
    ClearFault();
    open.reset();
    notes = TakeSaveNotes();
    check("short write", k, ENOSPC, ok);
    if (ok) break;
  }
}

// Every change by path; the saves again through one open (a removal reads
// nothing first, so it has no such way).
std::vector<std::tuple<std::size_t, bool>> Cases() {
  std::vector<std::tuple<std::size_t, bool>> cases;
  const std::vector<Change> changes = Changes();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    cases.emplace_back(i, false);
    if (!std::string_view(changes[i].name).ends_with("remove")) cases.emplace_back(i, true);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndChange, FaultMatrix, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& info) {
                           std::string name = Changes()[std::get<0>(info.param)].name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name + (std::get<1>(info.param) ? "_one_open" : "_by_path");
                         });

}  // namespace
}  // namespace quenlar
