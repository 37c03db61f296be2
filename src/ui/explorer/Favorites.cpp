/*
 * Builds the toolbar's favorites popup, places it near the pointer and adds the path box's folder
 * to the saved favorites. BuildFavoritesMenu rebuilds the menu from the list, and each item keeps
 * its path as data so FavoriteOf can read it back. AddToFavorites saves only when the option list
 * actually took the new entry.
 */
#include "Favorites.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

#include "DirTreeView.h"
#include "ui/base/QtText.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "settings/Options.h"

namespace quenlar {

namespace {

// Subtracted from the click point: a click at (300, 200) opens the popup at (276, 188).
constexpr QPoint kPopupOffset{24, 12};

// A menu caption treats "&" as the mark of a shortcut letter and a tab as
// the start of a shortcut text; a folder path shows both as they are.
QString MenuCaption(const QString& path) {
  QString caption = path;
  // A doubled "&" shows as one, so "R&B" keeps its ampersand instead of marking "B" as a shortcut
  // letter.
  caption.replace(u'&', QStringLiteral("&&"));
  caption.replace(u'\t', u' ');
  return caption;
}

}  // namespace

void BuildFavoritesMenu(QMenu* pmFavorites, const std::vector<WString>& favorites,
                        const std::function<void(const WString&)>& chosen) {
  if (!pmFavorites) return;
  const QList<QAction*> old = pmFavorites->actions();
  for (auto it = old.rbegin(); it != old.rend(); ++it) {
    pmFavorites->removeAction(*it);
    // Only items the menu owns are deleted; items parented elsewhere are just taken off the menu.
    if ((*it)->parent() == pmFavorites) delete *it;
  }
  for (const WString& folder : favorites) {
    const QString path = ToQ(folder);
    QAction* item = pmFavorites->addAction(MenuCaption(path));
    item->setData(path);
    // The lambda holds its own copy of the folder, and its connection ends with the menu.
    if (chosen) QObject::connect(item, &QAction::triggered, pmFavorites, [chosen, folder] { chosen(folder); });
  }
}

WString FavoriteOf(const QAction* item) { return item ? FromQ(item->data().toString()) : WString(); }

QPoint FavoritesPopupPos(QPoint mouse) { return mouse - kPopupOffset; }

void PopupFavorites(QMenu* pmFavorites, QPoint mouse) {
  if (pmFavorites) pmFavorites->popup(FavoritesPopupPos(mouse));
}

bool AddToFavorites(TOptions& options, const WString& pathBoxText) {
  // Nothing is saved when the folder is missing or AddFavorite refuses the entry.
  if (!FolderExists(NativeFromText(pathBoxText)) || !options.AddFavorite(pathBoxText)) return false;
  options.SaveFavorites();
  return true;
}

}  // namespace quenlar
