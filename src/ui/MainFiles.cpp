/*
 * Carries out the main window's file commands on the shared tag list and its model, reached
 * through the context. The path box and current_ name the folder shown. Opening, entering,
 * dropping and reloading first ask mayDrop_, then refill the list and reset the model so the view
 * and the pages refresh. Adding files or a folder appends instead, and tells the model the old
 * count so only the new rows are announced. Sorting may read every row's tags first, and Play and
 * ShowInFileManager hand the first selected file to the desktop by a URL built from its raw bytes.
 */
#include "MainFiles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QUrl>

#include "BusyCursor.h"
#include "FileListModel.h"
#include "FileView.h"
#include "MainContext.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "records/Loading.h"
#include "settings/Options.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

// Entries are separated by ";;", as Qt's file dialogs expect.
constexpr const char16_t* kAudioFileFilter = u"*.mp3 Files (*.mp3);;*.ape Files (*.ape)";

// A file URL built from the bytes on disk, so that names that are not UTF-8
// reach the desktop intact.
QUrl FileUrl(const std::string& bytes) {
  return QUrl::fromEncoded(QByteArrayLiteral("file://") +
                           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/"));
}

}  // namespace

TFileCommands::TFileCommands(TMainContext& context, QLineEdit& pathBox, QObject* parent)
    : QObject(parent), context_(context), pathBox_(pathBox) {}

QString TFileCommands::PathText() const { return pathBox_.text(); }

std::string TFileCommands::PathBoxFolder() const {
  const WString text = FromQ(pathBox_.text());
  // While the box still shows the current folder's display text, the stored bytes are used, so a
  // folder whose name is not UTF-8 keeps its exact bytes; edited text is converted anew.
  return text == PathFromNative(current_) ? current_ : NativeFromText(text);
}

void TFileCommands::OpenAtStart(const std::vector<std::string>& arguments, const TOptions& options,
                                const std::function<bool(const std::string&)>& select) {
  TTagList& list = context_.List();
  if (!arguments.empty()) {
    // Files are listed as given, whatever their kind; a folder given by
    // itself is opened, and folders among files give their audio files.
    if (arguments.size() == 1 && FolderExists(arguments.front())) {
      // select returns false when there is no explorer pane, and then the folder is opened here
      // directly.
      if (!select(arguments.front())) OpenFolderPath(arguments.front());
    } else {
      GatherPaths(list, arguments, false);
      context_.Model().Reset();
    }
    return;
  }
  WString startText;
  // StartupFolder 0 takes the default folder and 1 the last one; any other value leaves the text
  // empty, so nothing is listed.
  if (options.StartupFolder == 0) startText = options.DefaultFolder;
  else if (options.StartupFolder == 1) startText = options.LastFolder;
  const std::string start = NativeFromText(startText);
  // With an explorer pane, select lists the folder through it; only without one is it named and
  // listed here.
  if (start.empty() || select(start)) return;
  pathBox_.setText(ToQ(startText));
  current_ = start;
  ListFolder(start);
  context_.Model().Reset();
}

void TFileCommands::ListFolder(const std::string& folder) {
  context_.List().Clear();
  ScanFolder(context_.List(), folder, subfolders_);
}

void TFileCommands::PathEntered() {
  const std::string folder = PathBoxFolder();
  // A path that is not an existing folder is still kept as current_, but nothing is listed and the
  // list stays as it was.
  if (!FolderExists(folder)) {
    current_ = folder;
    return;
  }
  // Unsaved values are asked about only once the typed folder is known to exist.
  if (!MayDrop()) return;
  current_ = folder;
  TBusyCursor busy;
  ListFolder(current_);
  context_.Model().Reset();
  // OpenFolderPath never calls folderEntered_, so a folder opened from the pane is not sent back
  // to it.
  if (folderEntered_) folderEntered_(current_);
}

void TFileCommands::OpenFolderPath(const std::string& folder) {
  if (!MayDrop()) return;
  TBusyCursor busy;
  current_ = folder;
  pathBox_.setText(ToQ(PathFromNative(folder)));
  ListFolder(folder);
  context_.Model().Reset();
}

void TFileCommands::NameFolder(const WString& folder) {
  pathBox_.setText(ToQ(folder));
  current_ = NativeFromText(folder);
}

void TFileCommands::FolderRenamed(const std::string& oldPath, const std::string& newPath) {
  // An empty old path, or a current folder that is shorter than it or does not start with it,
  // leaves everything as it is.
  if (oldPath.empty() || current_.size() < oldPath.size() || current_.compare(0, oldPath.size(), oldPath) != 0) return;
  if (current_.size() > oldPath.size() && current_[oldPath.size()] != '/') return;  // "/a/bc" is not inside "/a/b"
  // The renamed prefix is swapped and the rest is kept: old "/a/b", new "/x", current "/a/b/c"
  // gives "/x/c".
  current_ = newPath + current_.substr(oldPath.size());
  pathBox_.setText(ToQ(PathFromNative(current_)));
}

void TFileCommands::AddFiles() {
  const QStringList files =
      QFileDialog::getOpenFileNames(context_.Window(), QString(), pathBox_.text(), ToQ(kAudioFileFilter));
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(NativeFromQ(f));
  const int before = context_.List().Count();
  AddPaths(context_.List(), paths);
  // Appended gets the count from before the add, so the model announces only the rows from that
  // index on.
  context_.Model().Appended(before);
}

void TFileCommands::AddFolder() {
  const QString folder = QFileDialog::getExistingDirectory(context_.Window(), context_.Text(u"SelectFolder", u"Select Folder"),
                                                           pathBox_.text());
  if (folder.isEmpty()) return;
  const int before = context_.List().Count();
  // false: a folder added this way is scanned without its subfolders, whatever subfolders_ holds.
  ScanFolder(context_.List(), NativeFromQ(folder), false);
  context_.Model().Appended(before);
}

void TFileCommands::Drop(const std::vector<std::string>& paths) {
  if (!MayDrop()) return;
  // Unlike AddFiles, a drop replaces the whole list.
  context_.List().Clear();
  AddPaths(context_.List(), paths);
  context_.Model().Reset();
}

void TFileCommands::FindSubfolder() {
  if (!MayDrop()) return;
  TBusyCursor busy;
  // The walk gives no progress of its own; the folder it walks is shown
  // while it runs.
  context_.ShowStatus(pathBox_.text());
  context_.List().Clear();
  context_.Model().Reset();
  // The model is reset on the empty list and pending events run (user input excluded, so no
  // command starts meanwhile), so the cleared list and the status are painted before the walk
  // blocks.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The walk starts from the folder the path box names now, which may differ from current_.
  ScanFolder(context_.List(), PathBoxFolder(), true);
  context_.Model().Reset();
  context_.ClearStatus();
}

void TFileCommands::Reload() {
  // ReadListAgain skips the question; here the list is read again only when MayDrop agrees.
  if (MayDrop()) ReadListAgain();
}

void TFileCommands::ReadListAgain() {
  TBusyCursor busy;
  quenlar::Reload(context_.List());
  context_.Model().ReadAgain();
}

void TFileCommands::SortBy(int column) {
  TFileListModel& model = context_.Model();
  // A click on the column already sorted ascending flips it to descending; any other click sorts
  // ascending: sorted by column 2 ascending, clicking 2 gives descending and clicking 3 gives
  // ascending.
  const bool descending = column == model.SortColumn() && !model.SortDescending();
  if (SortNeedsTags(TFileListModel::SortOrderOf(column, descending))) {
    // A tag sort compares all rows, so every index from 0 to Count-1 is asked for.
    std::vector<int> all(static_cast<std::size_t>(context_.List().Count()));
    for (int r = 0; r < context_.List().Count(); ++r) all[static_cast<std::size_t>(r)] = r;
    if (!context_.ReadRows(all)) {
      model.SetSortOrder(model.SortColumn(), model.SortDescending());  // the indicator as it was
      return;
    }
  }
  TBusyCursor busy;
  model.SortBy(column, descending);
}

void TFileCommands::SelectAll() { context_.View().selectAll(); }

void TFileCommands::InverseSelection() {
  const int count = context_.List().Count();
  // With no rows, index(-1, ...) would give no valid range, so nothing is toggled.
  if (count == 0) return;
  TFileListModel& model = context_.Model();
  // One range runs from the first cell to the last cell of the last row; Toggle with Rows flips
  // each whole row, so selected rows become unselected and the others selected.
  const QItemSelection all(model.index(0, 0), model.index(count - 1, model.columnCount() - 1));
  context_.View().selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void TFileCommands::Play() {
  const int row = context_.FirstSelected();
  // Only the first selected row is played; with no selection nothing happens.
  if (row < 0) return;
  // A player that cannot be started is not reported.
  QDesktopServices::openUrl(FileUrl(context_.List().Items(row).DiskPath()));
}

void TFileCommands::ShowInFileManager() {
  const int row = context_.FirstSelected();
  if (row < 0) return;
  const TTagRec& rec = context_.List().Items(row);
  const QUrl file = FileUrl(rec.DiskPath());
  const QUrl folder = FileUrl(rec.NativeFolder);
  // The file manager shows the file selected when it offers the desktop's
  // interface for it; without a session bus, or when none answers, the
  // folder is opened instead.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes a list of file URIs and a startup id, which is left empty here.
  call << QStringList{QString::fromLatin1(file.toEncoded())} << QString();
  // The call runs asynchronously with a 5000 ms timeout, so the window does not wait on a file
  // manager; the watcher is parented to this object.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher* w) {
    // An error reply, including a timeout or no such service, opens the folder instead; folder is
    // captured by value because the slot runs after this method has returned.
    if (w->isError()) QDesktopServices::openUrl(folder);
    w->deleteLater();
  });
}

}  // namespace quenlar
