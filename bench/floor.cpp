// The floor: only the system calls a format needs, without any parsing, so
// that a reader's or writer's cost can be compared with the least any
// program must pay for the same result. A writing floor leaves the file
// byte for byte as Quenlar's save of the same title does (compare.sh checks
// it with cmp), with the same flush policy (none for a change in place):
// the title frame or item takes the new title and what follows it moves,
// into the padding for ID3v2, to the end of the file for APE, whose tag is
// written without a header as Quenlar writes it.
//   bench-floor read-head LIST    open read-only, read the 10-byte ID3v2 header, read the tag body, close
//   bench-floor read-tail LIST    open read-only, size, read the last 175 bytes (ID3v1, Lyrics3 footer,
//                                 APE footer), read the Lyrics3 block, read the APE items, close
//   bench-floor write-head LIST   read-head on a read-write descriptor, then write the whole tag back
//                                 in place with the new title, close
//   bench-floor write-tail LIST   read-tail on a read-write descriptor (the APE header with the
//                                 items), then write the APE tag with the new title, the Lyrics3
//                                 block and the ID3v1 tag from where the old APE tag began, cut the
//                                 file where it shrank, close
//   bench-floor save-head LIST    with the new tags made beforehand (untimed): open read-write, read
//                                 the 10-byte header to check the tag is still there, write the tag, close
//   bench-floor save-tail LIST    with the new tails made beforehand (untimed): open read-write, size,
//                                 read the last 175 bytes and the APE footer to find the tag, write
//                                 the new tail, cut the file where it shrank, close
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

// What quenlar-bench sets.
constexpr char kNewTitle[] = "Title number new";
constexpr std::size_t kNewTitleSize = sizeof kNewTitle - 1;

std::uint32_t BigEndian32(const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
std::uint32_t LittleEndian32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24); }
void PutBigEndian32(unsigned char* p, std::uint32_t v) {
  p[0] = v >> 24, p[1] = v >> 16, p[2] = v >> 8, p[3] = v;
}
void PutLittleEndian32(unsigned char* p, std::uint32_t v) {
  p[0] = v, p[1] = v >> 8, p[2] = v >> 16, p[3] = v >> 24;
}

// The title frame comes first in the corpus (ID3v2.3, text in ISO-8859-1):
// it takes the new title, the frames after it move, the padding takes up
// the difference. False when the padding is too small.
bool SetHeadTitle(std::vector<unsigned char>& tag) {
  constexpr std::size_t kFrame = 10;
  const std::size_t oldText = BigEndian32(tag.data() + kFrame + 4) - 1;
  const std::size_t textAt = kFrame + 10 + 1;
  const std::size_t end = tag.size();
  if (kNewTitleSize > oldText) {
    const std::size_t grow = kNewTitleSize - oldText;
    for (std::size_t i = end - grow; i < end; ++i)
      if (tag[i] != 0) return false;
    std::memmove(tag.data() + textAt + kNewTitleSize, tag.data() + textAt + oldText, end - grow - textAt - oldText);
  } else {
    const std::size_t shrink = oldText - kNewTitleSize;
    std::memmove(tag.data() + textAt + kNewTitleSize, tag.data() + textAt + oldText, end - textAt - oldText);
    std::memset(tag.data() + end - shrink, 0, shrink);
  }
  std::memcpy(tag.data() + textAt, kNewTitle, kNewTitleSize);
  PutBigEndian32(tag.data() + kFrame + 4, static_cast<std::uint32_t>(kNewTitleSize + 1));
  return true;
}

bool Head(int fd, bool write) {
  unsigned char header[10];
  if (::pread(fd, header, 10, 0) != 10) return false;
  const std::uint32_t size = (header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
  std::vector<unsigned char> tag(10 + size);
  std::memcpy(tag.data(), header, 10);
  if (::pread(fd, tag.data() + 10, size, 10) != static_cast<ssize_t>(size)) return false;
  if (!write) return true;
  if (!SetHeadTitle(tag)) return false;
  return ::pwrite(fd, tag.data(), tag.size(), 0) == static_cast<ssize_t>(tag.size());
}

// Where a tail's pieces lie, as found from the last 175 bytes and the APE footer.
struct TailLayout {
  off_t size = 0;          // the file's
  off_t apeStart = 0;      // the APE header, or its items where it has none
  off_t itemsStart = 0;
  std::uint32_t tagSize = 0;  // items and footer
  std::uint32_t count = 0;
  long lyrics = 0;         // the Lyrics3 block with its footer
};

bool FindTail(int fd, TailLayout& at, unsigned char (&tail)[175]) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 175) return false;
  at.size = st.st_size;
  if (::pread(fd, tail, 175, st.st_size - 175) != 175) return false;
  at.lyrics = std::strtol(std::string(reinterpret_cast<const char*>(tail + 175 - 128 - 15), 6).c_str(), nullptr, 10) + 15;
  return true;
}

// The new tail from the APE tag on: the items with the title item's value
// replaced (it comes first in the corpus), a footer without header, the
// Lyrics3 block and the ID3v1 tag as they were.
[[gnu::noinline]] std::vector<unsigned char> NewTail(const unsigned char* items, std::size_t itemsSize, std::uint32_t count,
                                                   const unsigned char* lyrics, std::size_t lyricsSize,
                                                   const unsigned char* id3v1) {
  const std::uint32_t oldValue = LittleEndian32(items);
  constexpr std::size_t kValueAt = 8 + 6;  // length, flags, "Title\0"
  if (itemsSize < kValueAt || oldValue > itemsSize - kValueAt) return {};
  const std::size_t after = itemsSize - kValueAt - oldValue;
  const std::size_t newItems = kValueAt + kNewTitleSize + after;
  std::vector<unsigned char> out(items, items + kValueAt);
  out.resize(newItems + 32 + lyricsSize + 128);
  unsigned char* p = out.data();
  PutLittleEndian32(p, static_cast<std::uint32_t>(kNewTitleSize));
  std::memcpy(p + kValueAt, kNewTitle, kNewTitleSize);
  std::memcpy(p + kValueAt + kNewTitleSize, items + kValueAt + oldValue, after);
  p += newItems;
  std::memcpy(p, "APETAGEX", 8);
  PutLittleEndian32(p + 8, 2000);
  PutLittleEndian32(p + 12, static_cast<std::uint32_t>(newItems + 32));
  PutLittleEndian32(p + 16, count);
  std::memcpy(p + 32, lyrics, lyricsSize);
  std::memcpy(p + 32 + lyricsSize, id3v1, 128);
  return out;
}

// Writes the new tail at `from` and cuts the file where it shrank.
bool WriteTail(int fd, const std::vector<unsigned char>& tail, off_t from, off_t size) {
  if (::pwrite(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return false;
  const off_t end = from + static_cast<off_t>(tail.size());
  return end >= size || ::ftruncate(fd, end) == 0;
}

bool Tail(int fd, bool write) {
  TailLayout at;
  unsigned char tail[175];
  if (!FindTail(fd, at, tail)) return false;
  // The Lyrics3 block is read whole, as a reader must to keep it.
  std::vector<unsigned char> block(static_cast<std::size_t>(at.lyrics));
  const off_t lyricsStart = at.size - 128 - at.lyrics;
  if (::pread(fd, block.data(), block.size(), lyricsStart) != static_cast<ssize_t>(block.size())) return false;
  unsigned char ape[32];
  if (::pread(fd, ape, 32, lyricsStart - 32) != 32) return false;
  at.tagSize = LittleEndian32(ape + 12);
  at.count = LittleEndian32(ape + 16);
  const bool hasHeader = ape[23] & 0x80;
  at.itemsStart = lyricsStart - at.tagSize;
  at.apeStart = at.itemsStart - (hasHeader ? 32 : 0);
  // The header comes with the items in the same read.
  std::vector<unsigned char> items(lyricsStart - at.apeStart);
  if (::pread(fd, items.data(), items.size(), at.apeStart) != static_cast<ssize_t>(items.size())) return false;
  if (!write) return true;
  const std::size_t itemsAt = hasHeader ? 32 : 0;
  const auto out = NewTail(items.data() + itemsAt, at.tagSize - 32, at.count, block.data(), block.size(), tail + 175 - 128);
  return !out.empty() && WriteTail(fd, out, at.apeStart, at.size);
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

// The new tag or tail and where it goes, made by an untimed read before
// the saves, as an editor holds them for rows it has shown.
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
    ok = ok && SetHeadTitle(held.tag);
  }
  ::close(fd);
  return ok;
}

bool HoldTail(const std::string& path, Held& held) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  TailLayout at;
  unsigned char tail[175];
  bool ok = FindTail(fd, at, tail);
  if (ok) {
    const off_t lyricsStart = at.size - 128 - at.lyrics;
    std::vector<unsigned char> rest(static_cast<std::size_t>(at.size - (lyricsStart - 32)));
    ok = ::pread(fd, rest.data(), rest.size(), lyricsStart - 32) == static_cast<ssize_t>(rest.size());
    if (ok) {
      at.tagSize = LittleEndian32(rest.data() + 12);
      at.count = LittleEndian32(rest.data() + 16);
      at.itemsStart = lyricsStart - at.tagSize;
      at.apeStart = at.itemsStart - ((rest[23] & 0x80) ? 32 : 0);
      std::vector<unsigned char> items(at.tagSize - 32);
      ok = ::pread(fd, items.data(), items.size(), at.itemsStart) == static_cast<ssize_t>(items.size());
      if (ok)
        held.tag = NewTail(items.data(), items.size(), at.count, rest.data() + 32, static_cast<std::size_t>(at.lyrics),
                           rest.data() + rest.size() - 128);
      held.at = at.apeStart;
    }
  }
  ::close(fd);
  return ok && !held.tag.empty();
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
  TailLayout at;
  unsigned char tail[175];
  bool ok = FindTail(fd, at, tail);
  if (ok) {
    unsigned char ape[32];
    ok = ::pread(fd, ape, 32, at.size - 128 - at.lyrics - 32) == 32 && std::memcmp(ape, "APETAGEX", 8) == 0;
  }
  ok = ok && WriteTail(fd, held.tag, held.at, at.size);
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
