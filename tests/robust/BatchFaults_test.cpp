// The fault matrix and the kill test over a batch with several files in
// flight: the k-th platform call among all the worker threads fails (or
// ends the process) in turn. Afterwards every file is byte for byte its
// original or its complete new self, nothing is left beside them, the one
// row that failed says so with the injected error, and every other row is
// done.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "RobustSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "journal/Journal.h"
#include "records/Editing.h"
#include "records/Loading.h"

namespace quenlar {
namespace {

using namespace test;

constexpr int kRows = 4;
constexpr int kJobs = 4;
constexpr unsigned kFailing = kAllIoOps & ~kFallbackIoOps;

struct TKindCase {
  const char* name;
  std::uint8_t kind;
  bool remove;
};

class BatchFaults : public ::testing::TestWithParam<TKindCase> {
 protected:
  void SetUp() override {
    SetLegacyCodePage(1252);
    for (int i = 0; i < kRows; ++i) {
      paths.push_back(dir.File("song" + std::to_string(i) + ".mp3"));
      // Files of different lengths, each with a tag of the kind to change.
      WriteAll(paths.back(), MpegFrames(3 + i));
      auto tag = NewTagObject(GetParam().kind);
      tag->SetVersion(4);
      tag->SetField(tfTitle, u"Old");
      ASSERT_TRUE(tag->SaveToFile(paths.back()));
      originals.push_back(ReadAll(paths.back()));
    }
  }
  void TearDown() override {
    InjectFaultAnyThread(0, 0);
    SetLegacyCodePage(0);
  }
  // Puts the originals back and reads them into a new list, with the
  // values of the change; the fault then strikes only inside the batch.
  void Prepare() {
    for (int i = 0; i < kRows; ++i) WriteAll(paths[static_cast<std::size_t>(i)], originals[static_cast<std::size_t>(i)]);
    list = NewTagList();
    rows.clear();
    for (int i = 0; i < kRows; ++i) {
      list->Add(NewTagRecFromPath(paths[static_cast<std::size_t>(i)]));
      rows.push_back(i);
    }
    if (GetParam().remove) return;
    // A long title moves the audio of an ID3v2 file: the rewrite.
    for (int r : rows) {
      EnsureLoaded(list->Items(r), GetParam().kind);
      list->Items(r).SetTagValue(tfTitle, WString(3000, u'n'));
    }
  }
  TBatchResult Batch() {
    const TTagSettings settings{.kind = GetParam().kind};
    TBatchProgress progress;
    progress.jobs = kJobs;
    if (GetParam().remove) return RemoveTags(*list, rows, settings, progress);
    return SaveTags(*list, rows, settings, log, progress);
  }
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (!e.path().filename().string().starts_with("song") && e.path().filename() != "journal")
        names.push_back(e.path().filename().string());
    return names;
  }
  TempDir dir;
  std::vector<std::string> paths, originals;
  std::unique_ptr<TTagList> list;
  std::vector<int> rows;
  TLog log;
};

TEST_P(BatchFaults, EachFailingCallAmongTheWorkersLeavesEachFileOldOrNew) {
  Prepare();
  InjectFaultAnyThread(1 << 30, EIO, kFailing);
  const TBatchResult clean = Batch();
  const int total = FaultCallsSeenAnyThread();
  InjectFaultAnyThread(0, 0);
  ASSERT_EQ(RowsWith(clean, TOutcome::Done).size(), static_cast<std::size_t>(kRows));
  TakeSaveNotes();
  std::vector<std::string> expected;
  for (const std::string& p : paths) expected.push_back(ReadAll(p));
  for (int i = 0; i < kRows; ++i) ASSERT_NE(expected[static_cast<std::size_t>(i)], originals[static_cast<std::size_t>(i)]);

  for (int error : {EIO, ENOSPC}) {
    for (int k = 1; k <= total; ++k) {
      SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(total) + ", error " + std::to_string(error));
      log.Clear();
      Prepare();
      InjectFaultAnyThread(k, error, kFailing);
      const TBatchResult result = Batch();
      InjectFaultAnyThread(0, 0);
      const std::vector<TSaveNote> notes = TakeSaveNotes();
      ASSERT_EQ(result.size(), static_cast<std::size_t>(kRows));
      EXPECT_TRUE(Leftovers().empty());
      int failed = 0;
      for (int i = 0; i < kRows; ++i) {
        const TRowOutcome& o = result[static_cast<std::size_t>(i)];
        EXPECT_EQ(o.row, i);
        const std::string now = ReadAll(paths[static_cast<std::size_t>(i)]);
        if (o.ok()) {
          EXPECT_TRUE(now == expected[static_cast<std::size_t>(i)]) << "row " << i;
          continue;
        }
        ++failed;
        EXPECT_EQ(o.message, SysErrorMessage(error));
        EXPECT_TRUE(now == originals[static_cast<std::size_t>(i)]) << "row " << i << ", " << now.size() << " bytes";
      }
      // One call failed: one row, or a save made whose folder's flush
      // failed, which says so.
      EXPECT_EQ(failed + static_cast<int>(notes.size()), 1);
    }
  }
}

TEST_P(BatchFaults, AKillAmongTheWorkersLeavesEachFileOldOrNewOnceRecovered) {
  Prepare();
  InjectFaultAnyThread(1 << 30, EIO);
  Batch();
  const int total = FaultCallsSeenAnyThread();
  InjectFaultAnyThread(0, 0);
  std::vector<std::string> expected;
  for (const std::string& p : paths) expected.push_back(ReadAll(p));
  const std::string journalPath = dir.File("journal/journal.sqlite");
  std::filesystem::create_directories(dir.File("journal"));
  for (int k = 1; k <= total; k += std::max(1, total / 40)) {
    SCOPED_TRACE("killed at call " + std::to_string(k) + " of " + std::to_string(total));
    Prepare();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto journal = TJournal::Open(journalPath);
      if (!journal) _exit(3);
      InstallChangeJournal(journal.get());
      InjectKillAnyThread(k);
      {
        TJournalBatch batch("kill");
        Batch();
      }
      InstallChangeJournal(nullptr);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3);
    // The next start mends what the kill cut short.
    {
      auto journal = TJournal::Open(journalPath);
      ASSERT_TRUE(journal);
      InstallChangeJournal(journal.get());
      journal->Recover();
      InstallChangeJournal(nullptr);
    }
    EXPECT_TRUE(Leftovers().empty());
    for (int i = 0; i < kRows; ++i) {
      const std::string now = ReadAll(paths[static_cast<std::size_t>(i)]);
      EXPECT_TRUE(now == originals[static_cast<std::size_t>(i)] || now == expected[static_cast<std::size_t>(i)])
          << "row " << i << ", " << now.size() << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SaveAndRemove, BatchFaults,
                         ::testing::Values(TKindCase{"id3v2_save", tkID3v2, false}, TKindCase{"ape_save", tkAPE, false},
                                           TKindCase{"id3v1_remove", tkID3v1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlar
