// Batches with their changes on worker threads: outcomes installed in the
// rows' order whatever order the jobs end in, no more in flight than asked,
// a stop that lets the rows in flight end and starts no other, and a save,
// a removal and a rename of many files that give with several in flight
// exactly what they give one after another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "records/Batch.h"
#include "records/Editing.h"
#include "records/Loading.h"
#include "records/Renaming.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Progress with only the number of jobs in flight set; 0 runs every job on the calling thread, as
// the first test checks.
TBatchProgress InFlight(int jobs) {
  TBatchProgress p;
  p.jobs = jobs;
  return p;
}

TEST(Batch, OutcomesLandInRowOrderWhateverOrderTheJobsEnd) {
  for (int jobs : {0, 1, 3, 8}) {
    SCOPED_TRACE(jobs);
    // The rows are unsorted, so the outcomes must follow this list and not sorted row numbers.
    const std::vector<int> rows = {7, 3, 9, 0, 5, 1, 8, 2, 6, 4};
    std::atomic<int> running{0}, most{0};
    std::vector<int> finished;
    std::mutex threadsMutex;
    std::vector<std::thread::id> threads;
    TBatchProgress progress = InFlight(jobs);
    const TBatchResult result = RunRowJobs(
        rows, progress,
        [&](int r) {
          // The first rows take longest: they end last.
          return TRowJob{[&, r] {
                           const int now = ++running;
                           // Raises most to now unless another thread already stored a higher
                           // value; compare_exchange_weak reloads m on failure, so the loop ends
                           // once m is at least now.
                           for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
                           }
                           // Row r sleeps 2*(10-r) ms: row 0 waits 20 ms and row 9 only 2 ms.
                           std::this_thread::sleep_for(std::chrono::milliseconds(2 * (10 - r)));
                           {
                             std::lock_guard lock(threadsMutex);
                             threads.push_back(std::this_thread::get_id());
                           }
                           --running;
                         },
                         {}};
        },
        [&](int r) {
          // Install runs once per row; the finished order must equal rows even when the jobs end
          // out of order.
          finished.push_back(r);
          return TRowOutcome{r};
        });
    EXPECT_EQ(finished, rows);
    ASSERT_EQ(result.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(result[i].row, rows[i]);
    // With jobs at 0 the rows still run one at a time, hence the floor of 1.
    EXPECT_LE(most.load(), std::max(jobs, 1));
    const bool here = std::count(threads.begin(), threads.end(), std::this_thread::get_id()) > 0;
    EXPECT_EQ(here, jobs == 0) << "jobs run off the calling thread exactly when some are in flight";
    if (jobs > 1) {
      // Allowing more than one must mean some jobs actually overlapped; the sleeps keep them
      // running long enough.
      EXPECT_GT(most.load(), 1);
    }
  }
}

TEST(Batch, AStepRunsBackOnTheCallingThreadAndMayGiveTheNextJob) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> read(6, 0), written(6, 0);
  std::atomic<bool> stepOff{false};
  const TBatchResult result = RunRowJobs(
      {0, 1, 2, 3, 4, 5}, InFlight(3),
      [&](int r) {
        // The first part of a TRowJob is the work. The second is a step that returns the row's
        // next job, here a write that needs the read done first.
        return TRowJob{[&, r] { read[static_cast<std::size_t>(r)] = r + 1; },
                       [&, r] {
                         // Flags any step run off the calling thread; the test expects none.
                         if (std::this_thread::get_id() != caller) stepOff = true;
                         return TRowJob{[&, r] { written[static_cast<std::size_t>(r)] = read[static_cast<std::size_t>(r)] * 10; },
                                        {}};
                       }};
      },
      [&](int r) { return TRowOutcome{r, written[static_cast<std::size_t>(r)] == (r + 1) * 10 ? TOutcome::Done : TOutcome::Failed}; });
  EXPECT_FALSE(stepOff.load());
  EXPECT_EQ(RowsWith(result, TOutcome::Done).size(), 6u);
}

TEST(Batch, AStopLetsTheRowsInFlightEndAndStartsNoOther) {
  for (int jobs : {0, 4}) {
    SCOPED_TRACE(jobs);
    std::vector<int> rows(40);
    for (int i = 0; i < 40; ++i) rows[static_cast<std::size_t>(i)] = i;
    std::atomic<int> started{0}, ended{0};
    // The callback refuses once 5 rows are done, which asks the batch to stop.
    TBatchProgress progress([&](int done, int) { return done < 5; });
    progress.jobs = jobs;
    const TBatchResult result = RunRowJobs(
        rows, progress,
        [&](int) {
          ++started;
          return TRowJob{[&] {
                           std::this_thread::sleep_for(std::chrono::milliseconds(3));
                           ++ended;
                         },
                         {}};
        },
        [](int r) { return TRowOutcome{r}; });
    // Every row started ended and has its outcome; the rest never started.
    EXPECT_EQ(static_cast<int>(result.size()), started.load());
    EXPECT_EQ(ended.load(), started.load());
    EXPECT_GE(started.load(), 5);
    EXPECT_LT(started.load(), 40);
    if (jobs == 0) {
      // With no jobs in flight each row ends before the next starts, so the stop comes after
      // exactly 5; with 4 in flight, rows already started also end.
      EXPECT_EQ(started.load(), 5);
    }
    // The outcomes are rows 0 to n-1, so the rows that started form a prefix of the list.
    for (std::size_t i = 0; i < result.size(); ++i) EXPECT_EQ(result[i].row, static_cast<int>(i));
  }
}

class ParallelChanges : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  // Resets the code page and the open latency so later tests are neither changed nor slowed.
  void TearDown() override {
    SetLegacyCodePage(0);
    SetOpenLatency(0);
  }
  // `count` files, the odd ones with an ID3v2 tag, and a list of them.
  std::unique_ptr<TTagList> Make(const std::string& folder, int count) {
    std::filesystem::create_directories(dir.NativeFile(folder));
    auto list = NewTagList();
    for (int i = 0; i < count; ++i) {
      const std::string path = dir.File(folder + "/" + std::to_string(100 + i) + ".mp3");
      WriteAll(path, test::MpegFrames(3));
      // Odd files get an ID3v2.4 tag titled old; even ones hold only frames.
      if (i % 2) {
        auto tag = NewTagObject(tkID3v2);
        tag->SetVersion(4);
        tag->SetField(tfTitle, u"old");
        EXPECT_TRUE(tag->SaveToFile(path)) << WideToUtf8(LastErrorText());
      }
      list->Add(NewTagRecFromPath(path));
    }
    return list;
  }
  // The bytes of each row's file, in row order, compared between the two passes.
  std::vector<std::string> Contents(TTagList& list, const std::vector<int>& rows) {
    std::vector<std::string> all;
    for (int r : rows) all.push_back(ReadAll(list.Items(r).DiskPath()));
    return all;
  }
  TempDir dir;
};

TEST_F(ParallelChanges, SaveRemoveAndRenameGiveWhatOneAfterAnotherGives) {
  // A slow disk: every open waits, so files in flight overlap.
  SetOpenLatency(1000);
  std::vector<std::vector<std::string>> saved, removed;
  std::vector<std::vector<WString>> names;
  for (int jobs : {0, 4}) {
    SCOPED_TRACE(jobs);
    // Each pass uses its own folder with the same file names, so the bytes of the two passes can
    // be compared.
    const std::string folder = "jobs" + std::to_string(jobs);
    auto list = Make(folder, 24);
    std::vector<int> rows;
    for (int r = 0; r < list->Count(); ++r) rows.push_back(r);
    TLog log;
    // Rows not read yet are read by the save's jobs first.
    for (int r : rows) {
      if (r % 3 == 0) continue;
      EnsureLoaded(list->Items(r), tkID3v2);
      // Every row not divisible by 3 is loaded and gets a new artist; row 4, for example, gets
      // Artist 4.
      list->Items(r).SetTagValue(tfArtist, u"Artist " + Utf8ToWide(std::to_string(r)));
    }
    // One file cannot be saved: it is gone.
    std::filesystem::remove(list->Items(5).DiskPath());
    const TTagSettings settings{.kind = tkID3v2};
    const TBatchResult save = SaveTags(*list, rows, settings, log, InFlight(jobs));
    ASSERT_EQ(save.size(), rows.size());
    for (int r : rows) {
      EXPECT_EQ(save[static_cast<std::size_t>(r)].row, r);
      // Row 5 lost its file, so its save state is x; every other row is OK.
      EXPECT_EQ(list->Items(r).SaveState, r == 5 ? u"x" : u"OK") << r;
    }
    // Only the failed save writes a log line, and that line names row 5's file.
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0], save[5].LogLine());
    EXPECT_EQ(log.Files[0], list->Items(5).ShownNativePath());
    // rows[i] equals i here, so this drops row 5 from the later steps.
    rows.erase(rows.begin() + 5);
    saved.push_back(Contents(*list, rows));

    const TBatchResult remove = RemoveTags(*list, rows, settings, InFlight(jobs));
    EXPECT_EQ(RowsWith(remove, TOutcome::Done), rows);
    removed.push_back(Contents(*list, rows));

    // Each row gets the new name n<row>.mp3; the rename then moves the file, and DiskName is read
    // back below.
    for (int r : rows) list->Items(r).FileName = u"n" + Utf8ToWide(std::to_string(r)) + u".mp3";
    const TBatchResult renamed = RenameFiles(*list, rows, log, InFlight(jobs));
    EXPECT_EQ(RowsWith(renamed, TOutcome::Done), rows);
    std::vector<WString> now;
    for (int r : rows) {
      EXPECT_EQ(list->Items(r).RenameState, u"OK");
      EXPECT_TRUE(std::filesystem::exists(list->Items(r).DiskPath()));
      now.push_back(list->Items(r).DiskName);
    }
    names.push_back(now);
  }
  ASSERT_EQ(saved.size(), 2u);
  // One after another and four in flight must give the same bytes after the save and the removal,
  // and the same names after the rename.
  EXPECT_TRUE(saved[0] == saved[1]);
  EXPECT_TRUE(removed[0] == removed[1]);
  EXPECT_EQ(names[0], names[1]);
}

}  // namespace
}  // namespace quenlar
