// A save that is killed at any moment leaves the file whole: a child process
// rewrites a 5 MB file whose ID3v2 tag grows past its padding and is killed
// with SIGKILL at random moments of that rewrite. Through a temporary file,
// the file is then byte for byte the old or the new one, a leftover
// temporary is the only trace, and the next save clears it. In place (the
// file has a second name), the file may be half-written, but then its
// complete old copy lies beside it, and the next save puts it back. Each
// runs with the save by path and with the read and save through one open,
// and for a comment that grows the tag, a picture added past the padding
// and a picture removed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "PictureSamples.h"
#include "RobustSupport.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "tags/TagFile.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 100;

enum Change { kComment, kPictureAdd, kPictureRemoval };

bool GrowAndSave(const std::string& file, bool oneOpen, int change) {
  auto tag = NewID3v2Tag();
  std::unique_ptr<TTagFile> open;
  if (oneOpen) {
    open = TTagFile::Open(file);
    if (!open || !tag->ReadFromFile(*open)) return false;
  } else if (!tag->ReadFromFile(file)) {
    return false;
  }
  tag->SetVersion(3);
  tag->Encoding = 0;
  const std::string cover = SampleJpeg(300, 300, 3000, 'f');
  if (change == kComment) tag->SetField(tfComment, WString(3000, u'c'));
  else if (change == kPictureAdd && !tag->AddPicture({kPictureFront, "", u"", Bytes(cover.begin(), cover.end())}))
    return false;
  // A torn file may read without its picture: the save still runs, and
  // mends the file first.
  else if (change == kPictureRemoval && !tag->Pictures().empty() && !tag->RemovePicture(0))
    return false;
  return open ? tag->SaveToFile(*open) : tag->SaveToFile(file);
}

// Runs the save in a child that waits for a byte on `go` first, so the
// parent's clock starts with the save and not with the fork.
pid_t StartChild(const std::string& file, bool oneOpen, int change, int go[2], int ready[2]) {
  const pid_t pid = fork();
  if (pid == 0) {
    char byte = 0;
    (void)!write(ready[1], &byte, 1);
    if (read(go[0], &byte, 1) != 1) _exit(3);
    _exit(GrowAndSave(file, oneOpen, change) ? 0 : 1);
  }
  return pid;
}

bool EndsWith(const std::string& s, std::string_view end) { return s.size() >= end.size() && s.ends_with(end); }

class KillTest : public ::testing::TestWithParam<std::tuple<bool, bool, int>> {};

TEST_P(KillTest, AKilledRewriteLeavesTheOldOrTheNewFileWhole) {
  const auto [inPlace, oneOpen, change] = GetParam();
  SetLegacyCodePage(1252);
  TempDir dir;
  const std::string native = dir.NativeFile("song.mp3");
  const std::string file = dir.File("song.mp3");
  const std::string head =
      change == kComment
          ? Id3v2Tag("Old title", 0)
          : PictureTag(3, PictureFrame(3, "TIT2", std::string("\0Old", 4)) +
                              PictureFrame(3, "APIC", ApicData("image/jpeg", 4, "", SampleJpeg(50, 50, 40000))));
  const std::string original = head + MpegFrames(5 * 1024 * 1024 / 417);
  WriteAll(native, original);
  if (inPlace) {
    ASSERT_EQ(link(native.c_str(), dir.NativeFile("other.mp3").c_str()), 0);
  }

  // How long one rewrite takes here, and the bytes it gives.
  const auto start = Clock::now();
  ASSERT_TRUE(GrowAndSave(file, oneOpen, change));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  const std::string rewritten = ReadAll(native);
  ASSERT_NE(rewritten, original);

  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> delay(0, took.count() * 5 / 4 + 200);
  int killedOld = 0, killedNew = 0, leftovers = 0, restored = 0;
  std::string current = rewritten;
  for (int i = 0; i < kKills; ++i) {
    if (current != original) {
      WriteAll(native, original);
      current = original;
    }
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = StartChild(file, oneOpen, change, go, ready);
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
    // A child that finished before the kill must have succeeded.
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "kill " << i;
    }

    current = ReadAll(native);
    std::string copy;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name == "song.mp3" || name == "other.mp3") continue;
      ASSERT_TRUE(EndsWith(name, ".quenlar-tmp") || (inPlace && EndsWith(name, ".quenlar-backup")))
          << "kill " << i << " left " << name;
      ++leftovers;
      if (EndsWith(name, ".quenlar-backup")) copy = entry.path().string();
    }
    if (inPlace) {
      ASSERT_EQ(ReadAll(dir.NativeFile("other.mp3")), current) << "kill " << i;
    }
    if (!copy.empty()) {
      // Killed between the copy and its removal: the copy is the old file
      // whole, and the next save puts it back and asks for a new read.
      ASSERT_EQ(ReadAll(copy), original) << "kill " << i;
      ASSERT_FALSE(GrowAndSave(file, oneOpen, change)) << "kill " << i;
      ASSERT_EQ(LastError(), EAGAIN);
      current = ReadAll(native);
      ASSERT_EQ(current, original) << "kill " << i;
      ASSERT_FALSE(std::filesystem::exists(copy));
      ++restored;
      continue;
    }
    const bool isOld = current == original, isNew = current == rewritten;
    ASSERT_TRUE(isOld || isNew) << "kill " << i << " left a file of " << current.size() << " bytes";
    killedOld += isOld;
    killedNew += isNew;
  }
  // The next save over a leftover succeeds and takes it away.
  WriteAll(native, original);
  ASSERT_TRUE(GrowAndSave(file, oneOpen, change)) << WideToUtf8(LastErrorText());
  EXPECT_EQ(ReadAll(native), rewritten);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "song.mp3" || name == "other.mp3") << name;
  }
  // Both outcomes must have happened, or the kills missed the rewrite.
  EXPECT_GT(killedOld, 0);
  EXPECT_GT(killedNew, 0);
  RecordProperty("killed_before_rename", killedOld);
  RecordProperty("killed_after_rename", killedNew);
  RecordProperty("leftovers", leftovers);
  RecordProperty("restored_from_copy", restored);
  if (inPlace) {
    EXPECT_GT(restored, 0) << "no kill struck the in-place rewrite";
  }
  SetLegacyCodePage(0);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<bool, bool, int>>& info) {
  static const char* const kChanges[] = {"", "_picture_add", "_picture_removal"};
  return std::string(std::get<0>(info.param) ? "in_place" : "through_a_copy") +
         (std::get<1>(info.param) ? "_one_open" : "_by_path") + kChanges[std::get<2>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(ThroughACopyAndInPlace, KillTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(kComment, kPictureAdd, kPictureRemoval)),
                         CaseName);

}  // namespace
}  // namespace quenlar
