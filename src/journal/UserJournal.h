#pragma once
// The user's journal as the window and the command line open it at start,
// with the limits of their options file, and the one rule for when it cannot
// be opened: changes are made without undo, or, when undo is required
// (RequireUndo), not at all.
#include <cstdint>
#include <memory>

#include "Journal.h"

namespace quenlar {

struct TUserJournal {
  // Null, with the last error and its text, when the journal cannot be opened.
  std::unique_ptr<TJournal> journal;
  // It cannot be opened and undo is required: no change may be made.
  bool refuseChanges = false;
};

// Kept `days` days and `megabytes` MB; with `requireUndo` a change it cannot
// keep whole is refused too.
TUserJournal OpenUserJournal(std::int64_t days, std::int64_t megabytes, bool requireUndo);

}  // namespace quenlar
