/*
 * Finds the label of the volume mounted at a path without touching the path. The mount table text
 * is searched for the last line whose mount point equals the path. The label-link folder is then
 * listed for an entry that resolves to that line's device number or source. That entry's name,
 * with its \xHH escapes undone, is the label, and every failure on the way gives an empty label.
 */
#include "Volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CodePage.h"
#include "FileNames.h"
#include "IoHooks.h"

namespace quenlar {

namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";
constexpr const char* kByLabel = "/dev/disk/by-label";
// A mount table of hundreds of thousands of mounts is far past any real one.
constexpr std::size_t kMaxMountInfo = 64u << 20;

// The device number from a mount line's third field, and the source two fields after its "-".
struct TMount {
  unsigned major = 0, minor = 0;
  std::string source;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The kernel writes space, tab, newline and backslash in mount table fields
// as "\ooo".
std::string UnescapeOctal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a backslash and three octal digits are decoded: "\040" gives (0<<6)|(4<<3)|0 = 32, a
    // space.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// udev names label links with every unsafe byte written "\xHH".
std::string UnescapeHex(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "\x20" gives 2*16+0 = 32; a backslash in any other form is copied as is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexValue(s[i + 2]) >= 0 &&
        HexValue(s[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 2]) * 16 + HexValue(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at runs of spaces and keeps no empty fields, so field numbers hold however many spaces
// separate them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The mount at `mountPoint`; the last line wins, as a later mount hides the
// earlier ones at the same place.
bool FindMount(std::string_view mountInfo, std::string_view mountPoint, TMount& mount) {
  bool found = false;
  while (!mountInfo.empty()) {
    std::size_t end = mountInfo.find('\n');
    std::string_view line = mountInfo.substr(0, end);
    mountInfo.remove_prefix(end == std::string_view::npos ? mountInfo.size() : end + 1);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<std::string_view> f = Fields(line);
    // The fifth field is the mount point, compared after unescaping with the path exactly as text.
    if (f.size() < 5 || UnescapeOctal(f[4]) != mountPoint) continue;
    // Optional fields vary in number, so the "-" ending them is searched for; without one the
    // source stays empty.
    std::size_t dash = 5;
    while (dash < f.size() && f[dash] != "-") ++dash;
    std::string_view numbers = f[2];
    std::size_t colon = numbers.find(':');
    if (colon == std::string_view::npos) continue;
    mount.major = static_cast<unsigned>(std::strtoul(std::string(numbers.substr(0, colon)).c_str(), nullptr, 10));
    mount.minor = static_cast<unsigned>(std::strtoul(std::string(numbers.substr(colon + 1)).c_str(), nullptr, 10));
    mount.source = dash + 2 < f.size() ? UnescapeOctal(f[dash + 2]) : std::string();
    // No break: a later matching line overwrites mount.
    found = true;
  }
  return found;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool ReadWholeFile(const char* path, std::string& out) {
  out.clear();
  if (detail::IoHook(IoOp::Open)) return false;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[16384];
  bool ok = true;
  for (;;) {
    if (detail::IoHook(IoOp::Read)) { ok = false; break; }
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read cut short by a signal is repeated.
    if (n < 0 && errno == EINTR) continue;
    // Text past kMaxMountInfo fails the read whole rather than being parsed cut short.
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > kMaxMountInfo) { ok = false; break; }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

WString LabelText(const std::string& bytes) { return NameFromNative(bytes); }

}  // namespace

WString VolumeLabelFrom(const std::string& mountPoint, std::string_view mountInfo, const std::string& byLabelFolder) {
  std::string point = mountPoint;
  while (point.size() > 1 && point.back() == '/') point.pop_back();
  TMount mount;
  if (point.empty() || !FindMount(mountInfo, point, mount)) return {};

  if (detail::IoHook(IoOp::List)) return {};
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(byLabelFolder.c_str()), ::closedir);
  if (!dir) return {};
  // A source such as "tmpfs" is no path, so only the device number can match it.
  std::string sourcePath = !mount.source.empty() && mount.source[0] == '/' ? RealPath(mount.source) : std::string();
  dev_t device = makedev(mount.major, mount.minor);
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string link = byLabelFolder + "/" + std::string(name);
    struct stat st;
    // stat follows the link, so st_rdev is its target's; a link whose target is gone is skipped.
    if (::stat(link.c_str(), &st) != 0) continue;
    // A block device whose number the mount table names; file systems that
    // report another number (btrfs, device mapper) are matched by the source
    // device's path.
    bool same = (S_ISBLK(st.st_mode) && st.st_rdev == device) ||
                (!sourcePath.empty() && RealPath(link) == sourcePath);
    // The first match in readdir order wins.
    if (same) return LabelText(UnescapeHex(name));
  }
  return {};
}

WString VolumeLabel(const std::string& mountPoint) {
  std::string mountInfo;
  if (!ReadWholeFile(kMountInfo, mountInfo)) return {};
  return VolumeLabelFrom(mountPoint, mountInfo, kByLabel);
}

}  // namespace quenlar
