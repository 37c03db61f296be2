#pragma once
// What a change of a file needs to know besides the file: how to write it,
// what the journal files it under, and which journal hears of it. A batch
// makes one and hands it down to every change it makes (TFileChange, the
// rename of an audio file), whatever thread the change runs on.
#include <string>

#include "ChangeJournal.h"

namespace quenlar {

struct TWriteOptions {
  // A changed file keeps the access and modification times it had.
  bool keepTime = false;
};

struct TChangeContext {
  TWriteOptions options;
  TChangeLabel label;
  // Hears of every change before its first byte moves; null: unjournaled.
  TChangeJournal* journal = nullptr;

  TChangeContext Labelled(TChangeLabel l) const {
    TChangeContext c = *this;
    c.label = l;
    return c;
  }
};

// The context of a front end's batch: `options`, and the journal the
// process installed (none: unjournaled).
TChangeContext BatchContext(TWriteOptions options);

// The context of a change whose caller names none: the journal's own writes
// (undo and recovery put bytes back through TFileChange) and the callers
// that write one file outside a batch. It takes the installed journal, the
// label of the journal's current step and the options of the innermost
// TWriteOptionsScope of this thread.
TChangeContext AmbientChangeContext();

// Sets the options of AmbientChangeContext on this thread while it lives,
// for the journal's undo and recovery, which name no context.
class TWriteOptionsScope {
 public:
  explicit TWriteOptionsScope(const TWriteOptions& options);
  ~TWriteOptionsScope();
  TWriteOptionsScope(const TWriteOptionsScope&) = delete;
  TWriteOptionsScope& operator=(const TWriteOptionsScope&) = delete;

 private:
  TWriteOptions saved_;
};
const TWriteOptions& WriteOptions();

// RenameAudioFile told to the context's journal rather than the installed one.
bool RenameAudioFile(const std::string& folder, const std::string& from, const std::string& to,
                     const TChangeContext& context);

}  // namespace quenlar
