#include "ChangeJournal.h"

#include <atomic>

#include "ChangeContext.h"

namespace quenlar {

namespace {
thread_local TChangeLabel tLabel;
std::atomic<TChangeJournal*> gJournal{nullptr};
}  // namespace

const TChangeLabel& CurrentChangeLabel() { return tLabel; }

TChangeLabelScope::TChangeLabelScope(TChangeLabel label) : saved_(tLabel) { tLabel = label; }
TChangeLabelScope::~TChangeLabelScope() { tLabel = saved_; }

TChangeJournal* InstalledChangeJournal() { return gJournal.load(); }
void InstallChangeJournal(TChangeJournal* journal) { gJournal.store(journal); }

TChangeJournal* ActiveChangeJournal() { return gJournal.load(); }

bool RenameAudioFile(const std::string& folder, const std::string& from, const std::string& to) {
  return RenameAudioFile(folder, from, to, AmbientChangeContext());
}

}  // namespace quenlar
