// A save that is killed at any moment leaves the file whole: a child process
// rewrites a 5 MB file whose ID3v2 tag grows past its padding and is killed
// with SIGKILL at random moments of that rewrite. The file is then byte for
// byte the old or the new one; a leftover "<name>~" is the only trace, and
// the next save clears it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "RobustSupport.h"
#include "platform/CodePage.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 100;

bool GrowAndSave(const std::string& file) {
  auto tag = NewID3v2Tag();
  if (!tag->ReadFromFile(file)) return false;
  tag->SetVersion(3);
  tag->Encoding = 0;
  tag->SetField(tfComment, WString(3000, u'c'));
  return tag->SaveToFile(file);
}

// Runs the save in a child that waits for a byte on `go` first, so the
// parent's clock starts with the save and not with the fork.
pid_t StartChild(const std::string& file, int go[2], int ready[2]) {
  const pid_t pid = fork();
  if (pid == 0) {
    char byte = 0;
    (void)!write(ready[1], &byte, 1);
    if (read(go[0], &byte, 1) != 1) _exit(3);
    _exit(GrowAndSave(file) ? 0 : 1);
  }
  return pid;
}

TEST(KillTest, AKilledRewriteLeavesTheOldOrTheNewFileWhole) {
  SetLegacyCodePage(1252);
  TempDir dir;
  const std::string native = dir.NativeFile("song.mp3");
  const std::string file = dir.File("song.mp3");
  const std::string original = Id3v2Tag("Old title", 0) + MpegFrames(5 * 1024 * 1024 / 417);
  WriteAll(native, original);

  // How long one rewrite takes here, and the bytes it gives.
  const auto start = Clock::now();
  ASSERT_TRUE(GrowAndSave(file));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  const std::string rewritten = ReadAll(native);
  ASSERT_NE(rewritten, original);

  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> delay(0, took.count() * 5 / 4 + 200);
  int killedOld = 0, killedNew = 0, leftovers = 0;
  std::string current = rewritten;
  for (int i = 0; i < kKills; ++i) {
    if (current != original) {
      WriteAll(native, original);
      current = original;
    }
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = StartChild(file, go, ready);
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
    const bool isOld = current == original, isNew = current == rewritten;
    ASSERT_TRUE(isOld || isNew) << "kill " << i << " left a file of " << current.size() << " bytes";
    killedOld += isOld;
    killedNew += isNew;
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      ASSERT_TRUE(name == "song.mp3" || name == "song.mp3~") << "kill " << i << " left " << name;
      ++entries;
    }
    leftovers += entries == 2;
  }
  // The next save over a leftover succeeds and takes it away.
  WriteAll(native, original);
  ASSERT_TRUE(GrowAndSave(file));
  EXPECT_EQ(ReadAll(native), rewritten);
  EXPECT_FALSE(std::filesystem::exists(native + "~"));
  // Both outcomes must have happened, or the kills missed the rewrite.
  EXPECT_GT(killedOld, 0);
  EXPECT_GT(killedNew, 0);
  RecordProperty("killed_before_rename", killedOld);
  RecordProperty("killed_after_rename", killedNew);
  RecordProperty("leftovers", leftovers);
  SetLegacyCodePage(0);
}

}  // namespace
}  // namespace quenlar
