// What a save does to the file beyond its bytes: symbolic and hard links,
// owner, mode and extended attributes, the folder flush, the times on
// request, a file another program changes meanwhile, long names, and the
// copy an interrupted in-place rewrite leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TagID3v2Fixtures.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "tags/TagAPE.h"
#include "tags/TagFile.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// One save of each of the three ways a change reaches a file.
struct SaveKind {
  const char* name;
  std::string original;
  std::function<bool(const std::string&)> save;
};

bool SaveID3v2(const std::string& file, const WString& title) {
  auto tag = NewID3v2Tag();
  if (!tag->ReadFromFile(file)) return false;
  tag->SetVersion(3);
  tag->SetField(tfTitle, title);
  return tag->SaveToFile(file);
}

bool SaveAPE(const std::string& file, const WString& title) {
  auto tag = NewAPETag();
  if (!tag->ReadFromFile(file)) return false;
  tag->SetField(tfTitle, title);
  return tag->SaveToFile(file);
}

WString TitleOf(std::unique_ptr<TTagObject> tag, const std::string& file) {
  return tag->ReadFromFile(file) ? tag->GetField(tfTitle) : u"(unreadable)";
}

class SafeSave : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override {
    ClearFault();
    detail::SetBeforeReplaceHook(nullptr);
    SetLegacyCodePage(0);
  }
  std::string Native(const char* name) const { return dir.NativeFile(name); }
  std::string Make(const std::string& bytes, const char* name = "a.mp3") {
    WriteAll(dir.NativeFile(name), bytes);
    return dir.File(name);
  }
  // Folder entries whose name the test did not make.
  std::vector<std::string> Strangers(std::initializer_list<std::string> known, const std::string& folder = {}) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.empty() ? dir.Path() : folder)) {
      const std::string name = e.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
  }
  std::vector<SaveKind> Kinds() {
    const std::string ape = Tag(3, Frame23("TIT2", Text(0, "Old")), 0, 500);
    return {
        {"id3v2 rewrite", audio, [](const std::string& f) { return SaveID3v2(f, u"New"); }},
        {"id3v2 in place", ape + audio, [](const std::string& f) { return SaveID3v2(f, u"New"); }},
        {"id3v2 remove", ape + audio, [](const std::string& f) { return NewID3v2Tag()->RemoveFromFile(f); }},
        {"end of file", audio, [](const std::string& f) { return SaveAPE(f, u"New"); }},
    };
  }
  TempDir dir;
  const std::string audio = MpegFrames(40);
};

TEST_F(SafeSave, ALinkStaysALinkAndItsTargetChanges) {
  ASSERT_EQ(::mkdir(Native("real").c_str(), 0755), 0);
  for (const SaveKind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    WriteAll(Native("real/song.mp3"), k.original);
    std::filesystem::remove(Native("a.mp3"));
    ASSERT_EQ(::symlink("real/song.mp3", Native("a.mp3").c_str()), 0);
    const ino_t inode = StatOf(Native("real/song.mp3")).st_ino;
    ASSERT_TRUE(k.save(dir.File("a.mp3"))) << WideToUtf8(LastErrorText());
    EXPECT_TRUE(S_ISLNK(StatOf(Native("a.mp3")).st_mode));
    EXPECT_NE(ReadAll(Native("real/song.mp3")), k.original);
    EXPECT_EQ(ReadAll(Native("a.mp3")), ReadAll(Native("real/song.mp3")));
    // The temporary file was made beside the target: a rewrite's new inode.
    if (std::string(k.name) == "id3v2 rewrite") {
      EXPECT_NE(StatOf(Native("real/song.mp3")).st_ino, inode);
    }
    EXPECT_TRUE(Strangers({"a.mp3", "real"}).empty());
    EXPECT_TRUE(Strangers({"song.mp3"}, Native("real/")).empty());
  }
}

TEST_F(SafeSave, ANameWithoutFolderOrThroughALinkedFolderIsSavedInItsFolder) {
  ASSERT_EQ(::mkdir(Native("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", Native("linked").c_str()), 0);
  const std::string cwd = std::filesystem::current_path().string();
  for (const SaveKind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    WriteAll(Native("real/song.mp3"), k.original);
    ASSERT_TRUE(k.save(dir.File("linked/song.mp3"))) << WideToUtf8(LastErrorText());
    const std::string once = ReadAll(Native("real/song.mp3"));
    EXPECT_NE(once, k.original);
    WriteAll(Native("real/song.mp3"), k.original);
    ASSERT_EQ(::chdir(Native("real").c_str()), 0);
    const bool saved = k.save("song.mp3");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_TRUE(saved) << WideToUtf8(LastErrorText());
    EXPECT_EQ(ReadAll(Native("real/song.mp3")), once);
    EXPECT_TRUE(Strangers({"song.mp3"}, Native("real/")).empty());
    EXPECT_TRUE(Strangers({"real", "linked"}).empty());
  }
}

TEST_F(SafeSave, EveryNameOfAHardLinkedFileSeesTheChange) {
  for (const SaveKind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove(Native("b.mp3"));
    const std::string file = Make(k.original);
    ASSERT_EQ(::link(Native("a.mp3").c_str(), Native("b.mp3").c_str()), 0);
    const ino_t inode = StatOf(Native("a.mp3")).st_ino;
    ResetIoCounters();
    ASSERT_TRUE(k.save(file)) << WideToUtf8(LastErrorText());
    const std::string now = ReadAll(Native("a.mp3"));
    EXPECT_NE(now, k.original);
    EXPECT_EQ(ReadAll(Native("b.mp3")), now);
    EXPECT_EQ(StatOf(Native("a.mp3")).st_ino, inode);
    EXPECT_EQ(StatOf(Native("a.mp3")).st_nlink, 2u);
    EXPECT_EQ(IoCounters().renames, std::string(k.name) == "id3v2 rewrite" || std::string(k.name) == "id3v2 remove"
                                        ? 1u  // the copy to its name
                                        : 0u);
    EXPECT_TRUE(Strangers({"a.mp3", "b.mp3"}).empty());
  }
  // The new bytes are the ones a plain file gets.
  std::filesystem::remove(Native("b.mp3"));
  const std::string file = Make(audio);
  ASSERT_TRUE(SaveID3v2(file, u"New"));
  const std::string plain = ReadAll(Native("a.mp3"));
  Make(audio);
  ASSERT_EQ(::link(Native("a.mp3").c_str(), Native("b.mp3").c_str()), 0);
  ASSERT_TRUE(SaveID3v2(file, u"New"));
  EXPECT_EQ(ReadAll(Native("b.mp3")), plain);
}

TEST_F(SafeSave, TheCopyAnInterruptedInPlaceRewriteLeftGoesBackFirst) {
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "Old")), 0, 8000) + audio;
  const std::string file = Make(original);
  const struct stat st = StatOf(Native("a.mp3"));
  const std::string copy = dir.Path() + InPlaceCopyName("a.mp3", st.st_ino);
  // The rewrite died half-way: the file is part new tag, part old audio.
  WriteAll(copy, original);
  {
    std::fstream half(Native("a.mp3"), std::ios::in | std::ios::out | std::ios::binary);
    half << std::string(6000, 'x');
  }
  // The save that finds it puts it back, and refuses: it read the broken file.
  EXPECT_FALSE(SaveAPE(file, u"New"));
  EXPECT_EQ(LastError(), EAGAIN);
  EXPECT_NE(WideToUtf8(LastErrorText()).find("interrupted save"), std::string::npos);
  EXPECT_EQ(ReadAll(Native("a.mp3")), original);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(Strangers({"a.mp3"}).empty());
  ASSERT_TRUE(SaveAPE(file, u"New"));
  EXPECT_EQ(TitleOf(NewID3v2Tag(), file), u"Old");
  EXPECT_EQ(TitleOf(NewAPETag(), file), u"New");
}

TEST_F(SafeSave, ACopyOlderThanTheFileIsNeverPutBack) {
  // The copy's inode and name match, but the file was born after the copy
  // was made: it is another file that got the same inode, not the one the
  // copy holds.
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "Mine")), 0, 100) + audio;
  const std::string file = Make(original);
  const std::string copy = dir.Path() + InPlaceCopyName("a.mp3", StatOf(Native("a.mp3")).st_ino);
  WriteAll(copy, "someone else's old bytes");
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), old, 0), 0);
  EXPECT_FALSE(SaveID3v2(file, u"New"));
  EXPECT_EQ(LastError(), EEXIST);
  EXPECT_NE(WideToUtf8(LastErrorText()).find("earlier file of this name"), std::string::npos);
  EXPECT_EQ(ReadAll(Native("a.mp3")), original);
  EXPECT_EQ(ReadAll(copy), "someone else's old bytes");
}

TEST_F(SafeSave, ARewriteKeepsModeAndExtendedAttributes) {
  const std::string file = Make(audio);
  ASSERT_EQ(::chmod(Native("a.mp3").c_str(), 0640), 0);
  const char value[] = "kept";
  if (::setxattr(Native("a.mp3").c_str(), "user.quenlar.note", value, 4, 0) != 0)
    GTEST_SKIP() << "the temporary folder's file system refuses user attributes: " << std::strerror(errno);
  const ino_t inode = StatOf(Native("a.mp3")).st_ino;
  ASSERT_TRUE(SaveID3v2(file, u"New"));
  EXPECT_NE(StatOf(Native("a.mp3")).st_ino, inode);  // a new file...
  char got[16] = {};
  EXPECT_EQ(::getxattr(Native("a.mp3").c_str(), "user.quenlar.note", got, sizeof got), 4);  // ...with the old's
  EXPECT_STREQ(got, "kept");
  EXPECT_EQ(StatOf(Native("a.mp3")).st_mode & 07777, 0640u);
}

TEST_F(SafeSave, AnOwnerTheCopyCannotTakeKeepsTheInode) {
  const std::string file = Make(audio);
  if (::geteuid() == 0) {
    // As root the copy takes any owner.
    ASSERT_EQ(::chown(Native("a.mp3").c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(Native("a.mp3").c_str(), 02644), 0);
    ASSERT_TRUE(SaveID3v2(file, u"New"));
    const struct stat st = StatOf(Native("a.mp3"));
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 02644u);
    Make(audio);
  }
  // Another user's file: fchown is refused, and the save keeps the inode.
  for (unsigned refused : {static_cast<unsigned>(IoOp::Chown), static_cast<unsigned>(IoOp::Xattr)}) {
    if (refused == static_cast<unsigned>(IoOp::Xattr) &&
        ::setxattr(Native("a.mp3").c_str(), "user.quenlar.note", "x", 1, 0) != 0)
      continue;
    Make(audio);
    const ino_t inode = StatOf(Native("a.mp3")).st_ino;
    InjectFault(1, EPERM, refused);
    ASSERT_TRUE(SaveID3v2(file, u"New")) << WideToUtf8(LastErrorText());
    EXPECT_EQ(FaultCallsSeen(), 1);
    ClearFault();
    EXPECT_EQ(StatOf(Native("a.mp3")).st_ino, inode);
    EXPECT_EQ(TitleOf(NewID3v2Tag(), file), u"New");
    EXPECT_EQ(ReadAll(Native("a.mp3")).substr(4096), audio);
    EXPECT_TRUE(Strangers({"a.mp3"}).empty());
  }
}

TEST_F(SafeSave, ARewriteFlushesTheFolderAfterTheRename) {
  const std::string file = Make(audio);
  ResetIoCounters();
  ASSERT_TRUE(SaveID3v2(file, u"New"));
  EXPECT_EQ(IoCounters().renames, 1u);
  EXPECT_EQ(IoCounters().fsyncs, 2u);  // the new file, then its folder
  // A failing folder flush comes after the new file is in place: the save
  // is made, and a note says the new name may not survive a power loss.
  Make(audio);
  TakeSaveNotes();
  InjectFault(2, EIO, static_cast<unsigned>(IoOp::Fsync));
  EXPECT_TRUE(SaveID3v2(file, u"New"));
  ClearFault();
  EXPECT_EQ(TakeSaveNotes().size(), 1u);
}

TEST_F(SafeSave, KeepTimeGivesBackTheTimesForEachWayOfWriting) {
  std::vector<SaveKind> kinds = Kinds();
  kinds.push_back({"hard-linked rewrite", audio, [this](const std::string& f) {
                     std::filesystem::remove(Native("b.mp3"));
                     EXPECT_EQ(::link(Native("a.mp3").c_str(), Native("b.mp3").c_str()), 0);
                     return SaveID3v2(f, u"New");
                   }});
  const timespec old[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  for (bool keep : {false, true}) {
    for (const SaveKind& k : kinds) {
      SCOPED_TRACE(k.name);
      std::filesystem::remove(Native("b.mp3"));
      const std::string file = Make(k.original);
      ASSERT_EQ(::utimensat(AT_FDCWD, Native("a.mp3").c_str(), old, 0), 0);
      const TWriteOptionsScope scope({.keepTime = keep});
      ASSERT_TRUE(k.save(file));
      const struct stat st = StatOf(Native("a.mp3"));
      EXPECT_NE(ReadAll(Native("a.mp3")), k.original);
      EXPECT_EQ(st.st_mtim.tv_sec == old[1].tv_sec && st.st_mtim.tv_nsec == old[1].tv_nsec, keep);
    }
  }
  EXPECT_FALSE(WriteOptions().keepTime);  // the scope ended
}

TEST_F(SafeSave, AChangeByAnotherProgramDuringTheRewriteAbandonsTheSave) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "through a copy");
    std::filesystem::remove(Native("b.mp3"));
    const std::string file = Make(audio);
    if (linked) {
      ASSERT_EQ(::link(Native("a.mp3").c_str(), Native("b.mp3").c_str()), 0);
    }
    detail::SetBeforeReplaceHook([](const std::string& path) {
      std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    });
    EXPECT_FALSE(SaveID3v2(file, u"New"));
    detail::SetBeforeReplaceHook(nullptr);
    EXPECT_EQ(LastError(), ESTALE);
    EXPECT_NE(WideToUtf8(LastErrorText()).find("Another program changed the file"), std::string::npos)
        << WideToUtf8(LastErrorText());
    EXPECT_EQ(ReadAll(Native("a.mp3")), audio + "more");
    EXPECT_TRUE(Strangers({"a.mp3", "b.mp3"}).empty());
  }
}

// A file moved away in the moment between the open and the first look at
// its descriptor leaves that look nothing to compare: a rewrite, which puts
// a new file in place of the name, must still find that another file took
// the name, and leave both files as they are.
TEST_F(SafeSave, ARewriteNeverReplacesAFileThatTookTheNameSinceTheOpen) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "through a copy");
    for (const char* name : {"b.mp3", "c.mp3"}) std::filesystem::remove(Native(name));
    const std::string file = Make(audio);
    if (linked) {
      ASSERT_EQ(::link(Native("a.mp3").c_str(), Native("b.mp3").c_str()), 0);
    }
    auto change = TFileChange::Open(file);
    ASSERT_TRUE(change);
    ASSERT_EQ(::rename(Native("a.mp3").c_str(), Native("c.mp3").c_str()), 0);
    WriteAll(Native("a.mp3"), "another file");
    const Bytes head(100, 'h');
    EXPECT_FALSE(change->Rewrite(0, &head));
    EXPECT_EQ(LastError(), ESTALE);
    change.reset();
    EXPECT_EQ(ReadAll(Native("a.mp3")), "another file");
    EXPECT_TRUE(ReadAll(Native("c.mp3")) == audio);
    EXPECT_TRUE(Strangers({"a.mp3", "b.mp3", "c.mp3"}).empty());
  }
}

// Through one open, a save relies on what its read saw. It writes what a
// save by path writes; a file that a program taking no lock changed or
// replaced between the read and the save is left as that program made it.
TEST_F(SafeSave, ASaveThroughTheOpenOfItsReadWritesAsByPathUnlessTheFileChanged) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::string original;
    WString title = u"New";
  };
  const Case cases[] = {
      {"id3v2 in place", tkID3v2, Tag(3, Frame23("TIT2", Text(0, "Old")), 0, 500) + audio},
      {"id3v2 rewrite", tkID3v2, Tag(3, Frame23("TIT2", Text(0, "Old")), 0, 0) + audio, WString(6000, u'n')},
      {"ape", tkAPE, audio},
      {"id3v1", tkID3v1, audio + std::string(128, 'x')},
  };
  struct Meddling {
    const char* name;
    std::function<void()> run;
  };
  const Meddling meddlings[] = {
      {"none", [] {}},
      {"appended", [&] { std::ofstream(Native("a.mp3"), std::ios::binary | std::ios::app) << "more"; }},
      {"replaced", [&] {
         WriteAll(Native("b.mp3"), "another file");
         ASSERT_EQ(::rename(Native("b.mp3").c_str(), Native("a.mp3").c_str()), 0);
       }},
      // The file read keeps its one name, elsewhere: only its change time
      // tells the descriptor that the name now holds another file.
      {"moved aside", [&] {
         ASSERT_EQ(::rename(Native("a.mp3").c_str(), Native("c.mp3").c_str()), 0);
         WriteAll(Native("a.mp3"), "another file");
       }},
  };
  for (const Case& c : cases) {
    const std::string file = Make(c.original);
    auto byPath = NewTagObject(c.kind);
    ASSERT_TRUE(byPath->ReadFromFile(file));
    byPath->SetVersion(3);
    byPath->SetField(tfTitle, c.title);
    ASSERT_TRUE(byPath->SaveToFile(file)) << c.name;
    const std::string saved = ReadAll(Native("a.mp3"));
    for (const Meddling& m : meddlings) {
      SCOPED_TRACE(std::string(c.name) + ", " + m.name);
      Make(c.original);
      auto open = TTagFile::Open(file);
      ASSERT_TRUE(open);
      auto tag = NewTagObject(c.kind);
      ASSERT_TRUE(tag->ReadFromFile(*open));
      tag->SetVersion(3);
      tag->SetField(tfTitle, c.title);
      m.run();
      const std::string meddled = ReadAll(Native("a.mp3"));
      const bool ok = tag->SaveToFile(*open);
      open.reset();
      if (m.name == std::string("none")) {
        EXPECT_TRUE(ok) << WideToUtf8(LastErrorText());
        EXPECT_TRUE(ReadAll(Native("a.mp3")) == saved);
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(LastError(), ESTALE);
        EXPECT_TRUE(ReadAll(Native("a.mp3")) == meddled);
      }
      if (std::filesystem::exists(Native("c.mp3"))) {
        EXPECT_TRUE(ReadAll(Native("c.mp3")) == c.original);
        std::filesystem::remove(Native("c.mp3"));
      }
      EXPECT_TRUE(Strangers({"a.mp3"}).empty());
    }
  }
}

TEST_F(SafeSave, ANameOf255BytesCanBeRewrittenAndTheUsersTildeFileStays) {
  const std::string name = std::string(251, 'n') + ".mp3";
  const std::string file = Make(audio, name.c_str());
  Make("mine", "a.mp3~");
  const std::string other = Make(audio);
  ASSERT_TRUE(SaveID3v2(file, u"New")) << WideToUtf8(LastErrorText());
  EXPECT_EQ(TitleOf(NewID3v2Tag(), file), u"New");
  ASSERT_TRUE(SaveID3v2(other, u"New"));
  EXPECT_EQ(ReadAll(Native("a.mp3~")), "mine");
  EXPECT_TRUE(Strangers({name, "a.mp3", "a.mp3~"}).empty());
}

TEST_F(SafeSave, AShortWriteWithinThePaddingIsTakenBack) {
  const std::string original = Tag(3, Frame23("TIT2", Text(0, "Old")), 0, 500) + audio;
  const std::string file = Make(original);
  auto tag = NewID3v2Tag();
  ASSERT_TRUE(tag->ReadFromFile(file));
  tag->SetVersion(3);
  tag->SetField(tfTitle, u"New title");
  InjectShortWrite(1, ENOSPC);
  EXPECT_FALSE(tag->SaveToFile(file));
  ClearFault();
  EXPECT_EQ(LastError(), ENOSPC);
  EXPECT_EQ(ReadAll(Native("a.mp3")), original);
}

}  // namespace
}  // namespace quenlar
