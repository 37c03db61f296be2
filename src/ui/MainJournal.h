#pragma once
// The window's side of the change journal: opened at start with the limits
// of the options (as the command line does), what a crash cut short mended
// before any row is read, and batches of changes taken back, after which the
// rows of the files put back are read again under the names they have now.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/Journal.h"

namespace quenlar {

class TMainContext;
class TOptions;

class TJournalCommands {
 public:
  TJournalCommands(TMainContext& context, const TOptions& options);
  // Uninstalls the journal: no change may reach it once it is gone.
  ~TJournalCommands();
  TJournalCommands(const TJournalCommands&) = delete;
  TJournalCommands& operator=(const TJournalCommands&) = delete;

  // Opens and installs the journal and mends what a crash left torn,
  // saying so on the Log page and in the status bar. A journal that cannot
  // be opened leaves changes without undo, or, with "Require undo", refuses
  // them all.
  void Open();
  void Close();
  // Null when the journal could not be opened.
  TJournal* Journal() { return journal_.get(); }

  // Takes back the newest batch not yet taken back.
  void UndoLast();
  // Takes the batches back, several files at once on the batch's workers
  // (progress, Escape stops between files); rows of files put back are
  // read again, files left alone are named on the Log page.
  std::vector<TJournalOutcome> Undo(const std::vector<std::int64_t>& batches);

 private:
  std::vector<int> FollowOutcomes(const std::vector<TJournalOutcome>& outcomes);
  std::unordered_multimap<std::string, int> RowsByFile();

  TMainContext& context_;
  const TOptions& options_;
  std::unique_ptr<TJournal> journal_;
  // Stands in for a journal that cannot be opened while undo is required.
  std::unique_ptr<TChangeJournal> refusing_;
};

}  // namespace quenlar
