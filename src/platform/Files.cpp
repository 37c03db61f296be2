/*
 * Linux file operations on raw byte paths: listing folders, existence and type tests, moves that
 * never overwrite, replacing, deleting, creating folders, and locating the program, home, config
 * and data folders. A failure returns false with the last error set through FailWithErrno or
 * SetLastError. Listing, renaming and unlinking each first ask detail::IoHook for their operation,
 * and fail without touching the disk when it says so. ListFolder adds display text to what
 * ListFolderNames returns, and MoveFileNoReplace validates the target before RenameNoReplace.
 */
#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "CodePage.h"
#include "FileNames.h"
#include "InstallLayout.h"
#include "IoHooks.h"
#include "LastError.h"


namespace quenlar {

namespace {

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  long r = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0) return 0;
  // Only "flag or call not supported" errors fall back. Any other failure, EEXIST included, is
  // final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // The file system refuses the flag: link+unlink keeps the no-replace
  // promise for files; folders get an existence check just before rename.
  struct stat st;
  if (::lstat(from, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from, to) != 0) {
      if (errno == EEXIST) return -1;
      // Where hard links are not possible, a file takes the same check-then-rename path as a
      // folder.
      if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return -1;
    } else {
      if (::unlink(from) != 0) {
        // The link already exists under the new name, so it is removed again to avoid leaving the
        // file under both names. errno is restored so the caller sees the unlink failure.
        int saved = errno;
        ::unlink(to);
        errno = saved;
        return -1;
      }
      return 0;
    }
  }
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<TDirEntry>& entries) {
  entries.clear();
  std::vector<TDirName> names;
  if (!ListFolderNames(folder, names)) return false;
  entries.reserve(names.size());
  for (TDirName& n : names) {
    WString text = NameFromNative(n.native);
    entries.push_back({std::move(n.native), std::move(text), n.isFolder});
  }
  return true;
}

bool ListFolderNames(const std::string& folder, std::vector<TDirName>& entries, TFileId* self) {
  entries.clear();
  if (detail::IoHook(IoOp::List)) return FailWithErrno();
  const std::string path = folder.empty() ? std::string(".") : folder;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return FailWithErrno();
  int dirFd = ::dirfd(dir.get());
  // A folder's size gives a fair guess of its entries (at least one per 32
  // bytes on the usual file systems), which spares growing the list.
  struct stat st;
  if (::fstat(dirFd, &st) != 0) return FailWithErrno();
  if (self) *self = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // For example, a 4096-byte folder reserves 128 entries; the guess is capped at 1<<20.
  if (st.st_size > 0) entries.reserve(static_cast<std::size_t>(std::min<off_t>(st.st_size / 32, 1 << 20)));
  // readdir returns null both at the end and on error, and only errno tells the two apart. It is
  // reset after each entry because fstatat may have set it.
  errno = 0;
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      // Flags 0 follow links, so a link to a folder is listed as a folder, and a dangling link as
      // a file.
      isFolder = ::fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::string(name), isFolder});
    errno = 0;
  }
  if (errno != 0) return FailWithErrno();
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // True for anything that is not a folder, devices and sockets included; links are followed.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FailWithErrno();
  if (S_ISREG(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode)) {
    SetLastError(EISDIR);
    return false;
  }
  return FailNotRegularFile();
}

bool FileIdOf(const std::string& path, TFileId& id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FailWithErrno();
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsValidFileName(WStringView name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == WStringView::npos &&
         name.find(u'\0') == WStringView::npos;
}

bool IsValidFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  std::string_view target = to;
  while (target.size() > 1 && target.back() == '/') target.remove_suffix(1);
  std::size_t slash = target.rfind('/');
  std::string_view last = slash == std::string_view::npos ? target : target.substr(slash + 1);
  if (!IsValidFileName(last) || to.find('\0') != std::string::npos || from.find('\0') != std::string::npos) {
    SetLastError(EINVAL);
    return false;
  }
  if (detail::IoHook(IoOp::Rename)) return FailWithErrno();
  if (RenameNoReplace(from.c_str(), std::string(target).c_str()) != 0) return FailWithErrno();
  return true;
}

bool RenameInFolder(const std::string& folder, const std::string& oldName, const std::string& newName) {
  if (!IsValidFileName(newName) || !IsValidFileName(oldName)) {
    SetLastError(EINVAL);
    return false;
  }
  // `folder` is joined as it stands, so it must end with '/' or be empty.
  return MoveFileNoReplace(folder + oldName, folder + newName);
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  struct stat st;
  // Only an existing target that is not a regular file is refused; a missing target is simply
  // created by the move. rename then replaces the target in one step.
  if (::stat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FailNotRegularFile();
  if (detail::IoHook(IoOp::Rename)) return FailWithErrno();
  if (::rename(from.c_str(), to.c_str()) != 0) return FailWithErrno();
  return true;
}

bool DeleteFile(const std::string& path) {
  if (detail::IoHook(IoOp::Unlink)) return FailWithErrno();
  if (::unlink(path.c_str()) != 0) return FailWithErrno();
  return true;
}

bool CreateFolders(const std::string& path) {
  const std::string& native = path;
  // Starting at 1 skips the empty prefix of an absolute path. For example, "a/b/" runs mkdir on
  // "a", then "a/b", then "a/b/", and the last one ends in EEXIST, which is ignored.
  for (std::size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      std::string part = native.substr(0, i);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return FailWithErrno();
    }
  }
  return true;
}

std::string ProgramPath() {
  char buf[4096];
  // readlink adds no terminating NUL, so the returned count sets the length. On failure the result
  // is empty.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string ProgramFolder() { return ExtractFilePath(std::string_view(ProgramPath())); }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return WithSlash(home && *home ? home : "/");
}

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is used; otherwise ~/.config/ is.
  if (xdg && *xdg == '/') return WithSlash(xdg);
  return HomeFolder() + ".config/";
}

std::string DataFolder() { return WithSlash(QUENLAR_DATA_DIR); }

std::string DataFolderBeside(const std::string& programFolder) {
  if (programFolder.empty() || programFolder.front() != '/') return {};
  // Resolved by hand rather than with realpath(): the folder need not exist,
  // and ProgramFolder() is already free of links, so "../" only drops the
  // last name.
  std::string folder = WithSlash(programFolder);
  std::string_view rest = QUENLAR_DATA_FROM_PROGRAM;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (folder.size() <= 1) return {};
      // `folder` always ends with '/', so searching from size-2 finds the slash before the last
      // name. For example, "/opt/q/bin/" becomes "/opt/q/", and ".." at "/" gives an empty result.
      folder.erase(folder.rfind('/', folder.size() - 2) + 1);
    } else {
      folder.append(part).push_back('/');
    }
  }
  return folder;
}

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  // The folder beside the program comes first, then the installed one; empty and repeated entries
  // are dropped.
  for (std::string folder : {DataFolderBeside(ProgramFolder()), DataFolder()})
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  return folders;
}

WString ExtractFilePath(WStringView path) {
  std::size_t slash = path.rfind(u'/');
  // The result keeps the trailing slash, and a path with no slash gives an empty folder.
  return slash == WStringView::npos ? WString() : WString(path.substr(0, slash + 1));
}

WString ExtractFileName(WStringView path) {
  std::size_t slash = path.rfind(u'/');
  return WString(slash == WStringView::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace quenlar
