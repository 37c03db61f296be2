#pragma once
// What the window's command units share: the record list, the rows the user
// chose, the tag kind the list shows, the model that draws it, the one way a
// batch runs, the status bar and the log. The window builds one and hands it
// to each unit; no unit sees the window itself.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/AudioTag.h"
#include "records/Batch.h"
#include "records/Log.h"

class QProgressBar;
class QStatusBar;
class QWidget;

namespace quenlar {

class TBatchRunner;
class TFileListModel;
class TFileView;
class TLogPage;
class TMultiLang;

class TMainContext {
 public:
  // `window` parents the dialogs the commands open and decides whether the
  // list may take the focus.
  TMainContext(TTagList& list, TFileView& view, TFileListModel& model, QProgressBar& progress, QStatusBar& status,
               TLogPage& logPage, QWidget& window);
  ~TMainContext();

  TTagList& List() { return list_; }
  TFileView& View() { return view_; }
  TFileListModel& Model() { return model_; }
  QWidget* Window() { return &window_; }
  TLog& Log() { return log_; }
  const TLog& Log() const { return log_; }

  // The selected rows, and the rows a command acts on (every row when none
  // is selected); the first selected row, or -1.
  std::vector<int> Selected() const;
  std::vector<int> Targets() const;
  int FirstSelected() const;

  std::uint8_t TagKind() const { return kind_; }
  void SetTagKind(std::uint8_t kind);

  // The language the window shows: status lines and notes are its texts
  // ("Custom" keys), English where it has none.
  void SetLanguage(const TMultiLang* language) { language_ = language; }
  QString Text(const char16_t* key, const char16_t* english) const;

  void ShowStatus(const QString& text);
  void ClearStatus();

  // Every command that walks rows runs here (TBatchRunner): busy cursor,
  // progress with the count and the file under way, its changes of files
  // on worker threads (Jobs() in flight) while the window paints, Escape
  // or Cancel to stop between files, its log lines to the Log page, the
  // list drawn again. No reader thread runs meanwhile: the records are the
  // command's. The files it changes are one batch of the change journal,
  // named `label` (the command's caption, UTF-8), stopped or not; with an
  // empty label the work keeps its own batches (an undo is a batch the
  // journal opens itself).
  using TBatchWork = std::function<TBatchResult(const TBatchProgress&)>;
  TBatchResult RunBatch(const std::string& label, const TBatchWork& work);
  // The same for a command that needs rows read: those not read yet are
  // read first through the reader threads, with progress; Escape gives up
  // and the command does not run (an empty result).
  TBatchResult RunBatch(const std::string& label, const std::vector<int>& readFirst, const TBatchWork& work);
  // Reads the rows not read yet as above; false when the user gave up.
  bool ReadRows(const std::vector<int>& rows);
  // A line for the Log page that names no row (a note of the journal).
  void Note(const QString& line);
  // How many changes of files a batch keeps in flight, asked at each batch
  // (the options may change between batches).
  static constexpr int kDefaultJobs = 4;
  void SetJobs(std::function<int()> jobs) { jobs_ = std::move(jobs); }
  TBatchRunner& Runner() { return *runner_; }
  // Called after every batch, once the list is drawn again.
  void SetAfterBatch(std::function<void()> after) { afterBatch_ = std::move(after); }

 private:
  void AppendLog(std::size_t fromLine);

  TTagList& list_;
  TFileView& view_;
  TFileListModel& model_;
  QProgressBar& progress_;
  QStatusBar& status_;
  TLogPage& logPage_;
  QWidget& window_;
  TLog log_;
  std::uint8_t kind_ = tkID3v1;
  std::function<void()> afterBatch_;
  const TMultiLang* language_ = nullptr;
  std::unique_ptr<TBatchRunner> runner_;
  std::function<int()> jobs_;
};

}  // namespace quenlar
