#include "Running.h"

namespace quenlar::cli {

int gJobs = 1;

TBatchProgress BatchProgress() {
  TBatchProgress progress;
  progress.jobs = gJobs > 1 ? gJobs : 0;
  // Nothing to paint: a command waits for its workers without turning.
  progress.waitMs = 1000;
  return progress;
}

}  // namespace quenlar::cli
