/*
 * Opens the default journal, and refuses changes only when it cannot be opened and undo is
 * required.
 */
#include "UserJournal.h"

namespace quenlar {

TUserJournal OpenUserJournal(std::int64_t days, std::int64_t megabytes, bool requireUndo) {
  TUserJournal opened;
  opened.journal = TJournal::OpenDefault(days, megabytes, requireUndo);
  opened.refuseChanges = !opened.journal && requireUndo;
  return opened;
}

}  // namespace quenlar
