// The floor: only the system calls a format needs, without any parsing, so
// that a reader's or writer's cost can be compared with the least any
// program must pay for the same result.
//   bench-floor read-head LIST    open read-only, read the 10-byte ID3v2 header, read the tag body, close
//   bench-floor read-tail LIST    open read-only, size, read the last 175 bytes (ID3v1, Lyrics3 footer,
//                                 APE footer), read the Lyrics3 block, read the APE items, close
//   bench-floor write-head LIST   read-head on a read-write descriptor, then write the whole tag back
//                                 in place with a changed title, close
//   bench-floor write-tail LIST   read-tail on a read-write descriptor, then write the APE items and
//                                 footer back in place with a changed title, close
//   bench-floor save-head LIST    with the tags read beforehand (untimed): open read-write, read the
//                                 10-byte header to check the tag is still there, write the tag, close
//   bench-floor save-tail LIST    with the tags read beforehand (untimed): open read-write, size, read
//                                 the last 175 bytes and the APE footer to find the tag, write it, close
//   bench-floor replace LIST      the crash-safe rewrite without fsync: read the ID3v2 header, write a
//                                 4 KB tag and copy the audio into "<name>~", give it the file's mode,
//                                 rename it over the file
//   bench-floor list FOLDER       list a folder (opendir/readdir) keeping the names
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchUtil.h"

using namespace quenlar::bench;

namespace {

constexpr char kNewTitle[] = "TITLE";

bool Head(int fd, bool write) {
  unsigned char header[10];
  if (::pread(fd, header, 10, 0) != 10) return false;
  const std::uint32_t size = (header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
  std::vector<unsigned char> tag(10 + size);
  std::memcpy(tag.data(), header, 10);
  if (::pread(fd, tag.data() + 10, size, 10) != static_cast<ssize_t>(size)) return false;
  if (!write) return true;
  // The title frame comes first in the corpus: its text starts after the
  // frame header and the encoding byte.
  std::memcpy(tag.data() + 21, kNewTitle, sizeof kNewTitle - 1);
  return ::pwrite(fd, tag.data(), tag.size(), 0) == static_cast<ssize_t>(tag.size());
}

bool Tail(int fd, bool write) {
  struct stat st;
  constexpr std::size_t kTail = 128 + 15 + 32;
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kTail)) return false;
  unsigned char tail[kTail];
  if (::pread(fd, tail, kTail, st.st_size - static_cast<off_t>(kTail)) != static_cast<ssize_t>(kTail)) return false;
  // The Lyrics3 block is read whole, as a reader must to keep it.
  const unsigned char* footer = tail + kTail - 128 - 15;
  const long lyrics = std::strtol(std::string(reinterpret_cast<const char*>(footer), 6).c_str(), nullptr, 10) + 15;
  std::vector<unsigned char> block(static_cast<std::size_t>(lyrics));
  const off_t lyricsStart = st.st_size - 128 - lyrics;
  if (::pread(fd, block.data(), block.size(), lyricsStart) != static_cast<ssize_t>(block.size())) return false;
  unsigned char ape[32];
  if (::pread(fd, ape, 32, lyricsStart - 32) != 32) return false;
  std::uint32_t tagSize = 0;
  std::memcpy(&tagSize, ape + 12, 4);
  std::vector<unsigned char> items(tagSize);
  const off_t itemsStart = lyricsStart - tagSize;
  if (::pread(fd, items.data(), tagSize, itemsStart) != static_cast<ssize_t>(tagSize)) return false;
  if (!write) return true;
  // The title item's value starts after its 8-byte header and "Title\0".
  std::memcpy(items.data() + 14, kNewTitle, sizeof kNewTitle - 1);
  return ::pwrite(fd, items.data(), items.size(), itemsStart) == static_cast<ssize_t>(items.size());
}

bool Replace(const std::string& path) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  unsigned char header[10];
  bool ok = ::fstat(in, &st) == 0 && ::pread(in, header, 10, 0) == 10;
  const std::string temp = path + "~";
  const int out = ok ? ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  if (out >= 0) {
    const off_t tagSize = 10 + ((header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9]);
    std::vector<unsigned char> tag(4096, 0);
    std::memcpy(tag.data(), header, 10);
    ok = ::pwrite(out, tag.data(), tag.size(), 0) == static_cast<ssize_t>(tag.size());
    loff_t from = tagSize, to = static_cast<loff_t>(tag.size());
    for (off_t left = st.st_size - tagSize; ok && left > 0;) {
      const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(left), 0);
      ok = n > 0;
      left -= n;
    }
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    ::close(out);
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  } else {
    ok = false;
  }
  ::close(in);
  return ok;
}

// The tag bytes and where they go, taken by an untimed read before the
// saves, as an editor holds them for rows it has shown.
struct Held {
  std::vector<unsigned char> tag;
  off_t at = 0;
};

bool HoldHead(const std::string& path, Held& held) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[10];
  bool ok = ::pread(fd, header, 10, 0) == 10;
  if (ok) {
    const std::uint32_t size = (header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
    held.tag.resize(10 + size);
    ok = ::pread(fd, held.tag.data(), held.tag.size(), 0) == static_cast<ssize_t>(held.tag.size());
    if (ok) std::memcpy(held.tag.data() + 21, kNewTitle, sizeof kNewTitle - 1);
  }
  ::close(fd);
  return ok;
}

bool HoldTail(const std::string& path, Held& held) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 175;
  unsigned char tail[175];
  ok = ok && ::pread(fd, tail, 175, st.st_size - 175) == 175;
  if (ok) {
    const long lyrics = std::strtol(std::string(reinterpret_cast<const char*>(tail + 175 - 128 - 15), 6).c_str(), nullptr, 10) + 15;
    unsigned char ape[32];
    const off_t apeEnd = st.st_size - 128 - lyrics;
    ok = ::pread(fd, ape, 32, apeEnd - 32) == 32;
    std::uint32_t tagSize = 0;
    std::memcpy(&tagSize, ape + 12, 4);
    held.at = apeEnd - tagSize;
    held.tag.resize(tagSize);
    ok = ok && ::pread(fd, held.tag.data(), tagSize, held.at) == static_cast<ssize_t>(tagSize);
    if (ok) std::memcpy(held.tag.data() + 14, kNewTitle, sizeof kNewTitle - 1);
  }
  ::close(fd);
  return ok;
}

bool SaveHead(const std::string& path, const Held& held) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[10];
  bool ok = ::pread(fd, header, 10, 0) == 10 && std::memcmp(header, held.tag.data(), 10) == 0;
  ok = ok && ::pwrite(fd, held.tag.data(), held.tag.size(), 0) == static_cast<ssize_t>(held.tag.size());
  ::close(fd);
  return ok;
}

bool SaveTail(const std::string& path, const Held& held) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  unsigned char tail[175];
  bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 175 && ::pread(fd, tail, 175, st.st_size - 175) == 175;
  if (ok) {
    const long lyrics = std::strtol(std::string(reinterpret_cast<const char*>(tail + 175 - 128 - 15), 6).c_str(), nullptr, 10) + 15;
    unsigned char ape[32];
    ok = ::pread(fd, ape, 32, st.st_size - 128 - lyrics - 32) == 32 && std::memcmp(ape, "APETAGEX", 8) == 0;
  }
  ok = ok && ::pwrite(fd, held.tag.data(), held.tag.size(), held.at) == static_cast<ssize_t>(held.tag.size());
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-floor read-head|read-tail|write-head|write-tail|save-head|save-tail|replace LIST | list FOLDER\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "list") {
    Stopwatch clock;
    DIR* dir = ::opendir(argv[2]);
    if (!dir) return 1;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    Report("floor-list", clock.Microseconds(), names.size(), 0);
    return 0;
  }
  if (mode == "save-head" || mode == "save-tail") {
    const bool head = mode == "save-head";
    auto files = ReadFileList(argv[2]);
    std::vector<Held> held(files.size());
    std::size_t failures = 0;
    for (std::size_t i = 0; i < files.size(); ++i) failures += !(head ? HoldHead(files[i], held[i]) : HoldTail(files[i], held[i]));
    Stopwatch clock;
    for (std::size_t i = 0; i < files.size(); ++i) failures += !(head ? SaveHead(files[i], held[i]) : SaveTail(files[i], held[i]));
    Report(("floor-" + mode).c_str(), clock.Microseconds(), files.size(), failures);
    return failures ? 1 : 0;
  }
  if (mode == "replace") {
    auto files = ReadFileList(argv[2]);
    std::size_t failures = 0;
    Stopwatch clock;
    for (const auto& f : files) failures += !Replace(f);
    Report("floor-replace", clock.Microseconds(), files.size(), failures);
    return failures ? 1 : 0;
  }
  const bool write = mode.starts_with("write-");
  const bool head = mode.ends_with("-head");
  if (!head && !mode.ends_with("-tail")) return 2;
  auto files = ReadFileList(argv[2]);
  std::size_t failures = 0;
  Stopwatch clock;
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
      ++failures;
      continue;
    }
    failures += !(head ? Head(fd, write) : Tail(fd, write));
    ::close(fd);
  }
  Report(("floor-" + mode).c_str(), clock.Microseconds(), files.size(), failures);
  return failures ? 1 : 0;
}
