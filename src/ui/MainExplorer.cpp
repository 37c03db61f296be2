/*
 * Keeps the explorer pane and the favorites menu in step with the options and the file commands.
 * The pane is built by the factory on first need and put at the splitter's left. After that,
 * Toggle only shows or hides it, and Close deletes its widget and drops the view. Its width starts
 * from the remembered TreeWidth or a default, and PaneWidth reports it back for storing. Favorites
 * are added to the options, and a chosen one names the folder through the file commands before a
 * visible pane selects it.
 */
#include "MainExplorer.h"

#include <QCursor>
#include <QMenu>
#include <QSplitter>
#include <algorithm>

#include "BusyCursor.h"
#include "FormBuild.h"
#include "MainFiles.h"
#include "settings/Options.h"
#include "ui/base/QtText.h"
#include "ui/explorer/Favorites.h"

namespace quenlar {

namespace {

// The pane's width before form::Px is applied, used only when the options hold no TreeWidth above
// 0.
constexpr int kExplorerWidth = 300;

}  // namespace

TExplorerCommands::TExplorerCommands(TFileCommands& files, TOptions& options, QSplitter& splitter, QMenu& favorites,
                                     TFactory factory)
    : files_(files), options_(options), splitter_(splitter), favorites_(favorites), factory_(std::move(factory)) {}

TExplorerCommands::~TExplorerCommands() = default;

void TExplorerCommands::Create() {
  // A second call does nothing, and so does a call without a factory; a factory that yields no
  // view leaves explorer_ empty, so a later call tries again.
  if (explorer_ || !factory_) return;
  explorer_ = factory_();
  if (!explorer_) return;
  QWidget* pane = explorer_->Widget();
  splitter_.insertWidget(0, pane);
  QWidget* window = splitter_.window();
  const int paneWidth = options_.Window.TreeWidth > 0 ? options_.Window.TreeWidth : form::Px(window, kExplorerWidth);
  // The list gets the rest of the window, at least 1 pixel: a 1000-pixel window with a 300-pixel
  // pane gives sizes 300 and 700.
  splitter_.setSizes({paneWidth, std::max(1, window->width() - paneWidth)});
  // With stretch 0 for the pane and 1 for the list, resizing the window changes only the list's
  // width.
  splitter_.setStretchFactor(0, 0);
  splitter_.setStretchFactor(1, 1);
}

int TExplorerCommands::PaneWidth() const {
  // The first splitter size is read only while the pane is visible and the splitter holds the pane
  // and the list; otherwise the width remembered in the options is given back unchanged.
  if (explorer_ && explorer_->Widget()->isVisible() && splitter_.count() > 1) return splitter_.sizes().value(0);
  return options_.Window.TreeWidth;
}

bool TExplorerCommands::Select(const std::string& folder) {
  if (!explorer_) return false;
  explorer_->SelectPath(folder);
  return true;
}

void TExplorerCommands::Toggle() {
  options_.ShowFolderTree = !options_.ShowFolderTree;
  if (explorer_) {
    explorer_->Widget()->setVisible(options_.ShowFolderTree);
    if (options_.ShowFolderTree) {
      // Showing the pane selects the current folder in its tree, which may take a while, so the
      // busy cursor is held meanwhile.
      TBusyCursor busy;
      explorer_->SelectPath(files_.CurrentFolder());
    }
    return;
  }
  Create();
}

void TExplorerCommands::Close() {
  if (!explorer_) return;
  delete explorer_->Widget();
  explorer_.reset();
}

void TExplorerCommands::AddFavorite() {
  // The menu is rebuilt only when AddToFavorites reports that the path box's folder was added.
  if (AddToFavorites(options_, FromQ(files_.PathText()))) BuildFavoritesMenu();
}

void TExplorerCommands::ChooseFavorite(const WString& folder) {
  files_.NameFolder(folder);
  if (options_.ShowFolderTree && explorer_) {
    TBusyCursor busy;
    explorer_->SelectPath(files_.CurrentFolder());
  }
}

void TExplorerCommands::BuildFavoritesMenu() {
  quenlar::BuildFavoritesMenu(&favorites_, options_.Favorites,
                              [this](const WString& folder) { ChooseFavorite(folder); });
}

void TExplorerCommands::PopupFavorites() { quenlar::PopupFavorites(&favorites_, QCursor::pos()); }

}  // namespace quenlar
