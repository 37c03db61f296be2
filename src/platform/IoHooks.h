#pragma once
// Counters of the platform layer's file system calls and a fault injector
// that makes the k-th such call fail. Tests use them to prove how many calls
// a read costs and that every write path survives a failure at any step.
#include <cstdint>
#include <functional>

namespace quenlar {

enum class IoOp : unsigned {
  Open = 1u << 0,
  Read = 1u << 1,
  Write = 1u << 2,
  Seek = 1u << 3,
  Truncate = 1u << 4,
  Fsync = 1u << 5,
  Rename = 1u << 6,
  Unlink = 1u << 7,
  Copy = 1u << 8,   // one copy_file_range
  List = 1u << 9,
  Chmod = 1u << 10,
  Lock = 1u << 11,   // flock
  Chown = 1u << 12,
  Xattr = 1u << 13,  // copying one extended attribute
  Times = 1u << 14,  // futimens
};
inline constexpr unsigned kAllIoOps = 0x7FFFu;
// Calls whose failure does not fail a rewrite but turns it to the in-place
// way: a copy that cannot take the owner or an attribute keeps the inode.
inline constexpr unsigned kFallbackIoOps = static_cast<unsigned>(IoOp::Chown) | static_cast<unsigned>(IoOp::Xattr);

struct TIoCounters {
  std::uint64_t opens = 0, reads = 0, writes = 0, truncates = 0, fsyncs = 0, renames = 0, unlinks = 0, copies = 0,
                lists = 0, chmods = 0, locks = 0, chowns = 0, xattrs = 0, times = 0;
  // The bytes the reads gave, beside the count of calls (not in Total).
  std::uint64_t readBytes = 0;
  std::uint64_t Total() const {
    return opens + reads + writes + truncates + fsyncs + renames + unlinks + copies + lists + chmods + locks + chowns +
           xattrs + times;
  }
};

// Counters are per thread so that tests and background probes do not mix.
TIoCounters& IoCounters();
void ResetIoCounters();

// Makes the `nth` (1-based) call among `opMask` fail with `error`, counting
// from now. nth <= 0 switches injection off. Per thread, like the counters.
void InjectFault(int nth, int error, unsigned opMask = kAllIoOps);
void ClearFault();
// Makes the `nth` write from now write only the first half of its bytes and
// then fail with `error`, as a disk that fills up mid-write does.
void InjectShortWrite(int nth, int error);
// Ends the process (_exit with 137, as a SIGKILL shows) at the `nth` call
// among `opMask` from now, as a crash or a power cut at that step would: the
// call is not made, except a write, which writes the first half of its
// bytes first. For tests that run a change in a child process.
void InjectKill(int nth, unsigned opMask = kAllIoOps);
// How many calls of the mask have been seen since InjectFault.
int FaultCallsSeen();
// Makes every call among `opMask` fail with `error` until cleared (opMask 0),
// as a kernel or file system without a call does; such calls are counted
// but do not count towards InjectFault's nth. Per thread.
void RefuseCalls(unsigned opMask, int error);

// Makes every open on every thread wait `microseconds` first, as a USB disk,
// a network share or a phone mounted through FUSE does; 0 switches it off.
// For benchmarks and tests of work that must not wait for the disk.
void SetOpenLatency(int microseconds);
// The same for every write.
void SetWriteLatency(int microseconds);

// Runs `action` just before each call among `opMask` on this thread, which
// then goes ahead, as another process acting between two steps of this one
// would; an empty action switches it off. Calls the action makes itself are
// neither counted nor acted on. For tests.
void BeforeCalls(unsigned opMask, std::function<void()> action);

// InjectFault and InjectKill counted over the calls of every thread, for
// work that runs on several: the `nth` such call from now, on whichever
// thread makes it, fails (or ends the process). nth <= 0 switches it off.
void InjectFaultAnyThread(int nth, int error, unsigned opMask = kAllIoOps);
void InjectKillAnyThread(int nth, unsigned opMask = kAllIoOps);
// How many calls of the mask every thread made since InjectFaultAnyThread.
int FaultCallsSeenAnyThread();

namespace detail {
// Counts the call; returns true (with errno set) when it must fail.
bool IoHook(IoOp op);
// For writes: as IoHook, and when the write must fail part-way, `count` is
// cut to the bytes to write before failing.
bool WriteHook(std::int64_t& count);
// Called once a write cut short by WriteHook wrote its part: ends the
// process when the cut was a kill.
void AfterFailedWrite();
}  // namespace detail

}  // namespace quenlar
