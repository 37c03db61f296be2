#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "ChangeJournal.h"
#include "CodePage.h"
#include "FileNames.h"
#include "IoHooks.h"
#include "LastError.h"

namespace quenlar {

namespace {

thread_local TWriteOptions tWriteOptions;
thread_local std::function<void(const std::string&)> tBeforeReplace;

// Changes may run on any thread; their notes are gathered in one place.
std::mutex gNotesMutex;
std::vector<TSaveNote> gNotes;

void AddSaveNote(const std::string& path, WString text) {
  std::lock_guard lock(gNotesMutex);
  gNotes.push_back({path, std::move(text)});
}

// Cleanup after a failure must not hide the failure's code or text.
class TKeepError {
 public:
  TKeepError() : code_(LastError()), text_(LastErrorText()) {}
  ~TKeepError() { SetLastErrorText(code_, std::move(text_)); }

 private:
  int code_;
  WString text_;
};

std::uint32_t NameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

// ".<inode>-<hash of the name>.<suffix>": beside the file, short enough for
// any name, and tied to the inode whose lock the writer holds, so that no two
// live changes can make the same name and any such entry found under the
// lock is left by a change that died.
constexpr char kTempSuffix[] = "quenlar-tmp";
constexpr char kCopySuffix[] = "quenlar-backup";

void AppendSideName(std::string& out, const std::string& name, std::uint64_t inode, const char* suffix) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%llu-%08x.%s", static_cast<unsigned long long>(inode), NameHash(name), suffix);
  out += buf;
}

std::string SideName(const std::string& name, std::uint64_t inode, const char* suffix) {
  std::string out;
  AppendSideName(out, name, inode, suffix);
  return out;
}

std::string TempName(const std::string& name, std::uint64_t inode) { return SideName(name, inode, kTempSuffix); }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Opens (or creates exclusively, never through a link) a file given by bytes.
std::unique_ptr<TFileStream> OpenNative(const std::string& path, int flags, unsigned mode = 0) {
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

// Removes what a change that died left under `path`; nothing there is fine.
bool ClearLeftover(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || FailWithErrno();
  return UnlinkNative(path);
}

// A rename is durable only once its folder is on the disk. The folder is
// opened before the rename, so that only the flush itself can fail after it.
class TFolder {
 public:
  bool Open(const std::string& folder) {
    if (detail::IoHook(IoOp::Open)) return FailWithErrno();
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0 || FailWithErrno();
  }
  bool Flush() {
    if (detail::IoHook(IoOp::Fsync)) return FailWithErrno();
    // Some file systems cannot flush a folder and say so; theirs is done.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return FailWithErrno();
    return true;
  }
  ~TFolder() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

bool SetTimes(int fd, const struct stat& st) {
  if (detail::IoHook(IoOp::Times)) return FailWithErrno();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, times) != 0) return FailWithErrno();
  return true;
}

// Extended attributes worth carrying to the copy: the user's own, trusted
// ones (seen by root only) and the access list. Security labels are the
// system's to give the new file.
bool AttributeToCopy(std::string_view name) {
  return name.starts_with("user.") || name.starts_with("trusted.") || name == "system.posix_acl_access";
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

}  // namespace

const TWriteOptions& WriteOptions() { return tWriteOptions; }

std::vector<TSaveNote> TakeSaveNotes() {
  std::lock_guard lock(gNotesMutex);
  return std::exchange(gNotes, {});
}

TWriteOptionsScope::TWriteOptionsScope(const TWriteOptions& options) : saved_(tWriteOptions) {
  tWriteOptions = options;
}
TWriteOptionsScope::~TWriteOptionsScope() { tWriteOptions = saved_; }

std::string InPlaceCopyName(const std::string& name, std::uint64_t inode) {
  return SideName(name, inode, kCopySuffix);
}

void detail::SetBeforeReplaceHook(std::function<void(const std::string&)> hook) { tBeforeReplace = std::move(hook); }

TFileChange::~TFileChange() {
  if (journaling_) Journaled(false);
}

std::unique_ptr<TFileChange> TFileChange::Open(const std::string& path) {
  // A rewrite by another process replaces the file under our feet at most
  // once per save it makes; a few rounds always catch up.
  for (int round = 0; round < 64; ++round) {
    auto change = std::unique_ptr<TFileChange>(new TFileChange());
    // Only a link in the last place (refused here) moves the file to
    // another folder, and then the temporary file must go beside the file
    // the link names. A linked folder on the way is the same folder either
    // way. What is not a regular file, behind a link too, is refused before
    // it is opened for writing.
    change->real_ = path;
    change->file_ = TFileStream::OpenReadWrite(path, false);
    bool linked = false;
    if (!change->file_) {
      if (LastError() != ELOOP) return nullptr;
      struct stat link;
      if (::lstat(path.c_str(), &link) != 0) {
        FailWithErrno();
        return nullptr;
      }
      if (!S_ISLNK(link.st_mode)) continue;  // the link was replaced by a file meanwhile
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (!resolved) {
        FailWithErrno();
        return nullptr;
      }
      change->real_ = resolved;
      std::free(resolved);
      linked = true;
      change->file_ = TFileStream::OpenReadWrite(change->real_, false);
      if (!change->file_) return nullptr;
    }
    const std::size_t slash = change->real_.rfind('/');
    change->folder_ = slash == std::string::npos ? std::string("./") : change->real_.substr(0, slash + 1);
    change->name_ = slash == std::string::npos ? change->real_ : change->real_.substr(slash + 1);
    const int fd = change->file_->Handle();
    if (detail::IoHook(IoOp::Lock)) {
      FailWithErrno();
      return nullptr;
    }
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Where the file system has no locks, the change goes unlocked.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) break;
      FailWithErrno();
      return nullptr;
    }
    if (::fstat(fd, &change->opened_) != 0) {
      FailWithErrno();
      return nullptr;
    }
    // Replaced while we waited for the lock: a file with one name that was
    // renamed over or deleted has none left, which its descriptor tells.
    // Where that is no proof (more names, a link followed), the name is
    // looked up again. A file merely moved meanwhile is still the file
    // read and written through this descriptor; a rewrite, which puts a
    // new file in place of the name, asks the name before it does.
    if (change->opened_.st_nlink == 0) continue;
    if (linked || change->opened_.st_nlink > 1) {
      struct stat now;
      if (::stat(change->real_.c_str(), &now) != 0 || now.st_ino != change->opened_.st_ino ||
          now.st_dev != change->opened_.st_dev)
        continue;
    }
    change->file_->AssumeSize(change->opened_.st_size);
    if (!change->RestoreLeftCopy()) return nullptr;
    return change;
  }
  SetLastError(EAGAIN);
  return nullptr;
}

bool TFileChange::RestoreLeftCopy() {
  const std::uint64_t inode = opened_.st_ino;
  // Both names are made in one string: this runs before every change.
  std::string copyPath;
  copyPath.reserve(folder_.size() + 64);
  copyPath = folder_;
  AppendSideName(copyPath, name_, inode, kTempSuffix);
  if (!ClearLeftover(copyPath)) return false;
  copyPath.resize(folder_.size());
  AppendSideName(copyPath, name_, inode, kCopySuffix);
  struct stat st;
  if (::lstat(copyPath.c_str(), &st) != 0) return errno == ENOENT || FailWithErrno();
  // A copy is tied to the file by inode and name; a file born after the
  // copy was made (the old one deleted, its inode given to a new file of the
  // same name) is not the file the copy holds, and is never overwritten.
  struct statx born {};
  if (::statx(file_->Handle(), "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME) &&
      (born.stx_btime.tv_sec > st.st_mtim.tv_sec ||
       (born.stx_btime.tv_sec == st.st_mtim.tv_sec && born.stx_btime.tv_nsec > st.st_mtim.tv_nsec))) {
    SetLastErrorText(EEXIST, u"\"" + PathFromNative(copyPath) +
                                 u"\" is a copy left by an interrupted save of an earlier file of this name; "
                                 u"look at it and remove it before saving");
    return false;
  }
  // An in-place rewrite of this very file was interrupted: its complete
  // copy goes back before anything else reads or writes the file.
  bool ok = S_ISREG(st.st_mode);
  if (!ok) SetLastError(EEXIST);
  std::unique_ptr<TFileStream> copy;
  if (ok) copy = OpenNative(copyPath, O_RDONLY | O_NOFOLLOW);
  ok = ok && copy && file_->Seek(0, SeekOrigin::Begin) >= 0;
  ok = ok && file_->CopyFrom(*copy, st.st_size) == st.st_size && file_->SetSize(st.st_size) && file_->Flush() &&
       UnlinkNative(copyPath);
  if (!ok) {
    const int code = LastError() ? LastError() : EIO;
    SetLastErrorText(code, u"An interrupted save left a copy of this file as \"" + PathFromNative(copyPath) +
                               u"\", and putting it back failed: " + SysErrorMessage(code));
    return false;
  }
  // The tags this change would write were read from the half-written file.
  SetLastErrorText(EAGAIN, u"An interrupted save of this file was undone; read its tags again before saving");
  return false;
}

std::int64_t TFileChange::BlockSize() const {
  const std::int64_t block = opened_.st_blksize;
  // Some file systems report a transfer size (a megabyte and more) rather
  // than a block: padding a tag up to that would waste more than it saves.
  const bool plausible = block >= 512 && block <= 65536 && (block & (block - 1)) == 0;
  return plausible ? block : 4096;
}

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

bool TFileChange::Finish() {
  if (WriteOptions().keepTime) return SetTimes(file_->Handle(), opened_);
  return true;
}

bool TFileChange::StillTheFileRead(const struct stat& before, bool byName) {
  // The descriptor tells: a write by another program moves the size or the
  // modification time; a rename over the file, its deletion or a rename of
  // it elsewhere changes its count of names or its change time (every Linux
  // file system stamps the change time of a renamed file). A change that
  // puts a new file in place of the name also asks the name, which a move
  // in the moment between our open and our first look at the descriptor
  // could have given to another file.
  struct stat now, named;
  if (::fstat(file_->Handle(), &now) != 0) return FailWithErrno();
  const bool same = now.st_size == before.st_size && SameTime(now.st_mtim, before.st_mtim) &&
                    now.st_ino == before.st_ino && now.st_nlink == before.st_nlink &&
                    SameTime(now.st_ctim, before.st_ctim) &&
                    (!byName || (::stat(real_.c_str(), &named) == 0 && named.st_ino == before.st_ino &&
                                 named.st_dev == before.st_dev));
  if (!same)
    SetLastErrorText(ESTALE, u"Another program changed the file during the save; the save was abandoned and the "
                             u"file left as that program made it");
  return same;
}

bool TFileChange::Rewrite(std::int64_t from, const Bytes* head) {
  struct stat before;
  if (::fstat(file_->Handle(), &before) != 0) return FailWithErrno();
  if (from < 0 || from > before.st_size) from = before.st_size;
  if (ActiveChangeJournal()) {
    // The journal keeps the head this rewrite replaces.
    Bytes old(static_cast<std::size_t>(from));
    if (from > 0 && (file_->Seek(0, SeekOrigin::Begin) < 0 || !file_->ReadExact(old.data(), from))) return false;
    const std::int64_t headSize = head ? static_cast<std::int64_t>(head->size()) : 0;
    const Bytes none;
    if (!Journal(0, old.data(), from, before.st_size, head ? head : &none, before.st_size - from + headSize))
      return false;
  }
  // All the file's names must see the change: its inode stays.
  bool ok = false;
  if (before.st_nlink > 1) {
    ok = RewriteInPlace(from, head, before);
  } else {
    bool keepInode = false;
    ok = RewriteThroughCopy(from, head, before, keepInode);
    // A copy that cannot take the owner or an attribute would lose them.
    if (!ok && keepInode) ok = RewriteInPlace(from, head, before);
  }
  Journaled(ok);
  return ok;
}

bool TFileChange::RewriteThroughCopy(std::int64_t from, const Bytes* head, const struct stat& before,
                                     bool& keepInode) {
  const std::string temp = folder_ + TempName(name_, before.st_ino);
  TFolder folder;
  if (!folder.Open(folder_) || !ClearLeftover(temp)) return false;
  auto out = OpenNative(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!out) return false;
  const int fd = out->Handle();
  bool ok = false;
  try {
    // The owner first: a change of owner clears the set-id bits of the mode.
    if (detail::IoHook(IoOp::Chown) || ::fchown(fd, before.st_uid, before.st_gid) != 0 ||
        !CopyAttributes(file_->Handle(), fd)) {
      FailWithErrno();
      keepInode = true;
    } else {
      const std::int64_t audio = before.st_size - from;
      ok = out->SetMode(before.st_mode & 07777) && (!head || out->Write(*head)) &&
           file_->Seek(from, SeekOrigin::Begin) >= 0;
      ok = ok && CopyAligned(*out, *file_, audio, BlockSize());
      ok = ok && (!WriteOptions().keepTime || SetTimes(fd, before)) && out->Flush();
      if (ok && tBeforeReplace) tBeforeReplace(real_);
      ok = ok && StillTheFileRead(before, true);
      if (ok) {
        if (detail::IoHook(IoOp::Rename) || ::rename(temp.c_str(), real_.c_str()) != 0) ok = FailWithErrno();
      }
      if (ok) {
        out.reset();
        // The new name is in place and the change is made: a failure to
        // make it durable is said as such, not as a failed save that a
        // user or a script would make again.
        if (!folder.Flush()) AddSaveNote(real_, u"saved; the folder could not be flushed: " + LastErrorText());
        return true;
      }
    }
  } catch (...) {
    SetLastError(ENOMEM);
    ok = false;
  }
  TKeepError keep;
  out.reset();
  UnlinkNative(temp);
  return false;
}

bool TFileChange::RewriteInPlace(std::int64_t from, const Bytes* head, const struct stat& before) {
  const std::string temp = folder_ + TempName(name_, before.st_ino);
  const std::string copyPath = folder_ + InPlaceCopyName(name_, before.st_ino);
  const std::int64_t size = before.st_size;
  TFolder folder;
  if (!folder.Open(folder_) || !ClearLeftover(temp)) return false;
  auto copy = OpenNative(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!copy) return false;
  // A complete, flushed copy under its final name before the file's first byte changes.
  bool ok = false;
  try {
    ok = file_->Seek(0, SeekOrigin::Begin) >= 0 && copy->Seek(0, SeekOrigin::Begin) >= 0;
    if (ok && size > 0) {
      const std::int64_t copied = copy->CopyFrom(*file_, size);
      ok = copied == size;
      if (copied >= 0 && copied != size) SetLastError(EIO);
    }
    ok = ok && copy->Flush();
    if (ok && tBeforeReplace) tBeforeReplace(real_);
    ok = ok && StillTheFileRead(before, true);
    if (ok && (detail::IoHook(IoOp::Rename) || ::rename(temp.c_str(), copyPath.c_str()) != 0)) ok = FailWithErrno();
  } catch (...) {
    SetLastError(ENOMEM);
    ok = false;
  }
  if (!ok) {
    TKeepError keep;
    copy.reset();
    UnlinkNative(temp);
    return false;
  }
  if (!folder.Flush()) {
    TKeepError keep;
    copy.reset();
    UnlinkNative(copyPath);
    return false;
  }

  const std::int64_t headSize = head ? static_cast<std::int64_t>(head->size()) : 0;
  const std::int64_t audio = size - from;
  ok = file_->Seek(0, SeekOrigin::Begin) >= 0 && (!head || file_->Write(*head)) &&
       copy->Seek(from, SeekOrigin::Begin) >= 0;
  ok = ok && CopyAligned(*file_, *copy, audio, BlockSize());
  ok = ok && file_->SetSize(headSize + audio) && (!WriteOptions().keepTime || SetTimes(file_->Handle(), before)) &&
       file_->Flush() && UnlinkNative(copyPath);
  if (ok) return true;

  // Put the copy back. Should that fail too, the copy stays, and the next
  // change of this file puts it back before anything else.
  TKeepError keep;
  bool restored = file_->Seek(0, SeekOrigin::Begin) >= 0 && copy->Seek(0, SeekOrigin::Begin) >= 0;
  restored = restored && (size == 0 || file_->CopyFrom(*copy, size) == size) && file_->SetSize(size) && file_->Flush();
  if (restored && UnlinkNative(copyPath)) SetTimes(file_->Handle(), before);
  return false;
}

bool TFileChange::Journal(std::int64_t at, const std::uint8_t* oldBytes, std::int64_t oldLength,
                          std::int64_t oldSize, const Bytes* newBytes, std::int64_t newSize) {
  TChangeJournal* journal = ActiveChangeJournal();
  if (!journal) return true;
  TByteChange change;
  change.path = real_;
  change.device = opened_.st_dev;
  change.inode = opened_.st_ino;
  change.at = at;
  change.oldSize = oldSize;
  change.newSize = newSize;
  change.oldBytes = oldBytes;
  change.oldLength = oldLength;
  change.newBytes = newBytes ? newBytes->data() : nullptr;
  change.newLength = newBytes ? static_cast<std::int64_t>(newBytes->size()) : 0;
  change.fd = file_->Handle();
  if (!journal->BeforeChange(change, entry_)) return false;
  journaling_ = true;
  return true;
}

void TFileChange::Journaled(bool ok) {
  if (!journaling_) return;
  journaling_ = false;
  TChangeJournal* journal = InstalledChangeJournal();
  if (!journal) return;
  if (ok) {
    journal->AfterChange(entry_, true);
    return;
  }
  TKeepError keep;
  journal->AfterChange(entry_, false);
}

bool TFileChange::ReplaceTail(TStream& view, std::int64_t cutAt, const Bytes& newTail) {
  const std::int64_t size = view.Size();
  if (size < 0) return false;
  if (cutAt > size) cutAt = size;
  if (cutAt < 0) cutAt = 0;
  Bytes oldTail(static_cast<std::size_t>(size - cutAt));
  if (!oldTail.empty()) {
    if (view.Seek(cutAt, SeekOrigin::Begin) < 0) return false;
    const std::int64_t got = view.Read(oldTail.data(), static_cast<std::int64_t>(oldTail.size()));
    if (got < 0) return false;
    if (got != static_cast<std::int64_t>(oldTail.size())) {
      SetLastError(EIO);
      return false;
    }
  }
  const std::int64_t newEnd = cutAt + static_cast<std::int64_t>(newTail.size());
  if (!Journal(cutAt, oldTail.data(), static_cast<std::int64_t>(oldTail.size()), size, &newTail, newEnd)) return false;
  // The new bytes go over the old ones first, and the file is cut only when
  // it must shrink: a tail that keeps or grows its length costs one write,
  // and no moment leaves the file cut short of its tags.
  if (view.Seek(cutAt, SeekOrigin::Begin) >= 0 && view.Write(newTail) && (newEnd >= size || view.SetSize(newEnd))) {
    Journaled(true);
    return true;
  }
  TKeepError keep;
  // Put the old bytes back (and the old length, should the new tail have
  // grown the file); the caller still reports the first failure.
  if (view.Seek(cutAt, SeekOrigin::Begin) >= 0 && view.Write(oldTail)) view.SetSize(size);
  Journaled(false);
  return false;
}

bool TFileChange::Overwrite(std::int64_t offset, const Bytes& bytes, const Bytes* known) {
  TFileStream& file = *file_;
  const std::int64_t size = file.Size();
  if (size < 0) return false;
  Bytes read;
  const std::uint8_t* old = nullptr;
  std::int64_t oldSize = 0;
  if (known && known->size() >= bytes.size()) {
    old = known->data();
    oldSize = static_cast<std::int64_t>(bytes.size());
  } else {
    read.resize(bytes.size());
    if (file.Seek(offset, SeekOrigin::Begin) < 0) return false;
    oldSize = file.Read(read.data(), static_cast<std::int64_t>(read.size()));
    if (oldSize < 0) return false;
    old = read.data();
  }
  const std::int64_t newSize = std::max(size, offset + static_cast<std::int64_t>(bytes.size()));
  if (!Journal(offset, old, oldSize, size, &bytes, newSize)) return false;
  if (file.Seek(offset, SeekOrigin::Begin) >= 0 && file.Write(bytes)) {
    Journaled(true);
    return true;
  }
  TKeepError keep;
  if (file.Seek(offset, SeekOrigin::Begin) >= 0 && file.Write(old, oldSize) &&
      offset + static_cast<std::int64_t>(bytes.size()) > size)
    file.SetSize(size);
  Journaled(false);
  return false;
}

}  // namespace quenlar
