#include "Batch.h"

namespace quenlar {

std::vector<int> RowsWith(const TBatchResult& result, TOutcome outcome) {
  std::vector<int> rows;
  for (const TRowOutcome& o : result)
    if (o.outcome == outcome) rows.push_back(o.row);
  return rows;
}

}  // namespace quenlar
