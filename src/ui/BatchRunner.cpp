#include "BatchRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>

#include "ui/base/QtText.h"

namespace quenlar {

namespace {

// How often a batch lets the window paint and hear the user: well under
// what a person notices as a stall.
constexpr int kTurnIntervalMs = 5;

bool Within(QObject* object, QObject* ancestor) {
  for (; object; object = object->parent())
    if (object == ancestor) return true;
  return false;
}

}  // namespace

TInputGate::TInputGate(QObject* cancelButton) : cancelButton_(cancelButton) {
  QCoreApplication::instance()->installEventFilter(this);
}

TInputGate::~TInputGate() { QCoreApplication::instance()->removeEventFilter(this); }

bool TInputGate::eventFilter(QObject* object, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) cancelled_ = true;
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      // The Cancel button takes its click; it stops the batch itself.
      if (cancelButton_ && Within(object, cancelButton_)) return false;
      return true;
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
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

TBatchRunner::TBatchRunner(TTagList& list, QProgressBar& progress, QStatusBar& status)
    : list_(list), progress_(progress), status_(status) {
  cancel_ = new QPushButton(ToQ(u"Cancel"), &status);
  cancel_->setObjectName("btnCancelBatch");
  cancel_->setFocusPolicy(Qt::NoFocus);
  cancel_->hide();
  status.addPermanentWidget(cancel_);
}

TBatchResult TBatchRunner::Run(const QString& caption, int jobs, const TWork& work) {
  stopped_ = false;
  reached_ = 0;
  total_ = 0;
  TInputGate gate(cancel_);
  QObject::connect(cancel_, &QPushButton::clicked, &gate, [&gate] { gate.Cancel(); });
  progress_.setRange(0, 1);
  progress_.setValue(0);
  progress_.show();
  cancel_->show();
  QElapsedTimer sinceTurn;
  sinceTurn.start();
  int current = -1;
  int shown = -1;
  TBatchProgress progress([&](int done, int total) {
    reached_ = done;
    total_ = total;
    if (gate.Cancelled()) return false;
    if (sinceTurn.elapsed() < kTurnIntervalMs && done != total) return true;
    progress_.setMaximum(std::max(total, 1));
    progress_.setValue(done);
    if (current != shown && current >= 0 && current < list_.Count()) {
      shown = current;
      status_.showMessage(caption + QStringLiteral(" %1/%2: ").arg(std::min(done + 1, total)).arg(total) +
                          ToQ(list_.Items(current).Path()));
    }
    // Paints and hears Escape and Cancel; the gate holds back the rest.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceTurn.restart();
    return !gate.Cancelled();
  });
  progress.jobs = std::max(1, jobs);
  progress.waitMs = kTurnIntervalMs;
  progress.starting = [&](int row) { current = row; };
  TBatchResult result = work(progress);
  stopped_ = gate.Cancelled() && reached_ < total_;
  cancel_->hide();
  progress_.hide();
  status_.clearMessage();
  return result;
}

}  // namespace quenlar
