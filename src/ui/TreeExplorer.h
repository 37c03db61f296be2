#pragma once
// The explorer pane the program shows: the folder tree, whose selection
// opens a folder in the window's list and whose folder renames go through
// the records.
#include <QPointer>
#include <memory>

#include "MainForm.h"

namespace quenlar {

class TDirTreeView;

class TTreeExplorer final : public TExplorerView {
 public:
  explicit TTreeExplorer(frmMain& window);
  QWidget* Widget() override;
  void SelectPath(const std::string& path) override;
  void RefreshSelected() override;
  void EditSelectedName() override;
  TDirTreeView* Tree() const;

 private:
  QPointer<TDirTreeView> tree_;
};

// The window's hook that makes one.
std::unique_ptr<TExplorerView> NewTreeExplorer(frmMain& window);

}  // namespace quenlar
