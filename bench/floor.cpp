// The floor: only the system calls a format needs, without any parsing, so
// that a reader's cost can be compared with the least any reader must pay.
//   bench-floor read-head LIST    open read-only, read the 10-byte header and the tag body, close
//   bench-floor read-tail LIST    open read-only, read the last 143 bytes, the APE footer and items, close
//   bench-floor write-title LIST  open read-write, read the header, write 16 bytes in place, close
//   bench-floor list FOLDER       list a folder (opendir/readdir)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchUtil.h"

using namespace quenlar::bench;

namespace {

bool ReadHead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[10];
  bool ok = ::pread(fd, header, 10, 0) == 10;
  if (ok) {
    std::uint32_t size = (header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
    std::vector<unsigned char> body(size);
    ok = ::pread(fd, body.data(), size, 10) == static_cast<ssize_t>(size);
  }
  ::close(fd);
  return ok;
}

bool ReadTail(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 143 + 32;
  unsigned char tail[143 + 32];
  // The APE footer lies before the trailer; reading it with the trailer is
  // the least a reader can do without knowing the trailer's size.
  std::uint32_t tagSize = 0;
  if (ok) ok = ::pread(fd, tail, sizeof tail, st.st_size - static_cast<off_t>(sizeof tail)) == sizeof tail;
  if (ok) {
    // Lyrics3 size field in the footer before the ID3v1 tag.
    const unsigned char* footer = tail + sizeof tail - 128 - 15;
    long lyrics = std::strtol(std::string(reinterpret_cast<const char*>(footer), 6).c_str(), nullptr, 10) + 15;
    off_t apeEnd = st.st_size - 128 - lyrics;
    unsigned char ape[32];
    ok = ::pread(fd, ape, 32, apeEnd - 32) == 32;
    if (ok) {
      std::memcpy(&tagSize, ape + 12, 4);
      std::vector<unsigned char> items(tagSize);
      ok = ::pread(fd, items.data(), tagSize, apeEnd - tagSize) == static_cast<ssize_t>(tagSize);
    }
  }
  ::close(fd);
  return ok;
}

bool WriteTitle(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[10];
  bool ok = ::pread(fd, header, 10, 0) == 10;
  if (ok) ok = ::pwrite(fd, "Title number new", 16, 21) == 16;
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-floor read-head|read-tail|write-title LIST | list FOLDER\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "list") {
    Stopwatch clock;
    std::size_t n = 0;
    DIR* dir = ::opendir(argv[2]);
    if (!dir) return 1;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      names.emplace_back(e->d_name);
      ++n;
    }
    ::closedir(dir);
    Report("floor-list", clock.Microseconds(), n, 0);
    return 0;
  }
  auto files = ReadFileList(argv[2]);
  std::size_t failures = 0;
  Stopwatch clock;
  for (const auto& f : files) {
    bool ok = mode == "read-head" ? ReadHead(f) : mode == "read-tail" ? ReadTail(f) : WriteTitle(f);
    failures += !ok;
  }
  Report(("floor-" + mode).c_str(), clock.Microseconds(), files.size(), failures);
  return failures ? 1 : 0;
}
