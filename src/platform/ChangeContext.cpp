#include "ChangeContext.h"

#include <utility>

#include "Files.h"
#include "LastError.h"

namespace quenlar {

namespace {
thread_local TWriteOptions tAmbientOptions;
}  // namespace

TChangeContext BatchContext(TWriteOptions options) {
  TChangeContext c;
  c.options = options;
  c.journal = InstalledChangeJournal();
  return c;
}

TChangeContext AmbientChangeContext() {
  TChangeContext c;
  c.options = tAmbientOptions;
  c.label = CurrentChangeLabel();
  c.journal = ActiveChangeJournal();
  return c;
}

const TWriteOptions& WriteOptions() { return tAmbientOptions; }

TWriteOptionsScope::TWriteOptionsScope(const TWriteOptions& options) : saved_(tAmbientOptions) {
  tAmbientOptions = options;
}
TWriteOptionsScope::~TWriteOptionsScope() { tAmbientOptions = saved_; }

bool RenameAudioFile(const std::string& folder, const std::string& from, const std::string& to,
                     const TChangeContext& context) {
  TChangeJournal* journal = context.journal;
  std::int64_t entry = 0;
  if (journal) {
    // The journal reads the label of the change it hears of on the calling
    // thread; an undo's rename back says which entry it takes back.
    TChangeLabelScope label({TChangeAction::Rename, "", context.label.restores});
    if (!journal->BeforeRename(folder, from, to, entry)) return false;
  }
  const bool ok = RenameInFolder(folder, from, to);
  if (journal) {
    const int code = LastError();
    WString text = LastErrorText();
    journal->AfterRename(entry, ok);
    if (!ok) SetLastErrorText(code, std::move(text));
  }
  return ok;
}

}  // namespace quenlar
