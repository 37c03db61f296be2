#include "SafeWriteSide.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "IoHooks.h"
#include "SafeWrite.h"

namespace quenlar {

namespace {

thread_local std::function<void(const std::string&)> tBeforeReplace;

// Changes may run on any thread; their notes are gathered in one place.
std::mutex gNotesMutex;
std::vector<TSaveNote> gNotes;

std::uint32_t NameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

// Extended attributes worth carrying to the copy: the user's own, trusted
// ones (seen by root only) and the access list. Security labels are the
// system's to give the new file.
bool AttributeToCopy(std::string_view name) {
  return name.starts_with("user.") || name.starts_with("trusted.") || name == "system.posix_acl_access";
}

}  // namespace

namespace safewrite {

void AddSaveNote(const std::string& path, WString text) {
  std::lock_guard lock(gNotesMutex);
  gNotes.push_back({path, std::move(text)});
}

const std::function<void(const std::string&)>& BeforeReplaceHook() { return tBeforeReplace; }

// The side names are tied to the inode whose lock the writer holds, short
// enough for any name, so that no two live changes can make the same name
// and any such entry found under the lock is left by a change that died.
void AppendSideName(std::string& out, const std::string& name, std::uint64_t inode, const char* suffix) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%llu-%08x.%s", static_cast<unsigned long long>(inode), NameHash(name), suffix);
  out += buf;
}

std::string TempName(const std::string& name, std::uint64_t inode) {
  std::string out;
  AppendSideName(out, name, inode, kTempSuffix);
  return out;
}

std::unique_ptr<TFileStream> OpenNative(const std::string& path, int flags, unsigned mode) {
  if (detail::IoHook(IoOp::Open)) {
    FailWithErrno();
    return nullptr;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    FailWithErrno();
    return nullptr;
  }
  return TFileStream::FromHandle(fd);
}

bool UnlinkNative(const std::string& path) {
  if (detail::IoHook(IoOp::Unlink)) return FailWithErrno();
  if (::unlink(path.c_str()) != 0) return FailWithErrno();
  return true;
}

bool ClearLeftover(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || FailWithErrno();
  return UnlinkNative(path);
}

bool TFolder::Open(const std::string& folder) {
  if (detail::IoHook(IoOp::Open)) return FailWithErrno();
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0 || FailWithErrno();
}

bool TFolder::Flush() {
  if (detail::IoHook(IoOp::Fsync)) return FailWithErrno();
  // Some file systems cannot flush a folder and say so; theirs is done.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return FailWithErrno();
  return true;
}

TFolder::~TFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool SetTimes(int fd, const struct stat& st) {
  if (detail::IoHook(IoOp::Times)) return FailWithErrno();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, times) != 0) return FailWithErrno();
  return true;
}

bool CopyAttributes(int from, int to) {
  std::vector<char> names;
  for (;;) {
    const ssize_t n = ::flistxattr(from, nullptr, 0);
    if (n < 0) return errno == ENOTSUP || FailWithErrno();
    if (n == 0) return true;
    names.resize(static_cast<std::size_t>(n));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return FailWithErrno();
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    if (!AttributeToCopy(name)) continue;
    ssize_t n = ::fgetxattr(from, name, nullptr, 0);
    if (n < 0) return FailWithErrno();
    value.resize(static_cast<std::size_t>(n));
    n = ::fgetxattr(from, name, value.data(), value.size());
    if (n < 0) return FailWithErrno();
    if (detail::IoHook(IoOp::Xattr)) return FailWithErrno();
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(n), 0) != 0) return FailWithErrno();
  }
  return true;
}

}  // namespace safewrite

std::vector<TSaveNote> TakeSaveNotes() {
  std::lock_guard lock(gNotesMutex);
  return std::exchange(gNotes, {});
}

std::string InPlaceCopyName(const std::string& name, std::uint64_t inode) {
  std::string out;
  safewrite::AppendSideName(out, name, inode, safewrite::kCopySuffix);
  return out;
}

void detail::SetBeforeReplaceHook(std::function<void(const std::string&)> hook) { tBeforeReplace = std::move(hook); }

bool CopyAligned(TFileStream& to, TFileStream& from, std::int64_t count, std::int64_t block) {
  if (count <= 0) return true;
  const std::int64_t at = from.Position();
  std::int64_t first = block > 0 ? (block - at % block) % block : 0;
  first = std::min(first, count);
  for (const std::int64_t piece : {first, count - first}) {
    if (piece == 0) continue;
    const std::int64_t copied = to.CopyFrom(from, piece);
    if (copied == piece) continue;
    // The file shrank under us: the copy would be cut short.
    if (copied >= 0) SetLastError(EIO);
    return false;
  }
  return true;
}

}  // namespace quenlar
