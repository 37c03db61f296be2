// A save that is killed at any moment leaves the file whole: a child process
// rewrites a 5 MB file whose ID3v2 tag grows past its padding and is killed
// at each of the rewrite's calls in turn (so every step is struck, however
// loaded the machine), and with SIGKILL at random moments of that rewrite.
// Through a temporary file, the file is then byte for byte the old or the
// new one, a leftover temporary is the only trace, and the next save clears
// it. In place (the file has a second name), the file may be half-written,
// but then its complete old copy lies beside it, and the next save puts it
// back. Each runs with the save by path and with the read and save through
// one open, and for a comment that grows the tag, a picture added past the
// padding and a picture removed.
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
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "tags/TagFile.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr int kRandomKills = 60;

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
// parent's clock starts with the save and not with the fork. With `killAt`,
// the child ends itself at that call of the save (exit code 137).
pid_t StartChild(const std::string& file, bool oneOpen, int change, int killAt, int go[2], int ready[2]) {
  const pid_t pid = fork();
  if (pid == 0) {
    char byte = 0;
    (void)!write(ready[1], &byte, 1);
    if (read(go[0], &byte, 1) != 1) _exit(3);
    if (killAt > 0) InjectKill(killAt);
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

  // How long one rewrite takes here, how many calls it makes, and the bytes
  // it gives.
  InjectFault(1 << 30, EIO);
  const auto start = Clock::now();
  ASSERT_TRUE(GrowAndSave(file, oneOpen, change));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  const int calls = FaultCallsSeen();
  ClearFault();
  ASSERT_GT(calls, 2);
  const std::string rewritten = ReadAll(native);
  ASSERT_NE(rewritten, original);

  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> delay(0, took.count() * 5 / 4 + 200);
  // The outcomes of the kills by call ([0]) and at random moments ([1]).
  int killedOld[2] = {}, killedNew[2] = {}, restored[2] = {};
  int leftovers = 0;
  std::string current = rewritten;
  // One save of the original, killed at its call `killAt` or, with 0, at a
  // random moment; `finished` tells whether it ran to its end first.
  auto strike = [&](int killAt, bool& finished) {
    const std::string at = killAt > 0 ? "call " + std::to_string(killAt) : "a random moment";
    const int way = killAt > 0 ? 0 : 1;
    if (current != original) {
      WriteAll(native, original);
      current = original;
    }
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = StartChild(file, oneOpen, change, killAt, go, ready);
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    if (killAt == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
    // A child that finished before the kill must have succeeded.
    finished = WIFEXITED(status) && !(killAt > 0 && WEXITSTATUS(status) == 137);
    if (finished) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "killed at " << at;
    }

    current = ReadAll(native);
    std::string copy;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name == "song.mp3" || name == "other.mp3") continue;
      ASSERT_TRUE(EndsWith(name, ".quenlar-tmp") || (inPlace && EndsWith(name, ".quenlar-backup")))
          << "killed at " << at << " left " << name;
      ++leftovers;
      if (EndsWith(name, ".quenlar-backup")) copy = entry.path().string();
    }
    if (inPlace) {
      ASSERT_EQ(ReadAll(dir.NativeFile("other.mp3")), current) << "killed at " << at;
    }
    if (!copy.empty()) {
      // Killed between the copy and its removal: the copy is the old file
      // whole, and the next save puts it back and asks for a new read.
      ASSERT_EQ(ReadAll(copy), original) << "killed at " << at;
      ASSERT_FALSE(GrowAndSave(file, oneOpen, change)) << "killed at " << at;
      ASSERT_EQ(LastError(), EAGAIN);
      current = ReadAll(native);
      ASSERT_EQ(current, original) << "killed at " << at;
      ASSERT_FALSE(std::filesystem::exists(copy));
      ++restored[way];
      return;
    }
    const bool isOld = current == original, isNew = current == rewritten;
    ASSERT_TRUE(isOld || isNew) << "killed at " << at << " left a file of " << current.size() << " bytes";
    killedOld[way] += isOld;
    killedNew[way] += isNew;
  };
  // Every call in turn, however many the save makes this time (a kernel
  // copy may take more rounds than when counted), until one save runs to
  // its end; then as many kills at random moments.
  bool finished = false;
  for (int k = 1; !finished; ++k) {
    ASSERT_LT(k, 4 * calls + 20) << "the save never ran to its end";
    strike(k, finished);
    if (HasFatalFailure()) return;
  }
  for (int i = 0; i < kRandomKills; ++i) {
    strike(0, finished);
    if (HasFatalFailure()) return;
  }
  // The next save over a leftover succeeds and takes it away.
  WriteAll(native, original);
  ASSERT_TRUE(GrowAndSave(file, oneOpen, change)) << WideToUtf8(LastErrorText());
  EXPECT_EQ(ReadAll(native), rewritten);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "song.mp3" || name == "other.mp3") << name;
  }
  // The kills by call reach both outcomes however loaded the machine is;
  // the random ones may all fall on one side, and add the moments within
  // the calls.
  EXPECT_GT(killedOld[0], 0);
  EXPECT_GT(killedNew[0], 0);
  RecordProperty("calls", calls);
  RecordProperty("killed_before_rename", killedOld[0] + killedOld[1]);
  RecordProperty("killed_after_rename", killedNew[0] + killedNew[1]);
  RecordProperty("killed_at_random_before_rename", killedOld[1]);
  RecordProperty("killed_at_random_after_rename", killedNew[1]);
  RecordProperty("leftovers", leftovers);
  RecordProperty("restored_from_copy", restored[0] + restored[1]);
  if (inPlace) {
    EXPECT_GT(restored[0], 0) << "no kill struck the in-place rewrite";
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
