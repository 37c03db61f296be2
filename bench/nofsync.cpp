// Preloaded into quenlar-bench for the rewrite measured without fsync: the
// crash-safe procedure runs unchanged, only the flush to the disk returns at
// once, so its cost can be reported beside the ratio instead of inside it.
#include <unistd.h>

extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
