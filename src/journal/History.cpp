// History and undo: what the journal holds, and taking batches back.
#include "Journal.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "JournalStore.h"
#include "platform/ChangeContext.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Stream.h"

namespace quenlar {

using namespace journal;

std::vector<TJournalEntry> TJournal::Entries(int limit, std::int64_t batch) {
  std::lock_guard db(dbMutex_);
  Flush();
  std::vector<TJournalEntry> out;
  TStatement s(db_, batch ? "SELECT id, batch, time, path, action, kind, old_name, new_name, state FROM entry "
                            "WHERE batch = ? ORDER BY id DESC LIMIT ?"
                          : "SELECT id, batch, time, path, action, kind, old_name, new_name, state FROM entry "
                            "WHERE ? = 0 ORDER BY id DESC LIMIT ?");
  if (!s) {
    ReadFailed(s);
    return out;
  }
  s.Int(1, batch).Int(2, limit > 0 ? limit : -1);
  while (s.Row()) {
    TJournalEntry e;
    e.id = s.Int(0);
    e.batch = s.Int(1);
    e.timeMs = s.Int(2);
    e.file = s.Bytes(3);
    e.action = static_cast<TChangeAction>(std::clamp<std::int64_t>(s.Int(4), 0, 2));
    e.kind = s.Bytes(5);
    e.oldName = s.Bytes(6);
    e.newName = s.Bytes(7);
    e.state = static_cast<TEntryState>(std::clamp<std::int64_t>(s.Int(8), 0, 3));
    out.push_back(std::move(e));
  }
  ReadFailed(s);
  return out;
}

std::vector<TJournalBatchInfo> TJournal::Batches(int limit) {
  std::lock_guard db(dbMutex_);
  Flush();
  std::vector<TJournalBatchInfo> out;
  TStatement s(db_,
               "SELECT b.id, b.time, b.label, b.undoes, COUNT(e.id), SUM(CASE WHEN e.state = ? THEN 1 ELSE 0 END) "
               "FROM batch b JOIN entry e ON e.batch = b.id GROUP BY b.id ORDER BY b.id DESC LIMIT ?");
  if (!s) {
    ReadFailed(s);
    return out;
  }
  s.State(1, TEntryState::Undone).Int(2, limit > 0 ? limit : -1);
  while (s.Row()) {
    TJournalBatchInfo b;
    b.id = s.Int(0);
    b.timeMs = s.Int(1);
    b.label = s.Bytes(2);
    b.undoes = s.Int(3);
    b.files = static_cast<int>(s.Int(4));
    b.undone = static_cast<int>(s.Int(5));
    out.push_back(std::move(b));
  }
  ReadFailed(s);
  return out;
}

std::int64_t TJournal::LastUndoableBatch() {
  std::lock_guard db(dbMutex_);
  Flush();
  TStatement s(db_,
               "SELECT b.id FROM batch b WHERE b.undoes = 0 AND EXISTS (SELECT 1 FROM entry e WHERE e.batch = b.id "
               "AND e.state IN (?, ?)) ORDER BY b.id DESC LIMIT 1");
  if (!s) {
    ReadFailed(s);
    return 0;
  }
  s.State(1, TEntryState::Done).State(2, TEntryState::Incomplete);
  const std::int64_t id = s.Row() ? s.Int(0) : 0;
  ReadFailed(s);
  return id;
}

namespace {

bool SameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  // An entry of an older journal does not know the inode its change left.
  return inode == 0 || (static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode);
}

}  // namespace

bool TJournal::UndoEntry(std::int64_t id, bool dryRun, bool fileNow, TJournalOutcome& outcome) {
  TStoredEntry e;
  {
    // Read and let go before the file is touched: a statement still open
    // holds a read of the journal, and the put back's own entry could then
    // not be written while another process writes the journal.
    std::lock_guard db(dbMutex_);
    TStatement s(db_, std::string("SELECT ") + kEntryColumns + " FROM entry WHERE id = ?");
    if (!s || !s.Int(1, id).Row()) {
      ReadFailed(s);
      return false;
    }
    e = ReadStored(s);
  }
  outcome.path = e.path;
  outcome.was = e.path;
  bool restored = false;
  if (!e.damage.empty()) {
    outcome.message = e.damage;
  } else if (e.action == TChangeAction::Rename) {
    const std::string now = e.folder + e.newName;
    outcome.path = now;
    outcome.was = now;
    // A name is taken back whatever became of the file's bytes since (a
    // rewrite gives it another inode, which the journal followed): the
    // rename back never replaces another file, so nothing can be lost by it.
    struct stat st {};
    const bool there = ::lstat(now.c_str(), &st) == 0;
    const bool alreadyBack = !there && ::lstat(e.path.c_str(), &st) == 0 && SameFile(st, e.device, e.inode);
    if (alreadyBack) {
      outcome.path = outcome.was = e.path;
      outcome.ok = true;
      outcome.message = u"restored";
      restored = !dryRun;
    } else if (!there || !SameFile(st, e.device, e.inode)) {
      outcome.message = Utf8ToWide(kChangedSince);
    } else if (dryRun) {
      outcome.ok = true;
      outcome.message = u"would be restored";
    } else {
      TChangeLabelScope label({TChangeAction::Rename, "", e.id});
      const bool ok = RenameAudioFile(e.folder, e.newName, e.oldName);
      outcome.ok = ok;
      outcome.message = ok ? u"restored" : LastErrorText();
      if (ok) outcome.path = e.path;
      restored = ok;
    }
  } else if (!e.oldWhole) {
    outcome.message = u"the journal could not keep what this change replaced; not restored";
  } else {
    std::string where;
    {
      std::lock_guard db(dbMutex_);
      where = Locate(e.path, e.device, e.inode);
    }
    outcome.path = outcome.was = where;
    // The change that puts the bytes back is labelled with the entry it
    // takes back from its open on: it carries its label with it.
    TChangeLabelScope label(
        {e.action == TChangeAction::Remove ? TChangeAction::Save : e.action, e.kind.c_str(), e.id});
    auto change = TFileChange::Open(where);
    if (!change && LastError() == EAGAIN) change = TFileChange::Open(where);
    struct stat st {};
    if (!change) {
      outcome.message = LastErrorText();
    } else if (::fstat(change->Stream().Handle(), &st) != 0 || !SameFile(st, e.device, e.inode)) {
      // Another file under the name (a copy put there, a rewrite by
      // another program): not the one the change made.
      outcome.message = Utf8ToWide(kChangedSince);
    } else {
      const TSide side = SideOf(change->Stream(), e);
      if (side == TSide::Old) {
        outcome.ok = true;
        outcome.message = dryRun ? u"already as before" : u"restored";
        restored = !dryRun;
      } else if (side != TSide::New) {
        outcome.message = Utf8ToWide(kChangedSince);
      } else if (dryRun) {
        outcome.ok = true;
        outcome.message = u"would be restored";
      } else {
        const bool ok = PutBack(*change, e);
        outcome.ok = ok;
        outcome.message = ok ? u"restored" : LastErrorText();
        restored = ok;
      }
    }
  }
  if (restored) {
    {
      std::lock_guard lock(mutex_);
      undone_.emplace_back(e.id, e.restores);
    }
    // The put back is filed, and the entry marked taken back, in one
    // transaction before the next entry of the same file is looked at:
    // that one follows the inode this one left. After a file's last entry
    // the mark goes with the batch's next chunk, as its put back does: a
    // transaction per file would hold up the files in flight.
    if (fileNow) {
      std::lock_guard db(dbMutex_);
      Flush();
    }
  }
  return true;
}

namespace {

// An entry of an undo as far as the order of its put-backs goes: the names
// it touches and the file (device, inode) it changed.
struct TUndoRow {
  std::int64_t id = 0;
  std::string path;     // the name the entry gives the file
  std::string renamed;  // a rename's other name
  std::uint64_t device = 0, inode = 0;
};

// The entries of an undo in the files they take back: entries that share a
// file, or a name (a rename back needs the name another file's rename back
// frees), are one file, taken back in the order of `rows` (newest change
// first); files are ordered by their first entry. Different files can be
// put back at once.
std::vector<std::vector<std::size_t>> FilesOf(const std::vector<TUndoRow>& rows) {
  std::vector<std::size_t> parent(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) parent[i] = i;
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::unordered_map<std::string, std::size_t> firstWith;
  const auto share = [&](std::size_t i, std::string key) {
    const auto [at, fresh] = firstWith.emplace(std::move(key), i);
    if (fresh) return;
    const std::size_t a = root(at->second), b = root(i);
    // The older of two entries joins the newer one's file.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TUndoRow& r = rows[i];
    // An entry of an older journal does not know its inode: its name alone
    // says which file it is.
    if (r.inode != 0) share(i, "i" + std::to_string(r.device) + ":" + std::to_string(r.inode));
    share(i, "n" + r.path);
    if (!r.renamed.empty()) share(i, "n" + r.renamed);
  }
  std::vector<std::vector<std::size_t>> files;
  std::unordered_map<std::size_t, std::size_t> fileOf;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto [at, fresh] = fileOf.emplace(root(i), files.size());
    if (fresh) files.emplace_back();
    files[at->second].push_back(i);
  }
  return files;
}

}  // namespace

std::vector<TJournalOutcome> TJournal::Undo(const std::vector<std::int64_t>& batches, bool dryRun,
                                            const TUndoJobs& jobs) {
  std::vector<TUndoRow> rows;
  bool ownBatch = false;
  {
    std::lock_guard db(dbMutex_);
    Flush();
    error_.clear();
    for (const std::int64_t batch : batches) {
      TStatement s(db_,
                   "SELECT id, path, device, inode, action, folder, new_name FROM entry WHERE batch = ? AND state IN "
                   "(?, ?) ORDER BY id DESC");
      if (!s) continue;
      s.Int(1, batch).State(2, TEntryState::Done).State(3, TEntryState::Incomplete);
      while (s.Row()) {
        TUndoRow r;
        r.id = s.Int(0);
        r.path = s.Bytes(1);
        r.device = static_cast<std::uint64_t>(s.Int(2));
        r.inode = static_cast<std::uint64_t>(s.Int(3));
        if (s.Int(4) == static_cast<int>(TChangeAction::Rename)) r.renamed = s.Bytes(5) + s.Bytes(6);
        rows.push_back(std::move(r));
      }
      ReadFailed(s);
    }
    if (!error_.empty()) return {};
    ownBatch = !dryRun && !InBatch();
  }
  const std::vector<std::vector<std::size_t>> files = FilesOf(rows);
  // Where each file is now as the journal names it: its newest entry's
  // name, the name a rename gave it.
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::vector<std::size_t>& file : files) {
    const TUndoRow& newest = rows[file.front()];
    names.push_back(newest.renamed.empty() ? newest.path : newest.renamed);
  }
  if (ownBatch) {
    std::string label = "Undo";
    for (const std::int64_t b : batches) label += " " + std::to_string(b);
    BeginBatch(label, batches.empty() ? 0 : batches.front());
  }
  // The put-backs may run on other threads: they write as this one would.
  const TWriteOptions options = WriteOptions();
  std::vector<std::optional<TJournalOutcome>> outcomes(rows.size());
  const std::function<void(int)> putBack = [&](int file) {
    if (file < 0 || static_cast<std::size_t>(file) >= files.size()) return;
    const TWriteOptionsScope scope(options);
    const std::vector<std::size_t>& entries = files[static_cast<std::size_t>(file)];
    for (const std::size_t i : entries) {
      TJournalOutcome outcome;
      if (UndoEntry(rows[i].id, dryRun, i != entries.back(), outcome)) outcomes[i] = std::move(outcome);
    }
  };
  if (jobs) {
    jobs(names, putBack);
  } else {
    for (std::size_t f = 0; f < files.size(); ++f) putBack(static_cast<int>(f));
  }
  if (ownBatch) EndBatch();
  // In the order undo names them whatever order they ended in: newest
  // change first.
  std::vector<TJournalOutcome> out;
  for (std::optional<TJournalOutcome>& o : outcomes)
    if (o) out.push_back(std::move(*o));
  return out;
}

}  // namespace quenlar
