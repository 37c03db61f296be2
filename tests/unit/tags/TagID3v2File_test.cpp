// TID3v2Tag on files: reading with two reads, saving in place or through
// the temporary copy, removing, and every failure leaving the file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "TagID3v2Fixtures.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "tags/TagFile.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;

class ID3v2File : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override {
    ClearFault();
    SetLegacyCodePage(0);
  }
  std::string Make(const std::string& bytes, const char* name = "a.mp3") {
    WriteAll(dir.NativeFile(name), bytes);
    return dir.File(name);
  }
  std::string Bytes(const char* name = "a.mp3") { return ReadAll(dir.NativeFile(name)); }
  bool Exists(const char* name) { return PathExists(dir.File(name)); }
  // Entries of the folder other than the file and the user's own "a.mp3~".
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      if (name != "a.mp3" && name != "a.mp3~") names.push_back(name);
    }
    return names;
  }
  std::unique_ptr<TID3v2Tag> Read(const std::string& file) {
    auto tag = NewID3v2Tag();
    EXPECT_TRUE(tag->ReadFromFile(file));
    return tag;
  }
  // Every platform call of a save or removal fails in turn: the file is then
  // byte for byte the original, no temporary file is left and the error is the
  // injected one; once no call fails, the file is the complete new one. (A
  // refused owner or attribute is no failure: the rewrite keeps the inode.)
  void ExpectFaultSafe(const std::string& original, const std::function<bool(const std::string&)>& change, const char* name) {
    SCOPED_TRACE(name);
    const std::string file = Make(original);
    const unsigned mask = kAllIoOps & ~kFallbackIoOps;
    InjectFault(1 << 30, EIO, mask);  // counts the calls, fails none
    ASSERT_TRUE(change(file));
    const int calls = FaultCallsSeen();
    ClearFault();
    const std::string expected = Bytes();
    ASSERT_NE(expected, original);
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 100) << "never succeeded";
      Make(original);
      InjectFault(k, EIO, mask);
      const bool ok = change(file);
      const int error = LastError();
      const int seen = FaultCallsSeen();
      ClearFault();
      if (ok) {
        EXPECT_EQ(Bytes(), expected) << k;
        // Only the last call of a rewrite, the flush of the folder, fails
        // after the new file took the name: the save is made, with a note.
        if (seen >= k) {
          EXPECT_EQ(k, calls) << "a failed call was reported as success";
          EXPECT_EQ(TakeSaveNotes().size(), 1u) << k;
          continue;
        }
        break;
      }
      EXPECT_EQ(error, EIO) << k;
      EXPECT_TRUE(Bytes() == original) << k << " of " << calls << (Bytes() == expected ? ", new file" : "");
      EXPECT_TRUE(Leftovers().empty()) << k;
    }
  }
  TempDir dir;
  const std::string audio = MpegFrames(5);
};

// One frame of `n` bytes in all (header included) for 2.3 and 2.4 alike.
std::string FrameOfSize(std::size_t n) { return Frame23("TXXX", Text(0, std::string(n - 11, 'x'))); }

TEST_F(ID3v2File, ReadingEdges) {
  auto tag = NewID3v2Tag();
  EXPECT_TRUE(tag->ReadFromFile(Make(audio)));
  EXPECT_FALSE(tag->Exists);
  EXPECT_FALSE(tag->ReadFromFile(dir.File("missing.mp3")));
  EXPECT_FALSE(tag->Exists);
  EXPECT_FALSE(tag->ReadFromFile(Make("ID3\x03")));

  // A size beyond the file: the tag exists with no frames and size 0.
  ASSERT_TRUE(tag->ReadFromFile(Make(Tag(3, Frame23("TIT2", Text(0, "T"))).substr(0, 15))));
  EXPECT_TRUE(tag->Exists);
  EXPECT_EQ(tag->Size, 0);
  EXPECT_TRUE(tag->Frames.empty());

  ASSERT_TRUE(tag->ReadFromFile(Make(Tag(4, Frame24("TIT2", Text(0, "T")), 0x10) + "3DI" + std::string(7, '\0') + audio)));
  EXPECT_EQ(tag->Size, 10 + 12 + 10);
  EXPECT_EQ(tag->GetField(tfTitle), u"T");
}

TEST_F(ID3v2File, ReadOpensOnceAndReadsOnceUnlessTheTagIsLarge) {
  struct Case {
    std::string bytes;
    std::uint64_t reads;
  } cases[] = {
      {Tag(3, Frame23("TIT2", Text(0, "T")), 0, 3000) + audio, 1},
      {Tag(4, Frame24("TIT2", Text(0, "T")), 0x10) + "3DI" + std::string(7, '\0') + audio, 1},
      {audio, 1},
      {Tag(3, Frame23("APIC", std::string(20000, 'p')) + Frame23("TIT2", Text(0, "T"))) + audio, 2},
  };
  for (const Case& c : cases) {
    const std::string file = Make(c.bytes);
    ResetIoCounters();
    auto tag = Read(file);
    EXPECT_EQ(IoCounters().opens, 1u);
    EXPECT_EQ(IoCounters().reads, c.reads);
    EXPECT_EQ(IoCounters().Total(), 1u + c.reads);
  }
}

TEST_F(ID3v2File, SaveInPlaceOrRewriteByTheSizeRule) {
  struct Case {
    const char* name;
    std::string oldTag;
    std::size_t frameBytes;  // 0: no frames
    bool inPlace;
    std::size_t newTagSize;
  } cases[] = {
      {"old 4096, frames 3000: in place", Tag(3, FrameOfSize(100), 0, 3986), 3000, true, 4096},
      {"old 8192, frames 3000: rewritten to 4096", Tag(3, FrameOfSize(100), 0, 8082), 3000, false, 4096},
      // A rewrite keeps the audio's offset within a 4096-byte block, and
      // what it makes is written over in place the next time.
      {"no tag, frames 5000: padded to the block", "", 5000, false, 8192},
      {"no tag, no frames", "", 0, false, 4096},
      {"old too small: 4096 and the old offset", Tag(3, FrameOfSize(100)), 3000, false, 4096 + 110},
      {"old 4206, frames 3000: in place", Tag(3, FrameOfSize(100), 0, 4096), 3000, true, 4206},
      {"old 8191, frames 8200: one block more", Tag(3, FrameOfSize(100), 0, 8081), 8200, false, 8191 + 4096},
      {"old 9000, frames 3000: rewritten, offset kept", Tag(3, FrameOfSize(100), 0, 8890), 3000, false, 4096 + 808},
      {"footer covered by padding", Tag(4, FrameOfSize(100), 0x10, 400) + "3DI" + std::string(7, '\0'), 200, true,
       520},
      {"exactly fitting", Tag(3, FrameOfSize(100)), 100, true, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Make(c.oldTag + audio);
    auto tag = Read(file);
    tag->SetVersion(4);
    tag->Frames.clear();
    if (c.frameBytes) {
      TID3v2Frame frame;
      frame.ID = MakeFrameId("TXXX");
      frame.Data = quenlar::Bytes(c.frameBytes - 10, 'x');
      tag->Frames.push_back(frame);
    }
    ResetIoCounters();
    ASSERT_TRUE(tag->SaveToFile(file));
    EXPECT_EQ(IoCounters().renames, c.inPlace ? 0u : 1u);
    const std::string now = Bytes();
    ASSERT_EQ(now.size(), c.newTagSize + audio.size());
    EXPECT_EQ(now.substr(c.newTagSize), audio);
    EXPECT_EQ(now.substr(0, 10), Bin("ID3\x04\0\0", 6) + Syncsafe(static_cast<std::uint32_t>(c.newTagSize - 10)));
    auto again = Read(file);
    EXPECT_EQ(again->Size, static_cast<std::int32_t>(c.newTagSize));
    EXPECT_EQ(again->Frames.size(), c.frameBytes ? 1u : 0u);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// What a frame says, whatever the version that stores it.
struct FrameMeaning {
  std::string id;
  std::string content;  // decoded, or the stored payload of an encrypted frame
  bool tagAlter, fileAlter, readOnly, compressed, encrypted, grouped;
  int method, group;
  bool operator==(const FrameMeaning&) const = default;
};
FrameMeaning MeaningOf(const TID3v2Frame& f) {
  TFrameFormat fmt;
  EXPECT_TRUE(SplitFrameFormat(f, fmt));
  auto content = FrameContent(f);
  const TFrameId id = *FrameIdFor23(f.ID);
  return {std::string(id.data(), 4),
          content ? Str(*content) : Str(quenlar::Bytes(fmt.payload.begin(), fmt.payload.end())),
          fmt.tagAlterPreserve, fmt.fileAlterPreserve, fmt.readOnly, fmt.compressed, fmt.encrypted, fmt.grouped,
          fmt.method, fmt.group};
}

TEST_F(ID3v2File, NothingIsLostOnSave) {
  const std::string picture1 = Lit("\0image/jpeg\0\x03\0\xFF\xD8\xFF\xE0\xFF\x00jpeg");
  const std::string picture2 = Lit("\0image/png\0\x04\0\x89PNG\xFF\xFF");
  const std::string comment1 = Text(0, Lit("engiTunNORM\0 00000123"));
  const std::string comment2 = Text(0, Lit("eng\0Mine"));
  const std::string lyrics = Text(0, Lit("eng\0") + std::string(400, 'l'));
  struct Case {
    const char* name;
    std::string tag;
  } cases[] = {
      {"unsynchronised 2.3 tag with extended header",
       Tag(3, Str(Unsynchronise(Span(BE32(6) + Bin("\0\0\0\0\0\0", 6) + Frame23("APIC", picture1) +
                                     Frame23("APIC", picture2) + Frame23("COMM", comment1) + Frame23("COMM", comment2) +
                                     Frame23("TIT2", Text(0, "Old")) + Frame23("PRIV", Lit("owner\0\xFF\xE0"))))),
           0xC0)},
      {"2.4 with per-frame unsynchronisation, data lengths, compression and group",
       Tag(4, Syncsafe(6) + Bin("\x01\0", 2) +
                  Frame24("APIC", Syncsafe(static_cast<std::uint32_t>(picture1.size())) + Str(Unsynchronise(Span(picture1))), 0x0003) +
                  Frame24("APIC", picture2) + Frame24("COMM", comment1) + Frame24("COMM", comment2) +
                  Frame24("USLT", "\x09" + Syncsafe(405) + Compress(lyrics), 0x4049) +
                  Frame24("TIT2", Text(0, "Old")) + Frame24("TXXX", "\x05" + Text(0, "secret"), 0x0004),
           0x40)},
      {"2.3 compressed, encrypted and grouped frames",
       Tag(3, Frame23("USLT", BE32(405) + "\x02" + Compress(lyrics), 0xA0A0) + Frame23("TIT2", Text(0, "Old")) +
                  Frame23("COMM", comment1) + Frame23("COMM", comment2) + Frame23("APIC", picture1) +
                  Frame23("APIC", picture2) + Frame23("TXXX", "\x05\x01" + Text(0, "secret"), 0x0060))},
      {"2.2 frames", Tag(2, Frame22("PIC", Lit("\0JPG\x03\0\xFF\xD8")) + Frame22("PIC", Lit("\0PNG\x04\0\x89P")) +
                                Frame22("COM", comment1) + Frame22("COM", comment2) + Frame22("TT2", Text(0, "Old")) +
                                Frame22("TYE", Text(0, "1999")))},
  };
  for (const Case& c : cases) {
    for (int version : {3, 4}) {
      SCOPED_TRACE(std::string(c.name) + " saved as 2." + std::to_string(version));
      const std::string file = Make(c.tag + audio);
      auto before = Read(file);
      ASSERT_GE(before->Frames.size(), 6u);
      EXPECT_EQ(before->GetField(tfComment), u"Mine");
      before->SetVersion(version);
      before->Encoding = 3;
      before->SetField(tfTitle, u"New");
      ASSERT_TRUE(before->SaveToFile(file));
      EXPECT_EQ(Bytes().substr(Bytes().size() - audio.size()), audio);
      EXPECT_EQ(Bytes()[5], 0) << "no unsynchronisation, extended header or footer is written";

      auto after = Read(file);
      EXPECT_EQ(after->MajorVersion, version);
      std::vector<FrameMeaning> expected, written;
      for (const TID3v2Frame& f : before->Frames) {
        expected.push_back(MeaningOf(f));
        // The 2.2 image format becomes a MIME type; 2.4 readers find the year in TDRC.
        if (f.ID == MakeFrameId("PIC")) expected.back().content = Str(*PicToApic(f.Data));
        if (expected.back().id == "TYER" && version == 4) expected.back().id = "TDRC";
      }
      for (const TID3v2Frame& f : after->Frames) written.push_back(MeaningOf(f));
      EXPECT_EQ(written, expected);
      EXPECT_EQ(after->GetField(tfTitle), u"New");
      EXPECT_EQ(after->GetField(tfComment), u"Mine");
    }
  }
}

// A head whose tag cannot say where it ends, or whose frames the reading
// cannot all reach, is shown as far as it reads; a save, through a fresh
// open or the read's own, and a removal refuse it and change nothing.
TEST_F(ID3v2File, DamagedTagsAreShownButNeverChanged) {
  const std::string title = Frame24("TIT2", Text(0, "Kept"));
  struct Case {
    const char* name;
    std::string bytes;
    WString shown;     // the title read
    bool removable;    // the tag's extent is sound, only its frames are not all reached
  } cases[] = {
      {"size bytes with the high bit set, audio after a cut header", Bin("ID3\x03\0\0\0\0", 8) + audio, u"", false},
      {"2.4 footer flag, audio where the footer would be", Tag(4, title, 0x10) + audio, u"Kept", false},
      {"footer flag and version byte 255", Tag(255, title, 0x10) + audio, u"", false},
      {"unknown version", Tag(5, title) + audio, u"", false},
      {"cut off inside its frames", (Tag(4, title + Frame24("TPE1", Text(0, "A")), 0, 2000)).substr(0, 40), u"Kept",
       false},
      {"a damaged tag after a sound one", Tag(4, title) + Tag(4, "", 0x10, 10) + audio, u"Kept", false},
      {"extended header that does not fit", Tag(4, Syncsafe(500) + Bin("\x01\0", 2) + title, 0x40) + audio, u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Make(c.bytes);
    auto tag = Read(file);
    EXPECT_TRUE(tag->Exists);
    EXPECT_EQ(tag->GetField(tfTitle), c.shown);
    tag->SetVersion(4);
    tag->SetField(tfArtist, u"New");
    SetLastError(0);
    EXPECT_FALSE(tag->SaveToFile(file));
    EXPECT_EQ(LastError(), EBADMSG);
    EXPECT_TRUE(LastErrorText().starts_with(u"The ID3v2 tag is damaged: ")) << WideToUtf8(LastErrorText());
    EXPECT_TRUE(Bytes() == c.bytes);

    // A fresh object, which knows nothing of the damage but what the file says.
    auto fresh = NewID3v2Tag();
    fresh->SetVersion(3);
    fresh->SetField(tfTitle, u"T");
    EXPECT_EQ(fresh->SaveToFile(file), c.removable);
    Make(c.bytes);

    // The read and the save of one open.
    {
      auto open = TTagFile::Open(file);
      ASSERT_TRUE(open);
      auto same = NewID3v2Tag();
      ASSERT_TRUE(same->ReadFromFile(*open));
      same->SetVersion(4);
      same->SetField(tfTitle, u"New");
      EXPECT_FALSE(same->SaveToFile(*open));
      EXPECT_TRUE(LastErrorText().starts_with(u"The ID3v2 tag is damaged: "));
    }
    EXPECT_TRUE(Bytes() == c.bytes);

    SetLastError(0);
    if (c.removable) {
      EXPECT_TRUE(NewID3v2Tag()->RemoveFromFile(file));
      EXPECT_EQ(Bytes(), audio);
    } else {
      EXPECT_FALSE(NewID3v2Tag()->RemoveFromFile(file));
      EXPECT_TRUE(LastErrorText().starts_with(u"The ID3v2 tag is damaged: "));
      EXPECT_TRUE(Bytes() == c.bytes);
    }
    EXPECT_TRUE(Leftovers().empty());
  }
}

// Tags from writers that set the extended-header flag with no extended
// header: every frame is read, and a save keeps them all.
TEST_F(ID3v2File, ExtendedHeaderFlagWithoutOneKeepsEveryFrame) {
  const std::string frames = Frame24("TALB", Text(0, "Album")) + Frame24("TPE1", Text(0, "Artist")) +
                             Frame24("TCON", Text(0, "Rock")) + Frame24("TDRC", Text(0, "2001")) +
                             Frame24("TRCK", Text(0, "3")) + Frame24("PRIV", Lit("one\0\x01\x02")) +
                             Frame24("PRIV", Lit("two\0\x03"));
  const std::string file = Make(Tag(4, frames, 0x40, 100) + audio);
  auto tag = Read(file);
  ASSERT_EQ(tag->Frames.size(), 7u);
  // As a save of the record sets them: every field, the title new.
  tag->SetVersion(4);
  tag->Encoding = 3;
  const WString fields[] = {u"3", u"Title", u"Artist", u"Album", u"2001", u"", u"Rock"};
  for (std::uint8_t f = 0; f < 7; ++f) tag->SetField(f, fields[f]);
  ASSERT_TRUE(tag->SaveToFile(file));
  auto again = Read(file);
  EXPECT_EQ(again->Frames.size(), 8u);
  for (std::uint8_t f = 0; f < 7; ++f) EXPECT_EQ(again->GetField(f), fields[f]) << int(f);
  std::vector<std::string> privs;
  for (const TID3v2Frame& frame : again->Frames)
    if (frame.ID == MakeFrameId("PRIV")) privs.push_back(Str(frame.Data));
  EXPECT_EQ(privs, (std::vector<std::string>{Lit("one\0\x01\x02"), Lit("two\0\x03")}));
  EXPECT_EQ(Bytes().substr(Bytes().size() - audio.size()), audio);
}

// Tags that stand one after another at the start (a writer that missed the
// old tag put a new one before it): a removal takes them all; a save writes
// one tag in their place that holds the frames of all of them, those that
// repeat one exactly once.
TEST_F(ID3v2File, EveryTagAtTheStartGoesAndItsFramesStay) {
  const std::string older = Tag(3, Frame23("TIT2", Text(0, "Old")) + Frame23("TALB", Text(0, "Album")) +
                                       Frame23("PRIV", Lit("p\0\x01")), 0, 50);
  const std::string newer = Tag(4, Frame24("TIT2", Text(0, "New")) + Frame24("PRIV", Lit("p\0\x01")), 0x10) + "3DI" +
                            std::string(7, '\0');
  const std::string original = newer + older + audio;
  const std::string file = Make(original);

  auto tag = Read(file);
  EXPECT_EQ(tag->GetField(tfTitle), u"New");
  EXPECT_EQ(tag->GetField(tfAlbum), u"Album");
  EXPECT_EQ(tag->Frames.size(), 4u);  // the PRIV frame once
  tag->SetVersion(3);
  tag->SetField(tfArtist, u"Artist");
  ASSERT_TRUE(tag->SaveToFile(file));
  const std::string saved = Bytes();
  EXPECT_EQ(saved.substr(saved.size() - audio.size()), audio);
  EXPECT_EQ(saved.find("ID3", 3), std::string::npos);
  auto again = Read(file);
  EXPECT_EQ(again->GetField(tfTitle), u"New");
  EXPECT_EQ(again->GetField(tfAlbum), u"Album");
  EXPECT_EQ(again->GetField(tfArtist), u"Artist");
  std::vector<std::string> ids;
  for (const TID3v2Frame& f : again->Frames) ids.emplace_back(f.ID.data(), 4);
  EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "PRIV", "TIT2", "TALB", "TPE1"}));

  Make(original);
  ASSERT_TRUE(NewID3v2Tag()->RemoveFromFile(file));
  EXPECT_EQ(Bytes(), audio);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ID3v2File, RemoveTakesTheTagOutOrFindsNothingToDo) {
  const std::string file = Make(Tag(3, Frame23("TIT2", Text(0, "T")), 0, 100) + audio);
  auto tag = NewID3v2Tag();
  ASSERT_TRUE(tag->RemoveFromFile(file));
  EXPECT_EQ(Bytes(), audio);
  // Nothing to remove, as for the other kinds: success, the file untouched.
  struct stat before {};
  ASSERT_EQ(stat(dir.NativeFile("a.mp3").c_str(), &before), 0);
  EXPECT_TRUE(tag->RemoveFromFile(file));
  struct stat after {};
  ASSERT_EQ(stat(dir.NativeFile("a.mp3").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
  EXPECT_EQ(Bytes(), audio);
  EXPECT_FALSE(tag->RemoveFromFile(dir.File("missing.mp3")));
  EXPECT_EQ(LastError(), ENOENT);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ID3v2File, TheUsersOwnTildeFileAndLinkAreLeftAlone) {
  const std::string file = Make(audio);
  Make("mine", "a.mp3~");
  auto tag = NewID3v2Tag();
  tag->SetVersion(3);
  tag->SetField(tfTitle, u"T");
  ASSERT_TRUE(tag->SaveToFile(file));
  EXPECT_EQ(Bytes("a.mp3~"), "mine");
  EXPECT_EQ(Read(file)->GetField(tfTitle), u"T");
  EXPECT_TRUE(Leftovers().empty());

  // A link of that name stays a link, its target untouched.
  ASSERT_EQ(::unlink(dir.NativeFile("a.mp3~").c_str()), 0);
  Make("precious", "target");
  ASSERT_EQ(::symlink(dir.NativeFile("target").c_str(), dir.NativeFile("a.mp3~").c_str()), 0);
  ASSERT_TRUE(tag->RemoveFromFile(file));
  EXPECT_EQ(Bytes("target"), "precious");
  EXPECT_EQ(Bytes("a.mp3~"), "precious");
  EXPECT_EQ(Bytes(), audio);
}

TEST_F(ID3v2File, RewriteKeepsThePermissionBits) {
  const std::string file = Make(audio);
  ASSERT_EQ(::chmod(dir.NativeFile("a.mp3").c_str(), 0640), 0);
  auto tag = NewID3v2Tag();
  tag->SetVersion(4);
  ASSERT_TRUE(tag->SaveToFile(file));
  struct stat st;
  ASSERT_EQ(::stat(dir.NativeFile("a.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ID3v2File, SaveRefusesWhatItCannotWriteTruthfully) {
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "T"))) + audio;
  const std::string file = Make(original);
  auto tag = Read(file);
  EXPECT_FALSE(tag->SaveToFile(file));  // no version chosen
  EXPECT_EQ(LastError(), EINVAL);

  std::string body;
  for (std::size_t i = 0; i < kMaxID3v2Frames + 1; ++i) body += Frame23("PRIV", "x");
  const std::string hostile = Tag(3, body) + audio;
  Make(hostile);
  tag = Read(file);
  EXPECT_EQ(tag->Frames.size(), kMaxID3v2Frames);
  tag->SetVersion(3);
  tag->SetField(tfTitle, u"T");
  EXPECT_FALSE(tag->SaveToFile(file));
  EXPECT_EQ(LastError(), EOVERFLOW);
  EXPECT_EQ(Bytes(), hostile);
}

TEST_F(ID3v2File, EveryFailureLeavesTheFileAsItWas) {
  auto save = [this](int version, bool big) {
    return [this, version, big](const std::string& file) {
      auto tag = NewID3v2Tag();
      if (!tag->ReadFromFile(file)) return false;
      tag->SetVersion(version);
      tag->Encoding = 1;
      tag->SetField(tfTitle, big ? WString(3000, u'x') : u"New");
      return tag->SaveToFile(file);
    };
  };
  const std::string small = Tag(3, Frame23("TIT2", Text(0, "Old")), 0, 500) + audio;
  ExpectFaultSafe(small, save(3, false), "in place");
  ExpectFaultSafe(small, save(4, true), "rewrite");
  ExpectFaultSafe(audio, save(4, false), "rewrite of a file without tag");
  ExpectFaultSafe(small, [](const std::string& file) { return NewID3v2Tag()->RemoveFromFile(file); }, "remove");
  // The user's own "a.mp3~" is no temporary file: it stays as it is.
  Make("mine", "a.mp3~");
  ExpectFaultSafe(small, save(4, true), "rewrite beside a file named like the old temporary");
  EXPECT_EQ(Bytes("a.mp3~"), "mine");
}

TEST_F(ID3v2File, CopyFailingPartWayLeavesTheOriginal) {
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "Old"))) + audio;
  const std::string file = Make(original);
  auto tag = Read(file);
  tag->SetVersion(4);
  tag->SetField(tfTitle, WString(5000, u'x'));
  // The tag is written to the copy; then the copy of the audio fails.
  InjectFault(1, ENOSPC, static_cast<unsigned>(IoOp::Copy));
  EXPECT_FALSE(tag->SaveToFile(file));
  EXPECT_EQ(LastError(), ENOSPC);
  ClearFault();
  EXPECT_EQ(Bytes(), original);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ID3v2File, KernelCopyRefusedOrFailingAtEitherPiece) {
  // Audio past the first block boundary: the copy goes in two pieces, the
  // second block-aligned.
  const std::string longAudio = MpegFrames(30);
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "Old"))) + longAudio;
  auto save = [&] {
    auto tag = Read(Make(original));
    tag->SetVersion(4);
    tag->SetField(tfTitle, WString(5000, u'x'));
    return tag->SaveToFile(dir.File("a.mp3"));
  };
  ResetIoCounters();
  ASSERT_TRUE(save());
  EXPECT_EQ(IoCounters().copies, 2u);
  const std::string expected = Bytes();
  ASSERT_EQ(expected.size() % 4096, original.size() % 4096);

  struct Case {
    int nth, error;
    bool saved;
  } cases[] = {
      // A file system or kernel that cannot copy: plain reads and writes do it.
      {1, EXDEV, true}, {1, ENOSYS, true}, {1, EOPNOTSUPP, true}, {2, EINVAL, true},
      // A real failure of either piece fails the save and keeps the file.
      {1, ENOSPC, false}, {2, EIO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nth) + ", error " + std::to_string(c.error));
    InjectFault(c.nth, c.error, static_cast<unsigned>(IoOp::Copy));
    const bool saved = save();
    ClearFault();
    EXPECT_EQ(saved, c.saved);
    if (!saved) {
      EXPECT_EQ(LastError(), c.error);
    }
    EXPECT_TRUE(Bytes() == (c.saved ? expected : original));
    EXPECT_TRUE(Leftovers().empty());
  }
}

// Makes a folder refuse new entries: its write bits stop an ordinary user,
// the immutable flag stops root too. Undone when it goes out of scope.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    ::chmod(path_.c_str(), 0555);
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      active_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  ~ReadOnlyFolder() {
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
    ::chmod(path_.c_str(), 0755);
  }
  bool active() const { return active_; }

 private:
  std::string path_;
  bool active_ = false;
};

TEST_F(ID3v2File, ReadOnlyFolderLeavesTheOriginal) {
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "Old"))) + audio;
  const std::string file = Make(original);
  auto tag = Read(file);
  tag->SetVersion(4);
  tag->SetField(tfTitle, WString(5000, u'x'));
  ReadOnlyFolder guard(dir.Path());
  if (!guard.active()) GTEST_SKIP() << "this file system cannot make the folder read-only for root";
  EXPECT_FALSE(tag->SaveToFile(file));
  EXPECT_TRUE(LastError() == EACCES || LastError() == EPERM) << LastError();
  EXPECT_FALSE(tag->RemoveFromFile(file));
  EXPECT_EQ(Bytes(), original);
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace quenlar
