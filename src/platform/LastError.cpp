/*
 * Keeps the last error code and an optional text of its own per thread, and turns a code into the
 * system's message in the user's locale; a set text wins over the code's message.
 */
#include "LastError.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

#include "CodePage.h"

namespace quenlar {

namespace {
thread_local int tLastError = 0;
thread_local WString tLastErrorText;

locale_t UserLocale() {
  static locale_t loc = [] {
    // Built once, from the environment's locale or else "C"; should both fail it is null and
    // SysErrorMessage falls back to strerror.
    locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}
}  // namespace

int LastError() { return tLastError; }
void SetLastError(int code) {
  tLastError = code;
  tLastErrorText.clear();
}

void SetLastErrorText(int code, WString text) {
  tLastError = code;
  tLastErrorText = std::move(text);
}

bool FailWithErrno() {
  // An errno of 0 becomes EIO, so a failure never reads as no error.
  tLastError = errno ? errno : EIO;
  tLastErrorText.clear();
  return false;
}

bool FailNotRegularFile() {
  SetLastErrorText(EINVAL, u"Not a regular file");
  return false;
}

WString SysErrorMessage(int code) {
  const char* text = nullptr;
  if (locale_t loc = UserLocale()) text = strerror_l(code, loc);
  std::string s = text ? text : std::strerror(code);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  // The C library speaks the locale's charset, which on any current system is UTF-8.
  return IsValidUtf8(s) ? Utf8ToWide(s) : AnsiToWide(s);
}

WString LastErrorText() { return tLastErrorText.empty() ? SysErrorMessage(tLastError) : tLastErrorText; }

}  // namespace quenlar
