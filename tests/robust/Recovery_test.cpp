// A change cut short at any step is mended by the next start. A child
// process with the change journal makes one change and is ended at its k-th
// file system call (a write is cut to its first half first), for every k;
// the next start's recovery then finds every file either as it was or as
// the change made it. In place, a change is not atomic: without the
// journal, an end-of-file change stopped between its write and its truncate
// leaves a file whose tags all read as absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "RobustSupport.h"
#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "records/Batch.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v1Lyrics.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;

struct Case {
  const char* name;
  std::string before;  // the file as it was
  std::function<bool(const std::string&)> change;
  bool secondName = false;  // a hard link: an ID3v2 rewrite goes in place
};

std::string ApeLyricsId3v1(std::string_view title) {
  return MpegFrames(4) + ApeTag(ApeItem("Title", title) + ApeItem("Artist", "Someone"), 2) + Lyrics3Block("Lyr") +
         Id3v1Tag("v1");
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }

  // Runs `c.change` on the file as it was; the number of platform calls it
  // made and what the file became.
  int CallsOf(const Case& c, const std::string& path, std::string& after) {
    auto scratch = TJournal::Open(state.File("scratch.sqlite"));
    EXPECT_TRUE(scratch);
    InstallChangeJournal(scratch.get());
    WriteAll(path, c.before);
    InjectFault(INT_MAX, EIO);
    EXPECT_TRUE(c.change(path)) << WideToUtf8(LastErrorText());
    const int calls = FaultCallsSeen();
    ClearFault();
    InstallChangeJournal(nullptr);
    after = ReadAll(path);
    return calls;
  }

  TempDir dir, state;
};

TEST_F(Recovery, AKillAtEveryStepOfEveryInPlaceChangeLeavesTheFileOldOrNew) {
  const std::string id3v2 = Id3v2Tag("Old", 1024) + MpegFrames(4);
  const std::vector<Case> cases = {
      {"ape shrinks before Lyrics3 and ID3v1", ApeLyricsId3v1(std::string(600, 't')),
       [](const std::string& p) { return SetTitle(NewAPETag(), p, u"T"); }},
      {"ape grows", ApeLyricsId3v1("t"), [](const std::string& p) { return SetTitle(NewAPETag(), p, WString(900, u'g')); }},
      {"id3v1 saved", ApeLyricsId3v1("t"), [](const std::string& p) { return SetTitle(NewID3v1Tag(), p, u"New"); }},
      {"lyrics3 grows", ApeLyricsId3v1("t"),
       [](const std::string& p) { return SetTitle(NewLyrics3Tag(), p, WString(300, u'l')); }},
      {"ape removed", ApeLyricsId3v1("t"), [](const std::string& p) { return NewAPETag()->RemoveFromFile(p); }},
      {"id3v2 within its padding", id3v2, [](const std::string& p) { return SetId3v2Title(p, u"New"); }},
      {"id3v2 past its padding, second name", id3v2,
       [](const std::string& p) { return SetId3v2Title(p, WString(3000, u'n')); }, true},
      {"id3v2 past its padding, through a copy", id3v2,
       [](const std::string& p) { return SetId3v2Title(p, WString(3000, u'n')); }},
  };
  const std::string path = dir.File("song.mp3");
  const std::string link = dir.File("link.mp3");
  int mended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(link.c_str());
    WriteAll(path, c.before);
    if (c.secondName) {
      ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    }
    std::string after;
    const int calls = CallsOf(c, path, after);
    ASSERT_TRUE(after != c.before);
    ASSERT_GT(calls, 2);
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("killed at call " + std::to_string(k));
      WriteAll(path, c.before);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto journal = TJournal::Open(state.File("journal.sqlite"));
        if (!journal) _exit(2);
        InstallChangeJournal(journal.get());
        InjectKill(k);
        c.change(path);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      ASSERT_NE(WEXITSTATUS(status), 2);
      const std::string left = ReadAll(path);
      const bool torn = left != c.before && left != after;
      // The next start.
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      ASSERT_TRUE(journal);
      const auto outcomes = journal->Recover();
      for (const auto& o : outcomes) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
      const std::string now = ReadAll(path);
      EXPECT_TRUE(now == c.before || now == after);
      if (torn && now == c.before) ++mended;
      if (c.secondName) {
        EXPECT_EQ(ReadAll(link), now);
      }
    }
  }
  // Some steps do tear a file in place; recovery is what mends them.
  EXPECT_GT(mended, 0);
}

// Undo and recovery write files too: a kill at each of their steps leaves
// the file as it was before the undo or as the undo makes it, once the
// next start has looked.
TEST_F(Recovery, AKillAtEveryStepOfAnUndoLeavesTheFileWhole) {
  const std::vector<Case> cases = {
      {"ape grown, taken back", ApeLyricsId3v1("t"),
       [](const std::string& p) { return SetTitle(NewAPETag(), p, WString(900, u'g')); }},
      {"id3v2 within its padding, taken back", Id3v2Tag("Old", 1024) + MpegFrames(4),
       [](const std::string& p) { return SetId3v2Title(p, u"New"); }},
  };
  const std::string path = dir.File("song.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change, made and journaled; what the undo gives back is c.before.
    const auto changed = [&]() -> std::int64_t {
      ::unlink(state.File("journal.sqlite").c_str());
      WriteAll(path, c.before);
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      InstallChangeJournal(journal.get());
      TJournalBatch batch("Save Tag");
      EXPECT_TRUE(c.change(path));
      const std::int64_t id = journal->CurrentBatch();
      InstallChangeJournal(nullptr);
      return id;
    };
    std::int64_t batch = changed();
    const std::string after = ReadAll(path);
    int calls = 0;
    {
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      InstallChangeJournal(journal.get());
      InjectFault(INT_MAX, EIO);
      journal->Undo({batch}, false);
      calls = FaultCallsSeen();
      ClearFault();
      InstallChangeJournal(nullptr);
      ASSERT_TRUE(ReadAll(path) == c.before);
    }
    ASSERT_GT(calls, 2);
    // A failing call: the undo says what it did, the file is one or the other.
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("call " + std::to_string(k) + " fails");
      batch = changed();
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      ASSERT_TRUE(journal);
      InstallChangeJournal(journal.get());
      InjectFault(k, EIO);
      const auto outcomes = journal->Undo({batch}, false);
      ClearFault();
      InstallChangeJournal(nullptr);
      const std::string now = ReadAll(path);
      ASSERT_EQ(outcomes.size(), 1u);
      if (outcomes[0].ok) {
        EXPECT_TRUE(now == c.before);
      } else {
        EXPECT_TRUE(now == after) << WideToUtf8(outcomes[0].message);
      }
    }
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("killed at call " + std::to_string(k));
      batch = changed();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto journal = TJournal::Open(state.File("journal.sqlite"));
        if (!journal) _exit(2);
        InstallChangeJournal(journal.get());
        InjectKill(k);
        journal->Undo({batch}, false);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      ASSERT_TRUE(journal);
      InstallChangeJournal(journal.get());
      for (const auto& o : journal->Recover()) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
      const std::string now = ReadAll(path);
      EXPECT_TRUE(now == c.before || now == after);
      InstallChangeJournal(nullptr);
    }
  }
}

// A batch is filed in the journal a chunk at a time. Killed at any step of
// one (some files changed and filed, some changed and only logged, one
// torn, the rest untouched), the next start finds every file as it was or
// as the batch made it, and undo of the batch gives back exactly the files
// it changed, byte for byte.
class ChunkKill : public Recovery {
 protected:
  static constexpr int kFiles = 7;
  std::string Name(int i) { return dir.File(std::to_string(i) + ".mp3"); }
  // Mixed kinds, so that a kill finds tails and regions in place alike.
  std::string Before(int i) {
    return i % 3 == 0 ? Id3v2Tag("Old", 1024) + MpegFrames(4) : ApeLyricsId3v1(std::string(40 + i, 't'));
  }
  static bool Change(int i, const std::string& path) {
    return i % 3 == 0 ? SetId3v2Title(path, u"New " + WString(100, u'n'))
                      : SetTitle(NewAPETag(), path, WString(i % 2 ? 300 : 5, u'g'));
  }
  // A new journal, with no log of an earlier round beside it.
  void Forget() {
    ::unlink(state.File("journal.sqlite").c_str());
    std::filesystem::remove_all(state.File("journal.sqlite.owners"));
  }
  std::unique_ptr<TJournal> OpenChunked(const std::string& path) {
    TJournalLimits limits;
    limits.chunk = 3;
    return TJournal::Open(path, limits);
  }
  // Runs `work` in a child process with the journal open, as a command
  // the kill injected into `work` ends.
  void InChild(const std::function<void(TJournal&)>& work) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto journal = OpenChunked(state.File("journal.sqlite"));
      if (!journal) _exit(2);
      InstallChangeJournal(journal.get());
      work(*journal);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << status;
  }
  // Recovers, then checks every file is old or new and undoes the batch:
  // the files undo wrote are those the batch had left new.
  void RecoverAndUndo(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    auto journal = TJournal::Open(state.File("journal.sqlite"));
    ASSERT_TRUE(journal);
    InstallChangeJournal(journal.get());
    for (const auto& o : journal->Recover()) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
    std::set<std::string> changed;
    for (int i = 0; i < std::ssize(before); ++i) {
      const std::string now = ReadAll(Name(i));
      ASSERT_TRUE(now == before[i] || now == after[i]) << "file " << i;
      if (now == after[i]) changed.insert(Name(i));
    }
    std::int64_t saved = 0;
    for (const auto& b : journal->Batches(0))
      if (b.label == "Save Tag") saved = b.id;
    if (changed.empty() && saved == 0) return;  // killed before the first change
    ASSERT_NE(saved, 0);
    for (const auto& o : journal->Undo({saved}, false)) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
    for (int i = 0; i < std::ssize(before); ++i) EXPECT_TRUE(ReadAll(Name(i)) == before[i]) << "file " << i;
    const auto batches = journal->Batches(1);
    std::set<std::string> undone;
    if (!batches.empty() && batches[0].undoes == saved)
      for (const auto& e : journal->Entries(0, batches[0].id)) undone.insert(e.file);
    EXPECT_EQ(undone, changed);
    InstallChangeJournal(nullptr);
  }
};

TEST_F(ChunkKill, AKillAtEveryStepOfAChunkedBatchLeavesEveryFileOldOrNewAndUndoExact) {
  std::vector<std::string> before, after;
  int calls = 0;
  {
    auto scratch = OpenChunked(state.File("scratch.sqlite"));
    ASSERT_TRUE(scratch);
    InstallChangeJournal(scratch.get());
    for (int i = 0; i < kFiles; ++i) {
      before.push_back(Before(i));
      WriteAll(Name(i), before[i]);
    }
    TJournalBatch batch("Save Tag");
    InjectFault(INT_MAX, EIO);
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(Change(i, Name(i))) << WideToUtf8(LastErrorText());
    calls = FaultCallsSeen();
    ClearFault();
    for (int i = 0; i < kFiles; ++i) after.push_back(ReadAll(Name(i)));
  }
  InstallChangeJournal(nullptr);
  ASSERT_GT(calls, 3 * kFiles);
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k));
    Forget();
    for (int i = 0; i < kFiles; ++i) WriteAll(Name(i), before[i]);
    InChild([&](TJournal& journal) {
      journal.BeginBatch("Save Tag");
      InjectKill(k);
      for (int i = 0; i < kFiles; ++i) Change(i, Name(i));
    });
    RecoverAndUndo(before, after);
  }
}

// Undo with several files in flight is killed at each call any of its
// workers makes: the next start finds every file as the batch left it or
// as it was before, and the undo run again gives back every file, the
// journal marking each entry of the batch taken back.
TEST_F(ChunkKill, AKillAtEveryStepOfAnUndoWithSeveralFilesInFlightLeavesEveryFileWhole) {
  std::vector<std::string> before, after;
  for (int i = 0; i < kFiles; ++i) before.push_back(Before(i));
  // The batch to take back, saved afresh for each round.
  const auto saved = [&]() -> std::int64_t {
    Forget();
    for (int i = 0; i < kFiles; ++i) WriteAll(Name(i), before[i]);
    auto journal = OpenChunked(state.File("journal.sqlite"));
    EXPECT_TRUE(journal);
    InstallChangeJournal(journal.get());
    TJournalBatch batch("Save Tag");
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(Change(i, Name(i))) << WideToUtf8(LastErrorText());
    const std::int64_t id = journal->CurrentBatch();
    InstallChangeJournal(nullptr);
    return id;
  };
  const TJournal::TUndoJobs fourAtOnce = [](const std::vector<std::string>& files, const auto& putBack) {
    TBatchProgress progress;
    progress.jobs = 4;
    RunJobs(static_cast<int>(files.size()), progress, putBack);
  };
  int calls = 0;
  {
    const std::int64_t batch = saved();
    for (int i = 0; i < kFiles; ++i) after.push_back(ReadAll(Name(i)));
    auto journal = OpenChunked(state.File("journal.sqlite"));
    InstallChangeJournal(journal.get());
    InjectFaultAnyThread(INT_MAX, EIO);
    for (const auto& o : journal->Undo({batch}, false, fourAtOnce)) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
    calls = FaultCallsSeenAnyThread();
    InjectFaultAnyThread(0, 0);
    InstallChangeJournal(nullptr);
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(ReadAll(Name(i)) == before[i]) << "file " << i;
  }
  ASSERT_GT(calls, 2 * kFiles);
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k));
    const std::int64_t batch = saved();
    InChild([&](TJournal& journal) {
      InjectKillAnyThread(k);
      journal.Undo({batch}, false, fourAtOnce);
    });
    auto journal = TJournal::Open(state.File("journal.sqlite"));
    ASSERT_TRUE(journal);
    InstallChangeJournal(journal.get());
    for (const auto& o : journal->Recover()) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
    for (int i = 0; i < kFiles; ++i) {
      const std::string now = ReadAll(Name(i));
      EXPECT_TRUE(now == before[i] || now == after[i]) << "file " << i;
    }
    for (const auto& o : journal->Undo({batch}, false, fourAtOnce)) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadAll(Name(i)) == before[i]) << "file " << i;
    for (const TJournalEntry& e : journal->Entries(0, batch)) EXPECT_EQ(e.state, TEntryState::Undone) << e.file;
    InstallChangeJournal(nullptr);
  }
}

// Several threads save different files of one batch at once, and the
// process is killed at a moment of chance: inside a change, a write of the
// log, a chunk's transaction or the log's emptying.
TEST_F(ChunkKill, AKillAtAnyMomentOfABatchOnSeveralThreadsLeavesEveryFileOldOrNew) {
  constexpr int kThreads = 4, kPerThread = 25, kRounds = 12;
  std::vector<std::string> before, after;
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    before.push_back(Before(i));
    WriteAll(Name(i), before[i]);
    ASSERT_TRUE(Change(i, Name(i)));
    after.push_back(ReadAll(Name(i)));
  }
  const auto batch = [&] {
    auto journal = OpenChunked(state.File("journal.sqlite"));
    if (!journal) _exit(2);
    InstallChangeJournal(journal.get());
    TJournalBatch b("Save Tag");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = t; i < kThreads * kPerThread; i += kThreads) Change(i, Name(i));
      });
    for (auto& t : threads) t.join();
  };
  // How long the whole batch takes here.
  for (int i = 0; i < std::ssize(before); ++i) WriteAll(Name(i), before[i]);
  const auto start = std::chrono::steady_clock::now();
  batch();
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  InstallChangeJournal(nullptr);
  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> delay(0, took.count());
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Forget();
    for (int i = 0; i < std::ssize(before); ++i) WriteAll(Name(i), before[i]);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(3);
      batch();
      _exit(0);
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(go[0]);
    close(go[1]);
    RecoverAndUndo(before, after);
  }
}

}  // namespace
}  // namespace quenlar
