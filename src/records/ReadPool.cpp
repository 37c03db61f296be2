/*
 * Reader threads share one mutex over two queues that Want and Need replace. Each thread in Run
 * takes the first job TakeFrom allows, shown before needed, reads its tag with the lock released
 * and hands the result to the done callable on that thread. started_ keeps each key read in this
 * generation and running_ the reads under way, so one key is never read by two threads at once.
 * SetGeneration resets both queues and started_.
 */
#include "ReadPool.h"

#include <algorithm>

#include "platform/IoHooks.h"

namespace quenlar {

TReadPool::TReadPool(TDoneFn done, int threads) : done_(std::move(done)) {
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  // A hardware_concurrency of 0 (count unknown), or any count below two, gives two threads.
  threads = std::max(threads, 2);
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

TReadPool::~TReadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The queues are emptied before the threads wake, so each thread returns at its next check;
    // reads already under way still finish and call done_ before join returns.
    shown_.clear();
    needed_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TReadPool::Want(std::vector<TJob> jobs) {
  {
    std::lock_guard lock(mutex_);
    shown_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
  }
  wake_.notify_all();
}

void TReadPool::Need(std::vector<TJob> jobs) {
  {
    std::lock_guard lock(mutex_);
    needed_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
  }
  wake_.notify_all();
}

void TReadPool::SetGeneration(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation <= generation_) return;
  generation_ = generation;
  shown_.clear();
  needed_.clear();
  // started_ is cleared but running_ is not: a key still being read for the old generation holds
  // back its new job in TakeFrom until that read ends.
  started_.clear();
}

void TReadPool::Settle() {
  std::unique_lock lock(mutex_);
  shown_.clear();
  needed_.clear();
  idle_.wait(lock, [this] { return running_.empty(); });
}

std::size_t TReadPool::Waiting() const {
  std::lock_guard lock(mutex_);
  return shown_.size() + needed_.size();
}

bool TReadPool::Idle() const {
  std::lock_guard lock(mutex_);
  return shown_.empty() && needed_.empty() && running_.empty();
}

// The first job worth starting: not of an older generation, not read in
// this one, and whose record no reader holds (a record asked for again in a
// new generation waits for its old read to end). Jobs passed over for
// good are dropped on the way.
bool TReadPool::TakeFrom(std::deque<TJob>& queue, TJob& job) {
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->generation != generation_ || started_.count(it->key)) {
      it = queue.erase(it);
      continue;
    }
    const std::uintptr_t key = it->key;
    if (std::any_of(running_.begin(), running_.end(), [&](const TRunning& r) { return r.key == key; })) {
      ++it;
      continue;
    }
    job = std::move(*it);
    queue.erase(it);
    return true;
  }
  return false;
}

void TReadPool::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    TJob job;
    if (!TakeFrom(shown_, job) && !TakeFrom(needed_, job)) {
      wake_.wait(lock);
      continue;
    }
    // Both marks are made before the lock is released, so no other thread can take the same key
    // while this read runs.
    started_.insert(job.key);
    running_.push_back({job.key, job.generation});
    lock.unlock();

    const std::uint64_t opensBefore = IoCounters().opens;
    TDone done{std::move(job), {}};
    done.read = ReadTagOf(done.job.path, done.job.kind);
    // The counter's difference across this one read is what this reader opened for it.
    opens_ += IoCounters().opens - opensBefore;
    ++reads_;
    const std::uintptr_t key = done.job.key;
    const std::uint64_t generation = done.job.generation;
    done_(std::move(done));

    lock.lock();
    // Matched on key and generation, which finds the entry this thread pushed before the read.
    running_.erase(std::find_if(running_.begin(), running_.end(), [&](const TRunning& r) {
      return r.key == key && r.generation == generation;
    }));
    // A job held back behind this one may start now.
    wake_.notify_all();
    if (running_.empty()) idle_.notify_all();
  }
}

}  // namespace quenlar
