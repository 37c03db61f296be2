#pragma once
// The favorites: the popup menu of favorite folders opened from the
// toolbar, adding the folder of the path box, and choosing a favorite.
#include <QPoint>
#include <functional>
#include <vector>

#include "platform/Types.h"

class QAction;
class QMenu;

namespace quenlar {

class TOptions;

// Empties `pmFavorites` (last item first) and appends one item per
// favorite, in list order, captioned with the folder's path; choosing an
// item calls `chosen` with that path.
void BuildFavoritesMenu(QMenu* pmFavorites, const std::vector<WString>& favorites,
                        const std::function<void(const WString&)>& chosen);
// The path a favorites menu item stands for.
WString FavoriteOf(const QAction* item);

// Where the popup opens for a click at `mouse`: a little left of and above
// the pointer, so the first item lies under it.
QPoint FavoritesPopupPos(QPoint mouse);
void PopupFavorites(QMenu* pmFavorites, QPoint mouse);

// Add to: the path box's folder joins the favorites when it exists and is
// not listed yet (exact text); then the "Favorites" section is rewritten in
// memory. True when it was added, so the caller rebuilds the menu.
bool AddToFavorites(TOptions& options, const WString& pathBoxText);

}  // namespace quenlar
