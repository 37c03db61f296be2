#include "MainContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <optional>

#include "BatchRunner.h"
#include "BusyCursor.h"
#include "FileListModel.h"
#include "FileView.h"
#include "MainPages.h"
#include "journal/Journal.h"
#include "platform/SafeWrite.h"
#include "ui/dialogs/FormLanguage.h"
#include "ui/base/QtText.h"

namespace quenlar {

TMainContext::TMainContext(TTagList& list, TFileView& view, TFileListModel& model, QProgressBar& progress,
                           QStatusBar& status, TLogPage& logPage, QWidget& window)
    : list_(list),
      view_(view),
      model_(model),
      progress_(progress),
      status_(status),
      logPage_(logPage),
      window_(window),
      runner_(std::make_unique<TBatchRunner>(list, progress, status)) {}

TMainContext::~TMainContext() = default;

std::vector<int> TMainContext::Selected() const { return view_.SelectedRows(); }

std::vector<int> TMainContext::Targets() const { return TargetRows(list_.Count(), Selected()); }

int TMainContext::FirstSelected() const { return view_.FirstSelectedRow(); }

void TMainContext::SetTagKind(std::uint8_t kind) {
  kind_ = kind;
  model_.SetTagKind(kind);
}

QString TMainContext::Text(const char16_t* key, const char16_t* english) const {
  if (!language_) return ToQ(english);
  return LangText(*language_, key, english);
}

void TMainContext::ShowStatus(const QString& text) { status_.showMessage(text); }

void TMainContext::ClearStatus() { status_.clearMessage(); }

bool TMainContext::ReadRows(const std::vector<int>& rows) {
  TBusyCursor busy;
  TInputGate gate(runner_->CancelButton());
  // Wakes the wait now and then, so that it looks at the readers even when
  // no answer comes.
  QTimer wake;
  wake.start(50);
  bool shown = false;
  const bool read = model_.ReadRows(rows, [&](int done, int total) {
    if (!shown) {
      progress_.setRange(0, std::max(total, 1));
      progress_.show();
      shown = true;
    }
    progress_.setValue(done);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !gate.Cancelled();
  });
  if (shown) progress_.hide();
  return read;
}

TBatchResult TMainContext::RunBatch(const std::string& label, const std::vector<int>& readFirst,
                                    const TBatchWork& work) {
  if (!ReadRows(readFirst)) return {};
  return RunBatch(label, work);
}

TBatchResult TMainContext::RunBatch(const std::string& label, const TBatchWork& work) {
  TBusyCursor busy;
  model_.SettleReads();
  std::optional<TJournalBatch> journaled;
  if (!label.empty()) journaled.emplace(label);
  const std::size_t logged = log_.Lines.size();
  TBatchResult result = runner_->Run(QString::fromStdString(label), jobs_ ? jobs_() : kDefaultJobs, work);
  journaled.reset();
  // A save whose new file is in place but whose folder could not be
  // flushed succeeded: said in the log, not as a failure.
  for (const TSaveNote& note : TakeSaveNotes()) log_.AddPath(note.path, note.text);
  AppendLog(logged);
  if (runner_->Stopped()) {
    // Stopped between files: the files reached are changed (one batch of
    // the journal), the rest untouched.
    const int done = runner_->Reached();
    Note(Text(u"BatchStopped", u"Stopped: %1 of %2 files done, %3 not touched")
             .arg(done)
             .arg(runner_->Total())
             .arg(runner_->Total() - done));
  }
  model_.Redraw();
  if (afterBatch_) afterBatch_();
  return result;
}

void TMainContext::Note(const QString& line) {
  // The journal warns on the thread that made the change: a batch's
  // workers, or its filer. The log is a widget of the window's thread, so a
  // line from elsewhere is handed to it there, in the order it was said.
  if (QThread::currentThread() != logPage_.thread()) {
    QMetaObject::invokeMethod(&logPage_, [page = &logPage_, line] { page->Append(line); }, Qt::QueuedConnection);
    return;
  }
  logPage_.Append(line);
}

void TMainContext::AppendLog(std::size_t fromLine) {
  for (std::size_t i = fromLine; i < log_.Lines.size(); ++i) logPage_.Append(ToQ(log_.Lines[i]));
}

}  // namespace quenlar
