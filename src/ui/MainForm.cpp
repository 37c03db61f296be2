/*
 * Builds the main window and ties its parts together. The constructor runs a fixed sequence:
 * controls, actions, menus, toolbar and popup, then the command units, the signal wiring and
 * StartUp. The units need the widgets and menus, and the wiring needs the units. Each command
 * object gets the shared context plus the page it works on, and lambdas route signals from the
 * view, the model and the pages to them. StartUp places the window, picks the tag kind, opens the
 * journal and lists the start folder; on close, unsaved values are asked about and ShutDown stores
 * the window's place and the options before the journal closes.
 */
#include "MainForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QStyle>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "FileListModel.h"
#include "FileView.h"
#include "DetectList.h"
#include "FormBuild.h"
#include "ImageList.h"
#include "ListColumns.h"
#include "MainContext.h"
#include "MainConvert.h"
#include "MainExplorer.h"
#include "MainFiles.h"
#include "MainImport.h"
#include "MainJournal.h"
#include "MainPages.h"
#include "MainPatterns.h"
#include "MainPictures.h"
#include "PicturePanel.h"
#include "MainRename.h"
#include "MainTags.h"
#include "PictureTools.h"
#include "ui/base/QtText.h"
#include "UpDown.h"
#include "platform/CodePage.h"
#include "records/Editing.h"
#include "settings/Options.h"
#include "text/CodePageTable.h"
#include "text/CodePages.h"
#include "ui/dialogs/AboutForm.h"
#include "ui/dialogs/AllFieldsForm.h"
#include "ui/dialogs/HistoryForm.h"

namespace quenlar {

// One place for the project's addresses: the About dialog's.
const char* const kWebsiteUrl = kWebsiteAddress;
const char* const kForumsUrl = kForumsAddress;

namespace {

constexpr const char16_t* kProgramName = u"Quenlar";
constexpr const char16_t* kVersionText = u" V0.65";
// The window's client size at start, in pixels of an 11-pixel font.
constexpr int kStartWidth = 718;
constexpr int kStartHeight = 490;

}  // namespace

using namespace form;

// list_ points at the caller's list; the model, the context and the counts all work on that one
// list.
frmMain::frmMain(TTagList& list, TOptions& options, TMultiLang& language, TResString& strings,
                 std::vector<std::string> arguments, TMainHooks hooks)
    : options_(options),
      language_(language),
      strings_(strings),
      arguments_(std::move(arguments)),
      hooks_(std::move(hooks)),
      list_(&list) {
  setObjectName("frmMain");
  BuildControls();
  BuildActions();
  BuildMenus();
  BuildToolbar();
  BuildPopup();
  // BuildUnits uses the pages and the splitter made by BuildControls, and pmFavorites, MainMenu1
  // and mnuTools from the menus, so it must come after them.
  BuildUnits();
  WireControls();
  // StartUp comes last, so the window is placed and the folder is listed only once every signal is
  // connected.
  StartUp();
}

frmMain::~frmMain() = default;

void frmMain::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName("pnlClient");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // 1. The path bar.
  Panel1 = new QWidget(central);
  Panel1->setObjectName("Panel1");
  auto* pathRow = new QHBoxLayout(Panel1);
  pathRow->setContentsMargins(Px(this, 2), Px(this, 2), Px(this, 2), Px(this, 2));
  lblPath = NewLabel(Panel1, "lblPath", u"Path");
  edPath = NewEdit(Panel1, "edPath", 473);
  // The buddy lets the label's mnemonic move focus to the path box.
  lblPath->setBuddy(edPath);
  pathRow->addWidget(lblPath);
  pathRow->addWidget(edPath, 1);
  column->addWidget(Panel1);

  // 2. The toolbar; its buttons come with the actions.
  Toolbar1 = new QToolBar(central);
  Toolbar1->setObjectName("Toolbar1");
  Toolbar1->setMovable(false);
  Toolbar1->setFloatable(false);
  Toolbar1->setIconSize(QSize(24, 24));
  Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  column->addWidget(Toolbar1);

  // 3. The work pages.
  TabControl1 = new QTabWidget(central);
  TabControl1->setObjectName("TabControl1");
  tagPage_ = new TTagPage(this);
  renamePage_ = new TRenamePage(this);
  codePage_ = new TCodePagePage(this);
  importPage_ = new TImportPage(this);
  logPage_ = new TLogPage(this);
  TabControl1->addTab(tagPage_, ToQ(u"Tag"));
  TabControl1->addTab(renamePage_, ToQ(u"Rename"));
  TabControl1->addTab(codePage_, ToQ(u"Code Page"));
  TabControl1->addTab(importPage_, ToQ(u"Import List"));
  TabControl1->addTab(logPage_, ToQ(u"Log"));
  // A fixed vertical policy keeps the tabs at their own height, so the splitter, added with
  // stretch 1, takes the spare room.
  TabControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  column->addWidget(TabControl1);

  // 4 and 5. The explorer pane (when created) and the file list.
  splitter_ = new QSplitter(Qt::Horizontal, central);
  splitter_->setObjectName("Splitter1");
  // Neither the pane nor the list can be dragged down to zero width.
  splitter_->setChildrenCollapsible(false);
  FileView = new TFileView(splitter_);
  FileView->setObjectName("FileView");
  model_ = new TFileListModel(*list_, this);
  FileView->setModel(model_);
  // The view, the model and the window are all built before columns_, which is given all three.
  columns_ = new TListColumns(*FileView, *model_, *this);
  splitter_->addWidget(FileView);
  column->addWidget(splitter_, 1);
  setCentralWidget(central);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("pbProgress");
  progress_->setMaximumWidth(Px(this, 200));
  progress_->hide();
  statusBar()->addPermanentWidget(progress_);
  lblCount = new QLabel(this);
  lblCount->setObjectName("lblCount");
  statusBar()->addPermanentWidget(lblCount);
  lblUnsaved = new QLabel(this);
  lblUnsaved->setObjectName("lblUnsaved");
  // Shown only while some rows are unsaved; see ShowUnsaved.
  lblUnsaved->hide();
  statusBar()->addPermanentWidget(lblUnsaved);
  texts_.Load(nullptr);

}

// The commands by role, each given the context and the controls it reads.
void frmMain::BuildUnits() {
  // The context bundles the list, view, model, progress bar, status bar and log page that every
  // command unit shares.
  context_ = std::make_unique<TMainContext>(*list_, *FileView, *model_, *progress_, *statusBar(), *logPage_, *this);
  context_->SetLanguage(&language_);
  // The job count is read from the options on each call, so a change made later applies without
  // rebuilding the context.
  context_->SetJobs([this] { return options_.BatchJobs; });
  // files_ is a QObject parented to the window, so Qt deletes it with the window rather than a
  // unique_ptr.
  files_ = new TFileCommands(*context_, *edPath, this);
  import_ = std::make_unique<TImportCommands>(*context_, *importPage_, *renamePage_, *files_);
  // Each unit is made after those it is given: files_ before import_, and import_ before tags_.
  tags_ = std::make_unique<TTagCommands>(*context_, *tagPage_, options_, *import_, texts_);
  pictures_ = std::make_unique<TPictureCommands>(*context_, *tagPage_->Pictures(), texts_,
                                                 [this] { return tags_->SaveSettings(); });
  pictures_->SetFileChooser([this](bool save, const QString& suggested) {
    // A hook for choosing picture files, when set, replaces the standard dialogs.
    if (hooks_.ChoosePictureFile) return hooks_.ChoosePictureFile(*this, save, suggested);
    // The save dialog asks before it names a file that is there.
    return save ? QFileDialog::getSaveFileName(this, texts_.PictureSaveTitle, suggested, texts_.PictureFilter)
                : QFileDialog::getOpenFileName(this, texts_.PictureOpenTitle, suggested, texts_.PictureFilter);
  });
  pictures_->TextsChanged();
  rename_ = std::make_unique<TRenameCommands>(*context_, *renamePage_);
  convert_ = std::make_unique<TConvertCommands>(*context_, *codePage_);
  TExplorerCommands::TFactory newExplorer;
  // Without the hook the factory stays empty, and then no explorer pane is ever made.
  if (hooks_.NewExplorer) newExplorer = [this] { return hooks_.NewExplorer(*this); };
  explorer_ = std::make_unique<TExplorerCommands>(*files_, options_, *splitter_, *pmFavorites, std::move(newExplorer));
  TPatternBoxes::TEditor editMacros;
  // The macro editor is likewise passed only when the hooks provide one.
  if (hooks_.EditMacros) editMacros = [this] { return hooks_.EditMacros(*this); };
  patterns_ = std::make_unique<TPatternBoxes>(*tagPage_->Patterns(), *renamePage_->Patterns(), *importPage_->Patterns(),
                                              *this, std::move(editMacros));
  journal_ = std::make_unique<TJournalCommands>(*context_, options_);
  // The "Pictures" menu, before "Tools".
  pictureTools_ = std::make_unique<TPictureTools>(*context_, options_, *tags_, texts_);
  MainMenu1->insertMenu(mnuTools->menuAction(), pictureTools_->BuildMenu(MainMenu1));
}

// The path box and the file list reach the commands.
void frmMain::WireControls() {
  connect(FileView, &TFileView::sortRequested, this, [this](int column) { files_->SortBy(column); });
  connect(FileView, &TFileView::filesDropped, this, [this](const std::vector<std::string>& p) { files_->Drop(p); });
  // A settled selection updates the tag fields, the pictures, the proposed name and the count
  // together.
  connect(FileView, &TFileView::selectionSettled, this, [this] {
    tags_->ShowSelected();
    pictures_->ShowSelected();
    rename_->ShowSelectedName();
    ShowCount();
  });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { ShowCount(); });
  // Only the rows whose tags were just read are passed on to the tag and picture commands.
  connect(model_, &TFileListModel::rowsRead, this, [this](const std::vector<int>& rows) {
    tags_->RowsRead(rows);
    pictures_->RowsRead(rows);
  });
  // A list filled anew has nothing selected; the page and the count follow
  // every change of the records.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    tags_->Refresh();
    pictures_->Refresh();
    rename_->ShowSelectedName();
    ShowUnsaved();
  });
  // After a batch the pages and the unsaved mark are refreshed, as they are after a model reset.
  context_->SetAfterBatch([this] {
    tags_->Refresh();
    pictures_->Refresh();
    ShowUnsaved();
  });
  // The file commands ask the tag commands, which hold the unsaved values, before the list is
  // replaced.
  files_->SetMayDropValues([this] { return tags_->MayDropValues(); });
  connect(FileView, &QAbstractItemView::doubleClicked, this, [this] { files_->Play(); });
  // The popup is prepared for the current selection each time, then shown at the click point
  // mapped from the viewport to the screen.
  connect(FileView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    PreparePopup();
    PopupMenu1->popup(FileView->viewport()->mapToGlobal(at));
  });
  connect(edPath, &QLineEdit::returnPressed, this, [this] { files_->PathEntered(); });
  // Select returns false and does nothing when there is no pane.
  files_->SetFolderEntered([this](const std::string& folder) { explorer_->Select(folder); });
  WirePages();
}

// What the user asks on a page reaches the command that does it.
void frmMain::WirePages() {
  connect(tagPage_, &TTagPage::fieldEntered, this,
          [this](int field, const QString& text) { tags_->ApplyField(field, FromQ(text)); });
  connect(tagPage_, &TTagPage::allFieldsRequested, this, [this] { tags_->EditAllFields(); });
  tags_->SetItemEditor([this](const WString& path, std::vector<TTagItem> items,
                              std::vector<std::pair<std::string, std::vector<WString>>>& changes) {
    std::vector<TItemChange> chosen;
    // When ExecuteAllFields returns false, changes is left untouched and the editor reports false.
    if (!ExecuteAllFields(this, language_, strings_, ToQ(path), std::move(items), chosen)) return false;
    // Each chosen change is moved into the caller's vector as a key with its values.
    for (TItemChange& c : chosen) changes.emplace_back(std::move(c.key), std::move(c.values));
    return true;
  });
  connect(tagPage_, &TTagPage::guessPreviewed, this,
          [this](const QString& pattern) { model_->SetGuessPreview(context_->Targets(), FromQ(pattern)); });
  connect(tagPage_, &TTagPage::guessCancelled, this, [this] { model_->SetGuessPreview({}, {}); });
  connect(tagPage_, &TTagPage::guessRequested, this, [this](const QString& pattern) {
    // The preview is cleared before the guess writes real values into the records.
    model_->SetGuessPreview({}, {});
    tags_->Guess(FromQ(pattern));
  });
  connect(tagPage_, &TTagPage::addPatternRequested, this, [this] { patterns_->Add(*tagPage_->Patterns()); });
  connect(tagPage_, &TTagPage::deletePatternRequested, this, [this] { patterns_->Delete(*tagPage_->Patterns()); });

  TPicturePanel* pictures = tagPage_->Pictures();
  connect(pictures, &TPicturePanel::addRequested, this, [this] { pictures_->Add(); });
  connect(pictures, &TPicturePanel::replaceRequested, this, [this] { pictures_->Replace(); });
  connect(pictures, &TPicturePanel::removeRequested, this, [this] { pictures_->Remove(); });
  connect(pictures, &TPicturePanel::saveRequested, this, [this] { pictures_->Save(); });
  connect(pictures, &TPicturePanel::pasteRequested, this, [this] { pictures_->Paste(); });
  connect(pictures, &TPicturePanel::stepRequested, this, [this](int delta) { pictures_->Step(delta); });
  connect(pictures, &TPicturePanel::typeChosen, this, [this](int type) { pictures_->SetType(type); });
  connect(pictures, &TPicturePanel::descriptionEntered, this,
          [this](const QString& text) { pictures_->SetDescription(text); });
  connect(pictures, &TPicturePanel::mimeDropped, this, [this](const QMimeData* data) { pictures_->Drop(*data); });

  connect(renamePage_, &TRenamePage::proposeRequested, this,
          [this](const QString& pattern, int digits) { rename_->Propose(FromQ(pattern), digits); });
  connect(renamePage_, &TRenamePage::nameEntered, this, [this](const QString& name) { rename_->ProposeOne(FromQ(name)); });
  connect(renamePage_, &TRenamePage::addPatternRequested, this, [this] { patterns_->Add(*renamePage_->Patterns()); });
  connect(renamePage_, &TRenamePage::deletePatternRequested, this, [this] { patterns_->Delete(*renamePage_->Patterns()); });

  connect(codePage_, &TCodePagePage::convertRequested, this, [this] { convert_->Convert(); });
  connect(codePage_, &TCodePagePage::fullToHalfRequested, this, [this] { convert_->FullToHalf(); });
  connect(codePage_, &TCodePagePage::restoreRequested, this, [this] { convert_->Restore(); });
  connect(codePage_, &TCodePagePage::detectRequested, this, [this] {
    const std::vector<int> rows = context_->Targets();
    // Every target row is read first; when ReadRows fails, nothing is ranked or shown.
    if (!context_->ReadRows(rows)) return;
    // SettleReads lets the model take in what was read before the rows are ranked.
    model_->SettleReads();
    codePage_->DetectList()->Show(RankTargetSources(*list_, rows, codePage_->Request().target, context_->TagKind()));
  });

  connect(importPage_, &TImportPage::copyRequested, this, [this] { import_->CopyLines(); });
  connect(importPage_, &TImportPage::pasteRequested, this, [this] { import_->PasteLines(); });
  connect(importPage_, &TImportPage::applyRequested, this, [this] { import_->ApplyPageText(); });
  connect(importPage_, &TImportPage::addPatternRequested, this, [this] { patterns_->Add(*importPage_->Patterns()); });
  connect(importPage_, &TImportPage::deletePatternRequested, this, [this] { patterns_->Delete(*importPage_->Patterns()); });

  connect(logPage_, &TLogPage::cleared, this, [this] { context_->Log().Clear(); });
}

// The stored place is used only when it has a positive size and its centre lies on some screen, so
// a place saved on a screen that is gone is not reused.
void frmMain::PlaceAtStart() {
  const TWindowPlace& place = options_.Window;
  const QRect stored(place.Left, place.Top, place.Width, place.Height);
  if (place.Width > 0 && place.Height > 0 && QGuiApplication::screenAt(stored.center())) {
    resize(stored.size());
    move(stored.topLeft());
    // The maximized state is set after the normal size and position, so un-maximizing returns to
    // the stored rectangle.
    if (place.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  // Without a usable stored place, the start size is scaled by form::Px and the window is centred
  // on the primary screen.
  QSize size(Px(this, kStartWidth), Px(this, kStartHeight));
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    resize(size);
    return;
  }
  // A small screen (or a large font) gets the window within its free area;
  // the frame the window manager adds is not known before the window is
  // shown, so a little room is left for it.
  const QRect free = screen->availableGeometry();
  const int frameRoom = Px(this, 40);
  // With a 1024×600 free area and a frame room of 40 pixels, the window is at most 984×560, and
  // never less than 200×150 on any screen.
  size = size.boundedTo(QSize(std::max(free.width() - frameRoom, 200), std::max(free.height() - frameRoom, 150)));
  resize(size);
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(free.center());
  move(frame.topLeft());
}

void frmMain::StartUp() {
  PlaceAtStart();

  // A first start (no options file yet) shows ID3v2, the tag most files
  // carry; later starts the kind last used.
  const std::uint8_t kind = options_.FileExisted ? options_.DefaultTagVendor : std::uint8_t{tkID3v2};
  // Any kind other than ID3v2 or APE falls back to ID3v1, including an unknown value read from the
  // options.
  SetTagKind(kind == tkID3v2 || kind == tkAPE ? kind : std::uint8_t{tkID3v1});

  // The pane is made only when the option asks for it; otherwise the first Toggle makes it.
  if (options_.ShowFolderTree) explorer_->Create();

  RestoreColumns();
  TabControl1->setCurrentIndex(0);

  // The taskbar entry carries the same text; with both equal the desktop
  // shows it once.
  const QString caption = ToQ(WString(kProgramName) + kVersionText);
  QGuiApplication::setApplicationDisplayName(caption);
  setWindowTitle(caption);
  caption_ = caption;
  // Goes through frmMain's own setter, so the option, the file commands and the menu check agree.
  SetIncludeSubfolders(options_.IncludeSubfolders);

  codePage_->SetAutoChange(options_.AutoChange);
  codePage_->SetDisplayValue(options_.DisplayValue);

  // Before the first row is read: a file a crash left torn is mended first.
  journal_->Open();
  // Undo and History stay disabled when no journal could be opened.
  actUndoLast->setEnabled(journal_->Journal() != nullptr);
  actHistory->setEnabled(journal_->Journal() != nullptr);

  // Listing comes after the journal is open and the pane exists, so select can open the folder
  // through the pane.
  files_->OpenAtStart(arguments_, options_, [this](const std::string& folder) { return explorer_->Select(folder); });
  patterns_->Load(options_);
}

void frmMain::RestoreColumns() {
  columns_->Restore(options_.Window);
  model_->SetSortOrder(options_.Window.SortColumn, options_.Window.SortDescending);
}

void frmMain::StoreWindowPlace() {
  TWindowPlace& place = options_.Window;
  // While maximized, geometry() is the maximized rectangle; normalGeometry holds the one to
  // restore to.
  const QRect normal = isMaximized() ? normalGeometry() : geometry();
  place.Left = normal.left();
  place.Top = normal.top();
  place.Width = normal.width();
  place.Height = normal.height();
  place.Maximized = isMaximized();
  place.TreeWidth = explorer_->PaneWidth();
  columns_->Store(place);
  place.SortColumn = model_->SortColumn();
  place.SortDescending = model_->SortDescending();
}

void frmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show applies the language, favorites, icons and toolbar images; later show
  // events skip them.
  if (shownOnce_) return;
  shownOnce_ = true;
  ApplyLanguage();
  BuildFavoritesMenu();
  if (options_.ShowIcon) AttachSystemIcons();
  ApplyToolbarImages();
}

void frmMain::ApplyToolbarImages() {
  const TImageList& images = dmImages();
  for (QToolButton* b : toolButtons_) {
    if (!b) continue;
    // Each button carries its image index in an "image" property; a button without one reads as 0.
    const int image = b->property("image").toInt();
    b->setIcon(images.Icon(image));
  }
}

void frmMain::AttachSystemIcons() { model_->ShowIcons(); }

void frmMain::OptionsAccepted() {
  if (options_.ShowIcon) AttachSystemIcons();
  // DefLang means the default language, which is wanted as an empty name; the language is applied
  // again only when the wanted name differs from the one last applied.
  const WString wanted = options_.DefLang ? WString() : AnsiToWide(options_.Lang);
  if (wanted != appliedLanguage_) ApplyLanguage();
}

bool frmMain::TextShortcut(QAction* action) {
  QWidget* focus = QApplication::focusWidget();
  // Paste in the picture area pastes an image.
  if (action == actPasteTag && focus == tagPage_->Pictures()->ImageArea()) {
    pictures_->Paste();
    return true;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
    // Copy also works in a read-only box; cut and paste are swallowed there, and any action other
    // than copy and cut pastes.
    if (action == actCopyTag) edit->copy();
    else if (edit->isReadOnly()) return true;
    else if (action == actCut) edit->cut();
    else edit->paste();
    return true;
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
    if (action == actCopyTag) memo->copy();
    else if (memo->isReadOnly()) return true;
    else if (action == actCut) memo->cut();
    else memo->paste();
    return true;
  }
  // False lets the action's own shortcut run, as when a non-text widget has focus.
  return false;
}

bool frmMain::UndoShortcut() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
    // A read-only box still swallows the key, so undo never falls through to the journal.
    if (!edit->isReadOnly()) edit->undo();
    return true;
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
    if (!memo->isReadOnly()) memo->undo();
    return true;
  }
  // A stray key elsewhere must not take back a batch of files; the menu
  // item does it wherever the focus is.
  return focus != FileView;
}

void frmMain::ShowHistory() {
  TJournal* journal = journal_->Journal();
  // Without a journal there is no history to show.
  if (!journal) return;
  quenlar::ShowHistory(this, language_, strings_, *journal,
                       [this](const std::vector<std::int64_t>& batches) { return journal_->Undo(batches); });
}

void frmMain::closeEvent(QCloseEvent* event) {
  // Values not saved yet are asked about first; Cancel, or a save that
  // failed, keeps the window open.
  if (!closed_ && !tags_->MayDropValues()) {
    event->ignore();
    return;
  }
  // ShutDown runs before accept, so options and the journal are stored while the window still
  // exists.
  ShutDown();
  event->accept();
}

void frmMain::ShowCount() {
  // The first arg fills the lowest-numbered placeholder of the Count text with the number of rows,
  // the second with the number of selected rows.
  lblCount->setText(texts_.Count.arg(list_->Count()).arg(FileView->SelectedRows().size()));
}

void frmMain::ShowUnsaved() {
  ShowCount();
  const std::size_t count = UnsavedRows(*list_).size();
  lblUnsaved->setText(texts_.Unsaved.arg(count));
  lblUnsaved->setVisible(count > 0);
  // A language file may have given the window another caption.
  if (!windowTitle().endsWith(QStringLiteral(" *"))) caption_ = windowTitle();
  // With caption "X" and 3 unsaved rows the title becomes "X *"; when the count drops to 0, the
  // stored caption comes back without the mark.
  setWindowTitle(count > 0 ? caption_ + QStringLiteral(" *") : caption_);
}

void frmMain::SetIncludeSubfolders(bool on) {
  options_.IncludeSubfolders = on;
  files_->SetIncludeSubfolders(on);
  actIncludeSubfolders->setChecked(on);
}

void frmMain::ShutDown() {
  // closed_ makes the stores and the journal close run once, even if a close event arrives again.
  if (closed_) return;
  closed_ = true;
  // While the tree pane still shows its width.
  StoreWindowPlace();
  // Close comes after StoreWindowPlace, because PaneWidth reads the visible pane.
  explorer_->Close();
  options_.AutoChange = codePage_->AutoChange();
  options_.DisplayValue = codePage_->DisplayValue();
  options_.DefaultTagVendor = context_->TagKind();
  options_.LastFolder = FromQ(edPath->text());
  options_.IncludeSubfolders = files_->IncludeSubfolders();
  patterns_->Store(options_);
  // The options are saved before the journal closes, with every value gathered above.
  options_.SaveOptions();
  journal_->Close();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  // Shortcut events of the copy, cut and paste actions go to TextShortcut, and undo goes to
  // UndoShortcut; a true result stops the action from firing.
  if (event->type() == QEvent::Shortcut && (watched == actCopyTag || watched == actCut || watched == actPasteTag))
    return TextShortcut(static_cast<QAction*>(watched));
  if (event->type() == QEvent::Shortcut && watched == actUndoLast) return UndoShortcut();
  // Every other event passes on unfiltered.
  return false;
}

// The source and target code pages as currently chosen on the Code Page page.
std::uint8_t frmMain::SourceCode() const { return codePage_->Source(); }
std::uint8_t frmMain::DestCode() const { return codePage_->Dest(); }

// The commands' state, as the explorer pane, the dialogs and the tests see it.
const TLog& frmMain::Log() const { return context_->Log(); }
std::uint8_t frmMain::TagKind() const { return context_->TagKind(); }
const std::string& frmMain::CurrentFolder() const { return files_->CurrentFolder(); }
TExplorerView* frmMain::Explorer() { return explorer_->Explorer(); }
void frmMain::OpenFolderPath(const std::string& folder) { files_->OpenFolderPath(folder); }
void frmMain::ChooseFavorite(const WString& folder) { explorer_->ChooseFavorite(folder); }
void frmMain::BuildFavoritesMenu() { explorer_->BuildFavoritesMenu(); }
// Records changed elsewhere are shown by redrawing the rows, not by resetting the model.
void frmMain::RecordsChanged() { model_->Redraw(); }
void frmMain::SettleReads() { model_->SettleReads(); }
void frmMain::FolderRenamed(const std::string& oldPath, const std::string& newPath) {
  files_->FolderRenamed(oldPath, newPath);
  // The list is redrawn, since its rows may show paths inside the renamed folder.
  model_->Redraw();
}

}  // namespace quenlar
