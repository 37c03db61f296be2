// The memory that reading the fields of many files costs when each holds a
// large picture, against the same files without one: the file list's rows
// keep their tags read, so a picture kept in memory would cost its size for
// every row shown.
//   quenlar-picture-bench FOLDER COUNT [PICTURE_MB [id3v2|ape]]
// Makes COUNT files with a front cover of PICTURE_MB (default 5) in an
// ID3v2.4 tag (default) or an APE tag, and COUNT without, reads each set into a record list in a process of its own, and
// prints the peak and the held resident memory of each, and their ratios.
// The pictures' bytes are a hole in each file, so the files take little disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/CodePage.h"
#include "records/Loading.h"

using namespace quenlar;

namespace {

std::string Syncsafe(std::uint32_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F), static_cast<char>((n >> 7) & 0x7F),
          static_cast<char>(n & 0x7F)};
}

// A 2.4 tag with a title, an artist and, when `picture` is not 0, a JPEG
// front cover of that many bytes whose middle is a hole; then some audio.
bool MakeFile(const std::string& path, std::uint32_t picture) {
  auto frame = [](const char* id, const std::string& data) {
    return std::string(id) + Syncsafe(static_cast<std::uint32_t>(data.size())) + std::string(2, '\0') + data;
  };
  std::string frames = frame("TIT2", std::string("\3A title", 8)) + frame("TPE1", std::string("\3An artist", 10));
  const std::string head = std::string("\0image/jpeg\0\3\0", 14) + "\xFF\xD8\xFF\xE0";
  std::string tail;  // the bytes after the picture's hole
  if (picture) {
    frames += "APIC" + Syncsafe(static_cast<std::uint32_t>(head.size() + picture)) + std::string(2, '\0') + head;
    tail = "\xFF\xD9";
  }
  const std::uint32_t body = static_cast<std::uint32_t>(frames.size() + (picture ? picture : 0) + 512);
  const std::string start = "ID3" + std::string("\4\0\0", 3) + Syncsafe(body) + frames;
  std::string audio;
  for (int i = 0; i < 8; ++i) audio += std::string("\xFF\xFB\x90\x44", 4) + std::string(413, '\0');
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return false;
  const off_t afterPicture = static_cast<off_t>(start.size() + (picture ? picture - 4 : 0));
  const std::string rest = tail + std::string(512, '\0') + audio;
  const bool ok = ::write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()) &&
                  ::pwrite(fd, rest.data(), rest.size(), afterPicture + 2) == static_cast<ssize_t>(rest.size());
  return ::close(fd) == 0 && ok;
}

std::string LE32(std::uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>(n >> 24)};
}

// Some audio, then an APE tag with a title, an artist and, when `picture`
// is not 0, a front cover of that many bytes whose middle is a hole.
bool MakeApeFile(const std::string& path, std::uint32_t picture) {
  auto item = [](const char* key, const std::string& value, std::uint32_t flags, std::uint32_t size) {
    return LE32(size) + LE32(flags) + key + std::string(1, '\0') + value;
  };
  std::string audio;
  for (int i = 0; i < 8; ++i) audio += std::string("\xFF\xFB\x90\x44", 4) + std::string(413, '\0');
  const std::string text = item("Title", "A title", 0, 7) + item("Artist", "An artist", 0, 9);
  const std::string head = std::string("front\0\xFF\xD8\xFF\xE0", 10);
  const std::string cover = picture ? item("Cover Art (Front)", head, 2, picture) : std::string();
  const std::uint32_t items = static_cast<std::uint32_t>(text.size() + cover.size() + (picture ? picture - head.size() : 0));
  const std::string footer = "APETAGEX" + LE32(2000) + LE32(items + 32) + LE32(picture ? 3 : 2) + LE32(0) +
                             std::string(8, '\0');
  const std::string start = audio + text + cover;
  const std::string rest = std::string(picture ? "\xFF\xD9" : "", picture ? 2 : 0) + footer;
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return false;
  const off_t restAt = static_cast<off_t>(start.size() + (picture ? picture - head.size() - 2 : 0));
  const bool ok = ::write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()) &&
                  ::pwrite(fd, rest.data(), rest.size(), restAt) == static_cast<ssize_t>(rest.size());
  return ::close(fd) == 0 && ok;
}

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

// Reads every file of the set into records kept alive, in a child; its
// peak and held resident kilobytes.
bool Measure(const std::string& folder, int count, std::uint8_t kind, long& peak, long& held) {
  int out[2];
  if (::pipe(out) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    auto list = NewTagList();
    for (int i = 0; i < count; ++i) list->Add(NewTagRecFromPath(folder + "/" + std::to_string(i) + ".mp3"));
    TLog log;
    std::vector<int> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = i;
    const TBatchResult read = ReadRows(*list, rows, kind, true, log);
    long values[2] = {StatusKb("VmHWM:"), StatusKb("VmRSS:")};
    if (!log.Lines.empty() || static_cast<int>(read.size()) != count) values[0] = -1;
    (void)!::write(out[1], values, sizeof values);
    _exit(0);
  }
  long values[2] = {-1, -1};
  const bool got = ::read(out[0], values, sizeof values) == static_cast<ssize_t>(sizeof values);
  ::close(out[0]);
  ::close(out[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  peak = values[0];
  held = values[1];
  return got && peak > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quenlar-picture-bench FOLDER COUNT [PICTURE_MB [id3v2|ape]]\n");
    return 2;
  }
  SetLegacyCodePage(1252);
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const std::uint32_t picture = static_cast<std::uint32_t>((argc > 3 ? std::atoi(argv[3]) : 5)) << 20;
  const bool ape = argc > 4 && std::string(argv[4]) == "ape";
  auto make = ape ? MakeApeFile : MakeFile;
  const std::string with = folder + "/with", without = folder + "/without";
  ::mkdir(folder.c_str(), 0755);
  ::mkdir(with.c_str(), 0755);
  ::mkdir(without.c_str(), 0755);
  for (int i = 0; i < count; ++i)
    if (!make(with + "/" + std::to_string(i) + ".mp3", picture) || !make(without + "/" + std::to_string(i) + ".mp3", 0)) {
      std::perror("quenlar-picture-bench: making the files");
      return 1;
    }
  long peakWith = 0, heldWith = 0, peakWithout = 0, heldWithout = 0;
  const std::uint8_t kind = ape ? tkAPE : tkID3v2;
  if (!Measure(with, count, kind, peakWith, heldWith) || !Measure(without, count, kind, peakWithout, heldWithout)) {
    std::fprintf(stderr, "quenlar-picture-bench: a read failed\n");
    return 1;
  }
  std::printf("peak_with_kb=%ld peak_without_kb=%ld peak_ratio=%.2f held_with_kb=%ld held_without_kb=%ld "
              "held_ratio=%.2f\n",
              peakWith, peakWithout, static_cast<double>(peakWith) / static_cast<double>(peakWithout), heldWith,
              heldWithout, static_cast<double>(heldWith) / static_cast<double>(heldWithout));
  return 0;
}
