// The file list on a slow disk, in an offscreen window: a view and model as
// the main window has them, over a folder of tagged files, with a latency
// added to every open through the platform's hooks.
//   quenlar-bench-list FOLDER FILES LATENCY_MS
// makes FOLDER (FILES tagged files) unless it is there, then prints
//   ... visible_rows=N threads=T fill_ms=... target_ms=... fill_stall_ms=... scroll_stall_ms=... bottom_fill_ms=...
// list_ms: listing the folder (on the window's thread, counted in the fill
// stall); fill_ms: from then to every visible row showing its tags;
// target_ms: latency x visible rows / threads + 20%; the stalls are the
// longest gaps of a 1 ms timer (the window's event loop) while the list
// fills, and while the view scrolls from top to bottom a page per frame.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "platform/IoHooks.h"
#include "records/Loading.h"
#include "tags/TagFile.h"
#include "tags/TagID3v1.h"
#include "TaggedFolder.h"
#include "ui/FileListModel.h"
#include "ui/FileView.h"

using namespace quenlar;
using bench::MakeFolder;

namespace {


// The longest gap between two ticks of a 1 ms timer since Restart.
class TStallProbe {
 public:
  TStallProbe() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, clock_.nsecsElapsed());
      clock_.restart();
    });
  }
  void Restart() {
    longest_ = 0;
    clock_.start();
    timer_.start();
  }
  double LongestMs() const { return std::max(longest_, clock_.nsecsElapsed()) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 longest_ = 0;
};

bool AllRead(const TFileListModel& model, int first, int last) {
  for (int r = first; r <= last; ++r)
    if (!model.IsRead(r)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: quenlar-bench-list FOLDER FILES LATENCY_MS\n");
    return 2;
  }
  SetLegacyCodePage(1252);
  const std::string folder = argv[1];
  const int files = std::atoi(argv[2]);
  const int latencyMs = std::atoi(argv[3]);
  MakeFolder(folder, files);

  auto list = NewTagList();
  TFileListModel model(*list);
  TFileView view;
  view.setModel(&model);
  view.resize(800, 600);
  view.show();
  TStallProbe probe;
  QApplication::processEvents();

  SetOpenLatency(latencyMs * 1000);
  QElapsedTimer clock;
  clock.start();
  probe.Restart();
  OpenFolder(*list, folder);
  model.Reset();
  const double listMs = clock.nsecsElapsed() / 1e6;
  clock.restart();
  int first = 0, last = 0;
  for (;;) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    first = view.rowAt(0);
    last = view.rowAt(view.viewport()->height() - 1);
    if (last < 0) last = model.rowCount() - 1;
    if (first >= 0 && AllRead(model, first, last)) break;
  }
  const double fillMs = clock.nsecsElapsed() / 1e6;
  const double fillStall = probe.LongestMs();
  const int visible = last - first + 1;
  const int threads = model.Pool().Threads();
  const double target = 1.2 * latencyMs * visible / threads;

  // A page per frame (16 ms) from top to bottom, as a held Page Down does.
  QScrollBar* bar = view.verticalScrollBar();
  probe.Restart();
  while (bar->value() < bar->maximum()) {
    bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    QElapsedTimer frame;
    frame.start();
    while (frame.elapsed() < 16) QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  clock.restart();
  for (;;) {
    first = view.rowAt(0);
    last = view.rowAt(view.viewport()->height() - 1);
    if (last < 0) last = model.rowCount() - 1;
    if (first >= 0 && AllRead(model, first, last)) break;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const double bottomMs = clock.nsecsElapsed() / 1e6;
  const double scrollStall = probe.LongestMs();
  SetOpenLatency(0);
  std::printf(
      "latency_ms=%d files=%d list_ms=%.1f visible_rows=%d threads=%d fill_ms=%.1f target_ms=%.1f "
      "fill_stall_ms=%.1f scroll_stall_ms=%.1f bottom_fill_ms=%.1f reads=%llu\n",
      latencyMs, files, listMs, visible, threads, fillMs, target, fillStall, scrollStall, bottomMs,
      static_cast<unsigned long long>(model.Pool().Reads()));
  return 0;
}
