#pragma once
// What the ways of changing a file (SafeWrite.cpp, SafeRewrite.cpp) share:
// the names of the files a change keeps beside the real one, opening and
// removing them, the folder flush, the times, and keeping a failure's error
// through the cleanup after it. Not for use outside those units.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "LastError.h"
#include "Stream.h"
#include "Types.h"

namespace quenlar::safewrite {

// Cleanup after a failure must not hide the failure's code or text.
class TKeepError {
 public:
  TKeepError() : code_(LastError()), text_(LastErrorText()) {}
  ~TKeepError() { SetLastErrorText(code_, std::move(text_)); }

 private:
  int code_;
  WString text_;
};

inline constexpr char kTempSuffix[] = "quenlar-tmp";
inline constexpr char kCopySuffix[] = "quenlar-backup";

// Appends ".<inode>-<hash of the name>.<suffix>" to `out`.
void AppendSideName(std::string& out, const std::string& name, std::uint64_t inode, const char* suffix);
std::string TempName(const std::string& name, std::uint64_t inode);

inline bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Opens (or creates exclusively, never through a link) a file given by bytes.
std::unique_ptr<TFileStream> OpenNative(const std::string& path, int flags, unsigned mode = 0);
bool UnlinkNative(const std::string& path);
// Removes what a change that died left under `path`; nothing there is fine.
bool ClearLeftover(const std::string& path);
bool SetTimes(int fd, const struct stat& st);
// Copies the extended attributes worth carrying from one file to another.
bool CopyAttributes(int from, int to);
void AddSaveNote(const std::string& path, WString text);
// The hook detail::SetBeforeReplaceHook set on this thread.
const std::function<void(const std::string&)>& BeforeReplaceHook();

// A rename is durable only once its folder is on the disk. The folder is
// opened before the rename, so that only the flush itself can fail after it.
class TFolder {
 public:
  bool Open(const std::string& folder);
  bool Flush();
  ~TFolder();

 private:
  int fd_ = -1;
};

}  // namespace quenlar::safewrite
