#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "ChangeJournal.h"
#include "CodePage.h"
#include "FileNames.h"
#include "IoHooks.h"
#include "LastError.h"
#include "SafeWriteSide.h"

namespace quenlar {

using namespace safewrite;

TFileChange::~TFileChange() {
  if (journaling_) Journaled(false);
}

std::unique_ptr<TFileChange> TFileChange::Open(const std::string& path) {
  return Open(path, AmbientChangeContext());
}

std::unique_ptr<TFileChange> TFileChange::Open(const std::string& path, const TChangeContext& context) {
  // A rewrite by another process replaces the file under our feet at most
  // once per save it makes; a few rounds always catch up.
  for (int round = 0; round < 64; ++round) {
    auto change = std::unique_ptr<TFileChange>(new TFileChange());
    change->context_ = context;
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

bool TFileChange::Finish() {
  if (context_.options.keepTime) return SetTimes(file_->Handle(), opened_);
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

bool TFileChange::Journal(std::int64_t at, const std::uint8_t* oldBytes, std::int64_t oldLength,
                          std::int64_t oldSize, const Bytes* newBytes, std::int64_t newSize, bool inPlace) {
  TChangeJournal* journal = context_.journal;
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
  change.inPlace = inPlace;
  // The journal reads the label on the thread that tells it of the change.
  const TChangeLabelScope label(context_.label);
  if (!journal->BeforeChange(change, entry_)) return false;
  journaling_ = true;
  return true;
}

void TFileChange::Journaled(bool ok) {
  if (!journaling_) return;
  journaling_ = false;
  TChangeJournal* journal = context_.journal;
  if (!journal) return;
  if (ok) {
    journal->AfterChange(entry_, true, replacedBy_);
    return;
  }
  TKeepError keep;
  journal->AfterChange(entry_, false, 0);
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
  if (!Journal(cutAt, oldTail.data(), static_cast<std::int64_t>(oldTail.size()), size, &newTail, newEnd, true))
    return false;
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
  if (!Journal(offset, old, oldSize, size, &bytes, newSize, true)) return false;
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
