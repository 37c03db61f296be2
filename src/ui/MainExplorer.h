#pragma once
// The window's explorer pane and favorites: the pane made on first use and
// shown or hidden after, folders added to the favorites and chosen from them.
#include <functional>
#include <memory>
#include <string>

#include "platform/Types.h"

class QMenu;
class QSplitter;
class QWidget;

namespace quenlar {

class TFileCommands;
class TOptions;

// The explorer pane with its folder tree. The window creates it through the
// factory of its hooks (TMainHooks::NewExplorer) and only shows and hides it after.
class TExplorerView {
 public:
  virtual ~TExplorerView() = default;
  virtual QWidget* Widget() = 0;
  virtual void SelectPath(const std::string& path) = 0;
  virtual void RefreshSelected() = 0;
  virtual void EditSelectedName() = 0;
};

class TExplorerCommands {
 public:
  using TFactory = std::function<std::unique_ptr<TExplorerView>()>;

  // The pane goes first in `splitter`, left of the list; `favorites` is the
  // menu the favorites fill; without `factory` there is no pane.
  TExplorerCommands(TFileCommands& files, TOptions& options, QSplitter& splitter, QMenu& favorites, TFactory factory);
  ~TExplorerCommands();

  TExplorerView* Explorer() { return explorer_.get(); }
  // The pane's width as shown, or as remembered while it is not.
  int PaneWidth() const;
  void Create();
  // False when there is no pane to select the folder in.
  bool Select(const std::string& folder);
  void Toggle();
  // The pane goes with the window; its folder tree is not left to outlive
  // the records it renames in.
  void Close();

  void AddFavorite();
  void ChooseFavorite(const WString& folder);
  void BuildFavoritesMenu();
  void PopupFavorites();

 private:
  TFileCommands& files_;
  TOptions& options_;
  QSplitter& splitter_;
  QMenu& favorites_;
  TFactory factory_;
  std::unique_ptr<TExplorerView> explorer_;
};

}  // namespace quenlar
