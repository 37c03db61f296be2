#pragma once
// The one place where the program's UTF-16 text meets QString. Both hold
// UTF-16 code units, so the conversion is a copy, never a re-encoding.
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/Types.h"

namespace quenlar {

inline QString ToQ(WStringView text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline WString FromQ(const QString& text) { return text.toStdU16String(); }

inline QStringList ToQList(const std::vector<WString>& items) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(items.size()));
  for (const WString& s : items) out << ToQ(s);
  return out;
}

}  // namespace quenlar
