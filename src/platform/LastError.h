#pragma once
// The last error of the platform layer's own calls, per thread, and its text
// in the user's locale. Tag operations report failure as `false`; callers
// that show the failure (log lines, message boxes, the CLI) ask for the text.
#include "Types.h"

namespace quenlar {

int LastError();
void SetLastError(int code);
// Sets the last error with a text of our own, which LastErrorText gives
// instead of the system's until the next SetLastError or FailWithErrno.
void SetLastErrorText(int code, WString text);
// Remembers errno as the last error and returns false, for `return Fail();`.
bool FailWithErrno();
// strerror of `code` in the user's locale, trailing white space removed.
WString SysErrorMessage(int code);
WString LastErrorText();

}  // namespace quenlar
