#pragma once
// The program's UTF-16 text and Qt's: both are UTF-16, so these copies are
// exact both ways, also for names decoded through the legacy code page.
#include <QString>

#include "platform/Types.h"

namespace quenlar {

inline QString ToQString(WStringView text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline WString FromQString(const QString& text) {
  return WString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace quenlar
