#pragma once
// The one shape of work over many rows: each batch workflow takes the rows,
// reports progress to a callable that may stop it, and returns one outcome
// per row it reached.
#include <functional>
#include <utility>
#include <vector>

#include "platform/Types.h"

namespace quenlar {

enum class TOutcome : std::uint8_t {
  Done,    // the row's work was done (for a row that needed none, too)
  Failed,  // the work failed; the message says why and the row is as it was
  Kept,    // part of the row was left as it was; the message says which
};

struct TRowOutcome {
  TRowOutcome() = default;
  TRowOutcome(int r, TOutcome o = TOutcome::Done, WString m = {}) : row(r), outcome(o), message(std::move(m)) {}
  int row = 0;
  TOutcome outcome = TOutcome::Done;
  WString message;
  bool ok() const { return outcome == TOutcome::Done; }
};
using TBatchResult = std::vector<TRowOutcome>;

// Called after each row with (rows done, rows in all); false stops the
// batch before the next row, and the rows not reached stay as they were.
using TBatchProgress = std::function<bool(int done, int total)>;

// Walks `rows`, running `work` on each and reporting progress; the shared
// loop of every batch workflow.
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

// The rows of a result with the given outcome, in order.
std::vector<int> RowsWith(const TBatchResult& result, TOutcome outcome);

}  // namespace quenlar
