#include "platform/SafeWrite.h"
#include "MainContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>
#include <optional>

#include "BusyCursor.h"
#include "FileListModel.h"
#include "FileView.h"
#include "MainPages.h"
#include "journal/Journal.h"
#include "ui/dialogs/FormLanguage.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

// How often a long command lets the window paint.
constexpr int kPaintIntervalMs = 40;

// While rows are read for a command the window takes no input, as while
// the command runs, except Escape, which gives up.
class TInputGate : public QObject {
 public:
  TInputGate() { QCoreApplication::instance()->installEventFilter(this); }
  ~TInputGate() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool Cancelled() const { return cancelled_; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) cancelled_ = true;
        return true;
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Drop:
        return true;
      case QEvent::Close:
        // Closing from inside the wait would pull the records from under
        // the command: it gives up the wait instead, and the window stays.
        if (object && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) {
          cancelled_ = true;
          event->ignore();
          return true;
        }
        return false;
      default:
        return false;
    }
  }

 private:
  bool cancelled_ = false;
};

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

QString TMainContext::Text(const char16_t* key, const char16_t* english) const {
  if (!language_) return ToQ(english);
  return LangText(*language_, key, english);
}

void TMainContext::ShowStatus(const QString& text) { status_.showMessage(text); }

void TMainContext::ClearStatus() { status_.clearMessage(); }

bool TMainContext::ReadRows(const std::vector<int>& rows) {
  TBusyCursor busy;
  TInputGate gate;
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
  progress_.setRange(0, 1);
  progress_.setValue(0);
  progress_.show();
  TBatchResult result = work([this](int done, int total) {
    StepProgress(done, total);
    return true;
  });
  progress_.hide();
  // A save whose new file is in place but whose folder could not be
  // flushed succeeded: said in the log, not as a failure.
  for (const TSaveNote& note : TakeSaveNotes()) log_.AddPath(note.path, note.text);
  AppendLog(logged);
  model_.Redraw();
  if (afterBatch_) afterBatch_();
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
