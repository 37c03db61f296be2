// The crash-safe rewrite of a whole file: through a new copy renamed over
// it, or in place behind a flushed copy where the inode must stay.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "IoHooks.h"
#include "SafeWrite.h"
#include "SafeWriteSide.h"

namespace quenlar {

using namespace safewrite;

bool TFileChange::Rewrite(std::int64_t from, const Bytes* head) {
  struct stat before;
  if (::fstat(file_->Handle(), &before) != 0) return FailWithErrno();
  if (from < 0 || from > before.st_size) from = before.st_size;
  if (context_.journal) {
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
      ok = ok && (!context_.options.keepTime || SetTimes(fd, before)) && out->Flush();
      if (ok && BeforeReplaceHook()) BeforeReplaceHook()(real_);
      ok = ok && StillTheFileRead(before, true);
      if (ok) {
        if (detail::IoHook(IoOp::Rename) || ::rename(temp.c_str(), real_.c_str()) != 0) ok = FailWithErrno();
      }
      if (ok) {
        // The journal files the change by the copy's inode: the name may
        // lead to another file by the time it looks.
        struct stat made;
        if (::fstat(fd, &made) == 0) replacedBy_ = static_cast<std::uint64_t>(made.st_ino);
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
    if (ok && BeforeReplaceHook()) BeforeReplaceHook()(real_);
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
  ok = ok && file_->SetSize(headSize + audio) && (!context_.options.keepTime || SetTimes(file_->Handle(), before)) &&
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

}  // namespace quenlar
