/*
 * Shows folders as a tree filled on demand: the top level holds one node per root place, and a
 * folder's subfolders are listed only when its node is first expanded or a path is selected
 * through it. Each node carries an id, its native name bytes, a listed flag and, at the top, the
 * root path; nodes_ maps ids to nodes, and a full path is rebuilt by joining names from the root
 * down. Background probes test new folders for subfolders and post their findings back by id, with
 * probes_ holding one cancel flag per owning node. A watcher on expanded folders triggers
 * SyncNode.
 */
#include "DirTreeView.h"

#include <QCoreApplication>
#include <set>
#include <QFile>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <algorithm>
#include <numeric>

#include "ui/base/QtText.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

// Item data roles: the id that keys nodes_, the native name bytes, the listed flag, and the root
// path, which is set on top-level nodes only.
constexpr int kIdRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kListedRole = Qt::UserRole + 2;
constexpr int kRootRole = Qt::UserRole + 3;

// Probes are short and mostly wait on the disk; a few may run side by side
// so that a slow volume does not hold up the others.
constexpr int kMaxProbeThreads = 8;

// The probe threads outlive no application: before it goes, every probe is
// told to stop and waited for, so no result is posted to a dead one.
struct TProbePool {
  // Created on first use and deleted by StopProbes; `stopping` stays true afterwards, so no pool
  // is built again.
  QThreadPool* pool = nullptr;
  std::atomic<bool> stopping{false};
};

TProbePool& ProbePoolState() {
  static TProbePool state;
  return state;
}

void StopProbes() {
  TProbePool& s = ProbePoolState();
  s.stopping = true;
  if (s.pool) {
    // Waits for running probes, which see `stopping` and return early.
    s.pool->waitForDone();
    delete s.pool;
    s.pool = nullptr;
  }
}

QThreadPool* ProbePool() {
  TProbePool& s = ProbePoolState();
  // Once stopping, this returns null, and StartProbe then starts nothing.
  if (!s.pool && !s.stopping) {
    s.pool = new QThreadPool;
    s.pool->setMaxThreadCount(kMaxProbeThreads);
    // Idle threads end after 2000 ms.
    s.pool->setExpiryTimeout(2000);
    // Runs StopProbes when the application object is destroyed.
    qAddPostRoutine(StopProbes);
  }
  return s.pool;
}

// Folder order: without regard to letter case, as a file manager shows
// folders, with the exact text deciding between names that differ only there.
bool NameLess(const QString& a, const QString& b) {
  const int c = a.compare(b, Qt::CaseInsensitive);
  // Example: "abc" sorts before "ABD" as case is ignored; "ABC" sorts before "abc" since only case
  // differs and 'A' is below 'a'.
  return c != 0 ? c < 0 : a < b;
}

bool HasPathPrefix(const QString& path, const QString& root, Qt::CaseSensitivity cs) {
  // Root "/" is a prefix of every absolute path; otherwise the match must end at a separator:
  // "/home/al" is no prefix of "/home/alice", since the next character is 'i'.
  if (root == QLatin1String("/")) return path.startsWith(u'/');
  if (!path.startsWith(root, cs)) return false;
  return path.size() == root.size() || path.at(root.size()) == u'/';
}

bool HasPathPrefix(std::string_view path, std::string_view root) {
  if (root == "/") return path.starts_with('/');
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Byte-for-byte copies, so native names that are not valid text survive their trip through item
// data.
QByteArray ToBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string FromBytes(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

}  // namespace

// The name editor hands the confirmed text to the tree instead of writing it
// into the node: the node changes only when the folder was really renamed.
// The rename runs after the editor has closed, so that the error message
// cannot meet an editor that is still committing.
class TFolderNameDelegate : public QStyledItemDelegate {
 public:
  explicit TFolderNameDelegate(TDirTreeView* tree) : QStyledItemDelegate(tree), tree_(tree) {}

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The editor starts from the shown text, not from the native bytes.
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(index.data(Qt::DisplayRole).toString());
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) return;
    // The id, not the item pointer, crosses the queued call: the node is looked up again when the
    // call runs, and the QPointer skips the call if the tree is gone.
    const std::uint64_t id = index.data(kIdRole).toULongLong();
    const QString text = edit->text();
    QPointer<TDirTreeView> tree = tree_;
    QMetaObject::invokeMethod(
        tree_,
        [tree, id, text] {
          if (tree) tree->RenameNode(tree->NodeById(id), text);
        },
        Qt::QueuedConnection);
  }

 private:
  TDirTreeView* tree_;
};

std::string JoinPath(const std::string& folder, const std::string& name) {
  // Example: "/" and "usr" give "/usr"; "/home" and "a" give "/home/a".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

bool HasSubfolder(const std::string& folder) {
  // A folder that is missing or cannot be listed counts as having no subfolder.
  if (!FolderExists(folder)) return false;
  std::vector<TDirEntry> entries;
  if (!ListFolder(folder, entries)) return false;
  return std::any_of(entries.begin(), entries.end(), [](const TDirEntry& e) { return e.isFolder; });
}

void SubfolderProbe(const std::vector<TNodeRec>& list, const std::function<bool()>& cancelled,
                    const std::function<void(std::uint64_t)>& mark) {
  for (const TNodeRec& rec : list) {
    if (cancelled()) return;
    // Checked again after the slow test, so a cancel that came during it posts no mark.
    if (HasSubfolder(rec.path) && !cancelled()) mark(rec.item);
  }
}

// ---- TDirTreeView -----------------------------------------------------------

TDirTreeView::TDirTreeView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("DirTreeView"));
  setColumnCount(1);
  header()->hide();
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts only from the edit key, not from clicks.
  setEditTriggers(QAbstractItemView::EditKeyPressed);
  setItemDelegate(new TFolderNameDelegate(this));
  folderIcon_ = QFileIconProvider().icon(QFileIconProvider::Folder);
  roots_ = SystemRootFolders();

  watcher_ = new QFileSystemWatcher(this);
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    // Listed before it is watched; the watch covers the expanded folder's own path.
    FillNode(item);
    watcher_->addPath(QFile::decodeName(ToBytes(NodePath(item))));
  });
  connect(this, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem* item) { watcher_->removePath(QFile::decodeName(ToBytes(NodePath(item)))); });
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
    const std::string folder = FromBytes(QFile::encodeName(path));
    // The nodes are found first and looked up again before each sync: a
    // sync deletes the nodes of folders that went, which may be among them.
    std::vector<std::uint64_t> showing;
    // Every expanded node at the changed path is synced, as more than one node may match.
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it)
      if (it.value()->isExpanded() && NodePath(it.value()) == folder) showing.push_back(it.key());
    for (const std::uint64_t id : showing)
      if (QTreeWidgetItem* node = NodeById(id)) SyncNode(node);
  });
  // The selection, not the current item: a view that gains the focus makes
  // its first item current without selecting it, and that opens nothing.
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (QTreeWidgetItem* node = SelectedNode()) Q_EMIT FolderSelected(ToBytes(NodePath(node)));
  });
}

TDirTreeView::~TDirTreeView() {
  // Every probe this tree started is told to stop; results already queued find the tree's QPointer
  // empty.
  for (const auto& token : std::as_const(probes_)) *token = true;
}

void TDirTreeView::SetRoots(std::vector<TRootFolder> roots) { roots_ = std::move(roots); }

QTreeWidgetItem* TDirTreeView::NewNode(const QString& label, const std::string& name, const QIcon& icon) {
  auto* node = new QTreeWidgetItem(QStringList{label});
  // Ids only grow, so an id that is gone is never given to a new node of this view.
  const std::uint64_t id = nextId_++;
  node->setData(0, kIdRole, QVariant::fromValue<qulonglong>(id));
  node->setData(0, kNameRole, ToBytes(name));
  node->setIcon(0, icon);
  nodes_.insert(id, node);
  return node;
}

void TDirTreeView::FillRoots() {
  // Unwatch everything first, since every node is about to go.
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  setUpdatesEnabled(false);
  // Probes are cancelled and the maps emptied before clear() deletes the items they refer to.
  for (const auto& token : std::as_const(probes_)) *token = true;
  probes_.clear();
  nodes_.clear();
  clear();
  QList<QTreeWidgetItem*> top;
  for (const TRootFolder& root : roots_) {
    QTreeWidgetItem* node = NewNode(root.Label, root.Path, root.Icon);
    node->setData(0, kRootRole, ToBytes(root.Path));
    node->setToolTip(0, ToQ(PathFromNative(root.Path)));
    // Places are never probed: they get their button without a look.
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // Places cannot be renamed; RenameNode also refuses top-level nodes.
    node->setFlags(node->flags() & ~Qt::ItemIsEditable);
    top.append(node);
  }
  addTopLevelItems(top);
  setUpdatesEnabled(true);
}

std::string TDirTreeView::NodeName(const QTreeWidgetItem* node) {
  return node ? FromBytes(node->data(0, kNameRole).toByteArray()) : std::string();
}

std::string TDirTreeView::NodePath(const QTreeWidgetItem* node) const {
  if (!node) return {};
  std::vector<const QTreeWidgetItem*> chain;
  for (const QTreeWidgetItem* n = node; n; n = n->parent()) chain.push_back(n);
  // The top-level node supplies the root path and its own name is not joined: root "/" with names
  // "home" and "al" gives "/home/al".
  std::string path = FromBytes(chain.back()->data(0, kRootRole).toByteArray());
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) path = JoinPath(path, NodeName(*it));
  return path;
}

QTreeWidgetItem* TDirTreeView::SelectedNode() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

std::string TDirTreeView::SelectedPath() const { return NodePath(SelectedNode()); }

void TDirTreeView::FillNode(QTreeWidgetItem* node) {
  // Listed once: a listed node, or one that already has children, is left as it is.
  if (!node || node->data(0, kListedRole).toBool() || node->childCount() > 0) return;
  node->setData(0, kListedRole, true);
  const std::string folder = NodePath(node);
  std::vector<TDirEntry> entries;
  ListFolder(folder, entries);  // a folder that cannot be listed gets no children

  // Shown as their text, reached through their bytes.
  std::vector<std::pair<QString, std::string>> names;
  for (TDirEntry& e : entries)
    if (e.isFolder) names.emplace_back(ToQ(e.name), std::move(e.native));
  // Equal texts, as when two native names decode to the same text, are ordered by their bytes, so
  // the order stays fixed.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    if (NameLess(a.first, b.first)) return true;
    if (NameLess(b.first, a.first)) return false;
    return a.second < b.second;
  });

  setUpdatesEnabled(false);
  QList<QTreeWidgetItem*> children;
  std::vector<TNodeRec> list;
  children.reserve(static_cast<qsizetype>(names.size()));
  list.reserve(names.size());
  for (const auto& [name, native] : names) {
    QTreeWidgetItem* child = NewNode(name, native, folderIcon_);
    child->setFlags(child->flags() | Qt::ItemIsEditable);
    // Children start without an expand button until a probe finds a subfolder in them.
    child->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    children.append(child);
    list.push_back({child->data(0, kIdRole).toULongLong(), JoinPath(folder, native)});
  }
  node->addChildren(children);
  // After listing, the node loses its button if it has no subfolders.
  node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  setUpdatesEnabled(true);
  StartProbe(node, std::move(list));
}

void TDirTreeView::StartProbe(QTreeWidgetItem* owner, std::vector<TNodeRec> list) {
  if (list.empty()) return;
  QThreadPool* pool = ProbePool();
  if (!pool) return;
  const std::uint64_t ownerId = owner->data(0, kIdRole).toULongLong();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // One probe per owner: a new one cancels the owner's earlier probe.
  if (auto old = probes_.value(ownerId)) *old = true;
  probes_.insert(ownerId, cancelled);
  // Counts probes whose finish message has not arrived; ProbeFinished never takes it below zero.
  ++pendingProbes_;
  // Results travel as queued calls to the UI thread and name nodes by id:
  // a node removed meanwhile is no longer found, a tree destroyed meanwhile
  // leaves the guard empty, so a late result touches nothing.
  QPointer<TDirTreeView> tree(this);
  pool->start([tree, cancelled, list = std::move(list)] {
    const TProbePool& state = ProbePoolState();
    auto stopped = [&] { return cancelled->load() || state.stopping.load(); };
    SubfolderProbe(list, stopped, [&](std::uint64_t id) {
      QMetaObject::invokeMethod(
          qApp, [tree, id] { if (tree) tree->MarkHasChildren(id); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(
        qApp, [tree] { if (tree) tree->ProbeFinished(); }, Qt::QueuedConnection);
  });
}

void TDirTreeView::MarkHasChildren(std::uint64_t id) {
  QTreeWidgetItem* node = nodes_.value(id, nullptr);
  // Skipped when the node is gone, already has children, or was listed: the listing then decides
  // the button.
  if (!node || node->childCount() > 0 || node->data(0, kListedRole).toBool()) return;
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

void TDirTreeView::ProbeFinished() {
  if (pendingProbes_ > 0) --pendingProbes_;
}

void TDirTreeView::ForgetSubtree(QTreeWidgetItem* node, bool self) {
  // Children first, each dropped from nodes_ with its probe cancelled; with `self` false the node
  // itself stays registered, though its probe is cancelled too.
  for (int i = 0; i < node->childCount(); ++i) ForgetSubtree(node->child(i), true);
  const std::uint64_t id = node->data(0, kIdRole).toULongLong();
  if (auto token = probes_.take(id)) *token = true;
  if (self) nodes_.remove(id);
}

void TDirTreeView::RemoveChildren(QTreeWidgetItem* node) {
  ForgetSubtree(node, false);
  const QList<QTreeWidgetItem*> children = node->takeChildren();
  qDeleteAll(children);
  // Cleared so that FillNode lists the folder again.
  node->setData(0, kListedRole, false);
}

QTreeWidgetItem* TDirTreeView::FindChild(QTreeWidgetItem* parent, const std::string& name) {
  const QByteArray bytes = ToBytes(name);
  // Exact bytes first, then the text without regard to case, as for a path typed with other
  // capitals.
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->data(0, kNameRole).toByteArray() == bytes) return parent->child(i);
  const QString text = ToQ(NameFromNative(name));
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0) return parent->child(i);
  return nullptr;
}

void TDirTreeView::SelectPath(const std::string& path) {
  if (path.empty()) return;
  QTreeWidgetItem* root = nullptr;
  // The place whose root path is the longest prefix: by bytes, then by text
  // without regard to letter case.
  for (bool exact : {true, false}) {
    // The longest matching root path wins; the case-insensitive pass runs only when no root
    // matched by bytes.
    std::size_t best = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
      const std::string rootPath = FromBytes(topLevelItem(i)->data(0, kRootRole).toByteArray());
      const bool match = exact ? HasPathPrefix(path, rootPath)
                               : HasPathPrefix(ToQ(PathFromNative(path)), ToQ(PathFromNative(rootPath)),
                                               Qt::CaseInsensitive);
      if (match && (!root || rootPath.size() > best)) {
        best = rootPath.size();
        root = topLevelItem(i);
      }
    }
    if (root) break;
  }
  if (!root) return;

  const std::string rootPath = FromBytes(root->data(0, kRootRole).toByteArray());
  std::vector<std::string> parts;
  {
    // The root's bytes are cut from the front (nothing for "/") and the rest split at '/', empty
    // parts skipped: root "/home" and path "/home/al//music" give "al" and "music".
    std::string_view rest = std::string_view(path).substr(std::min(path.size(), rootPath == "/" ? 0 : rootPath.size()));
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (!part.empty()) parts.emplace_back(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  QTreeWidgetItem* found = root;
  FillNode(found);
  for (const std::string& part : parts) {
    QTreeWidgetItem* child = FindChild(found, part);
    if (!child) {
      // A folder made after its parent was listed.
      SyncNode(found);
      child = FindChild(found, part);
    }
    // The walk stops at the deepest folder found in the tree.
    if (!child) break;
    found = child;
    FillNode(found);
  }
  // Expanding the ancestors also starts their watch through the itemExpanded handler.
  for (QTreeWidgetItem* p = found->parent(); p; p = p->parent()) p->setExpanded(true);
  // With single selection this also selects the node, and a changed selection reports
  // FolderSelected.
  setCurrentItem(found);
  scrollToItem(found);
}

void TDirTreeView::SyncNode(QTreeWidgetItem* node) {
  // Only a listed node has children to compare with the disk.
  if (!node || !node->data(0, kListedRole).toBool()) return;
  const std::string folder = NodePath(node);
  std::vector<TDirEntry> entries;
  ListFolder(folder, entries);
  std::set<QByteArray> onDisk;
  for (const TDirEntry& e : entries)
    if (e.isFolder) onDisk.insert(ToBytes(e.native));
  // The open folder's node going away must not open another folder.
  const QSignalBlocker quiet(this);
  // Backwards, so removing a child does not shift those still to check.
  for (int i = node->childCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* child = node->child(i);
    // Compared by native bytes, so a folder renamed on disk leaves as one node and comes back as a
    // new one.
    if (onDisk.count(child->data(0, kNameRole).toByteArray())) continue;
    ForgetSubtree(child, true);
    delete node->takeChild(i);
  }
  std::vector<TNodeRec> list;
  for (const TDirEntry& e : entries) {
    if (!e.isFolder) continue;
    const QByteArray bytes = ToBytes(e.native);
    bool known = false;
    for (int i = 0; i < node->childCount() && !known; ++i) known = node->child(i)->data(0, kNameRole).toByteArray() == bytes;
    if (known) continue;
    QTreeWidgetItem* child = NewNode(ToQ(e.name), e.native, folderIcon_);
    child->setFlags(child->flags() | Qt::ItemIsEditable);
    child->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    int at = 0;
    while (at < node->childCount() && NameLess(node->child(at)->text(0), child->text(0))) ++at;
    node->insertChild(at, child);
    list.push_back({child->data(0, kIdRole).toULongLong(), JoinPath(folder, e.native)});
  }
  // Only the folders new to the node are probed.
  StartProbe(node, std::move(list));
}

void TDirTreeView::RefreshSelected() {
  QTreeWidgetItem* node = SelectedNode();
  if (!node) return;
  // Collapsing removes the watch; FillNode lists the folder again, and expanding restores the
  // watch, FillNode then finding it already listed.
  collapseItem(node);
  RemoveChildren(node);
  FillNode(node);
  expandItem(node);
}

void TDirTreeView::EditSelected() {
  QTreeWidgetItem* node = SelectedNode();
  // Top-level places are not editable, so only subfolders are renamed.
  if (node && (node->flags() & Qt::ItemIsEditable)) editItem(node, 0);
}

void TDirTreeView::RenameNode(QTreeWidgetItem* node, const QString& text) {
  // No node, or a top-level place, is never renamed.
  if (!node || !node->parent()) return;
  const WString newName = FromQ(text);
  // Unchanged text does nothing.
  if (text == node->text(0)) return;
  const std::string oldPath = NodePath(node);
  const std::string native = NativeFromText(newName);
  std::string newPath;
  bool ok;
  if (renameHandler_) {
    // A handler, when set, does the rename and reports the new path itself.
    ok = renameHandler_(oldPath, newName, newPath);
  } else {
    const std::string parent = ExtractFilePath(std::string_view(oldPath));
    ok = RenameInFolder(parent, NodeName(node), native);
    if (ok) newPath = JoinPath(parent, native);
  }
  if (!ok) {
    QWidget* top = window();
    // After a failure the node keeps its old name.
    QMessageBox::warning(top, top->windowTitle(), ToQ(LastErrorText()), QMessageBox::Ok);
    return;
  }
  // The node takes the new name only after the rename succeeded.
  node->setData(0, kNameRole, ToBytes(native));
  node->setText(0, text);
  // Probes still running for the children look under the old path; ask
  // again under the new one.
  if (node->childCount() > 0) {
    std::vector<TNodeRec> list;
    for (int i = 0; i < node->childCount(); ++i) {
      QTreeWidgetItem* child = node->child(i);
      // Only children that are unlisted and have no children still depend on a probe; StartProbe
      // replaces the node's earlier probe flag.
      if (child->childCount() == 0 && !child->data(0, kListedRole).toBool())
        list.push_back({child->data(0, kIdRole).toULongLong(), NodePath(child)});
    }
    StartProbe(node, std::move(list));
  }
  Q_EMIT FolderRenamed(ToBytes(oldPath), ToBytes(WithoutTrailingSlash(newPath)));
}

}  // namespace quenlar
