#include "Batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "AudioTag.h"
#include "platform/LastError.h"

namespace quenlar {

const char16_t* TRowOutcome::State() const {
  switch (outcome) {
    case TOutcome::Done: return u"OK";
    case TOutcome::Failed: return u"x";
    case TOutcome::Kept: break;
  }
  return u"";
}

WString TRowOutcome::LogLine() const { return shown + u": " + message; }

TRowOutcome OutcomeOf(const TTagRec& rec, int row, TOutcome outcome, WString message) {
  TRowOutcome o(row, outcome, std::move(message));
  o.file = rec.ShownNativePath();
  o.shown = rec.Path();
  return o;
}

TRowOutcome FailureOf(const TTagRec& rec, int row) { return OutcomeOf(rec, row, TOutcome::Failed, LastErrorText()); }

std::vector<int> RowsWith(const TBatchResult& result, TOutcome outcome) {
  std::vector<int> rows;
  for (const TRowOutcome& o : result)
    if (o.outcome == outcome) rows.push_back(o.row);
  return rows;
}

namespace {

// The worker threads of one batch: they take steps from `todo` and put the
// index of each step that ended in `ended`.
class TWorkers {
 public:
  explicit TWorkers(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~TWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void Push(std::size_t index, std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      todo_.emplace_back(index, std::move(work));
    }
    wake_.notify_one();
  }
  // The steps that ended since the last call; waits up to `ms` for one.
  std::vector<std::size_t> Ended(int ms) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !done_.empty(); });
    return std::exchange(done_, {});
  }

 private:
  void Run() {
    for (;;) {
      std::pair<std::size_t, std::function<void()>> step;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
        if (todo_.empty()) return;
        step = std::move(todo_.front());
        todo_.pop_front();
      }
      // A step keeps its failures in what it hands back; nothing it throws
      // may end the thread with a row left in flight.
      try {
        step.second();
      } catch (...) {
      }
      {
        std::lock_guard lock(mutex_);
        done_.push_back(step.first);
      }
      ended_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::deque<std::pair<std::size_t, std::function<void()>>> todo_;
  std::vector<std::size_t> done_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

TBatchResult RunRowJobs(const std::vector<int>& rows, const TBatchProgress& progress,
                        const std::function<TRowJob(int row)>& start, const std::function<TRowOutcome(int row)>& finish) {
  TBatchResult result;
  result.reserve(rows.size());
  const int total = static_cast<int>(rows.size());
  if (progress.jobs <= 0) {
    for (int r : rows) {
      if (progress.starting) progress.starting(r);
      for (TRowJob job = start(r); job; job = job.then ? job.then() : TRowJob{}) job.work();
      result.push_back(finish(r));
      if (!progress(static_cast<int>(result.size()), total)) break;
    }
    return result;
  }

  const std::size_t count = rows.size();
  const int jobs = std::max(1, std::min(progress.jobs, total));
  // Rows that ended wait for the slower ones before them; this many may
  // wait, so that one slow file does not hold up the rest for long.
  const std::size_t ahead = static_cast<std::size_t>(jobs) * 16;
  std::vector<std::function<TRowJob()>> then(count);
  std::vector<char> ended(count, 0);
  std::size_t next = 0, finished = 0;
  int running = 0;
  bool stopped = false;
  TWorkers workers(jobs);
  auto launch = [&](std::size_t i, TRowJob job) {
    if (!job) {
      ended[i] = 1;
      return;
    }
    ++running;
    then[i] = std::move(job.then);
    workers.Push(i, std::move(job.work));
  };
  for (;;) {
    while (!stopped && next < count && running < jobs && next - finished < ahead) {
      const int r = rows[next];
      if (progress.starting) progress.starting(r);
      launch(next, start(r));
      ++next;
    }
    bool stepped = false;
    while (finished < next && ended[finished]) {
      result.push_back(finish(rows[finished]));
      ++finished;
      stepped = true;
      // Told after a stop too: the rows in flight then end and count.
      if (!progress(static_cast<int>(finished), total)) stopped = true;
    }
    if (finished == count || (stopped && finished == next)) break;
    if (running == 0) continue;  // rows with nothing to run; start or finish more
    const std::vector<std::size_t> done = workers.Ended(progress.waitMs);
    for (std::size_t i : done) {
      --running;
      TRowJob more = then[i] ? std::exchange(then[i], {})() : TRowJob{};
      launch(i, std::move(more));
    }
    // A wait with nothing to finish still gives the caller its turn.
    if (done.empty() && !stepped && !stopped && !progress(static_cast<int>(finished), total)) stopped = true;
  }
  return result;
}

int RunJobs(int count, const TBatchProgress& progress, const std::function<void(int item)>& work) {
  std::vector<int> items(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = i;
  const TBatchResult reached = RunRowJobs(
      items, progress, [&](int i) { return TRowJob{[&work, i] { work(i); }, {}}; },
      [](int i) { return TRowOutcome(i); });
  return static_cast<int>(reached.size());
}

}  // namespace quenlar
