#pragma once
// The last error of the platform layer's own calls, per thread, and its text
// in the user's locale. Tag operations report failure as `false`; callers
// that show the failure (log lines, message boxes, the CLI) ask for the text.
#include "Types.h"

namespace quenlar {

int LastError();
// Both clear a text set by SetLastErrorText.
void SetLastError(int code);
// A failure that the system's texts cannot explain (which field a code page
// lacks, what is damaged in a tag): LastErrorText gives `text` until the
// next SetLastError or FailWithErrno.
void SetLastErrorText(int code, WString text);
// Remembers errno as the last error and returns false, for `return Fail();`.
bool FailWithErrno();
// Refuses what is not a regular file (a device, a FIFO, a socket): EINVAL,
// with a text of its own, since no system text says it. Returns false.
bool FailNotRegularFile();
// strerror of `code` in the user's locale, trailing white space removed.
WString SysErrorMessage(int code);
// The text set with the last error, else the system's text for its code.
WString LastErrorText();

}  // namespace quenlar
