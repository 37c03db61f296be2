// Recovery after a crash, and the owners of batches it must not touch.
//
// Every process that writes the journal holds an exclusive lock on a file
// of its own beside it for as long as it runs, and names that file in each
// batch it writes; the file is its log of changes not yet filed. An entry
// left incomplete, or a log left behind, is looked at only when the lock
// of its owner can be taken (or the file is gone): its writer has ended. A
// batch of a live process (a save running in another window, an undo in a
// terminal) is never taken for one a crash cut short.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <map>
#include <random>
#include <set>

#include "Journal.h"
#include "JournalLog.h"
#include "JournalStore.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"

namespace quenlar {

using namespace journal;

namespace {

// A name of an owner's lock file as this program makes them: a row that
// names anything else (a path, "..") names no lock.
bool LooksLikeOwner(std::string_view token) {
  if (token.empty() || token.size() > 40) return false;
  for (const char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

std::string NewToken() {
  std::random_device random;
  char text[48];
  std::snprintf(text, sizeof text, "%x-%08x%08x", static_cast<unsigned>(::getpid()), random(), random());
  return text;
}

// A lock of an owner that ended, held while its entries are looked at.
struct TEndedOwner {
  int fd = -1;
};

}  // namespace

std::string TJournal::OwnersFolder() const { return path_ + ".owners"; }

bool TJournal::TakeOwnership() {
  const std::string folder = OwnersFolder();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return FailWithErrno();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string token = NewToken();
    const std::string file = folder + "/" + token;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FailWithErrno();
    }
    // A recovery sweeping ended owners may have taken the new file's lock
    // (and removed it) between its creation and this lock: then it is not
    // ours to hold, and another name is tried.
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      // The second log is made now, beside the lock: it is ours.
      const int second = ::open(SecondLog(token).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (second < 0) {
        const int code = errno;
        ::unlink(file.c_str());
        ::close(fd);
        errno = code;
        return FailWithErrno();
      }
      owner_ = token;
      ownerFd_ = fd;
      logFd_[0] = fd;
      logFd_[1] = second;
      return true;
    }
    ::close(fd);
  }
  SetLastErrorText(EAGAIN, u"The change journal could not take its lock");
  return false;
}

void TJournal::GiveUpOwnership(bool logEmpty) {
  if (ownerFd_ < 0) return;
  if (logEmpty) {
    ::unlink(SecondLog(owner_).c_str());
    ::unlink((OwnersFolder() + "/" + owner_).c_str());
  }
  if (logFd_[1] >= 0) ::close(logFd_[1]);
  ::close(ownerFd_);
  ownerFd_ = logFd_[0] = logFd_[1] = -1;
}

namespace {

// A log's bytes; a log is input like any file: read only as far as it is
// whole, and never longer than a chunk of the largest changes kept.
bool ReadWhole(int fd, std::string& bytes) {
  struct stat st {};
  bytes.clear();
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return true;
  if (st.st_size > 4 * kMostBytesOfAnEntry + (std::int64_t{64} << 20)) return false;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::int64_t got = 0;
  while (got < st.st_size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - static_cast<std::size_t>(got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

}  // namespace

std::string TJournal::SecondLog(const std::string& owner) const { return OwnersFolder() + "/" + owner + ".b"; }

void TJournal::ImportLog(const std::string& owner, int fd) {
  std::lock_guard db(dbMutex_);
  const int second = ::open(SecondLog(owner).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  std::string first, other;
  const bool read = ReadWhole(fd, first) && ReadWhole(second, other);
  if (second >= 0) ::close(second);
  if (!read) {
    Warn(u"The change journal's log " + PathFromNative(OwnersFolder() + "/" + owner) + u" is too long to be read");
    return;
  }
  if (first.empty() && other.empty()) return;
  // The two logs took turns: their records in the order they were written.
  std::vector<TLogged> records = ReadLog(first);
  for (TLogged& r : ReadLog(other)) records.push_back(std::move(r));
  std::stable_sort(records.begin(), records.end(), [](const TLogged& a, const TLogged& b) { return a.seq < b.seq; });
  std::int64_t filed = 0;
  {
    TStatement mark(db_, "SELECT seq FROM logged WHERE owner = ?");
    if (mark && mark.Text(1, owner).Row()) filed = mark.Int(0);
  }
  if (!Run(kBegin)) return;
  // Every change the log holds was under way when its writer ended, as far
  // as anyone can tell now: filed incomplete, each looked at by recovery.
  bool ok = true;
  std::int64_t last = filed;
  for (const TLogged& r : records) {
    if (!ok) break;
    if (r.seq <= filed) continue;
    last = std::max(last, r.seq);
    if (r.kind == TLogKind::Batch) {
      TStatement row(db_, "INSERT OR IGNORE INTO batch(id, time, label, undoes, owner) VALUES(?, ?, ?, ?, ?)");
      ok = row && row.Int(1, r.batch).Int(2, r.time).Text(3, r.label).Int(4, r.undoes).Text(5, owner).Run();
      continue;
    }
    TStatement batch(db_, "INSERT OR IGNORE INTO batch(id, time, label, undoes, owner) VALUES(?, ?, 'change', 0, ?)");
    ok = batch && batch.Int(1, r.batch).Int(2, r.time).Text(3, owner).Run();
    TRecordView v;
    ok = ok && ViewChange(r.payload, v) &&
         InsertEntry(db_, Prepare(kInsertEntry), v, r.batch, TEntryState::Incomplete, false, true, 0) != 0;
  }
  TStatement mark(db_, "INSERT OR REPLACE INTO logged(owner, seq) VALUES(?, ?)");
  ok = ok && mark && mark.Text(1, owner).Int(2, last).Run();
  if (!ok || !Run(kCommit)) {
    FailSql(db_, "written");
    error_ = LastErrorText();
    Run(kRollback);
    return;
  }
  kept_ = -1;
  ::unlink(SecondLog(owner).c_str());
  (void)!::ftruncate(fd, 0);
}

std::vector<TJournalOutcome> TJournal::Recover() {
  {
    std::lock_guard db(dbMutex_);
    Flush();
    error_.clear();
  }
  // Whether each owner ended, and the lock of those that did.
  std::map<std::string, TEndedOwner> ended;
  std::set<std::string> alive;
  const auto hasEnded = [&](const std::string& owner) {
    if (owner == owner_ && !owner_.empty()) return false;
    if (!LooksLikeOwner(owner)) return true;  // an older journal's batch, or none
    if (ended.count(owner)) return true;
    if (alive.count(owner)) return false;
    const int fd = ::open((OwnersFolder() + "/" + owner).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      ended[owner] = {};
      return true;
    }
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ended[owner] = {fd};
      return true;
    }
    if (fd >= 0) ::close(fd);
    alive.insert(owner);
    return false;
  };
  const auto owners = [&](const std::function<void(const std::string&)>& each) {
    if (DIR* dir = ::opendir(OwnersFolder().c_str())) {
      while (const dirent* d = ::readdir(dir)) {
        const std::string token = d->d_name;
        if (LooksLikeOwner(token) && token != owner_) each(token);
      }
      ::closedir(dir);
    }
  };
  // The logs of owners that ended first: what they hold becomes entries.
  owners([&](const std::string& token) {
    if (hasEnded(token) && ended[token].fd >= 0) ImportLog(token, ended[token].fd);
  });

  std::vector<std::pair<TStoredEntry, std::string>> open;
  {
    std::lock_guard db(dbMutex_);
    if (!error_.empty()) return {};
    // Newest first: an older entry of a file a later change of the same
    // writer went on to change was not the one cut short.
    TStatement s(db_, std::string("SELECT ") + kEntryColumns +
                          ", (SELECT owner FROM batch WHERE batch.id = entry.batch) FROM entry WHERE state = ? AND "
                          "checked = 0 ORDER BY id DESC");
    if (!s) {
      ReadFailed(s);
      return {};
    }
    s.State(1, TEntryState::Incomplete);
    while (s.Row()) open.emplace_back(ReadStored(s), s.Bytes(25));
    ReadFailed(s);
    if (!error_.empty()) return {};
  }

  std::vector<TJournalOutcome> out;
  std::set<std::string> seen;
  // Putting a torn file back is a change like any other: journaled, so
  // that it too can be taken back.
  const bool ownBatch = !InBatch();
  if (ownBatch) BeginBatch("Recover");
  const auto check = [&](const TStoredEntry& e, TEntryState state) {
    std::lock_guard db(dbMutex_);
    TStatement checked(db_, "UPDATE entry SET checked = 1, state = ?, new_bytes = NULL WHERE id = ?");
    if (checked) checked.State(1, state).Int(2, e.id).Run();
  };
  for (const auto& [e, owner] : open) {
    if (!hasEnded(owner)) continue;
    // A file a newer entry found whole (or changed by another program) is
    // not looked at again for older entries; one a newer entry mended is:
    // the mend gave back what the older change left, which may itself be
    // torn (a recovery killed while it mended).
    const std::string newName = e.action == TChangeAction::Rename ? e.folder + e.newName : e.path;
    if (seen.count(e.path) || seen.count(newName)) {
      check(e, TEntryState::Incomplete);
      continue;
    }
    seen.insert(e.path);
    seen.insert(newName);
    if (!e.damage.empty()) {
      out.push_back({e.path, false, e.damage, e.path});
      check(e, TEntryState::Incomplete);
      continue;
    }
    if (e.action == TChangeAction::Rename) {
      // A rename made as a second name and then the old one removed (where
      // the file system refuses a rename that never replaces) may have been
      // cut between the two: the file has both names. The old one goes.
      struct stat before {}, after {};
      const std::string to = e.folder + e.newName;
      if (::lstat(e.path.c_str(), &before) == 0 && ::lstat(to.c_str(), &after) == 0 && before.st_ino == after.st_ino &&
          before.st_dev == after.st_dev && static_cast<std::uint64_t>(after.st_ino) == e.inode &&
          static_cast<std::uint64_t>(after.st_dev) == e.device && e.path != to) {
        const bool ok = ::unlink(e.path.c_str()) == 0;
        out.push_back({to, ok, ok ? WString(u"recovered") : SysErrorMessage(errno), e.path});
        if (!ok) continue;
        check(e, TEntryState::Done);
        continue;
      }
      check(e, TEntryState::Incomplete);
      continue;
    }
    // The change that mends the file is labelled with the entry from its
    // open on: it carries its label with it.
    TChangeLabelScope label({TChangeAction::Save, e.kind.c_str(), e.id});
    auto change = TFileChange::Open(e.path);
    // A copy left by an interrupted rewrite was put back by the open.
    if (!change && LastError() == EAGAIN) change = TFileChange::Open(e.path);
    if (!change) {
      // A file gone cannot be looked at again later either; the entry keeps
      // saying it is incomplete.
      if (LastError() != ENOENT) {
        out.push_back({e.path, false, LastErrorText(), e.path});
        continue;  // looked at again at the next start
      }
      check(e, TEntryState::Incomplete);
      continue;
    }
    if (SideOf(change->Stream(), e) != TSide::Neither) {
      check(e, TEntryState::Incomplete);
      continue;
    }
    struct stat st {};
    TJournalOutcome outcome{e.path, false, {}, e.path};
    if (::fstat(change->Stream().Handle(), &st) != 0 || !TornByTheChange(change->Stream(), st, e)) {
      // Another program wrote the file after the crash: its change stays.
      outcome.message = Utf8ToWide(kChangedSince);
      out.push_back(std::move(outcome));
      check(e, TEntryState::Incomplete);
      continue;
    }
    bool ok = false;
    {
      ok = PutBack(*change, e);
    }
    if (!ok) {
      outcome.message = u"a change was cut short, and putting the old bytes back failed: " + LastErrorText();
      out.push_back(std::move(outcome));
      continue;  // tried again at the next start
    }
    outcome.ok = true;
    outcome.message = u"recovered";
    {
      std::lock_guard db(dbMutex_);
      Flush();
    }
    check(e, TEntryState::Failed);
    seen.erase(e.path);
    // One line per file: an older entry's mend of the same file says it.
    const bool said = std::any_of(out.begin(), out.end(), [&](const TJournalOutcome& o) { return o.path == e.path; });
    if (!said) out.push_back(std::move(outcome));
  }
  if (ownBatch) EndBatch();

  // Lock files of owners that ended, theirs looked at, go; so do those of
  // owners that ended with nothing left to look at. A log the database
  // could not take stays.
  owners([&](const std::string& token) {
    if (alive.count(token) || ended.count(token)) return;
    const int fd = ::open((OwnersFolder() + "/" + token).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ended[token] = {fd};
    else ::close(fd);
  });
  std::lock_guard db(dbMutex_);
  for (auto& [token, owner] : ended) {
    if (owner.fd < 0) continue;
    struct stat st {}, second {};
    bool keep = ::fstat(owner.fd, &st) != 0 || st.st_size != 0 ||
                (::lstat(SecondLog(token).c_str(), &second) == 0 && second.st_size != 0);
    if (!keep) {
      TStatement left(db_,
                      "SELECT 1 FROM entry JOIN batch b ON b.id = entry.batch WHERE b.owner = ? AND entry.state = ? "
                      "AND entry.checked = 0 LIMIT 1");
      keep = !left || left.Text(1, token).State(2, TEntryState::Incomplete).Row();
    }
    if (!keep) {
      TStatement forget(db_, "DELETE FROM logged WHERE owner = ?");
      if (forget) forget.Text(1, token).Run();
      ::unlink(SecondLog(token).c_str());
      ::unlink((OwnersFolder() + "/" + token).c_str());
    }
    ::close(owner.fd);
  }
  return out;
}

}  // namespace quenlar
