#include "Log.h"

#include "platform/LastError.h"

namespace quenlar {

const WString& TLog::AddFailure(const TTagRec& rec) {
  Lines.push_back(rec.Path() + u": " + LastErrorText());
  return Lines.back();
}

const WString& TLog::Add(const TTagRec& rec, WStringView text) {
  Lines.push_back(rec.Path() + u": " + WString(text));
  return Lines.back();
}

}  // namespace quenlar
