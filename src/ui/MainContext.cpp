#include "MainContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>
#include <optional>

#include "BusyCursor.h"
#include "FileListModel.h"
#include "FileView.h"
#include "MainPages.h"
#include "journal/Journal.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

// How often a long command lets the window paint.
constexpr int kPaintIntervalMs = 40;

}  // namespace

TMainContext::TMainContext(TTagList& list, TFileView& view, TFileListModel& model, QProgressBar& progress,
                           QStatusBar& status, TLogPage& logPage, QWidget& window)
    : list_(list), view_(view), model_(model), progress_(progress), status_(status), logPage_(logPage), window_(window) {}

std::vector<int> TMainContext::Selected() const { return view_.SelectedRows(); }

std::vector<int> TMainContext::Targets() const { return TargetRows(list_.Count(), Selected()); }

int TMainContext::FirstSelected() const { return view_.FirstSelectedRow(); }

void TMainContext::SetTagKind(std::uint8_t kind) {
  kind_ = kind;
  model_.SetTagKind(kind);
}

void TMainContext::ShowStatus(const QString& text) { status_.showMessage(text); }

void TMainContext::ClearStatus() { status_.clearMessage(); }

TBatchResult TMainContext::RunBatch(const std::string& label,
                                    const std::function<TBatchResult(const TBatchProgress&)>& work) {
  TBusyCursor busy;
  std::optional<TJournalBatch> journaled;
  if (!label.empty()) journaled.emplace(label);
  const std::size_t logged = log_.Lines.size();
  progress_.setRange(0, 1);
  progress_.setValue(0);
  progress_.show();
  TBatchResult result = work([this](int done, int total) {
    StepProgress(done, total);
    return true;
  });
  progress_.hide();
  AppendLog(logged);
  model_.Redraw();
  return result;
}

void TMainContext::StepProgress(int done, int total) {
  static QElapsedTimer sincePaint;
  if (!sincePaint.isValid()) sincePaint.start();
  progress_.setMaximum(std::max(total, 1));
  progress_.setValue(done);
  // Paint now and then, but take no input: the command owns the records
  // until it ends.
  if (sincePaint.elapsed() >= kPaintIntervalMs || done == total) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sincePaint.restart();
  }
}

void TMainContext::Note(const QString& line) { logPage_.Append(line); }

void TMainContext::AppendLog(std::size_t fromLine) {
  for (std::size_t i = fromLine; i < log_.Lines.size(); ++i) logPage_.Append(ToQ(log_.Lines[i]));
}

}  // namespace quenlar
