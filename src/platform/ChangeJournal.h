#pragma once
// The write-ahead side of every change to a file. A journal, when one is
// installed for the process, hears of each change before its first byte
// reaches the disk (and may refuse it), and of its end. The changes
// themselves (platform/SafeWrite, renames of records) call it; the journal
// that keeps what it hears lives in a layer above and installs itself.
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlar {

enum class TChangeAction : std::uint8_t { Save, Remove, Rename };

// What the change in progress on this thread is, as the tag operations and
// the renames say it: the journal files the entry under it.
struct TChangeLabel {
  TChangeAction action = TChangeAction::Save;
  const char* kind = "";  // "id3v1", "id3v2", "ape"; "" for a rename
  // The journal's entry that an undo or a recovery puts back with this
  // change; 0 for any other change.
  std::int64_t restores = 0;
};
const TChangeLabel& CurrentChangeLabel();
class TChangeLabelScope {
 public:
  explicit TChangeLabelScope(TChangeLabel label);
  ~TChangeLabelScope();
  TChangeLabelScope(const TChangeLabelScope&) = delete;
  TChangeLabelScope& operator=(const TChangeLabelScope&) = delete;

 private:
  TChangeLabel saved_;
};

// One change of a file's bytes: the `oldLength` bytes from `at` on become
// `newBytes`, everything after them moves along with them, and the file,
// `oldSize` bytes long before, is `newSize` long after. `oldBytes` are the
// bytes replaced, read under the change's lock.
struct TByteChange {
  std::string_view path;  // the real file, native bytes
  std::uint64_t device = 0, inode = 0;
  std::int64_t at = 0;
  std::int64_t oldSize = 0, newSize = 0;
  const std::uint8_t* oldBytes = nullptr;
  std::int64_t oldLength = 0;
  const std::uint8_t* newBytes = nullptr;
  std::int64_t newLength = 0;
  // The change's own descriptor of the file, open for reading: the journal
  // reads what lies around the region through it (never writes).
  int fd = -1;
  // The change writes within the file itself (its tail, a region in
  // place): the file keeps its inode and its name.
  bool inPlace = false;
};

// A journal hears of changes from every thread that makes them, at once:
// its calls are safe from several threads for different files, and it
// holds no lock of its own while a file changes.
class TChangeJournal {
 public:
  virtual ~TChangeJournal() = default;
  // Called before the file changes, under its lock. False (with the last
  // error) refuses the change; the file is not touched. `entry` identifies
  // the change in AfterChange.
  virtual bool BeforeChange(const TByteChange& change, std::int64_t& entry) = 0;
  // The change ended: `ok` when the file now holds the new bytes. A failed
  // change has mostly put the old bytes back; the journal may look.
  // `newInode`: the inode of the copy a change put in the file's place (0
  // for a change that kept the file's inode), which the name may no longer
  // lead to by the time the journal looks.
  virtual void AfterChange(std::int64_t entry, bool ok, std::uint64_t newInode) = 0;
  // A file `folder` + `from` is about to be renamed to `folder` + `to`.
  virtual bool BeforeRename(std::string_view folder, std::string_view from, std::string_view to,
                            std::int64_t& entry) = 0;
  virtual void AfterRename(std::int64_t entry, bool ok) = 0;
};

// The journal of this process, or null. Set once by a front end before any
// change, cleared before the journal goes away.
TChangeJournal* InstalledChangeJournal();
void InstallChangeJournal(TChangeJournal* journal);

// The journal changes go to: null when none is installed. Recovery's and
// undo's own writes go there too, so that they can be taken back.
TChangeJournal* ActiveChangeJournal();

// Renames the file `folder` + `from` to `folder` + `to` as RenameInFolder
// does (never over another entry), told to the journal first: the one way
// an audio file's name changes.
bool RenameAudioFile(const std::string& folder, const std::string& from, const std::string& to);

}  // namespace quenlar
