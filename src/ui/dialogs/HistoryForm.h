#pragma once
// The history of the change journal: the batches of changes, newest first
// (when, what, how many files, how many of them taken back since), and the
// entries of the batches chosen (file, action, tag kind, state). "Undo
// Selected" takes the chosen batches back through the window, which reads
// the files' rows again; what happened to each file shows beside its entry.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "journal/Journal.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace quenlar {

class TMultiLang;
struct TResString;

// Takes the batches back and returns what happened to each file.
using THistoryUndo = std::function<std::vector<TJournalOutcome>(const std::vector<std::int64_t>& batches)>;

class TfrmHistory : public QDialog {
  Q_OBJECT

 public:
  TfrmHistory(QWidget* parent, const TMultiLang& language, const TResString& strings, TJournal& journal,
              THistoryUndo undo);

  // Reads the journal again, keeping the chosen batches chosen.
  void Refresh();
  // The batches chosen in the upper list.
  std::vector<std::int64_t> SelectedBatches() const;
  void SelectBatches(const std::vector<std::int64_t>& batches);
  void UndoSelected();

  // The columns of the two lists.
  enum { bcBatch, bcTime, bcChange, bcFolder, bcFiles, bcUndone };
  enum { ecFile, ecAction, ecKind, ecState, ecOutcome };

  QLabel* lblHelp;
  QTableWidget* lvBatches;
  QTableWidget* lvEntries;
  QLabel* lblOutcome;
  QPushButton* btnUndoSelected;
  QPushButton* btnClose;

 private:
  void ShowEntries();
  // A batch's label in words: the command, and the fields or the pattern
  // it used.
  QString ChangeText(const TJournalBatchInfo& batch) const;
  // The folder the batch's files are in (their common folder).
  QString FolderText(std::int64_t batch) const;
  QString Text(const char16_t* key, const char16_t* english) const;
  QString ActionText(TChangeAction action) const;
  QString StateText(TEntryState state) const;
  QString OutcomeText(const WString& message) const;

  const TMultiLang& language_;

  TJournal& journal_;
  THistoryUndo undo_;
  // What the last undo did, by the path each file has now.
  std::map<std::string, WString> outcomes_;
};

// Shows the history over the journal until it is closed.
void ShowHistory(QWidget* parent, const TMultiLang& language, const TResString& strings, TJournal& journal,
                 THistoryUndo undo);

}  // namespace quenlar
