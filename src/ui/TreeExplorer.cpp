/*
 * Wraps a folder tree view as the window's explorer pane. The tree's selection opens that folder
 * in the window, its in-place renames go through the window's tag list, and each rename it reports
 * is passed back to the window.
 */
#include "TreeExplorer.h"

#include "ui/base/QtText.h"
#include "records/Renaming.h"
#include "ui/explorer/DirTreeView.h"

namespace quenlar {

TTreeExplorer::TTreeExplorer(frmMain& window) : tree_(new TDirTreeView) {
  TTagList& list = window.TagList();
  // The handler captures the list and the window by reference, so both must outlive the tree.
  tree_->SetRenameHandler([&list, &window](const std::string& oldPath, const WString& newName, std::string& newPath) {
    // Reads waiting to start hold the old paths.
    window.SettleReads();
    // RenameFolder fills newPath, and its result is the handler's result.
    return RenameFolder(list, oldPath, newName, newPath);
  });
  QObject::connect(tree_, &TDirTreeView::FolderSelected, &window,
                   [&window](const QByteArray& path) { window.OpenFolderPath(FromQBytes(path)); });
  QObject::connect(tree_, &TDirTreeView::FolderRenamed, &window, [&window](const QByteArray& from, const QByteArray& to) {
    window.FolderRenamed(FromQBytes(from), FromQBytes(to));
  });
  tree_->FillRoots();
}

QWidget* TTreeExplorer::Widget() { return tree_; }

TDirTreeView* TTreeExplorer::Tree() const { return tree_.data(); }

void TTreeExplorer::SelectPath(const std::string& path) {
  // tree_ is a QPointer, so these calls do nothing once the view has been destroyed.
  if (tree_) tree_->SelectPath(path);
}

void TTreeExplorer::RefreshSelected() {
  if (tree_) tree_->RefreshSelected();
}

void TTreeExplorer::EditSelectedName() {
  if (tree_) tree_->EditSelected();
}

std::unique_ptr<TExplorerView> NewTreeExplorer(frmMain& window) { return std::make_unique<TTreeExplorer>(window); }

}  // namespace quenlar
