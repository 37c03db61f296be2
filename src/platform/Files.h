#pragma once
// File system services other than streams: listing, existence, renames that
// never replace, deletion, the program's and the user's folders.
#include <vector>

#include "Types.h"

namespace quenlar {

struct TDirEntry {
  WString name;
  bool isFolder = false;
};

// The entries of a folder in the order the system returns them, hidden
// entries included, "." and ".." excluded. False (with the last error) when
// the folder cannot be read.
bool ListFolder(const WString& folder, std::vector<TDirEntry>& entries);

bool FileExists(const WString& path);    // a file that is not a folder
bool FolderExists(const WString& path);
bool PathExists(const WString& path);    // anything, a dangling link too

// Renames `from` to `to` and never replaces an existing file or folder.
// The last component of `to` must be a plain name: empty, ".", "..", or one
// containing NUL fails with EINVAL, so a tag value can never move a file
// into another folder.
bool MoveFileNoReplace(const WString& from, const WString& to);
// Renames `oldName` to `newName` inside `folder` (which ends with "/"),
// never replacing an existing entry. A new name that is empty, ".", "..", or
// contains "/" or NUL fails with EINVAL, so a tag value such as "AC/DC" can
// never move a file into another folder.
bool RenameInFolder(const WString& folder, const WString& oldName, const WString& newName);
// True for a plain one-component name: not empty, ".", "..", no "/" or NUL.
bool IsValidFileName(WStringView name);
// Atomically puts `from` in place of `to` (rename(2)), for crash-safe
// rewrites where `to` is the original file.
bool ReplaceFile(const WString& from, const WString& to);
bool DeleteFile(const WString& path);
bool CreateFolders(const WString& path);

// The folder of the running program, ending with "/".
WString ProgramFolder();
WString ProgramPath();
// The user's home folder, ending with "/".
WString HomeFolder();
// $XDG_CONFIG_HOME or ~/.config, ending with "/".
WString ConfigFolder();
// The installed data folder (<prefix>/share/quenlar/), ending with "/".
WString DataFolder();

// The part of a path before its last "/", with the "/" ("" when none).
WString ExtractFilePath(WStringView path);
WString ExtractFileName(WStringView path);

}  // namespace quenlar
