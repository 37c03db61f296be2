#pragma once
// The journal of every change Quenlar makes to audio files, kept in SQLite
// so that a save can be taken back after the program closed, and a change
// a crash cut short can be put right at the next start.
//
// Write-ahead: before a change touches a file, the exact bytes it replaces,
// the file's size and a hash of the new bytes are appended to this
// process's own log beside the database (one copy into its mapping); a
// chunk of changes is then filed in the database in one transaction, each
// completed with the file's size and modification time. Entries are grouped in batches:
// one Save Tag, Rename, conversion, import or command-line command is one
// batch, and undo works on batches. The database is shared by the window
// and the command line, which may run at once (write-ahead logging, a busy
// timeout). Changes may be made from several threads at once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <string>
#include <vector>

#include "platform/ChangeJournal.h"
#include "platform/Types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quenlar {
namespace journal {
class TStatement;
enum class TLogKind : std::uint8_t;
}

struct TJournalLimits {
  // Batches older than this many days are dropped.
  std::int64_t maxDays = 30;
  // The bytes kept for undo; the oldest batches are dropped first.
  std::int64_t maxBytes = 256ll << 20;
  // A change whose old bytes cannot be kept whole (more than maxBytes, or a
  // journal that cannot be written) is refused rather than made undoable
  // only in part.
  bool requireUndo = false;
  // The changes filed in the database in one transaction: the log holds
  // at most about this many before they are moved.
  int chunk = 256;
};

enum class TEntryState : std::uint8_t { Done, Failed, Incomplete, Undone };
const char* EntryStateName(TEntryState state);
const char* ChangeActionName(TChangeAction action);

struct TJournalEntry {
  std::int64_t id = 0;
  std::int64_t batch = 0;
  std::int64_t timeMs = 0;  // since the epoch
  std::string file;         // native bytes; for a rename the name it had
  TChangeAction action = TChangeAction::Save;
  std::string kind;                // "id3v1", "id3v2", "ape"; "" for a rename
  std::string oldName, newName;    // renames: names in the file's folder
  TEntryState state = TEntryState::Done;
};

struct TJournalBatchInfo {
  std::int64_t id = 0;
  std::int64_t timeMs = 0;
  std::string label;     // UTF-8
  std::int64_t undoes = 0;  // the batch an undo took back, else 0
  int files = 0;
  int undone = 0;  // entries of it taken back since
};

// What undo or recovery did to one file: `path` is where the file is now
// (native bytes), `ok` whether it holds what was asked.
struct TJournalOutcome {
  std::string path;
  bool ok = false;
  WString message;  // "restored", "recovered", or why not
  // Where the file was before (differs from `path` when a rename was taken
  // back): what a list holding the file knows it by.
  std::string was;
};

class TJournal final : public TChangeJournal {
 public:
  // Opens (creating when needed, owner-only) the journal at `path`. Null
  // with the last error and its text when it cannot.
  static std::unique_ptr<TJournal> Open(const std::string& path, const TJournalLimits& limits = {});
  // $XDG_STATE_HOME/quenlar/journal.sqlite, by default under
  // ~/.local/state.
  static std::string DefaultPath();
  // The user's journal, kept `days` days and `megabytes` MB, as the window
  // and the command line open it (their options file gives the values).
  static std::unique_ptr<TJournal> OpenDefault(std::int64_t days, std::int64_t megabytes, bool requireUndo);
  ~TJournal() override;
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  // Where notes about changes go that the journal can keep only in part
  // (the log of the window, stderr of the command line). Given before the
  // file is touched.
  void SetWarning(std::function<void(const WString&)> warn);

  // Starts the batch the next changes belong to. Its row is written with
  // its first change, so a batch that changed nothing leaves no trace.
  void BeginBatch(const std::string& label, std::int64_t undoes = 0);
  void EndBatch();
  bool InBatch() const;
  // The batch changes go to now (0 before its first change or outside one).
  std::int64_t CurrentBatch() const;

  // Newest first.
  std::vector<TJournalEntry> Entries(int limit, std::int64_t batch = 0);
  std::vector<TJournalBatchInfo> Batches(int limit);
  // The newest batch with a change not taken back, not counting undos
  // themselves (those are taken back only when named); 0 for none.
  std::int64_t LastUndoableBatch();

  // How an undo runs over its files: `files` names each (native bytes,
  // where the journal has it now) in the order undo takes them, newest
  // change first; `putBack(i)` takes file i's changes back, in their
  // order. It may be called for several files at once on other threads,
  // and the run may stop before any file: the files not put back stay as
  // they are.
  using TUndoJobs = std::function<void(const std::vector<std::string>& files,
                                       const std::function<void(int file)>& putBack)>;

  // Takes the batches back, newest change first. A file is put back only
  // when it still is what Quenlar left: a file changed since is reported
  // and left alone. The undo is a batch of its own, which can be taken
  // back in turn. A dry run says what would happen and changes nothing.
  // Without `jobs`, one file after another on this thread. Outcomes come
  // newest change first, whatever order the files ended in.
  std::vector<TJournalOutcome> Undo(const std::vector<std::int64_t>& batches, bool dryRun,
                                    const TUndoJobs& jobs = {});

  // Looks at the changes left incomplete by a process that ended (never at
  // those of a process still running): a file the change tore, every byte
  // of its region old or new and the rest as the change found it, gets its
  // old bytes back, itself a journaled change. A file found whole is left
  // as it is; one another program changed since is reported and left
  // alone. Each entry is looked at once.
  std::vector<TJournalOutcome> Recover();

  // Why the last history, undo or recovery could not read the journal (a
  // damaged page), else empty: an empty answer then is not "nothing".
  const WString& Error() const { return error_; }

  // TChangeJournal
  bool BeforeChange(const TByteChange& change, std::int64_t& entry) override;
  void AfterChange(std::int64_t entry, bool ok, std::uint64_t newInode) override;
  bool BeforeRename(std::string_view folder, std::string_view from, std::string_view to,
                    std::int64_t& entry) override;
  void AfterRename(std::int64_t entry, bool ok) override;

  // The bytes kept for undo now (for tests and the limits).
  std::int64_t KeptBytes();

 private:
  // A change (or rename) this process began, until its row in the database
  // says how it ended. Its record is in the log until the row is filed.
  enum class TNow : std::uint8_t { Running, Done, Failed, Left };
  struct TChange {
    std::int64_t batch = 0;
    std::int64_t id = 0;  // its row, once filed
    TNow now = TNow::Running;
    std::string record;   // the log's record of it
    std::string path;     // where the file is; a rename's new name
    std::string was;      // a rename's old name
    std::uint64_t device = 0, inode = 0;  // the file as the change began
    // The copy a rewrite put in the file's place; 0 when not known.
    std::uint64_t newInode = 0;
    bool rename = false;
    std::int64_t keep = 0;  // the bytes kept for undo
    // A change within the file (its tail, a region in place) leaves it the
    // same file under the same name: its filing asks nothing of the file.
    bool inPlace = false;
  };
  struct TBatchRow {
    std::int64_t time = 0;
    std::string label;
    std::int64_t undoes = 0;
  };
  TJournal() = default;
  bool Run(const char* sql);
  bool Exec(const char* sql);
  sqlite3_stmt* Prepare(const char* sql);
  // What a chunk's transaction files of a change: how it stood when the
  // chunk was taken.
  struct TFiling {
    TChange* change = nullptr;
    std::int64_t seq = 0, id = 0;
    TNow now = TNow::Running;
    std::string path;
    bool inserted = false;
  };
  // None of the members below changes a file. EnsureBatch runs with both
  // locks held, Log with mutex_; the others with dbMutex_ (and not mutex_).
  bool EnsureBatch();
  bool Log(journal::TLogKind kind, std::int64_t batch, const std::string& payload, std::int64_t& seq);
  // Logs a change about to begin and keeps it until it is filed (takes the
  // locks itself); `name` and `what` say it in a refusal.
  bool Begin(std::string record, TChange c, std::string_view name, const char16_t* what, std::int64_t& entry);
  // Files every change not yet filed as it stands, in one transaction.
  bool Flush();
  bool File(TFiling& f);
  // Files changes completed within their files, several rows a statement.
  bool FileCompleted(std::vector<TFiling*>& rows);
  void Filer();
  std::int64_t Kept();
  void Prune(std::int64_t room);
  bool Refuse(int code, const WString& text);
  void Warn(const WString& text);
  void ReadFailed(const journal::TStatement& s);
  // Where the file (device, inode) once at `path` is now, following the
  // renames the journal holds; `path` when it is there or not found.
  std::string Locate(const std::string& path, std::uint64_t device, std::uint64_t inode);
  // These take the lock themselves, and let go of it while a file is
  // looked at or changed: undo's and recovery's own writes come back
  // through this journal's hook.
  void Ended(std::int64_t seq, bool ok, std::uint64_t newInode = 0);
  // `fileNow`: another entry of the same file comes next, which must find
  // this one's put back filed.
  bool UndoEntry(std::int64_t id, bool dryRun, bool fileNow, TJournalOutcome& outcome);
  bool Readable();
  std::string OwnersFolder() const;
  bool TakeOwnership();
  void GiveUpOwnership(bool logEmpty);
  std::string SecondLog(const std::string& owner) const;
  // Files the log of an owner that ended (its lock held through `fd`).
  void ImportLog(const std::string& owner, int fd);

  sqlite3* db_ = nullptr;
  std::string path_;
  TJournalLimits limits_;
  // This process's lock file beside the journal, named in its batches; it
  // is the log of the changes not yet filed.
  // Two logs take turns: the changes go to one while a chunk of the
  // other's is filed (the owner's file is the first, ".b" beside it the
  // second).
  std::string owner_;
  int ownerFd_ = -1;
  int logFd_[2] = {-1, -1};
  std::int64_t logSize_[2] = {0, 0};
  // Each log's mapping, made at its first record (none: written by plain
  // writes).
  char* logMap_[2] = {nullptr, nullptr};
  bool logMapTried_[2] = {false, false};
  int log_ = 0;              // the one written now
  std::int64_t seq_ = 0;     // the last record's number
  int fresh_ = 0;            // changes logged since the last chunk was taken
  bool marked_ = false;      // a row of `logged` names this owner
  WString error_;
  std::mutex warnMutex_;
  std::function<void(const WString&)> warn_;
  // The database connection and what only it changes (kept_, error_,
  // marked_, the statements): a chunk's transaction holds it, and the
  // changes go on meanwhile. Taken before mutex_ when both are needed.
  std::mutex dbMutex_;
  // Everything else; held only for moments, never while a file changes.
  mutable std::mutex mutex_;
  // Files chunks while changes go on, woken when one is full (started
  // with the first).
  std::thread filer_;
  std::condition_variable wake_;
  bool want_ = false, stop_ = false, checkpoint_ = false;
  std::string label_;
  std::int64_t undoes_ = 0;
  bool inBatch_ = false;
  std::int64_t batch_ = 0;
  std::map<std::int64_t, TBatchRow> batches_;  // of the changes not yet filed
  std::int64_t kept_ = -1;  // bytes kept, counted at the first need
  // By their records' numbers: the order they began in.
  std::map<std::int64_t, TChange> changes_;
  // Entries an undo took back (and the entry each of them restored).
  std::vector<std::pair<std::int64_t, std::int64_t>> undone_;
  bool flushWarned_ = false;
  // Statements of the changes' path, prepared once.
  std::vector<std::pair<const char*, sqlite3_stmt*>> statements_;
};

// Runs a batch of changes under one journal entry group; does nothing when
// no journal is installed or one batch is already open (the outer one
// holds).
class TJournalBatch {
 public:
  explicit TJournalBatch(const std::string& label);
  ~TJournalBatch();
  TJournalBatch(const TJournalBatch&) = delete;
  TJournalBatch& operator=(const TJournalBatch&) = delete;

 private:
  TJournal* journal_ = nullptr;
};

// The journal the process installed, when it is a TJournal.
TJournal* InstalledJournal();

// A path as entries name files: absolute, a relative one taken from the
// working folder (links are not followed).
std::string JournalPath(std::string_view path);

}  // namespace quenlar
