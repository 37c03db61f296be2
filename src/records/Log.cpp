#include "Log.h"

#include "platform/FileNames.h"
#include "platform/LastError.h"

namespace quenlar {

const WString& TLog::AddFailure(const TTagRec& rec) {
  Files.push_back(rec.ShownNativePath());
  Messages.push_back(LastErrorText());
  Lines.push_back(rec.Path() + u": " + Messages.back());
  return Lines.back();
}

const WString& TLog::Add(const TTagRec& rec, WStringView text) {
  Files.push_back(rec.ShownNativePath());
  Messages.emplace_back(text);
  Lines.push_back(rec.Path() + u": " + Messages.back());
  return Lines.back();
}

const WString& TLog::AddPath(const std::string& native, WStringView text) {
  Files.push_back(native);
  Messages.emplace_back(text);
  Lines.push_back(PathFromNative(native) + u": " + Messages.back());
  return Lines.back();
}

const WString& TLog::AddPathFailure(const std::string& native) { return AddPath(native, LastErrorText()); }

}  // namespace quenlar
