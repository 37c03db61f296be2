#pragma once
// The one place where the program's UTF-16 text meets QString. Both hold
// UTF-16 code units, so the conversion is a copy, never a re-encoding.
#include <QFile>
#include <QString>

#include "platform/Types.h"

namespace quenlar {

inline QString ToQ(WStringView text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline WString FromQ(const QString& text) { return text.toStdU16String(); }
// The bytes of a path that Qt hands over (file dialogs): Qt's own encoding
// of file names, so a name Qt could show reaches the same file.
inline std::string NativeFromQ(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
// The part of a control's name that names a field: its English caption
// without spaces ("Album Artist" gives "AlbumArtist"), as language files name
// the controls ("lblAlbumArtist", "btnAlbumArtist").
inline QString ControlNameOf(WStringView caption) {
  QString name;
  for (const QChar c : ToQ(caption))
    if (c.unicode() < 0x80 && c.isLetterOrNumber()) name += c;
  return name;
}
inline std::string FromQBytes(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace quenlar
