// The commands of the main window. Each one reads what the user chose from
// the controls, hands it to the workflow in records/ and shows the outcome.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QUrl>

#include "BusyCursor.h"
#include "ui/explorer/Favorites.h"
#include "FileListModel.h"
#include "FileView.h"
#include "MainForm.h"
#include "MainPages.h"
#include "ui/base/QtText.h"
#include "UpDown.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "records/Editing.h"
#include "records/ImportExport.h"
#include "records/Loading.h"
#include "records/Renaming.h"
#include "settings/Options.h"

namespace quenlar {

namespace {

// Name filter of the import and export dialogs.
constexpr const char16_t* kTextFileFilter = u"*.Text File (*.txt)";
// The ";;" splits it into two filters, so the open dialog offers the extensions one at a time.
constexpr const char16_t* kAudioFileFilter = u"*.mp3 Files (*.mp3);;*.ape Files (*.ape)";
// How often a long command lets the window paint.
constexpr int kPaintIntervalMs = 40;

// A file URL built from the bytes on disk, so that names that are not UTF-8
// reach the desktop intact.
QUrl FileUrl(const std::string& bytes) {
  return QUrl::fromEncoded(QByteArrayLiteral("file://") +
                           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toPercentEncoding("/"));
}

}  // namespace

std::vector<int> frmMain::Selected() const { return FileView->SelectedRows(); }

// The row count goes to TargetRows with the selection, which picks the rows the batch commands act
// on.
std::vector<int> frmMain::Targets() const { return TargetRows(list_->Count(), Selected()); }

// Also sets the number width of exported lines in ExportTargets.
int frmMain::Digits() const { return renamePage_->Digits(); }

// ---- folders and files ------------------------------------------------------

std::string frmMain::PathBoxFolder() const {
  // The box holds display text, which may not map back to the same bytes.
  const WString text = FromQ(edPath->text());
  // When the box still shows the current folder, its stored native bytes are returned rather than
  // a conversion of the text, so a name that does not survive the round trip stays exact.
  return text == PathFromNative(CurrentFolder_) ? CurrentFolder_ : NativeFromText(text);
}

void frmMain::PathEntered() {
  CurrentFolder_ = PathBoxFolder();
  // A path that does not exist still becomes CurrentFolder_, but the list keeps its old rows.
  if (!FolderExists(CurrentFolder_)) return;
  TBusyCursor busy;
  OpenFolder(*list_, CurrentFolder_);
  // The list was replaced, not appended to, so the model starts over.
  model_->Reset();
  // The tree only exists once it has been created.
  if (explorer_) explorer_->SelectPath(CurrentFolder_);
}

// Unlike PathEntered, the path box is filled from the folder and the folder tree is not moved.
void frmMain::OpenFolderPath(const std::string& folder) {
  TBusyCursor busy;
  CurrentFolder_ = folder;
  edPath->setText(ToQ(PathFromNative(folder)));
  OpenFolder(*list_, folder);
  model_->Reset();
}

void frmMain::AddFilesCmd() {
  // The dialog starts in the folder shown in the path box.
  const QStringList files = QFileDialog::getOpenFileNames(this, QString(), edPath->text(), ToQ(kAudioFileFilter));
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(NativeFromQ(f));
  // The count before adding lets the model learn only of the rows from that index onward.
  const int before = list_->Count();
  AddPaths(*list_, paths);
  model_->Appended(before);
}

void frmMain::AddFolderCmd() {
  const QString folder = QFileDialog::getExistingDirectory(this, ToQ(u"Select Folder"), edPath->text());
  if (folder.isEmpty()) return;
  const int before = list_->Count();
  // The third argument is false here, where FindSubfolderCmd passes true.
  ScanFolder(*list_, NativeFromQ(folder), false);
  model_->Appended(before);
}

// Dropped paths replace the list, where AddFilesCmd appends.
void frmMain::DropFiles(const std::vector<std::string>& paths) {
  list_->Clear();
  AddPaths(*list_, paths);
  model_->Reset();
}

void frmMain::FindSubfolderCmd() {
  TBusyCursor busy;
  // The walk gives no progress of its own; the folder it walks is shown
  // while it runs.
  statusBar()->showMessage(edPath->text());
  // Emptying and resetting first lets the cleared list be drawn before the long walk.
  list_->Clear();
  model_->Reset();
  // Paints the message and the empty list; user input is held so no command runs against the list
  // during the walk.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Walks the folder in the box, which may differ from CurrentFolder_ if it was edited without
  // Enter.
  ScanFolder(*list_, PathBoxFolder(), true);
  model_->Reset();
  statusBar()->clearMessage();
}

void frmMain::ReloadCmd() {
  TBusyCursor busy;
  // Rows change in place, so Redraw is enough rather than a Reset.
  Reload(*list_);
  model_->Redraw();
}

void frmMain::RecordsChanged() { model_->Redraw(); }

void frmMain::SelectAllCmd() { FileView->selectAll(); }

void frmMain::InverseSelectionCmd() {
  // With no rows, index(-1, ...) would be invalid.
  if (list_->Count() == 0) return;
  // Spans every row and column so that Toggle flips each row's selection.
  const QItemSelection all(model_->index(0, 0), model_->index(list_->Count() - 1, kColumnCount - 1));
  FileView->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void frmMain::PlayCmd() {
  const int row = FileView->FirstSelectedRow();
  if (row < 0) return;
  // A player that cannot be started is not reported.
  QDesktopServices::openUrl(FileUrl(list_->Items(row).DiskPath()));
}

void frmMain::OpenFolderCmd() {
  const int row = FileView->FirstSelectedRow();
  if (row < 0) return;
  const TTagRec& rec = list_->Items(row);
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
  // ShowItems takes a list of URIs and a startup id, here empty.
  call << QStringList{QString::fromLatin1(file.toEncoded())} << QString();
  // The reply is awaited for at most 5000 ms without blocking the window; parenting to this frees
  // the watcher with the window.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher* w) {
    // An error reply, including the timeout, falls back to opening the folder.
    if (w->isError()) QDesktopServices::openUrl(folder);
    // The watcher is inside its own signal, so it is freed later rather than deleted here.
    w->deleteLater();
  });
}

void frmMain::ShowExplorerCmd() {
  // The option flips first, so a tree built below sees the new value.
  options_.ShowFolderTree = !options_.ShowFolderTree;
  if (explorer_) {
    explorer_->Widget()->setVisible(options_.ShowFolderTree);
    if (options_.ShowFolderTree) {
      TBusyCursor busy;
      // Only a shown tree is moved to the current folder.
      explorer_->SelectPath(CurrentFolder_);
    }
    return;
  }
  // The first time it is shown, the tree is built instead.
  CreateExplorer();
}

void frmMain::AddFavoriteCmd() {
  // The menu is rebuilt only when AddToFavorites returns true.
  if (AddToFavorites(options_, FromQ(edPath->text()))) BuildFavoritesMenu();
}

void frmMain::ChooseFavorite(const WString& folder) {
  // The favourite becomes current without the list being loaded.
  edPath->setText(ToQ(folder));
  CurrentFolder_ = NativeFromText(folder);
  if (options_.ShowFolderTree && explorer_) {
    TBusyCursor busy;
    explorer_->SelectPath(CurrentFolder_);
  }
}

// ---- the tag panel ----------------------------------------------------------

void frmMain::FillPanel() {
  const int row = FileView->FirstSelectedRow();
  if (row < 0) return;
  TTagRec& rec = list_->Items(row);
  // The row is prepared for TagKind_ before its values are shown.
  PrepareRowForDisplay(rec, TagKind_);
  tagPage_->ShowValues(rec);
  WString name = rec.FileName;
  const WString ext = rec.ExtWide();
  // Strips ExtWide from the end of the name only when the name really ends with it; a shorter name
  // or another ending is shown whole.
  if (!ext.empty() && name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    name.resize(name.size() - ext.size());
  renamePage_->ShowName(ToQ(name));
  // Taking focus only while the window is active keeps the list from pulling focus from another
  // window.
  if (!FileView->hasFocus() && isActiveWindow()) FileView->setFocus(Qt::OtherFocusReason);
}

void frmMain::ApplyFieldCmd(int column, const WString& text) {
  // Capturing by reference is sound because RunBatch calls the work before returning.
  RunBatch([&](const TBatchProgress& p) { return ApplyField(*list_, Targets(), column, text, TagKind_, p); });
}

void frmMain::GuessTag(const WString& macro) {
  RunBatch([&](const TBatchProgress& p) { return GuessTagFromFilename(*list_, Targets(), macro, TagKind_, p); });
}

// ---- renaming ---------------------------------------------------------------

void frmMain::ProposeNamesWith(const WString& macro, int digits) {
  RunBatch([&](const TBatchProgress& p) { return ProposeNames(*list_, Targets(), macro, digits, TagKind_, p); });
}

void frmMain::ProposeOneNameCmd(const WString& name) {
  const int row = FileView->FirstSelectedRow();
  if (row < 0) return;
  // Only that one row changes, so only it is redrawn.
  ProposeOneName(*list_, row, name);
  model_->RedrawRow(row);
}

void frmMain::RenameFilesCmd() {
  // The rename writes its lines to log_, which RunBatch passes to the log page.
  RunBatch([&](const TBatchProgress& p) { return RenameFiles(*list_, Targets(), log_, p); });
}

// ---- saving and the tag clipboard ------------------------------------------

void frmMain::SaveTagCmd() {
  TTagSettings settings;
  settings.kind = TagKind_;
  settings.id3v2Version = options_.ID3v2Version;
  settings.id3v2Encoding = options_.ID3v2Encoding;
  settings.keepTime = options_.KeepFileTime;
  RunBatch([&](const TBatchProgress& p) { return SaveTags(*list_, Targets(), settings, log_, p); });
}

void frmMain::RemoveTagCmd() {
  const std::vector<int> rows = Selected();
  // Uses the selection, not Targets, so with nothing selected nothing is removed.
  if (rows.empty()) return;
  // Fields not named keep their defaults, so the ID3v2 version and encoding from SaveTagCmd are
  // not set.
  const TTagSettings settings{.kind = TagKind_, .keepTime = options_.KeepFileTime};
  RunBatch([&](const TBatchProgress& p) { return RemoveTags(*list_, rows, settings, p); });
}

void frmMain::ReloadTagCmd() {
  RunBatch([&](const TBatchProgress& p) { return ReloadTags(*list_, Targets(), TagKind_, p); });
}

// The lines of the target rows from the import list's pattern; with `cut`,
// the rows' values are emptied after.
std::vector<WString> frmMain::ExportTargets(bool cut) {
  std::vector<WString> lines;
  const WString macro = FromQ(importPage_->Patterns()->currentText());
  // The lines come back through the capture; the batch result is empty.
  RunBatch([&](const TBatchProgress& p) {
    lines = ExportLines(*list_, Targets(), macro, Digits(), cut, TagKind_, p);
    return TBatchResult{};
  });
  return lines;
}

void frmMain::CopyTagCmd(bool cut) {
  // A cut empties values, so it needs an explicit selection.
  if (cut && Selected().empty()) return;
  QGuiApplication::clipboard()->setText(ToQ(JoinLines(ExportTargets(cut))));
}

void frmMain::PasteTagCmd() {
  // Same path as PasteLinesCmd: the page shows the clipboard text, which is then applied.
  importPage_->SetLines(QGuiApplication::clipboard()->text());
  ApplyImportText();
}

// ---- the import list and the log -------------------------------------------

void frmMain::ApplyLinesToList(const std::vector<WString>& lines) {
  const WString macro = FromQ(importPage_->Patterns()->currentText());
  // Applies to the selected rows only, unlike the export, which uses Targets.
  RunBatch([&](const TBatchProgress& p) { return ApplyLines(*list_, Selected(), lines, macro, TagKind_, p); });
}

void frmMain::ApplyImportText() { ApplyLinesToList(SplitLines(FromQ(importPage_->Lines()))); }

void frmMain::CopyLinesCmd() { QGuiApplication::clipboard()->setText(ToQ(JoinLines(ExportTargets(false)))); }

void frmMain::PasteLinesCmd() {
  importPage_->SetLines(QGuiApplication::clipboard()->text());
  ApplyImportText();
}

void frmMain::ImportCmd() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), edPath->text(), ToQ(kTextFileFilter));
  if (path.isEmpty()) return;
  std::vector<WString> lines;
  if (!ReadImportFile(NativeFromQ(path), lines)) {
    // On a failed read the status bar names the file and the system error, and the import page
    // keeps its text.
    statusBar()->showMessage(path + QStringLiteral(": ") + ToQ(LastErrorText()));
    return;
  }
  // The page shows the file's lines before they are applied, so it matches what was used.
  importPage_->SetLines(ToQ(JoinLines(lines)));
  ApplyLinesToList(lines);
}

void frmMain::ExportCmd() {
  QFileDialog dialog(this, QString(), edPath->text(), ToQ(kTextFileFilter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Adds ".txt" when the typed name has no suffix.
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  // Cancelling, or accepting with no file, writes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  const std::vector<WString> lines = ExportTargets(false);
  // A file that could not be written must not look written.
  if (!WriteExportFile(NativeFromQ(path), lines))
    statusBar()->showMessage(path + QStringLiteral(": ") + ToQ(LastErrorText()));
}

void frmMain::AppendLog(std::size_t fromLine) {
  // Only lines from fromLine on are added, so earlier lines are not shown twice.
  for (std::size_t i = fromLine; i < log_.Lines.size(); ++i) logPage_->Append(ToQ(log_.Lines[i]));
}

// ---- the pattern boxes ------------------------------------------------------

void frmMain::MacroAdd(QComboBox* combo) {
  std::optional<std::vector<WString>> lines;
  if (hooks_.EditMacros) {
    // A hook, when set, replaces the input dialog; an empty optional means cancelled.
    lines = hooks_.EditMacros(*this);
  } else {
    bool ok = false;
    const QString text = QInputDialog::getMultiLineText(this, ToQ(u"Macro"), QString(), QString(), &ok);
    if (ok) lines = SplitLines(FromQ(text));
  }
  if (!lines) return;
  int last = -1;
  for (const WString& line : *lines) {
    // A blank pattern would only be dropped again when the window closes.
    if (ToQ(line).trimmed().isEmpty()) continue;
    combo->addItem(ToQ(line));
    last = combo->count() - 1;
  }
  // The last pattern added becomes current; if none was added, the selection stays.
  if (last >= 0) combo->setCurrentIndex(last);
}

void frmMain::MacroDelete(QComboBox* combo) {
  // An empty box has index -1.
  if (combo->currentIndex() < 0) return;
  combo->removeItem(combo->currentIndex());
}

// ---- the one way a batch runs ------------------------------------------------

TBatchResult frmMain::RunBatch(const std::function<TBatchResult(const TBatchProgress&)>& work) {
  TBusyCursor busy;
  const std::size_t logged = log_.Lines.size();
  // A range of 0..1 at 0 shows an empty bar until the first step sets the real maximum.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->show();
  // The callback always returns true, so work is never asked to stop.
  TBatchResult result = work([this](int done, int total) {
    StepProgress(done, total);
    return true;
  });
  progress_->hide();
  // Only lines logged during this batch are appended.
  AppendLog(logged);
  model_->Redraw();
  return result;
}

void frmMain::StepProgress(int done, int total) {
  // The timer is static, so it is shared by every batch and started on the first step.
  static QElapsedTimer sincePaint;
  if (!sincePaint.isValid()) sincePaint.start();
  // A total of 0 still gives a valid range of 0..1.
  progress_->setMaximum(std::max(total, 1));
  progress_->setValue(done);
  // Paint now and then, but take no input: the command owns the records
  // until it ends.
  if (sincePaint.elapsed() >= kPaintIntervalMs || done == total) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sincePaint.restart();
  }
}

}  // namespace quenlar
