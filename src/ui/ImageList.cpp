#include "ImageList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "InstallLayout.h"
#include "platform/Files.h"

// Resources compiled into a static library are only kept when something
// outside any namespace refers to them.
static void InitQuenlarResources() { Q_INIT_RESOURCE(quenlar); }

namespace quenlar {

namespace {
// Theme names for the images of common commands; empty: ours only.
constexpr const char* kThemeNames[kToolbarImageCount] = {
    "",               // 0 add files
    "",               // 1 add from folder
    "document-save",  // 2 save tag
    "",               // 3 explorer pane
    "view-refresh",   // 4 reload
    "",               // 5 ID3v1
    "",               // 6 ID3v2
    "",               // 7 APE
    "edit-copy",      // 8 copy tag
    "edit-paste",     // 9 paste tag
    "edit-cut",       // 10 cut tag
    "preferences-system",  // 11 options
    "application-exit",    // 12 exit
    "help-about",          // 13 about
    "",               // 14 (unused)
    "",               // 15 rename file
    "",               // 16 favorites
    "",               // 17 find in subfolders
};

void EnsureResources() {
  static const bool done = [] {
    InitQuenlarResources();
    return true;
  }();
  (void)done;
}
}  // namespace

TImageList::TImageList() {
  EnsureResources();
  icons_.reserve(kToolbarImageCount);
  for (int i = 0; i < kToolbarImageCount; ++i) {
    QIcon own(QStringLiteral(":/toolbar/image%1.svg").arg(i, 2, 10, QLatin1Char('0')));
    const char* theme = kThemeNames[i];
    icons_.push_back(*theme ? QIcon::fromTheme(QLatin1String(theme), own) : own);
  }
}

QIcon TImageList::Icon(int index) const {
  if (index < 0 || index >= Count()) return {};
  return icons_[static_cast<std::size_t>(index)];
}

const TImageList& dmImages() {
  static const TImageList images;
  return images;
}

QIcon ProgramIcon() {
  EnsureResources();
  // The icon installed with the program lives in <prefix>/share/icons, which
  // the desktop does not search when the prefix is not among its data
  // folders (/opt, a staging tree); the theme lookup is told about it.
  QStringList searchPaths = QIcon::themeSearchPaths();
  for (const std::string& data : DataFolders()) {
    const QString icons = QDir::cleanPath(QString::fromLocal8Bit(data + "../icons"));
    if (!searchPaths.contains(icons) && QFileInfo(icons).isDir()) searchPaths.append(icons);
  }
  QIcon::setThemeSearchPaths(searchPaths);
  return QIcon::fromTheme(QStringLiteral(QUENLAR_APP_ID), QIcon(QStringLiteral(":/quenlar.svg")));
}

}  // namespace quenlar
