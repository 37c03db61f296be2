#pragma once
// The one shape of work over many rows: each batch workflow takes the rows,
// reports progress to a callable that may stop it, and returns one outcome
// per row it reached.
//
// A workflow that changes files may run the changes on worker threads
// (RunRowJobs): the records stay with the thread that called it, which
// prepares each row's job (a copy of what the change needs: path, tag
// object, context), and installs each job's outcome back in the rows'
// order, whatever order the jobs end in.
#include <concepts>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"

namespace quenlar {

struct TTagRec;

enum class TOutcome : std::uint8_t {
  Done,    // the row's work was done (for a row that needed none, too)
  Failed,  // the work failed; the message says why and the row is as it was
  Kept,    // part of the row was left as it was; the message says which
};

// A row's outcome, the one thing a front end shows of it: the state column
// (State) and the log's line (LogLine) are both made from it.
struct TRowOutcome {
  TRowOutcome() = default;
  TRowOutcome(int r, TOutcome o = TOutcome::Done, WString m = {}) : row(r), outcome(o), message(std::move(m)) {}
  int row = 0;
  TOutcome outcome = TOutcome::Done;
  WString message;
  // The file the outcome is about: its bytes, and the path as shown.
  std::string file;
  WString shown;
  bool ok() const { return outcome == TOutcome::Done; }
  // "OK" for a row done, "x" for one that failed, "" for one kept.
  const char16_t* State() const;
  // "<path as shown>: <message>".
  WString LogLine() const;
};
using TBatchResult = std::vector<TRowOutcome>;

// The outcome of `rec` at `row`, naming its file; Failed takes the
// platform's last error as its message.
TRowOutcome OutcomeOf(const TTagRec& rec, int row, TOutcome outcome, WString message = {});
TRowOutcome FailureOf(const TTagRec& rec, int row);

// What a batch is told as it runs, and what may stop it. Built from a
// callable bool(done, total): false stops the batch before the next row,
// and the rows not reached stay as they were.
class TBatchProgress {
 public:
  using TStep = std::function<bool(int done, int total)>;
  TBatchProgress() = default;
  template <typename F>
    requires std::is_invocable_r_v<bool, F&, int, int> && (!std::same_as<std::decay_t<F>, TBatchProgress>)
  TBatchProgress(F step) : step_(std::move(step)) {}

  explicit operator bool() const { return bool(step_); }
  bool operator()(int done, int total) const { return !step_ || step_(done, total); }

  // Changes a batch keeps in flight on worker threads; 0: one after
  // another on the calling thread, as a batch that changes no file runs.
  int jobs = 0;
  // How long a batch waiting for its workers goes without calling the
  // step (which keeps a window painting and hears Escape), in ms.
  int waitMs = 10;
  // Told on the calling thread when a row's change starts.
  std::function<void(int row)> starting;

 private:
  TStep step_;
};

// Walks `rows`, running `work` on each and reporting progress; the shared
// loop of every batch workflow that changes records only.
template <typename Work>
TBatchResult RunRows(const std::vector<int>& rows, const TBatchProgress& progress, Work&& work) {
  TBatchResult result;
  result.reserve(rows.size());
  const int total = static_cast<int>(rows.size());
  for (int r : rows) {
    result.push_back(work(r));
    if (progress && !progress(static_cast<int>(result.size()), total)) break;
  }
  return result;
}

// One step of a row's change. `work` runs on a worker thread (or on the
// calling thread when the batch keeps no jobs in flight) and touches no
// record: it has copies of what it needs, and leaves what it learnt where
// `then` finds it. `then` runs on the calling thread once `work` ended, in
// any row's order, and gives the row's next step, or none.
struct TRowJob {
  std::function<void()> work;
  std::function<TRowJob()> then;
  explicit operator bool() const { return bool(work); }
};

// The loop of a workflow that changes files. For each row in order,
// `start(row)` (calling thread) makes its first step, or none for a row
// with nothing to change; up to progress.jobs rows are in flight at once.
// Once a row's last step ended, `finish(row)` (calling thread) installs
// its outcome; rows finish in the order of `rows`. When the step says stop,
// no row starts any more; the rows in flight end and finish, so that each
// file is as it was or changed, never half.
TBatchResult RunRowJobs(const std::vector<int>& rows, const TBatchProgress& progress,
                        const std::function<TRowJob(int row)>& start, const std::function<TRowOutcome(int row)>& finish);

// Runs `work(i)` for each i below `count` as RunRowJobs runs rows, for
// work that keeps its outcomes itself (no record is involved): in order, up
// to progress.jobs at once on worker threads, stopped between items (the
// items in flight end). Returns how many items it reached, the first ones.
int RunJobs(int count, const TBatchProgress& progress, const std::function<void(int item)>& work);

// The rows of a result with the given outcome, in order.
std::vector<int> RowsWith(const TBatchResult& result, TOutcome outcome);

}  // namespace quenlar
