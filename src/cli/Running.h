#pragma once
// How a command runs over many files: how many it keeps in flight at once
// (--jobs), reads and changes alike. Whatever the order in which the files
// end, a command prints them in the order of its arguments.
#include "records/Batch.h"

namespace quenlar::cli {

// Files in flight at once; 1 reads and changes one after another on the
// main thread.
extern int gJobs;
inline constexpr int kMostJobs = 64;

// The progress every batch of a command runs under.
TBatchProgress BatchProgress();

}  // namespace quenlar::cli
