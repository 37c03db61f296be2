#pragma once
// The explorer pane's folder tree: the places a user starts from at the top
// (home, the file system root, mounted data and removable volumes), folders
// listed lazily one level at a time, and a background pass that gives an
// expand button to the folders that hold subfolders.
//
// Folder names come from the platform layer's listing, never from QDir, so a
// name that is not UTF-8 is listed too; QString holds the same UTF-16 the
// platform handed out, so it turns back into the bytes on disk.
#include <QFileSystemWatcher>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Types.h"


namespace quenlar {

// A top-level place of the tree.
struct TRootFolder {
  QString Label;  // what the node shows
  std::string Path;  // its own root path's bytes, without trailing "/" (except "/")
  QIcon Icon;
};

// Home, "/", then the mounted data and removable volumes.
std::vector<TRootFolder> SystemRootFolders();
// Whether a mount is one a user keeps files on: not a pseudo or system file
// system, not a file bind-mounted by a container, not the root itself.
bool IsUserVolume(const QString& rootPath, const QString& fsType);

// One folder node handed to a probe: the node's id and its full path.
struct TNodeRec {
  std::uint64_t item = 0;
  std::string path;
};

// True when `folder` exists and lists at least one entry that is a folder.
bool HasSubfolder(const std::string& folder);
// Runs over `list` in order and calls `mark` with the id of every node whose
// folder holds a subfolder; stops as soon as `cancelled` says so.
void SubfolderProbe(const std::vector<TNodeRec>& list, const std::function<bool()>& cancelled,
                    const std::function<void(std::uint64_t)>& mark);

// A path joined from a folder and a name with exactly one "/" between.
std::string JoinPath(const std::string& folder, const std::string& name);

class TDirTreeView : public QTreeWidget {
  Q_OBJECT

 public:
  // Moves the folder `oldPath` to `newName` inside its parent, never
  // replacing another entry; on success `newPath` is the new full path. On
  // failure false with the platform layer's last error. Paths are bytes.
  using TRenameHandler =
      std::function<bool(const std::string& oldPath, const WString& newName, std::string& newPath)>;

  explicit TDirTreeView(QWidget* parent = nullptr);
  ~TDirTreeView() override;

  // The top-level places FillRoots shows; SystemRootFolders by default.
  void SetRoots(std::vector<TRootFolder> roots);
  const std::vector<TRootFolder>& Roots() const { return roots_; }

  void FillRoots();
  // Lists the node's subfolders, once until RefreshSelected empties it, and
  // starts a probe for them.
  void FillNode(QTreeWidgetItem* node);
  // A node's path as the bytes of the folder on disk.
  std::string NodePath(const QTreeWidgetItem* node) const;
  QTreeWidgetItem* SelectedNode() const;
  std::string SelectedPath() const;
  // Opens the nodes along `path` and selects the deepest one found; names
  // are matched by their bytes first, then by their text without regard to
  // letter case.
  void SelectPath(const std::string& path);
  void RefreshSelected();
  // Brings a listed node's children in line with its folder on disk:
  // folders made since get a node, folders gone lose theirs, the others
  // keep theirs as they are (listed, expanded, selected).
  void SyncNode(QTreeWidgetItem* node);
  // Starts editing the selected folder's name (top-level places are not
  // renamed: they are mount points or the home folder itself).
  void EditSelected();

  void SetRenameHandler(TRenameHandler handler) { renameHandler_ = std::move(handler); }
  // Called by the name editor with the text the user confirmed.
  void RenameNode(QTreeWidgetItem* node, const QString& text);

  // Probes started by this tree whose results have not all arrived yet.
  int PendingProbes() const { return pendingProbes_; }
  QTreeWidgetItem* NodeById(std::uint64_t id) const { return nodes_.value(id, nullptr); }
  // The bytes of the folder name of a node below the top level (the
  // place's root path for a top-level node).
  static std::string NodeName(const QTreeWidgetItem* node);

 Q_SIGNALS:
  // The selection moved to a folder: the window opens it.
  void FolderSelected(const QByteArray& path);
  // A folder was renamed on disk and its node follows.
  void FolderRenamed(const QByteArray& oldPath, const QByteArray& newPath);

 private:
  void MarkHasChildren(std::uint64_t id);
  void ProbeFinished();
  QTreeWidgetItem* NewNode(const QString& label, const std::string& name, const QIcon& icon);
  void ForgetSubtree(QTreeWidgetItem* node, bool self);
  void RemoveChildren(QTreeWidgetItem* node);
  void StartProbe(QTreeWidgetItem* owner, std::vector<TNodeRec> list);
  static QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const std::string& name);

  std::vector<TRootFolder> roots_;
  TRenameHandler renameHandler_;
  QHash<std::uint64_t, QTreeWidgetItem*> nodes_;
  // The cancel flag of the probe started by each node's fill.
  QHash<std::uint64_t, std::shared_ptr<std::atomic<bool>>> probes_;
  std::uint64_t nextId_ = 1;
  int pendingProbes_ = 0;
  QIcon folderIcon_;
  // Expanded folders are watched, so that the tree follows folders made
  // and removed while it shows them.
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace quenlar
