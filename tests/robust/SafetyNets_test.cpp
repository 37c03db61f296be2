// Recovery and undo are writers too: they touch only the file a change of
// theirs made (device, inode), only the bytes it was changing, only for a
// writer that ended, and they are journaled themselves. A journal is input
// like any file: a forged or damaged row makes nothing allocate or write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>

#include "RobustSupport.h"
#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v2.h"

#include <sqlite3.h>

namespace quenlar {
namespace {

using namespace test;

bool SetApeTitle(const std::string& path, const WString& title) { return SetTitle(NewAPETag(), path, title); }

std::vector<std::string> Messages(const std::vector<TJournalOutcome>& outcomes) {
  std::vector<std::string> out;
  for (const auto& o : outcomes) out.push_back(WideToUtf8(o.message));
  return out;
}

// What a crash leaves of a change in place: the first part of the bytes
// that differ is new, the rest still old (or, with `lastHalf`, the other
// way round: still every byte old or new).
std::string Torn(const std::string& before, const std::string& after, bool lastHalf = false) {
  EXPECT_EQ(before.size(), after.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) differ.push_back(i);
  EXPECT_GT(differ.size(), 1u);
  std::string torn = before;
  for (std::size_t k = 0; k < differ.size() / 2; ++k) {
    const std::size_t at = differ[lastHalf ? differ.size() - 1 - k : k];
    torn[at] = after[at];
  }
  return torn;
}

// A writer that is still running: a child process with its own journal
// does `work`, which calls `pause` where it is to wait (its batch open, its
// entries not completed); the parent goes on once it waits, then lets it
// finish or kills it.
class TPausedWriter {
 public:
  TPausedWriter(const std::string& journalPath, const std::function<bool(const std::function<void()>& pause)>& work) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) return;
    auto journal = TJournal::Open(journalPath);
    if (!journal) _exit(2);
    InstallChangeJournal(journal.get());
    close(go_[1]);
    const auto pause = [this] {
      char byte = 1;
      if (write(ready_[1], &byte, 1) != 1) _exit(4);
      if (read(go_[0], &byte, 1) < 0) _exit(5);
    };
    _exit(work(pause) ? 0 : 3);
  }
  // Whether the child started and now waits.
  bool Paused() {
    char byte = 0;
    return pid_ > 0 && read(ready_[0], &byte, 1) == 1;
  }
  // The child's exit code when it finished (-1 when it was killed).
  int Resume() {
    close(go_[1]);
    return Wait();
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }

 private:
  int Wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

class SafetyNets : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override {
    InstallChangeJournal(nullptr);
    SetLegacyCodePage(0);
  }
  std::unique_ptr<TJournal> Open() {
    auto journal = TJournal::Open(journalPath);
    EXPECT_TRUE(journal) << WideToUtf8(LastErrorText());
    return journal;
  }
  // Runs `change` in a child that ends (as a kill would) before its batch
  // is completed: its entries stay incomplete.
  void CrashAfter(const std::function<bool()>& change) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto journal = TJournal::Open(journalPath);
      if (!journal) _exit(2);
      InstallChangeJournal(journal.get());
      journal->BeginBatch("Save Tag");
      _exit(change() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }

  TempDir dir, state;
  const std::string journalPath = state.File("journal.sqlite");
};

TEST_F(SafetyNets, RecoveryLeavesAloneWhatAnotherProgramWroteAfterACrash) {
  const std::string ape = MpegFrames(20) + ApeTag(ApeItem("Title", "Old") + ApeItem("Artist", "Someone"), 2);
  const std::string id3v2 = Id3v2Tag("Old title", 512) + MpegFrames(20);
  struct Case {
    const char* name;
    std::string before;
    std::function<bool(const std::string&)> change;
    // What another program does to the file the change left.
    std::function<std::string(const std::string& before, const std::string& after)> other;
  };
  const Case cases[] = {
      {"another tagger rewrote the ape tag", ape, [](const std::string& p) { return SetApeTitle(p, u"Ours"); },
       [](const std::string&, const std::string& after) {
         return after.substr(0, after.size() - 200) + std::string(200, 'x');
       }},
      {"a player appended to the file", ape, [](const std::string& p) { return SetApeTitle(p, u"Ours"); },
       [](const std::string&, const std::string& after) { return after + std::string(4096, 'a'); }},
      {"the file was cut", ape, [](const std::string& p) { return SetApeTitle(p, u"Ours"); },
       [](const std::string&, const std::string& after) { return after.substr(0, after.size() - 4096); }},
      {"another tagger wrote the id3v2 title in place", id3v2,
       [](const std::string& p) { return SetId3v2Title(p, u"Ours"); },
       [](const std::string&, const std::string& after) {
         std::string other = after;
         const auto at = other.find("Ours");
         other.replace(at, 4, "Zzzz");
         return other;
       }},
      {"the audio after the id3v2 tag changed", id3v2,
       [](const std::string& p) { return SetId3v2Title(p, u"Ours"); },
       [](const std::string& before, const std::string& after) {
         // Torn in its tag as a crash would leave it, but the audio just
         // after it is another program's.
         std::string other = Torn(before, after);
         other[other.find("\xFF\xFB") + 100] ^= 0x55;
         return other;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(journalPath.c_str());
    const std::string path = dir.File("song.mp3");
    WriteAll(path, c.before);
    CrashAfter([&] { return c.change(path); });
    const std::string after = ReadAll(path);
    ASSERT_NE(after, c.before);
    const std::string other = c.other(c.before, after);
    // Written in place, as most programs do.
    {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
      ::close(fd);
    }
    auto journal = Open();
    ASSERT_TRUE(journal);
    InstallChangeJournal(journal.get());
    const auto outcomes = journal->Recover();
    EXPECT_TRUE(ReadAll(path) == other);
    EXPECT_EQ(Messages(outcomes), std::vector<std::string>{"changed since; not restored"});
    // Looked at once: the next start says nothing more.
    EXPECT_TRUE(journal->Recover().empty());
    InstallChangeJournal(nullptr);
  }
}

TEST_F(SafetyNets, RecoveryMendsATornFileOnlyOnceItsWriterEndedAndCanBeTakenBack) {
  const std::string path = dir.File("song.mp3");
  const std::string before = Id3v2Tag("Old title", 512) + MpegFrames(20);
  WriteAll(path, before);
  // A save that is still running: its batch is open, its entry not yet
  // completed.
  TPausedWriter writer(journalPath, [&](const std::function<void()>& pause) {
    InstalledJournal()->BeginBatch("Save Tag");
    if (!SetId3v2Title(path, u"New title")) return false;
    pause();
    return true;
  });
  ASSERT_TRUE(writer.Paused());
  const std::string after = ReadAll(path);
  // The file as a crash in the middle of that save would leave it.
  const std::string torn = Torn(before, after);
  WriteAll(path, torn);
  {
    auto journal = Open();
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->Recover().empty());
    EXPECT_TRUE(ReadAll(path) == torn);
  }
  writer.Kill();

  auto journal = Open();
  ASSERT_TRUE(journal);
  InstallChangeJournal(journal.get());
  EXPECT_EQ(Messages(journal->Recover()), std::vector<std::string>{"recovered"});
  EXPECT_TRUE(ReadAll(path) == before);
  // The mend was a change of its own: taking it back gives the file as the
  // crash left it.
  const auto batches = journal->Batches(1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].label, "Recover");
  EXPECT_EQ(Messages(journal->Undo({batches[0].id}, false)), std::vector<std::string>{"restored"});
  EXPECT_TRUE(ReadAll(path) == torn);
}

TEST_F(SafetyNets, RecoveryLeavesARunningUndoAlone) {
  const std::string one = dir.File("1.mp3"), two = dir.File("2.mp3");
  const std::string before = Id3v2Tag("Old title", 512) + MpegFrames(20);
  WriteAll(one, before);
  WriteAll(two, before);
  std::int64_t saved = 0;
  {
    auto journal = Open();
    InstallChangeJournal(journal.get());
    TJournalBatch batch("Save Tag");
    ASSERT_TRUE(SetId3v2Title(one, u"New title"));
    ASSERT_TRUE(SetId3v2Title(two, u"New title"));
    saved = journal->CurrentBatch();
    InstallChangeJournal(nullptr);
  }
  const std::string after = ReadAll(two);
  TPausedWriter writer(journalPath, [&](const std::function<void()>& pause) {
    // Paused after the first file (the newest change, 2.mp3) was put back.
    InstalledJournal()->Undo({saved}, false, [&](const std::vector<std::string>& files, const auto& putBack) {
      for (int i = 0; i < static_cast<int>(files.size()); ++i) {
        if (i == 1) pause();
        putBack(i);
      }
    });
    return true;
  });
  ASSERT_TRUE(writer.Paused());
  ASSERT_EQ(ReadAll(two), before);
  {
    // Another command starts meanwhile; another program writes 2.mp3 the
    // way a crash of the undo would have torn it.
    const std::string torn = Torn(after, before);
    WriteAll(two, torn);
    auto journal = Open();
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->Recover().empty());
    EXPECT_TRUE(ReadAll(two) == torn);
    WriteAll(two, before);
  }
  EXPECT_EQ(writer.Resume(), 0);
  EXPECT_TRUE(ReadAll(one) == before);
  EXPECT_TRUE(ReadAll(two) == before);
}

TEST_F(SafetyNets, ARenameCutBetweenItsLinkAndItsUnlinkIsFinished) {
  const std::string folder = dir.Path();
  WriteAll(dir.File("a.mp3"), "audio");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto journal = TJournal::Open(journalPath);
    if (!journal) _exit(2);
    journal->BeginBatch("Rename");
    std::int64_t entry = 0;
    if (!journal->BeforeRename(folder, "a.mp3", "b.mp3", entry)) _exit(3);
    // The fallback where the file system refuses a rename that never
    // replaces: the second name is made, and the process dies before the
    // first one goes.
    if (::link(dir.File("a.mp3").c_str(), dir.File("b.mp3").c_str()) != 0) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto journal = Open();
  EXPECT_EQ(Messages(journal->Recover()), std::vector<std::string>{"recovered"});
  struct stat st {};
  EXPECT_NE(::lstat(dir.File("a.mp3").c_str(), &st), 0);
  EXPECT_EQ(ReadAll(dir.File("b.mp3")), "audio");
  ASSERT_EQ(::lstat(dir.File("b.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// Rows changed behind the journal's back, as a damaged disk or a hostile
// user would.
TEST_F(SafetyNets, UndoActsOnlyOnTheFileItChangedAndOnSaneRows) {
  struct Case {
    const char* name;
    const char* sql;  // run on the journal after the save
    std::function<void(const std::string& path)> file;  // done to the file after the save
    const char* message;
  };
  const Case cases[] = {
      {"a length of a terabyte", "UPDATE entry SET old_length = 1099511627776", nullptr,
       "the journal's entry is damaged (its lengths are out of bounds); not restored"},
      {"a negative offset", "UPDATE entry SET at = -5", nullptr,
       "the journal's entry is damaged (its lengths are out of bounds); not restored"},
      {"bytes that are not the ones fingerprinted", "UPDATE entry SET old_bytes = X'00112233'", nullptr,
       "the journal's entry is damaged (its bytes do not match their fingerprint); not restored"},
      {"a copy of the file put in its place", nullptr,
       [](const std::string& path) {
         // Made while the file still exists: another inode.
         WriteAll(path + ".copy", ReadAll(path));
         ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
       },
       "changed since; not restored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(journalPath.c_str());
    const std::string path = dir.File("song.mp3");
    WriteAll(path, MpegFrames(4) + ApeTag(ApeItem("Title", "Old"), 1));
    std::int64_t batch = 0;
    {
      auto journal = Open();
      InstallChangeJournal(journal.get());
      TJournalBatch b("Save Tag");
      ASSERT_TRUE(SetApeTitle(path, u"New"));
      batch = journal->CurrentBatch();
      InstallChangeJournal(nullptr);
    }
    if (c.sql) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(journalPath.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    if (c.file) c.file(path);
    const std::string left = ReadAll(path);
    auto journal = Open();
    InstallChangeJournal(journal.get());
    EXPECT_EQ(Messages(journal->Undo({batch}, false)), std::vector<std::string>{c.message});
    EXPECT_TRUE(ReadAll(path) == left);
    // History still reads.
    EXPECT_EQ(journal->Entries(10).size(), 1u);
    EXPECT_TRUE(journal->Error().empty());
    InstallChangeJournal(nullptr);
  }
}

TEST_F(SafetyNets, ADamagedJournalIsAnErrorNotAnEmptyHistory) {
  {
    auto journal = Open();
    InstallChangeJournal(journal.get());
    for (int i = 0; i < 40; ++i) {
      const std::string path = dir.File("song" + std::to_string(i) + ".mp3");
      WriteAll(path, MpegFrames(2));
      TJournalBatch b("Save Tag");
      ASSERT_TRUE(SetApeTitle(path, WString(300, u'x')));
    }
    InstallChangeJournal(nullptr);
  }
  // Every page but the first (the header and the schema) overwritten.
  std::string bytes = ReadAll(journalPath);
  ASSERT_GT(bytes.size(), 8192u);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  WriteAll(journalPath, bytes);
  auto journal = TJournal::Open(journalPath);
  if (journal) {
    // Opened (its first pages read): the first look at the rest says so.
    journal->Entries(10);
    EXPECT_FALSE(journal->Error().empty());
  } else {
    EXPECT_NE(WideToUtf8(LastErrorText()).find("damaged"), std::string::npos) << WideToUtf8(LastErrorText());
  }
}

TEST_F(SafetyNets, AJournalMadeWithWiderModesIsNarrowed) {
  const std::string folder = state.File("wide");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/journal.sqlite";
  WriteAll(path, "");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto journal = TJournal::Open(path);
  ASSERT_TRUE(journal) << WideToUtf8(LastErrorText());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder every user shares (the sticky bit, as /tmp) keeps its mode:
  // narrowed, it would shut every other user and program out.
  const std::string shared = state.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  journal.reset();
  journal = TJournal::Open(shared + "/journal.sqlite");
  ASSERT_TRUE(journal) << WideToUtf8(LastErrorText());
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  ASSERT_EQ(::stat((shared + "/journal.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Recovery's own write, killed at each of its calls: the next start still
// finds the file torn by the first crash or mended, and mends it.
TEST_F(SafetyNets, AKillAtEveryStepOfARecoveryLeavesItToTheNextStart) {
  const std::string path = dir.File("song.mp3");
  // A long title: the new bytes the crash left lie across the middle of
  // the tag, where a recovery killed in its own write stops.
  const std::string before = Id3v2Tag("Old " + std::string(900, 'o'), 512) + MpegFrames(20);
  std::string torn;
  const auto crashed = [&] {
    ::unlink(journalPath.c_str());
    WriteAll(path, before);
    CrashAfter([&] { return SetId3v2Title(path, u"New " + WString(900, u'n')); });
    if (torn.empty()) torn = Torn(before, ReadAll(path), true);
    WriteAll(path, torn);
  };
  // The first crash left the tag's new bytes written only in part.
  crashed();
  int calls = 0;
  {
    auto journal = Open();
    InstallChangeJournal(journal.get());
    InjectFault(INT_MAX, EIO);
    EXPECT_EQ(Messages(journal->Recover()), std::vector<std::string>{"recovered"});
    calls = FaultCallsSeen();
    ClearFault();
    InstallChangeJournal(nullptr);
    ASSERT_TRUE(ReadAll(path) == before);
  }
  ASSERT_GT(calls, 2);
  int mixed = 0;
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k));
    crashed();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto journal = TJournal::Open(journalPath);
      if (!journal) _exit(2);
      InstallChangeJournal(journal.get());
      InjectKill(k);
      journal->Recover();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    auto journal = Open();
    InstallChangeJournal(journal.get());
    const std::string left = ReadAll(path);
    if (left != before && left != torn) ++mixed;
    for (const auto& o : journal->Recover()) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
    InstallChangeJournal(nullptr);
    EXPECT_TRUE(ReadAll(path) == before);
  }
  // Some kill left the recovery's own write torn, and that was mended too.
  EXPECT_GT(mixed, 0);
}

// Undo's own writes are journaled while other processes write the journal:
// with undo required, every put back must find its entry written, never
// "database is locked" because undo itself held a read of the journal open.
TEST_F(SafetyNets, AnUndoJournalsItsOwnWritesWhileAnotherProcessWritesTheJournal) {
  constexpr int kFiles = 60;
  const std::string before = MpegFrames(2) + ApeTag(ApeItem("Title", "Old"), 1);
  std::int64_t batch = 0;
  {
    auto journal = Open();
    InstallChangeJournal(journal.get());
    TJournalBatch b("Save Tag");
    for (int i = 0; i < kFiles; ++i) {
      WriteAll(dir.File(std::to_string(i) + ".mp3"), before);
      ASSERT_TRUE(SetApeTitle(dir.File(std::to_string(i) + ".mp3"), u"New"));
    }
    batch = journal->CurrentBatch();
    InstallChangeJournal(nullptr);
  }
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(stop[1]);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    // Another process's commits, one every few hundred microseconds.
    sqlite3* db = nullptr;
    if (sqlite3_open(journalPath.c_str(), &db) != SQLITE_OK) _exit(2);
    sqlite3_busy_timeout(db, 10000);
    char byte = 0;
    for (int i = 0; i < 50000 && read(stop[0], &byte, 1) < 0; ++i) {
      sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO batch(time, label) VALUES(0, 'other'); "
                       "DELETE FROM batch WHERE label = 'other'; COMMIT", nullptr, nullptr, nullptr);
      ::usleep(300);
    }
    sqlite3_close(db);
    _exit(0);
  }
  close(stop[0]);
  TJournalLimits limits;
  limits.requireUndo = true;
  auto journal = TJournal::Open(journalPath, limits);
  ASSERT_TRUE(journal);
  InstallChangeJournal(journal.get());
  const auto outcomes = journal->Undo({batch}, false);
  InstallChangeJournal(nullptr);
  close(stop[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kFiles));
  for (const auto& o : outcomes) EXPECT_EQ(WideToUtf8(o.message), "restored");
  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadAll(dir.File(std::to_string(i) + ".mp3")) == before) << i;
}

// The log a writer leaves beside the journal is input like any file: one
// cut, damaged or made of noise files only the records that are whole (a
// record a crash cut short stood for a change that never began), and makes
// recovery neither allocate what it names nor write anything.
// Where the records of a log end: a log's file may go on past them (its
// first bytes are reserved beforehand), and what a case cuts or damages is
// its last record.
std::size_t RecordsEnd(const std::string& log) {
  std::size_t at = 0;
  while (at + 48 <= log.size() && log.compare(at, 4, "QJL1") == 0) {
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i) length |= std::uint64_t{static_cast<unsigned char>(log[at + 24 + i])} << (8 * i);
    if (length > log.size() - at - 48) break;
    at += 48 + length;
  }
  return at;
}

TEST_F(SafetyNets, ALogLeftBesideTheJournalIsReadOnlyAsFarAsItIsWhole) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& log)> damage;
    std::size_t entries;  // filed from it
  };
  const Case cases[] = {
      {"whole", [](const std::string& log) { return log; }, 1},
      {"cut in its last record", [](const std::string& log) { return log.substr(0, RecordsEnd(log) - 100); }, 0},
      {"a byte of a record changed",
       [](const std::string& log) {
         std::string out = log;
         out[RecordsEnd(log) - 50] ^= 0x20;
         return out;
       },
       0},
      {"noise", [](const std::string& log) { return std::string(log.size(), '\xA5'); }, 0},
      {"a head naming a terabyte",
       [](const std::string& log) {
         std::string out = log;
         for (std::size_t at = 0; (at = out.find("QJL1", at)) != std::string::npos; ++at) out[at + 24 + 5] = '\x01';
         return out;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(journalPath.c_str());
    std::filesystem::remove_all(journalPath + ".owners");
    const std::string path = dir.File("song.mp3");
    WriteAll(path, MpegFrames(4) + ApeTag(ApeItem("Title", "Old"), 1));
    CrashAfter([&] { return SetApeTitle(path, u"New"); });
    const std::string after = ReadAll(path);
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(journalPath + ".owners")) {
      const std::string bytes = ReadAll(f.path().string());
      if (bytes.empty()) continue;
      log = bytes;
      WriteAll(f.path().string(), c.damage(log));
    }
    ASSERT_FALSE(log.empty());
    auto journal = Open();
    ASSERT_TRUE(journal);
    InstallChangeJournal(journal.get());
    EXPECT_TRUE(journal->Recover().empty());
    EXPECT_TRUE(journal->Error().empty()) << WideToUtf8(journal->Error());
    EXPECT_TRUE(ReadAll(path) == after);
    EXPECT_EQ(journal->Entries(0).size(), c.entries);
    // Looked at once: nothing is left beside the journal but this
    // process's own two logs.
    const auto left = std::distance(std::filesystem::directory_iterator(journalPath + ".owners"), {});
    EXPECT_EQ(left, 2);
    InstallChangeJournal(nullptr);
  }
}

}  // namespace
}  // namespace quenlar
