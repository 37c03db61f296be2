#pragma once
// File system services other than streams: listing, existence, renames that
// never replace, deletion, the program's and the user's folders. Paths are
// the native bytes of the system (see FileNames.h), never decoded text.
#include <compare>
#include <cstdint>
#include <vector>

#include "Types.h"

namespace quenlar {

struct TDirEntry {
  std::string native;  // the name's bytes, to reach the entry
  WString name;        // the name's text, to show it
  bool isFolder = false;
};

// The same without the names' texts, for a caller that makes them only for
// the entries it keeps.
struct TDirName {
  std::string native;
  bool isFolder = false;
};
// A file's or folder's identity on the machine, whatever name reaches it.
struct TFileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const TFileId&, const TFileId&) = default;
};
// `self`, when given, gets the identity of the folder listed.
bool ListFolderNames(const std::string& folder, std::vector<TDirName>& entries, TFileId* self = nullptr);
// The identity of what `path` names, through symbolic links; false with the
// last error when there is nothing.
bool FileIdOf(const std::string& path, TFileId& id);

// The entries of a folder in the order the system returns them, hidden
// entries included, "." and ".." excluded. False (with the last error) when
// the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<TDirEntry>& entries);

bool FileExists(const std::string& path);    // a file that is not a folder
// A regular file, through symbolic links: the only kind whose tags are read
// or changed. False with ENOENT, EISDIR or FailNotRegularFile's error.
bool IsRegularFile(const std::string& path);
bool FolderExists(const std::string& path);
bool PathExists(const std::string& path);    // anything, a dangling link too

// Renames `from` to `to` and never replaces an existing file or folder.
// The last component of `to` must be a plain name: empty, ".", "..", or one
// containing NUL fails with EINVAL, so a tag value can never move a file
// into another folder.
bool MoveFileNoReplace(const std::string& from, const std::string& to);
// Renames `oldName` to `newName` inside `folder` (which ends with "/"),
// never replacing an existing entry. A new name that is empty, ".", "..", or
// contains "/" or NUL fails with EINVAL, so a tag value such as "AC/DC" can
// never move a file into another folder.
bool RenameInFolder(const std::string& folder, const std::string& oldName, const std::string& newName);
// True for a plain one-component name: not empty, ".", "..", no "/" or NUL.
bool IsValidFileName(WStringView name);
bool IsValidFileName(std::string_view name);
// Atomically puts `from` in place of `to` (rename(2)), for crash-safe
// rewrites where `to` is the original file. A `to` that is neither a
// regular file nor a link to one (a device, a FIFO, a socket, a folder) is
// refused with FailNotRegularFile: it is never replaced by a file.
bool ReplaceFile(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);
bool CreateFolders(const std::string& path);

// The folder of the running program, ending with "/".
std::string ProgramFolder();
std::string ProgramPath();
// The user's home folder, ending with "/".
std::string HomeFolder();
// $XDG_CONFIG_HOME or ~/.config, ending with "/".
std::string ConfigFolder();
// The installed data folder (<prefix>/share/quenlar/) of the prefix built
// in, ending with "/".
std::string DataFolder();
// The data folder that sits where the install layout puts it relative to
// `programFolder` (<prefix>/bin/ -> <prefix>/share/quenlar/), ending with "/";
// empty when `programFolder` is empty or has too few folders.
std::string DataFolderBeside(const std::string& programFolder);
// The data folders to look in, each once: the one beside the running program
// first, so that a tree installed under another prefix (DESTDIR staging,
// /opt, a moved folder) finds its own files, then the prefix built in.
std::vector<std::string> DataFolders();

// The part of a path before its last "/", with the "/" ("" when none).
WString ExtractFilePath(WStringView path);
WString ExtractFileName(WStringView path);
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);

}  // namespace quenlar
