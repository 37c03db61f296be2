/*
 * Builds log entries from row outcomes: each Add pushes one element onto Lines, Files and Messages
 * alike, so one index names the same failure in all three.
 */
#include "Log.h"

#include "platform/FileNames.h"
#include "platform/LastError.h"

namespace quenlar {

const WString& TLog::Add(const TRowOutcome& outcome) {
  Files.push_back(outcome.file);
  Messages.push_back(outcome.message);
  Lines.push_back(outcome.LogLine());
  return Lines.back();
}

const WString& TLog::AddFailure(const TTagRec& rec) { return Add(FailureOf(rec, 0)); }

const WString& TLog::Add(const TTagRec& rec, WStringView text) {
  return Add(OutcomeOf(rec, 0, TOutcome::Failed, WString(text)));
}

const WString& TLog::AddPath(const std::string& native, WStringView text) {
  // Row -1 marks a path with no record; the shown name is decoded from the native bytes.
  TRowOutcome o(-1, TOutcome::Failed, WString(text));
  o.file = native;
  o.shown = PathFromNative(native);
  return Add(o);
}

const WString& TLog::AddPathFailure(const std::string& native) { return AddPath(native, LastErrorText()); }

}  // namespace quenlar
