#pragma once
// How the window runs a batch without waiting for the disk: the records
// workflow keeps its changes in flight on worker threads while this thread
// paints, shows the count and the file under way beside the progress bar,
// and hears Escape or the Cancel button, which stop the batch between
// files. Everything else the user does is held back until the batch ends:
// the records are the batch's meanwhile.
#include <QObject>
#include <QString>
#include <functional>

#include "records/AudioTag.h"
#include "records/Batch.h"

class QProgressBar;
class QPushButton;
class QStatusBar;

namespace quenlar {

// While a batch or its reads run, the window takes no input except Escape
// and a click on the batch's Cancel button, which give up; closing the
// window gives up too, and the window stays.
class TInputGate : public QObject {
 public:
  explicit TInputGate(QObject* cancelButton = nullptr);
  ~TInputGate() override;
  bool Cancelled() const { return cancelled_; }
  void Cancel() { cancelled_ = true; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  QObject* cancelButton_;
  bool cancelled_ = false;
};

class TBatchRunner {
 public:
  // The Cancel button goes beside `progress` in `status`.
  TBatchRunner(TTagList& list, QProgressBar& progress, QStatusBar& status);

  using TWork = std::function<TBatchResult(const TBatchProgress&)>;
  // Runs `work` with `jobs` changes in flight (1: one file at a time, still
  // off this thread). `caption` names the batch in the status line.
  TBatchResult Run(const QString& caption, int jobs, const TWork& work);
  // Whether the last Run was stopped by the user before its last row, and
  // how many rows it reached.
  bool Stopped() const { return stopped_; }
  int Reached() const { return reached_; }
  int Total() const { return total_; }

  QPushButton* CancelButton() const { return cancel_; }

 private:
  TTagList& list_;
  QProgressBar& progress_;
  QStatusBar& status_;
  QPushButton* cancel_ = nullptr;
  bool stopped_ = false;
  int reached_ = 0;
  int total_ = 0;
};

}  // namespace quenlar
