#pragma once
// Reader threads for tags, so that whoever shows a list never waits for a
// slow disk. The pool never sees a record: a job is the bytes of a path, a
// tag kind and the caller's key; the result is a fresh tag object (TTagRead)
// handed to the `done` callable on the reader's thread, and the thread that
// owns the records installs it (InstallRead) or drops it.
//
// Within one generation a key is read at most once, however often it is
// asked for; a new generation (a list cleared or read again) forgets them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Loading.h"

namespace quenlar {

class TReadPool {
 public:
  struct TJob {
    std::uintptr_t key = 0;        // the caller's name for the record
    std::uint64_t generation = 0;  // the caller's generation of its list
    int row = -1;                  // where the record was when asked for
    std::string path;
    std::uint8_t kind = 0;
  };
  struct TDone {
    TJob job;
    TTagRead read;
  };
  using TDoneFn = std::function<void(TDone&&)>;

  // At least two threads; `threads` <= 0 sizes the pool to the machine.
  explicit TReadPool(TDoneFn done, int threads = 0);
  // Waits for the reads under way; jobs not started are dropped.
  ~TReadPool();
  TReadPool(const TReadPool&) = delete;
  TReadPool& operator=(const TReadPool&) = delete;

  // Two queues: what is shown (replaced as the view moves: rows scrolled
  // past are not read) before what a command needs (every row it acts on).
  // Each call replaces its queue; first in the list, first to start.
  void Want(std::vector<TJob> jobs);
  void Need(std::vector<TJob> jobs);
  // Jobs of older generations are not started from now on, and every key
  // may be read again.
  void SetGeneration(std::uint64_t generation);
  // Drops the waiting jobs and blocks until the reads under way are done.
  void Settle();
  bool Idle() const;
  // Jobs not started yet, in both queues.
  std::size_t Waiting() const;

  int Threads() const { return static_cast<int>(threads_.size()); }
  // Reads done, and files the reader threads opened (the platform's
  // counters of each reader, summed).
  std::uint64_t Reads() const { return reads_.load(); }
  std::uint64_t Opens() const { return opens_.load(); }

 private:
  void Run();
  bool TakeFrom(std::deque<TJob>& queue, TJob& job);

  TDoneFn done_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<TJob> shown_;
  std::deque<TJob> needed_;
  struct TRunning {
    std::uintptr_t key;
    std::uint64_t generation;
  };
  std::vector<TRunning> running_;
  std::unordered_set<std::uintptr_t> started_;  // in this generation
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::atomic<std::uint64_t> reads_{0};
  std::atomic<std::uint64_t> opens_{0};
  std::vector<std::thread> threads_;
};

}  // namespace quenlar
