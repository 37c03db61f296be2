// The folder tree on scoped temporary folders: lazy listing, the probes and
// their safety when nodes or the tree go away, SelectPath, folder renames
// and the explorer pane's commands.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "records/AudioTag.h"
#include "records/Renaming.h"
#include "ui/explorer/DirTreeView.h"
#include "ui/base/QtText.h"

using namespace quenlar;
namespace fs = std::filesystem;

namespace {

// Exercises the folder tree over folders made in a scoped temporary directory, with no real
// volumes involved. Each test builds a tree through TreeOver, whose one place is the temporary
// root, or sets its own places, then drives it through expansion, SelectPath, RenameNode,
// EditSelected and RefreshSelected. It checks the results through node texts, the expand-button
// policy, NodePath, SelectedPath and spies on FolderSelected and FolderRenamed. Probes that set
// the buttons finish through the event loop, so checks that depend on them poll with QTRY until
// PendingProbes reaches zero. The last test checks IsUserVolume against a table of mount points
// and file system types.
void MakeDirs(const test::TempDir& dir, std::initializer_list<const char*> paths) {
  for (const char* p : paths) fs::create_directories(dir.NativeFile(p));
}

std::string Root(const test::TempDir& dir) {
  std::string path = dir.Path();
  // dir.Path() ends with a separator, as the favorites test's "dir.Path() + \"Music\"" shows, so
  // dropping the last character turns "/tmp/x/" into "/tmp/x", the form that NodePath and
  // SelectedPath return for a place.
  path.pop_back();
  return path;
}

std::unique_ptr<TDirTreeView> TreeOver(const test::TempDir& dir) {
  auto tree = std::make_unique<TDirTreeView>();
  // One place labelled "Test" with no icon; FillRoots builds its top-level node, and the tests
  // reach it as topLevelItem(0).
  tree->SetRoots({{QStringLiteral("Test"), Root(dir), QIcon()}});
  tree->FillRoots();
  return tree;
}

QStringList ChildNames(QTreeWidgetItem* node) {
  QStringList names;
  // Texts are gathered in the tree's child order, so comparing against a list also checks the sort
  // order.
  for (int i = 0; i < node->childCount(); ++i) names << node->child(i)->text(0);
  return names;
}

QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& name) {
  // Returns the first child whose text matches exactly; callers dereference the result, so a
  // missing name crashes the test rather than failing it.
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->text(0) == name) return node->child(i);
  return nullptr;
}

// The open name editor; closed editors linger until deleted later.
QLineEdit* OpenEditor(QWidget* tree) {
  // Only a visible editor counts, so the tree must be shown for this to find anything.
  for (QLineEdit* edit : tree->findChildren<QLineEdit*>())
    if (edit->isVisible()) return edit;
  return nullptr;
}

bool HasButton(QTreeWidgetItem* node) {
  // Any policy other than ShowIndicator counts as no button, including the policy that decides
  // from the children present.
  return node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// Answers the next message box and remembers what it said.
struct TMessageBoxCatcher {
  QString title;
  QString text;
  // The zero-delay timer fires from the next event loop that runs, which is the message box's own
  // modal loop, so Arm must be called before the action that may open the box. If no message box
  // is active when it fires, title and text stay empty, and the tests read that as no message.
  void Arm() {
    QTimer::singleShot(0, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
  }
};

}  // namespace

// Each private slot is one test; the slots ending in _data supply the rows for the slot of the
// same name without the suffix.
class DirTreeViewTest : public QObject {
  Q_OBJECT

 private slots:
  void expandingListsOnceInSortedOrderAndProbesMarkOnlyFoldersWithSubfolders();
  void namesThatAreNotUtf8AreListedAndOpened();
  void selectPath_data();
  void selectPath();
  void selectPathPrefersTheExactLetterCase();
  void selectPathStartsAtTheLongestPlace();
  void foldersMadeOrRemovedLaterAreFollowed();
  void renameMovesTheFolderAndRetargetsOnlyItsOwnRows();
  void renameOntoAnExistingFolderFailsWithMessageAndKeepsBoth();
  void editorConfirmRenamesAndCancelReportsNothing();
  void refreshingAndClosingWhileProbesRunTouchNothingGone();
  void userVolumes_data();
  void userVolumes();
};

void DirTreeViewTest::expandingListsOnceInSortedOrderAndProbesMarkOnlyFoldersWithSubfolders() {
  test::TempDir dir;
  // Beta and .hidden each hold a subfolder, Gamma holds only a file, and alpha and delta are
  // empty; file.txt at the root must not appear as a node.
  MakeDirs(dir, {"Beta/Inner", "alpha", "Gamma", ".hidden/x", "delta"});
  test::WriteAll(dir.NativeFile("Gamma/song.mp3"), "x");
  test::WriteAll(dir.NativeFile("file.txt"), "x");
  auto tree = TreeOver(dir);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  QVERIFY(HasButton(root));  // places get their button without a look
  // The place has its button but no children before expanding, so listing happens only on
  // expansion.
  QCOMPARE(root->childCount(), 0);

  root->setExpanded(true);
  // The order ignores letter case, which puts "alpha" before "Beta", and ".hidden" sorts first;
  // the file is left out.
  QCOMPARE(ChildNames(root), (QStringList{".hidden", "alpha", "Beta", "delta", "Gamma"}));
  // Probes finish through the event loop, so the buttons are only checked once none are pending.
  QTRY_COMPARE(tree->PendingProbes(), 0);
  QVERIFY(HasButton(Child(root, "Beta")));
  QVERIFY(HasButton(Child(root, ".hidden")));
  QVERIFY(!HasButton(Child(root, "alpha")));
  QVERIFY(!HasButton(Child(root, "Gamma")));  // files are not subfolders
  QVERIFY(!HasButton(Child(root, "delta")));

  // Collapsing and expanding again does not list the folder again.
  fs::create_directory(dir.NativeFile("Epsilon"));
  root->setExpanded(false);
  root->setExpanded(true);
  // Epsilon exists on disk by now, but the count stays at five because the earlier listing is
  // reused.
  QCOMPARE(root->childCount(), 5);
  QCOMPARE(tree->PendingProbes(), 0);

  // Refresh lists it anew, and the new folder takes its sorted place.
  tree->setCurrentItem(root);
  // RefreshSelected acts on the current item, which is why the place is made current first.
  tree->RefreshSelected();
  QCOMPARE(ChildNames(root), (QStringList{".hidden", "alpha", "Beta", "delta", "Epsilon", "Gamma"}));
  QVERIFY(root->isExpanded());
  QTRY_COMPARE(tree->PendingProbes(), 0);
  QVERIFY(HasButton(Child(root, "Beta")));

  // Expanding a node lists its children with their full paths.
  Child(root, "Beta")->setExpanded(true);
  QCOMPARE(ChildNames(Child(root, "Beta")), QStringList{"Inner"});
  QCOMPARE(tree->NodePath(Child(root, "Beta")->child(0)), Root(dir) + "/Beta/Inner");
  QCOMPARE(tree->NodePath(root), Root(dir));
}

void DirTreeViewTest::namesThatAreNotUtf8AreListedAndOpened() {
  test::TempDir dir;
  // A lone 0xE9 byte is not valid UTF-8, so the name can only be kept and used as raw bytes.
  const std::string raw = "Caf\xe9";  // Latin-1 bytes, not UTF-8
  fs::create_directories(dir.NativeFile(raw + "/Disc 1"));
  auto tree = TreeOver(dir);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  root->setExpanded(true);
  QCOMPARE(root->childCount(), 1);
  QTreeWidgetItem* node = root->child(0);
  QTRY_VERIFY(HasButton(node));  // the probe reached it through its bytes
  const std::string path = tree->NodePath(node);
  // The node's path keeps the raw bytes, while its shown text goes through NameFromNative.
  QCOMPARE(path, Root(dir) + "/" + raw);
  QCOMPARE(node->text(0), ToQ(NameFromNative(raw)));
  node->setExpanded(true);
  QCOMPARE(ChildNames(node), QStringList{"Disc 1"});

  QSignalSpy selected(tree.get(), &TDirTreeView::FolderSelected);
  tree->SelectPath(path + "/Disc 1");
  QCOMPARE(tree->currentItem(), node->child(0));
  QCOMPARE(selected.count(), 1);
  // The signal carries the path as bytes, compared byte for byte against the raw name.
  QCOMPARE(selected.at(0).at(0).toByteArray(), QByteArray::fromStdString(path + "/Disc 1"));
}

void DirTreeViewTest::selectPath_data() {
  QTest::addColumn<QString>("relative");  // appended to the temporary root
  QTest::addColumn<QString>("expected");  // path of the selected node, "" = none
  // Each relative path is appended to the temporary root; the expected path is the deepest
  // existing folder that the walk reaches.
  QTest::newRow("exact") << "/Music/Rock" << "/Music/Rock";
  QTest::newRow("other letter case") << "/music/ROCK" << "/Music/Rock";
  QTest::newRow("missing last part") << "/Music/Rock/Gone" << "/Music/Rock";
  // Rock exists only under Music, so a missing middle part stops the walk at Music, not at any
  // deeper match.
  QTest::newRow("missing middle part") << "/Music/Gone/Rock" << "/Music";
  QTest::newRow("trailing slash and doubled slashes") << "//Music///Rock/" << "/Music/Rock";
  // An empty relative part selects the place itself, whose path is the bare root.
  QTest::newRow("the place itself") << "" << "";
}

void DirTreeViewTest::selectPath() {
  QFETCH(QString, relative);
  QFETCH(QString, expected);
  test::TempDir dir;
  MakeDirs(dir, {"Music/Rock/Live", "Music/Jazz"});
  auto tree = TreeOver(dir);
  QSignalSpy selected(tree.get(), &TDirTreeView::FolderSelected);
  const std::string root = Root(dir);
  tree->SelectPath(root + relative.toStdString());
  QCOMPARE(tree->SelectedPath(), root + expected.toStdString());
  // Exactly one FolderSelected is expected per call, including when only part of the path was
  // found.
  QCOMPARE(selected.count(), 1);
  QCOMPARE(selected.at(0).at(0).toByteArray(), QByteArray::fromStdString(root + expected.toStdString()));
  // The nodes along the way are open, so the selected node is visible.
  for (QTreeWidgetItem* p = tree->currentItem()->parent(); p; p = p->parent()) QVERIFY(p->isExpanded());
}

void DirTreeViewTest::selectPathPrefersTheExactLetterCase() {
  test::TempDir dir;
  // Both spellings exist side by side, which needs a file system that tells letter case apart.
  MakeDirs(dir, {"rock/a", "Rock/b"});
  auto tree = TreeOver(dir);
  tree->SelectPath(Root(dir) + "/Rock/b");
  QCOMPARE(tree->SelectedPath(), Root(dir) + "/Rock/b");
  // With "rock" present as spelled, it is chosen over "Rock", even though the previous call
  // selected "Rock".
  tree->SelectPath(Root(dir) + "/rock");
  QCOMPARE(tree->SelectedPath(), Root(dir) + "/rock");

  // Paths outside every place and empty paths select nothing.
  QSignalSpy selected(tree.get(), &TDirTreeView::FolderSelected);
  // A relative path and an empty path each leave the selection and the signal count unchanged.
  tree->SelectPath("relative/path");
  tree->SelectPath("");
  QCOMPARE(selected.count(), 0);
  QCOMPARE(tree->SelectedPath(), Root(dir) + "/rock");
}

void DirTreeViewTest::selectPathStartsAtTheLongestPlace() {
  test::TempDir dir;
  MakeDirs(dir, {"Media/Stick/Songs", "Media/Sticky"});
  TDirTreeView tree;
  // Like "/" and a volume mounted below it.
  tree.SetRoots({{QStringLiteral("Outer"), Root(dir), QIcon()},
                 {QStringLiteral("Stick"), Root(dir) + "/Media/Stick", QIcon()}});
  tree.FillRoots();
  tree.SelectPath(Root(dir) + "/Media/Stick/Songs");
  // The node's parent is the inner place, so the walk started there rather than descending from
  // Outer.
  QCOMPARE(tree.currentItem()->parent(), tree.topLevelItem(1));
  QCOMPARE(tree.SelectedPath(), Root(dir) + "/Media/Stick/Songs");
  tree.SelectPath(Root(dir) + "/Media/Stick");
  QCOMPARE(tree.currentItem(), tree.topLevelItem(1));
  // A name that only begins like the place's path is not inside it.
  tree.SelectPath(Root(dir) + "/Media/Sticky");
  // Sticky is reached from Outer through Media, so its grandparent is topLevelItem(0); matching by
  // prefix alone would have picked the inner place.
  QCOMPARE(tree.currentItem()->parent()->parent(), tree.topLevelItem(0));
}

// A folder made after its parent was listed is selected, not its parent;
// an expanded folder shows folders made and removed while it is shown.
void DirTreeViewTest::foldersMadeOrRemovedLaterAreFollowed() {
  test::TempDir dir;
  MakeDirs(dir, {"a/b"});
  auto tree = TreeOver(dir);
  tree->SelectPath(dir.File("a"));
  QCOMPARE(tree->SelectedPath(), dir.File("a"));
  QTreeWidgetItem* a = tree->SelectedNode();
  // Selecting "a" lists it, so its one child is known before "new" is made.
  QCOMPARE(ChildNames(a), QStringList{"b"});
  MakeDirs(dir, {"a/new"});
  QSignalSpy opened(tree.get(), &TDirTreeView::FolderSelected);
  // "new" is missing from the earlier listing, so selecting it must read "a" again; one signal and
  // the added child show that it did.
  tree->SelectPath(dir.File("a/new"));
  QCOMPARE(tree->SelectedPath(), dir.File("a/new"));
  QCOMPARE(opened.size(), 1);
  QCOMPARE(ChildNames(a), QStringList({"b", "new"}));

  // Watched while expanded.
  a->setExpanded(true);
  MakeDirs(dir, {"a/c"});
  // Changes reach an expanded node through the event loop, so the checks poll.
  QTRY_COMPARE(ChildNames(a), QStringList({"b", "c", "new"}));
  fs::remove(dir.NativeFile("a/b"));
  QTRY_COMPARE(ChildNames(a), QStringList({"c", "new"}));
  // The open folder's node going away opens nothing else.
  opened.clear();
  // "a/new" is the selected folder; its node disappears, and no other folder is opened in its
  // place.
  fs::remove(dir.NativeFile("a/new"));
  QTRY_COMPARE(ChildNames(a), QStringList({"c"}));
  QCOMPARE(opened.size(), 0);
}

void DirTreeViewTest::renameMovesTheFolderAndRetargetsOnlyItsOwnRows() {
  test::TempDir dir;
  // Rocky shares the prefix "Rock", and Live with Deep gives the renamed node a grandchild to
  // probe.
  MakeDirs(dir, {"Music/Rock/Live/Deep", "Music/Rocky"});
  const std::string music = Root(dir) + "/Music/";
  TTagList list;
  list.Add(NewTagRec(music + "Rock/", "a.mp3"));
  list.Add(NewTagRec(music + "Rock/Live/", "b.mp3"));
  list.Add(NewTagRec(music + "Rocky/", "c.mp3"));
  // This row differs only by letter case and has no folder on disk; it must keep its path.
  list.Add(NewTagRec(music + "rock/", "d.mp3"));  // another folder by letter case

  auto tree = TreeOver(dir);
  // The handler hands the move to RenameFolder, which updates the list and fills newPath.
  tree->SetRenameHandler([&](const std::string& oldPath, const WString& newName, std::string& newPath) {
    return RenameFolder(list, oldPath, newName, newPath);
  });
  tree->SelectPath(music + "Rock");
  QTreeWidgetItem* node = tree->currentItem();
  node->setExpanded(true);
  QSignalSpy renamed(tree.get(), &TDirTreeView::FolderRenamed);
  // RenameNode is called directly, without the editor, so no window is needed.
  tree->RenameNode(node, QStringLiteral("Metal"));

  QCOMPARE(node->text(0), QStringLiteral("Metal"));
  QCOMPARE(tree->SelectedPath(), music + "Metal");
  QCOMPARE(tree->NodePath(node->child(0)), music + "Metal/Live");
  QVERIFY(FolderExists(music + "Metal/Live"));
  QVERIFY(!PathExists(music + "Rock"));
  // Only the row whose folder is exactly the renamed one changes, in both its native and its wide
  // form; the row in the subfolder Live, the similar name and the other letter case keep their
  // paths.
  QCOMPARE(list.Items(0).NativeFolder, music + "Metal/");
  QCOMPARE(list.Items(0).Folder, W(music + "Metal/"));
  QCOMPARE(list.Items(1).NativeFolder, music + "Rock/Live/");
  QCOMPARE(list.Items(2).NativeFolder, music + "Rocky/");
  QCOMPARE(list.Items(3).NativeFolder, music + "rock/");
  QCOMPARE(renamed.count(), 1);
  // The second argument of the signal is the new full path, without a trailing separator.
  QCOMPARE(renamed.at(0).at(1).toByteArray(), QByteArray::fromStdString(music + "Metal"));
  // The children's expand buttons come from the folder's new place.
  QTRY_VERIFY(HasButton(node->child(0)));
  node->child(0)->setExpanded(true);
  QCOMPARE(ChildNames(node->child(0)), QStringList{"Deep"});
}

void DirTreeViewTest::renameOntoAnExistingFolderFailsWithMessageAndKeepsBoth() {
  test::TempDir dir;
  MakeDirs(dir, {"Rock", "Metal"});
  test::WriteAll(dir.NativeFile("Rock/a.mp3"), "rock");
  test::WriteAll(dir.NativeFile("Metal/b.mp3"), "metal");
  auto tree = TreeOver(dir);
  // The window title is set so the test can check that the message box takes its title from the
  // tree's window.
  tree->setWindowTitle(QStringLiteral("Quenlar V0.65"));
  tree->SelectPath(Root(dir) + "/Rock");
  QTreeWidgetItem* node = tree->currentItem();

  struct Case {
    QString name;
    bool expectMessage;
  };
  // An existing name, a name that would leave the folder, an empty name.
  for (const Case& c : {Case{"Metal", true}, Case{"../Elsewhere", true}, Case{"", true}, Case{"Rock", false}}) {
    // A fresh catcher is armed for each case, before RenameNode, so that it answers only this
    // case's box.
    TMessageBoxCatcher box;
    box.Arm();
    QSignalSpy renamed(tree.get(), &TDirTreeView::FolderRenamed);
    // The cases are, in order, an existing sibling, a name that climbs out of the parent, an empty
    // name, and the unchanged name, which must give neither a message nor a rename.
    tree->RenameNode(node, c.name);
    // If no box opened, this runs the armed timer now, so it cannot answer a box that belongs to a
    // later case.
    QApplication::processEvents();
    QCOMPARE(!box.text.isEmpty(), c.expectMessage);
    if (c.expectMessage) QCOMPARE(box.title, QStringLiteral("Quenlar V0.65"));
    QCOMPARE(renamed.count(), 0);
    QCOMPARE(node->text(0), QStringLiteral("Rock"));
    // Both files keep their contents, so no folder was merged or replaced.
    QCOMPARE(test::ReadAll(dir.NativeFile("Rock/a.mp3")), std::string("rock"));
    QCOMPARE(test::ReadAll(dir.NativeFile("Metal/b.mp3")), std::string("metal"));
  }
  QVERIFY(!PathExists(Root(dir) + "/Elsewhere"));
}

void DirTreeViewTest::editorConfirmRenamesAndCancelReportsNothing() {
  test::TempDir dir;
  MakeDirs(dir, {"Rock"});
  auto tree = TreeOver(dir);
  // The tree is shown because OpenEditor finds only visible editors.
  tree->show();
  QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
  tree->SelectPath(Root(dir) + "/Rock");
  QSignalSpy renamed(tree.get(), &TDirTreeView::FolderRenamed);

  tree->EditSelected();
  auto* editor = OpenEditor(tree.get());
  QVERIFY(editor);
  QCOMPARE(editor->text(), QStringLiteral("Rock"));
  editor->setText(QStringLiteral("Jazz"));
  // Escape closes the editor without committing, even though the text was already changed to Jazz.
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  QCOMPARE(renamed.count(), 0);
  QVERIFY(FolderExists(Root(dir) + "/Rock"));

  tree->EditSelected();
  editor = OpenEditor(tree.get());
  QVERIFY(editor);
  editor->setText(QStringLiteral("Jazz"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The commit after Return may run later, so the count is polled.
  QTRY_COMPARE(renamed.count(), 1);
  QVERIFY(FolderExists(Root(dir) + "/Jazz"));
  QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Jazz"));

  // Places are mount points or the home folder: they are not renamed.
  tree->setCurrentItem(tree->topLevelItem(0));
  tree->EditSelected();
  // No editor opens for a place.
  QVERIFY(!OpenEditor(tree.get()));
}

void DirTreeViewTest::refreshingAndClosingWhileProbesRunTouchNothingGone() {
  test::TempDir dir;
  // Four hundred folders keep the probes busy while the refreshes replace the nodes.
  constexpr int kFolders = 400;
  for (int i = 0; i < kFolders; ++i) {
    // Names run from f1000 to f1399, all the same length, so the sorted order matches i and
    // child(i) is folder i; even i, such as f1000, gets a subfolder.
    const std::string name = "f" + std::to_string(1000 + i);
    fs::create_directory(dir.NativeFile(name));
    if (i % 2 == 0) fs::create_directory(dir.NativeFile(name + "/sub"));
  }
  auto tree = TreeOver(dir);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  tree->setCurrentItem(root);
  root->setExpanded(true);
  for (int i = 0; i < 20; ++i) {
    tree->RefreshSelected();  // children, and the nodes probes were about to mark, go away
    QApplication::processEvents();
  }
  QTRY_COMPARE(tree->PendingProbes(), 0);
  QCOMPARE(root->childCount(), kFolders);
  // After twenty refreshes, every node still has the right button: even i has one, odd i has none.
  for (int i = 0; i < kFolders; ++i) QCOMPARE(HasButton(root->child(i)), i % 2 == 0);

  // Trees closed while their probes run: the late results find no tree.
  for (int round = 0; round < 10; ++round) {
    auto doomed = TreeOver(dir);
    // QPointer becomes null when the tree is destroyed, which shows that reset really deleted it.
    QPointer<TDirTreeView> guard(doomed.get());
    doomed->topLevelItem(0)->setExpanded(true);
    // Expanding the place leaves one pending probe, so work is still running when the tree is
    // deleted.
    QCOMPARE(doomed->PendingProbes(), 1);
    doomed.reset();
    QVERIFY(guard.isNull());
    // Lets any late results arrive after the tree is gone.
    QApplication::processEvents();
  }
  // Refilling the places drops every node a probe may still name.
  tree->FillRoots();
  // Waits so that late probe results can arrive; the refilled place must stay unexpanded and
  // empty.
  QTest::qWait(50);
  QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
}

void DirTreeViewTest::userVolumes_data() {
  QTest::addColumn<QString>("root");
  QTest::addColumn<QString>("type");
  QTest::addColumn<bool>("shown");
  QTest::newRow("usb stick") << "/media/me/STICK" << "vfat" << true;
  QTest::newRow("removable below /run/media") << "/run/media/me/DISC" << "iso9660" << true;
  QTest::newRow("data disk") << "/mnt/data" << "ext4" << true;
  QTest::newRow("home partition") << "/home" << "ext4" << true;
  QTest::newRow("network share") << "/srv/music" << "nfs4" << true;
  // The root itself is not offered, although its type ext4 is shown for other mount points such as
  // /mnt/data.
  QTest::newRow("the root itself") << "/" << "ext4" << false;
  QTest::newRow("boot") << "/boot/efi" << "vfat" << false;
  QTest::newRow("runtime") << "/run/user/1000" << "ext4" << false;
  QTest::newRow("proc") << "/proc" << "proc" << false;
  QTest::newRow("tmpfs") << "/tmp" << "tmpfs" << false;
  QTest::newRow("snap") << "/snap/core/1" << "squashfs" << false;
  // A single file mounted into place is not a volume.
  QTest::newRow("container file") << "/etc/hosts" << "ext4" << false;
  QTest::newRow("overlay") << "/data" << "overlay" << false;
  QTest::newRow("similar prefix") << "/variety" << "ext4" << true;
}

void DirTreeViewTest::userVolumes() {
  QFETCH(QString, root);
  QFETCH(QString, type);
  QFETCH(bool, shown);
  // The verdict depends only on the mount point and the type string.
  QCOMPARE(IsUserVolume(root, type), shown);
}

QTEST_MAIN(DirTreeViewTest)
#include "DirTreeView_test.moc"
