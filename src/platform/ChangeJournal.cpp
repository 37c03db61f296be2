/*
 * Holds the process's journal pointer and each thread's change label, and renames audio files
 * through the journal: BeforeRename under a Rename label, then the rename itself, then AfterRename
 * with its outcome.
 */
#include "ChangeJournal.h"

#include <atomic>

#include "Files.h"
#include "LastError.h"

namespace quenlar {

namespace {
thread_local TChangeLabel tLabel;
std::atomic<TChangeJournal*> gJournal{nullptr};
}  // namespace

const TChangeLabel& CurrentChangeLabel() { return tLabel; }

// Scopes nest: each one puts back, when it ends, the label it found.
TChangeLabelScope::TChangeLabelScope(TChangeLabel label) : saved_(tLabel) { tLabel = label; }
TChangeLabelScope::~TChangeLabelScope() { tLabel = saved_; }

TChangeJournal* InstalledChangeJournal() { return gJournal.load(); }
void InstallChangeJournal(TChangeJournal* journal) { gJournal.store(journal); }

TChangeJournal* ActiveChangeJournal() { return gJournal.load(); }

bool RenameAudioFile(const std::string& folder, const std::string& from, const std::string& to) {
  TChangeJournal* journal = ActiveChangeJournal();
  std::int64_t entry = 0;
  if (journal) {
    // An undo's rename back says which entry it takes back.
    TChangeLabelScope label({TChangeAction::Rename, "", CurrentChangeLabel().restores});
    // A refusal returns before the file is touched.
    if (!journal->BeforeRename(folder, from, to, entry)) return false;
  }
  const bool ok = RenameInFolder(folder, from, to);
  if (journal) {
    // AfterRename may change the last error, so the rename's error is saved first and put back on
    // failure.
    const int code = LastError();
    WString text = LastErrorText();
    journal->AfterRename(entry, ok);
    if (!ok) SetLastErrorText(code, std::move(text));
  }
  return ok;
}

}  // namespace quenlar
