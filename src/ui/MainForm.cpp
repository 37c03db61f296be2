#include "MainForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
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

#include "BusyCursor.h"
#include "FileListModel.h"
#include "FileView.h"
#include "FormBuild.h"
#include "DetectList.h"
#include "MainPages.h"
#include "ImageList.h"
#include "ui/base/QtText.h"
#include "UpDown.h"
#include "platform/FileNames.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "records/Loading.h"
#include "settings/Options.h"
#include "text/CodePages.h"
#include "ui/dialogs/AboutForm.h"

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
constexpr int kExplorerWidth = 300;
constexpr int kColumnWidths[kColumnCount] = {215, 188, 30, 30, 60, 90, 200, 30, 175, 80, 50, 160};

}  // namespace

using namespace form;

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
  TabControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  column->addWidget(TabControl1);

  // 4 and 5. The explorer pane (when created) and the file list.
  splitter_ = new QSplitter(Qt::Horizontal, central);
  splitter_->setObjectName("Splitter1");
  splitter_->setChildrenCollapsible(false);
  FileView = new TFileView(splitter_);
  FileView->setObjectName("FileView");
  model_ = new TFileListModel(*list_, this);
  FileView->setModel(model_);
  splitter_->addWidget(FileView);
  column->addWidget(splitter_, 1);
  setCentralWidget(central);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("pbProgress");
  progress_->setMaximumWidth(Px(this, 200));
  progress_->hide();
  statusBar()->addPermanentWidget(progress_);

  connect(FileView, &TFileView::filesDropped, this, [this](const std::vector<std::string>& p) { DropFiles(p); });
  connect(FileView, &TFileView::selectionSettled, this, [this] { FillPanel(); });
  connect(FileView, &QAbstractItemView::doubleClicked, this, [this] { PlayCmd(); });
  connect(FileView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    PreparePopup();
    PopupMenu1->popup(FileView->viewport()->mapToGlobal(at));
  });
  connect(edPath, &QLineEdit::returnPressed, this, [this] { PathEntered(); });
  WirePages();
}

// What the user asks on a page reaches the command that does it.
void frmMain::WirePages() {
  connect(tagPage_, &TTagPage::fieldEntered, this,
          [this](int column, const QString& text) { ApplyFieldCmd(column, FromQ(text)); });
  connect(tagPage_, &TTagPage::guessRequested, this, [this](const QString& pattern) { GuessTag(FromQ(pattern)); });
  connect(tagPage_, &TTagPage::addPatternRequested, this, [this] { MacroAdd(tagPage_->Patterns()); });
  connect(tagPage_, &TTagPage::deletePatternRequested, this, [this] { MacroDelete(tagPage_->Patterns()); });

  connect(renamePage_, &TRenamePage::proposeRequested, this,
          [this](const QString& pattern, int digits) { ProposeNamesWith(FromQ(pattern), digits); });
  connect(renamePage_, &TRenamePage::nameEntered, this, [this](const QString& name) { ProposeOneNameCmd(FromQ(name)); });
  connect(renamePage_, &TRenamePage::addPatternRequested, this, [this] { MacroAdd(renamePage_->Patterns()); });
  connect(renamePage_, &TRenamePage::deletePatternRequested, this, [this] { MacroDelete(renamePage_->Patterns()); });

  connect(codePage_, &TCodePagePage::convertRequested, this, [this] { ConvertCmd(); });
  connect(codePage_, &TCodePagePage::fullToHalfRequested, this, [this] { FullToHalfCmd(); });
  connect(codePage_, &TCodePagePage::detectRequested, this, [this] {
    codePage_->DetectList()->Show(RankTargetSources(*list_, Targets(), codePage_->Request().target, TagKind_));
  });

  connect(importPage_, &TImportPage::copyRequested, this, [this] { CopyLinesCmd(); });
  connect(importPage_, &TImportPage::pasteRequested, this, [this] { PasteLinesCmd(); });
  connect(importPage_, &TImportPage::applyRequested, this, [this] { ApplyImportText(); });
  connect(importPage_, &TImportPage::addPatternRequested, this, [this] { MacroAdd(importPage_->Patterns()); });
  connect(importPage_, &TImportPage::deletePatternRequested, this, [this] { MacroDelete(importPage_->Patterns()); });

  connect(logPage_, &TLogPage::cleared, this, [this] { log_.Clear(); });
}

void frmMain::StartUp() {
  resize(Px(this, kStartWidth), Px(this, kStartHeight));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }

  const std::uint8_t kind = options_.DefaultTagVendor;
  SetTagKind(kind == tkID3v2 || kind == tkAPE ? kind : std::uint8_t{tkID3v1});

  if (options_.ShowFolderTree) CreateExplorer();

  for (int c = 0; c < kColumnCount; ++c) FileView->setColumnWidth(c, Px(this, kColumnWidths[c]));
  TabControl1->setCurrentIndex(0);

  // The taskbar entry carries the same text; with both equal the desktop
  // shows it once.
  const QString caption = ToQ(WString(kProgramName) + kVersionText);
  QGuiApplication::setApplicationDisplayName(caption);
  setWindowTitle(caption);

  codePage_->SetAutoChange(options_.AutoChange);
  codePage_->SetDisplayValue(options_.DisplayValue);

  if (!arguments_.empty()) {
    // Files are listed as given, whatever their kind; a folder given by
    // itself is opened, and folders among files give their audio files.
    if (arguments_.size() == 1 && FolderExists(arguments_.front())) {
      if (explorer_) explorer_->SelectPath(arguments_.front());
      else OpenFolderPath(arguments_.front());
    } else {
      GatherPaths(*list_, arguments_, false);
      model_->Reset();
    }
  } else {
    WString startText;
    if (options_.StartupFolder == 0) startText = options_.DefaultFolder;
    else if (options_.StartupFolder == 1) startText = options_.LastFolder;
    const std::string start = NativeFromText(startText);
    if (!start.empty()) {
      if (explorer_) {
        explorer_->SelectPath(start);
      } else {
        edPath->setText(ToQ(startText));
        CurrentFolder_ = start;
        OpenFolder(*list_, start);
        model_->Reset();
      }
    }
  }

  QComboBox* cbFileMacro = renamePage_->Patterns();
  QComboBox* cbTagMacro = tagPage_->Patterns();
  QComboBox* cbMacro = importPage_->Patterns();
  for (const WString& line : options_.TagFileMacros) cbFileMacro->addItem(ToQ(MacroText(line)));
  for (const WString& line : options_.FileTagMacros) cbTagMacro->addItem(ToQ(MacroText(line)));
  for (const WString& line : options_.ImportMacros) cbMacro->addItem(ToQ(MacroText(line)));
  cbFileMacro->setCurrentIndex(-1);
  cbTagMacro->setCurrentIndex(-1);
  cbMacro->setCurrentIndex(cbMacro->count() > 0 ? 0 : -1);
}

void frmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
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
    const int image = b->property("image").toInt();
    b->setIcon(images.Icon(image));
  }
}

void frmMain::AttachSystemIcons() { model_->ShowIcons(); }

void frmMain::OptionsAccepted() {
  if (options_.ShowIcon) AttachSystemIcons();
  const WString wanted = options_.DefLang ? WString() : AnsiToWide(options_.Lang);
  if (wanted != appliedLanguage_) ApplyLanguage();
}

bool frmMain::TextShortcut(QAction* action) {
  QWidget* focus = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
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
  return false;
}

void frmMain::CreateExplorer() {
  if (explorer_ || !hooks_.NewExplorer) return;
  explorer_ = hooks_.NewExplorer(*this);
  if (!explorer_) return;
  QWidget* pane = explorer_->Widget();
  splitter_->insertWidget(0, pane);
  splitter_->setSizes({Px(this, kExplorerWidth), std::max(1, width() - Px(this, kExplorerWidth))});
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
}

void frmMain::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}

void frmMain::ShutDown() {
  if (closed_) return;
  closed_ = true;
  if (explorer_) {
    delete explorer_->Widget();
    explorer_.reset();
  }
  options_.AutoChange = codePage_->AutoChange();
  options_.DisplayValue = codePage_->DisplayValue();
  options_.DefaultTagVendor = TagKind_;
  options_.LastFolder = FromQ(edPath->text());

  // Each item is stored under its position in the box, so skipped empty
  // items leave gaps; the options renumber the keys when they write.
  auto store = [](const QComboBox* box, std::vector<WString>& lines) {
    lines.clear();
    for (int i = 0; i < box->count(); ++i) {
      const QString item = box->itemText(i).trimmed();
      if (item.isEmpty()) continue;
      lines.push_back(FromQ(QString::number(i) + QLatin1Char('=') + item));
    }
  };
  store(renamePage_->Patterns(), options_.TagFileMacros);
  store(tagPage_->Patterns(), options_.FileTagMacros);
  store(importPage_->Patterns(), options_.ImportMacros);
  options_.SaveOptions();
  Converter_.reset();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Shortcut && (watched == actCopyTag || watched == actCut || watched == actPasteTag))
    return TextShortcut(static_cast<QAction*>(watched));
  return false;
}

std::uint8_t frmMain::SourceCode() const { return codePage_->Source(); }
std::uint8_t frmMain::DestCode() const { return codePage_->Dest(); }

}  // namespace quenlar
