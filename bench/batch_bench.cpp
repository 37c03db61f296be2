// The window's batches on a slow disk, in an offscreen window: Save Tag of
// every row of a folder of tagged files (read before), journaled as the
// window journals it, run by the window's batch runner with JOBS changes in
// flight, with a latency added to every open and write through the
// platform's hooks.
//   quenlar-bench-batch FOLDER FILES LATENCY_MS JOBS save|escape|rename|undo
// makes FOLDER (FILES tagged files) unless it is there, then prints
//   mode=... files=N jobs=J latency_ms=L ms=... target_ms=... stall_ms=... waits=...
//   [escape_ms=... stop_ms=... changed=...] [undo_ms=... undo_stall_ms=...]
// save: Save Tag of every row; escape: the same, with Escape pressed a
// third of the way in (escape_ms: from Escape to the batch stopped and its
// journal batch ended; stop_ms: to its last file ended); rename: Rename
// File of every row and the undo of that batch with the same latency and
// files in flight; undo: Save Tag of every row without latency, then its
// undo timed (ms) with the latency. target_ms: the calls that wait (opens
// and writes, counted in a run without latency: waits) x latency / jobs +
// 20%; stall_ms: the longest gap of a 1 ms timer (the window's event loop)
// while the batch runs, idle_stall_ms the same over 2 s of an idle event
// loop just before (what the machine's load alone gives); sleep_ms: what a
// sleep of the latency (the hooks' way of waiting) takes meanwhile, and
// target_slept_ms the target with it in place of the latency.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "platform/Stream.h"
#include "records/Editing.h"
#include "records/Loading.h"
#include "records/Renaming.h"
#include "tags/TagID3v1.h"
#include "TaggedFolder.h"
#include "ui/BatchRunner.h"

using namespace quenlar;
using bench::MakeFolder;

namespace {


// The longest gap between the ticks of a 1 ms timer while it runs.
struct TStallMeter {
  QTimer timer;
  QElapsedTimer since;
  qint64 longest = 0;
  TStallMeter() {
    timer.setInterval(1);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (since.isValid()) longest = std::max(longest, since.restart());
      else since.start();
    });
    timer.start();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: quenlar-bench-batch FOLDER FILES LATENCY_MS JOBS save|escape|rename\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetLegacyCodePage(1252);
  const std::string folder = argv[1];
  const int files = std::atoi(argv[2]);
  const int latency = std::atoi(argv[3]);
  const int jobs = std::max(1, std::atoi(argv[4]));
  const std::string mode = argv[5];
  MakeFolder(folder, files);
  // A folder of its own: the journal makes its folder owner-only.
  auto journal = TJournal::Open(folder + ".journal/journal.sqlite");
  if (!journal) return 1;
  InstallChangeJournal(journal.get());

  auto list = NewTagList();
  GatherPaths(*list, {folder}, false);
  std::vector<int> rows(static_cast<std::size_t>(list->Count()));
  for (int r = 0; r < list->Count(); ++r) rows[static_cast<std::size_t>(r)] = r;
  TLog log;
  TBatchProgress reading;
  reading.jobs = 8;
  ReadRows(*list, rows, tkID3v1, true, log, reading);

  QWidget window;
  QStatusBar status(&window);
  QProgressBar bar(&window);
  status.addPermanentWidget(&bar);
  window.show();
  TBatchRunner runner(*list, bar, status);
  const TTagSettings settings{.kind = tkID3v1};
  static int round = 0;
  auto work = [&](const TBatchProgress& p) {
    if (mode == "rename") {
      for (int r : rows) list->Items(r).FileName = Utf8ToWide("r" + std::to_string(round) + "-" + std::to_string(r) + ".mp3");
      return RenameFiles(*list, rows, log, p);
    }
    for (int r : rows) list->Items(r).SetTagValue(tfComment, Utf8ToWide("run " + std::to_string(round)));
    return SaveTags(*list, rows, settings, log, p);
  };
  // The undo of the newest batch, as the window runs it: the same runner,
  // files in flight on its workers.
  auto undoLast = [&](int inFlight) {
    const std::int64_t last = journal->LastUndoableBatch();
    runner.Run(QStringLiteral("Undo"), inFlight, [&](const TBatchProgress& p) {
      journal->Undo({last}, false, [&](const std::vector<std::string>& names, const auto& putBack) {
        RunJobs(static_cast<int>(names.size()), p, putBack);
      });
      return TBatchResult{};
    });
  };
  // undo: a Save Tag made without latency first, then the measured undo.
  auto prepare = [&] {
    if (mode != "undo") return;
    ++round;
    TJournalBatch batch("bench save");
    work(TBatchProgress{});
  };
  // Journaled as the window journals a batch (an undo opens its own).
  auto measured = [&](int inFlight) -> TBatchResult {
    if (mode == "undo") {
      undoLast(inFlight);
      return {};
    }
    return runner.Run(QStringLiteral("Bench"), inFlight, work);
  };
  // The calls that wait, counted on a run without latency (every thread's).
  prepare();
  ++round;
  InjectFaultAnyThread(1 << 30, EIO, static_cast<unsigned>(IoOp::Open) | static_cast<unsigned>(IoOp::Write));
  {
    std::optional<TJournalBatch> batch;
    if (mode != "undo") batch.emplace("bench count");
    measured(1);
  }
  const int waits = FaultCallsSeenAnyThread();
  InjectFaultAnyThread(0, 0);
  prepare();

  // The machine's own share of a stall: the same timer over an idle event
  // loop for 2 s, just before the run.
  qint64 idleStall = 0;
  {
    TStallMeter idle;
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    idleStall = idle.longest;
  }
  // What a wait of the latency takes on this machine while the run goes
  // on: a thread of its own sleeps it again and again (the hooks sleep).
  std::atomic<bool> running{true};
  double slept = 0;
  int sleeps = 0;
  std::thread gauge([&] {
    while (latency > 0 && running.load()) {
      const auto from = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(latency));
      slept += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
      ++sleeps;
    }
  });

  SetOpenLatency(latency * 1000);
  SetWriteLatency(latency * 1000);
  ++round;
  TStallMeter meter;
  QElapsedTimer escape, stopped;
  qint64 stopMs = -1;
  if (mode == "escape") {
    const int at = std::max(50, latency * waits / jobs / 3);
    QTimer::singleShot(at, [&] {
      escape.start();
      QCoreApplication::postEvent(&bar, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
  }
  QElapsedTimer took;
  took.start();
  TBatchResult result;
  {
    std::optional<TJournalBatch> batch;
    if (mode != "undo") batch.emplace("bench");
    result = measured(jobs);
    // From Escape to the last file ended, before the journal's end of batch.
    if (escape.isValid()) stopMs = escape.elapsed();
  }
  const qint64 ms = took.elapsed();
  running = false;
  gauge.join();
  const double sleepMs = sleeps ? slept / sleeps : 0.0;
  const qint64 escapeMs = escape.isValid() ? escape.elapsed() : -1;
  const qint64 stall = meter.longest;
  const double target = 1.2 * latency * waits / jobs;
  std::printf(
      "mode=%s files=%d jobs=%d latency_ms=%d ms=%lld target_ms=%.0f stall_ms=%lld waits=%d sleep_ms=%.2f "
      "target_slept_ms=%.0f idle_stall_ms=%lld",
      mode.c_str(), files, jobs, latency, static_cast<long long>(ms), target, static_cast<long long>(stall), waits,
      sleepMs, 1.2 * sleepMs * waits / jobs, static_cast<long long>(idleStall));
  if (mode == "escape")
    std::printf(" escape_ms=%lld stop_ms=%lld changed=%zu", static_cast<long long>(escapeMs),
                static_cast<long long>(stopMs), result.size());
  if (mode == "rename") {
    // The undo of that batch with the same files in flight and latency.
    TStallMeter undoMeter;
    QElapsedTimer undo;
    undo.start();
    undoLast(jobs);
    std::printf(" undo_ms=%lld undo_stall_ms=%lld", static_cast<long long>(undo.elapsed()),
                static_cast<long long>(undoMeter.longest));
  }
  SetOpenLatency(0);
  SetWriteLatency(0);
  // Back to the names the folder had, for the next run.
  if (mode == "rename") journal->Undo({journal->LastUndoableBatch()}, false);
  std::printf(" failed=%zu\n", RowsWith(result, TOutcome::Failed).size());
  InstallChangeJournal(nullptr);
  return 0;
}
