#pragma once
// The ways a change reaches an audio file. Every change is made under an
// exclusive advisory lock on the file, from the read it relies on to its
// end, so two Quenlar processes never interleave their writes. A change
// that moves the audio goes through a complete new copy: a unique temporary
// file beside the real file (a symbolic link is followed, never replaced)
// with the owner, mode and extended attributes of the file, flushed, renamed
// over the file, and the folder flushed. A file whose inode must stay (more
// than one hard link, or an owner or attribute the copy cannot take) is
// rewritten in place instead, with a flushed copy beside it that the next
// change puts back should this one be interrupted.
// Paths are the native bytes handed to the system.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChangeContext.h"
#include "Stream.h"
#include "Types.h"

namespace quenlar {

class TFileChange {
 public:
  // Opens the file `path` names (through symbolic links) for reading and
  // writing and takes its lock. When a rewrite by another process replaced
  // the file meanwhile, the new one is opened and locked instead. A copy
  // left by an interrupted in-place rewrite is put back, and this change
  // refused (EAGAIN, with its own text): what it would write was read from
  // the half-written file. Null with the last error when any of it fails.
  // `context` says how the change writes and which journal hears of it;
  // without one, the change takes AmbientChangeContext().
  static std::unique_ptr<TFileChange> Open(const std::string& path, const TChangeContext& context);
  static std::unique_ptr<TFileChange> Open(const std::string& path);
  ~TFileChange();
  TFileChange(const TFileChange&) = delete;
  TFileChange& operator=(const TFileChange&) = delete;

  TFileStream& Stream() { return *file_; }
  const TChangeContext& Context() const { return context_; }
  // What the journal files this change's steps under from now on: a file
  // opened by a read is changed by whichever save follows it.
  void SetLabel(TChangeLabel label) { context_.label = label; }
  // The file the path resolved to.
  const std::string& RealPath() const { return real_; }
  // The block size of the file's file system as far as sharing blocks goes:
  // a rewrite whose new head keeps the old head's length modulo this size
  // copies the rest of the file block-aligned, which file systems that
  // share blocks between files (XFS with reflink, btrfs) do by reference.
  std::int64_t BlockSize() const;

  // Whether the file is still the one opened, with the size and
  // modification time it had then: a change that relies on bytes read
  // since the open asks this first. False with ESTALE and its text when
  // another program (one that takes no lock) changed or replaced it.
  bool StillAsOpened() { return StillTheFileRead(opened_); }

  // Ends a change written to the file itself (end-of-file replacement, a
  // tag written within its padding): gives back the times when asked.
  bool Finish();

  // Replaces everything from `cutAt` to the end of the file by `newTail`:
  // one write over the old tail, then a truncate only when the file
  // shrinks. `view` is the file as the caller reads it (its last page
  // may be in memory); writes go through it to the file. The old tail is
  // read first and kept: when a step fails it is put back, so the file ends
  // up as it was or as asked, never without its tags.
  bool ReplaceTail(TStream& view, std::int64_t cutAt, const Bytes& newTail);
  // Writes `bytes` at `offset` over the file's own bytes, within its
  // length. When the write fails, a part-way write included, the old bytes
  // are put back. `known`, when given, holds the file's bytes from `offset`
  // as read under the change's lock and found unchanged since (at least as
  // many as `bytes`): they are what the write replaces, not read again.
  bool Overwrite(std::int64_t offset, const Bytes& bytes, const Bytes* known = nullptr);

  // Replaces the file by `head` (none: no bytes) followed by its bytes from
  // `from` to the end. On failure the file is as it was, nothing is left
  // beside it, and the last error is the first failure's.
  bool Rewrite(std::int64_t from, const Bytes* head);

 private:
  TFileChange() = default;
  bool RewriteThroughCopy(std::int64_t from, const Bytes* head, const struct stat& before, bool& keepInode);
  bool RewriteInPlace(std::int64_t from, const Bytes* head, const struct stat& before);
  bool RestoreLeftCopy();
  bool StillTheFileRead(const struct stat& before, bool byName = false);
  // The journal's side of a change: Journal before the first byte changes
  // (false refuses it), Journaled once the change ended either way.
  bool Journal(std::int64_t at, const std::uint8_t* oldBytes, std::int64_t oldLength, std::int64_t oldSize,
               const Bytes* newBytes, std::int64_t newSize, bool inPlace = false);
  void Journaled(bool ok);

  TChangeContext context_;
  std::string real_;
  std::string folder_;  // ends with "/"
  std::string name_;
  std::unique_ptr<TFileStream> file_;
  struct stat opened_ {};
  std::int64_t entry_ = 0;
  bool journaling_ = false;
  // The inode of the copy a rewrite put in the file's place, for the journal.
  std::uint64_t replacedBy_ = 0;
};

// A change that is made but not yet durable: the new file is in place and
// every reader sees it, but the folder holding its name could not be
// flushed, so a power loss could still bring the old file back. The change
// reports success (repeating it would change the file twice); front ends
// take the notes after their changes and show them.
struct TSaveNote {
  std::string path;  // the file changed (the link's target for a link)
  WString text;      // "saved; the folder could not be flushed: <reason>"
};
std::vector<TSaveNote> TakeSaveNotes();

// Copies `count` bytes from `from`'s position to `to`'s. The first piece ends
// at a boundary of `block` in the source, so that where both positions lie
// alike in their blocks the rest is copied block-aligned: on file systems
// that share blocks, the kernel's copy then shares them instead of moving
// the data. A copy cut short by the end of the source sets EIO.
bool CopyAligned(TFileStream& to, TFileStream& from, std::int64_t count, std::int64_t block);

// The name of the copy an in-place rewrite keeps beside the file `name`
// with the inode `inode`, while it runs.
std::string InPlaceCopyName(const std::string& name, std::uint64_t inode);

namespace detail {
// Runs with the real path when a rewrite has made its copy and is about to
// check the file and put the copy in its place. For tests; empty for none.
void SetBeforeReplaceHook(std::function<void(const std::string&)> hook);
}  // namespace detail

}  // namespace quenlar
