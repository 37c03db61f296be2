// Only regular files are tag files: a device node, a FIFO or a socket, and a
// link to one, is refused before it is opened for writing, and a look at
// one never waits. Every look runs in a child process under a deadline, so
// that a FIFO that blocks fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Stream.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Runs `look` in a child process; the child's exit code, or -1 when it did
// not end within five seconds (it is killed then).
int RunBounded(const std::function<int()>& look) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(look());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when the last error is the refusal of a file that is not regular.
int RefusedAsNotRegular() { return LastError() == EINVAL && LastErrorText() == u"Not a regular file" ? 0 : 2; }

bool BindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & S_IFMT;
}

// Every way a tag file is read or changed, on `path`: each refuses, none
// waits, and the node stays what it was.
void ExpectRefusedEverywhere(const std::string& path) {
  SCOPED_TRACE(path);
  const mode_t type = TypeOf(path);
  const struct {
    const char* how;
    std::function<bool()> open;
  } ways[] = {
      {"read", [&] { return TFileStream::OpenRead(path) != nullptr; }},
      {"read and write", [&] { return TFileStream::OpenReadWrite(path) != nullptr; }},
      {"change", [&] { return TFileChange::Open(path) != nullptr; }},
      {"regular file test", [&] { return IsRegularFile(path); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    EXPECT_EQ(RunBounded([&] { return way.open() ? 1 : RefusedAsNotRegular(); }), 0)
        << "1: opened, 2: another error, -1: it waited";
  }
  EXPECT_EQ(TypeOf(path), type);
}

TEST(RegularFiles, FifosAndSocketsAreRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.NativeFile("fifo.mp3").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo.mp3", dir.NativeFile("to-fifo.mp3").c_str()), 0);
  ExpectRefusedEverywhere(dir.File("fifo.mp3"));
  ExpectRefusedEverywhere(dir.File("to-fifo.mp3"));
  ASSERT_TRUE(BindSocket(dir.NativeFile("sock.mp3")));
  ExpectRefusedEverywhere(dir.File("sock.mp3"));
}

TEST(RegularFiles, DevicesAndLinksToThemAreNeverWrittenOrReplaced) {
  TempDir dir;
  // The zero device's numbers: should a check fail, what is written vanishes.
  if (::mknod(dir.NativeFile("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0)
    GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
  ASSERT_EQ(::symlink("zero", dir.NativeFile("song.mp3").c_str()), 0);
  ExpectRefusedEverywhere(dir.File("zero"));
  ExpectRefusedEverywhere(dir.File("song.mp3"));

  // A whole-file replacement never puts a file in place of a device either.
  WriteAll(dir.NativeFile("new"), "bytes");
  EXPECT_FALSE(ReplaceFile(dir.File("new"), dir.File("song.mp3")));
  EXPECT_EQ(RefusedAsNotRegular(), 0);
  EXPECT_EQ(TypeOf(dir.File("zero")), static_cast<mode_t>(S_IFCHR));
  EXPECT_EQ(ReadAll(dir.NativeFile("new")), "bytes");
}

TEST(RegularFiles, RegularFilesAndLinksToThemStillOpen) {
  TempDir dir;
  WriteAll(dir.NativeFile("a.mp3"), "abc");
  ASSERT_EQ(::symlink("a.mp3", dir.NativeFile("link.mp3").c_str()), 0);
  for (const char* name : {"a.mp3", "link.mp3"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsRegularFile(dir.File(name)));
    auto change = TFileChange::Open(dir.File(name));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->RealPath(), dir.File("a.mp3"));
    // A descriptor left without blocking would make reads of slow files fail.
    char c;
    EXPECT_EQ(change->Stream().Read(&c, 1), 1);
  }
  EXPECT_FALSE(IsRegularFile(dir.File("")));
  EXPECT_EQ(LastError(), EISDIR);
  EXPECT_FALSE(IsRegularFile(dir.File("none.mp3")));
  EXPECT_EQ(LastError(), ENOENT);
}

// A folder reached under two names is one folder: its identity tells, which
// is what ends a walk through links that loop.
TEST(FileIds, AFolderReachedThroughALinkIsTheSameFolder) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.NativeFile("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("..", dir.NativeFile("sub/up").c_str()), 0);
  std::vector<TDirName> entries;
  TFileId top, again, named;
  ASSERT_TRUE(ListFolderNames(dir.File(""), entries, &top));
  ASSERT_TRUE(ListFolderNames(dir.File("sub/up/"), entries, &again));
  ASSERT_TRUE(FileIdOf(dir.File("sub/up"), named));
  EXPECT_EQ(top, again);
  EXPECT_EQ(top, named);
  ASSERT_TRUE(FileIdOf(dir.File("sub"), named));
  EXPECT_NE(top, named);
}

}  // namespace
}  // namespace quenlar
