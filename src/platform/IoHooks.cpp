/*
 * Counts the platform layer's file system calls per thread and decides whether each must fail.
 * Tests arm plans through the setters: per thread a fault at the nth matching call, a kill,
 * refused calls and an action run before calls; for all threads a latency and a fault counted over
 * every thread. detail::IoHook runs the action, counts, waits, then tries refusal, the all-thread
 * plan and the thread's plan in that order; the first that matches fails the call.
 */
#include "IoHooks.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace quenlar {

namespace {
thread_local TIoCounters tCounters;
// nth is 1-based and 0 means off; seen counts the calls among mask since the plan was set; kill
// with shortWrite lets a write at the kill write half its bytes before the process ends.
struct FaultPlan {
  int nth = 0;
  int error = 0;
  unsigned mask = 0;
  int seen = 0;
  bool shortWrite = false;
  bool kill = false;
};
thread_local FaultPlan tFault;
thread_local unsigned tRefuseMask = 0;
thread_local int tRefuseError = 0;
thread_local unsigned tBeforeMask = 0;
thread_local std::function<void()> tBefore;
thread_local bool tInBefore = false;
// Process-wide, unlike the rest: the slow disk it stands for is slow for
// every thread.
std::atomic<int> gOpenLatencyUs{0};
std::atomic<int> gWriteLatencyUs{0};
// The fault plan of every thread: set before the work starts, read by all.
std::atomic<int> gAnyNth{0};
std::atomic<int> gAnySeen{0};
std::atomic<int> gAnyError{0};
std::atomic<unsigned> gAnyMask{0};
std::atomic<bool> gAnyKill{false};

void Wait(const std::atomic<int>& us) {
  if (const int wait = us.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::microseconds(wait));
}
}  // namespace

TIoCounters& IoCounters() { return tCounters; }
void ResetIoCounters() { tCounters = TIoCounters{}; }

void InjectFault(int nth, int error, unsigned opMask) { tFault = FaultPlan{nth, error, opMask, 0}; }
void InjectShortWrite(int nth, int error) {
  tFault = FaultPlan{nth, error, static_cast<unsigned>(IoOp::Write), 0, true};
}
void InjectKill(int nth, unsigned opMask) { tFault = FaultPlan{nth, EIO, opMask, 0, true, true}; }
void ClearFault() { tFault = FaultPlan{}; }
int FaultCallsSeen() { return tFault.seen; }
void RefuseCalls(unsigned opMask, int error) {
  tRefuseMask = opMask;
  tRefuseError = error;
}

void BeforeCalls(unsigned opMask, std::function<void()> action) {
  // An empty action also clears the mask, so IoHook never calls an empty function.
  tBeforeMask = action ? opMask : 0;
  tBefore = std::move(action);
}

void SetOpenLatency(int microseconds) { gOpenLatencyUs.store(microseconds > 0 ? microseconds : 0); }
void SetWriteLatency(int microseconds) { gWriteLatencyUs.store(microseconds > 0 ? microseconds : 0); }

void InjectFaultAnyThread(int nth, int error, unsigned opMask) {
  // nth goes to 0 first and gets its value last, so no call matches while the error, mask and kill
  // flag change.
  gAnyNth.store(0);
  gAnySeen.store(0);
  gAnyError.store(error);
  gAnyMask.store(opMask);
  gAnyKill.store(false);
  gAnyNth.store(nth > 0 ? nth : 0);
}
void InjectKillAnyThread(int nth, unsigned opMask) {
  InjectFaultAnyThread(nth, EIO, opMask);
  gAnyKill.store(true);
}
int FaultCallsSeenAnyThread() { return gAnySeen.load(); }

namespace detail {
bool IoHook(IoOp op) {
  if (tInBefore) return false;
  if (tBeforeMask & static_cast<unsigned>(op)) {
    tInBefore = true;
    tBefore();
    tInBefore = false;
  }
  switch (op) {
    case IoOp::Open:
      ++tCounters.opens;
      Wait(gOpenLatencyUs);
      break;
    case IoOp::Read: ++tCounters.reads; break;
    case IoOp::Write:
      ++tCounters.writes;
      Wait(gWriteLatencyUs);
      break;
    case IoOp::Truncate: ++tCounters.truncates; break;
    case IoOp::Fsync: ++tCounters.fsyncs; break;
    case IoOp::Rename: ++tCounters.renames; break;
    case IoOp::Unlink: ++tCounters.unlinks; break;
    case IoOp::Copy: ++tCounters.copies; break;
    case IoOp::List: ++tCounters.lists; break;
    case IoOp::Chmod: ++tCounters.chmods; break;
    case IoOp::Lock: ++tCounters.locks; break;
    case IoOp::Chown: ++tCounters.chowns; break;
    case IoOp::Xattr: ++tCounters.xattrs; break;
    case IoOp::Times: ++tCounters.times; break;
    case IoOp::Seek: break;
  }
  // A refused call returns before either fault plan, so it does not advance their counts.
  if (tRefuseMask & static_cast<unsigned>(op)) {
    errno = tRefuseError;
    return true;
  }
  if (const int nth = gAnyNth.load(); nth > 0 && (gAnyMask.load() & static_cast<unsigned>(op))) {
    // fetch_add gives each call its own number, so exactly one call, on whichever thread, is the
    // nth.
    if (gAnySeen.fetch_add(1) + 1 == nth) {
      if (gAnyKill.load()) ::_exit(137);
      errno = gAnyError.load();
      return true;
    }
  }
  if (tFault.nth > 0 && (tFault.mask & static_cast<unsigned>(op))) {
    if (++tFault.seen == tFault.nth) {
      // A write is not killed here: WriteHook cuts it and AfterFailedWrite ends the process once
      // its part is written.
      if (tFault.kill && op != IoOp::Write) ::_exit(137);
      errno = tFault.error;
      return true;
    }
  }
  return false;
}

bool WriteHook(std::int64_t& count) {
  if (!IoHook(IoOp::Write)) return false;
  // A plain fault writes nothing; a short write or a kill keeps half, e.g. 4096 bytes become 2048
  // and 1 becomes 0.
  count = tFault.shortWrite ? count / 2 : 0;
  return true;
}

void AfterFailedWrite() {
  if (tFault.kill && tFault.seen >= tFault.nth && tFault.nth > 0) ::_exit(137);
}
}  // namespace detail

}  // namespace quenlar
