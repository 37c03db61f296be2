#include "MainForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <algorithm>

#include "BusyCursor.h"
#include "FileListModel.h"
#include "FileView.h"
#include "ImageList.h"
#include "QtText.h"
#include "UpDown.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "records/Loading.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"
#include "text/CodePages.h"

namespace quenlar {

const char* const kWebsiteUrl = "https://quenlar.org/";
const char* const kForumsUrl = "https://quenlar.org/forums/";

namespace {

constexpr const char16_t* kProgramName = u"Quenlar";
constexpr const char16_t* kVersionText = u" V0.65";
// The window's client size at start, in pixels of an 11-pixel font.
constexpr int kStartWidth = 718;
constexpr int kStartHeight = 490;
constexpr int kExplorerWidth = 300;
constexpr int kColumnWidths[kColumnCount] = {215, 188, 30, 30, 60, 90, 200, 30, 175, 80, 50, 160};
constexpr int kDigitsMax = 100;

// The pixel sizes in this file are for an 11-pixel character height; the user's
// font decides how large they become.
double Scale(const QWidget* w) { return std::max(1.0, w->fontMetrics().height() / 13.0); }
int Px(const QWidget* w, int pixels) { return static_cast<int>(pixels * Scale(w) + 0.5); }

// The window as language files see it: controls found by name, depth first
// in creation order, and the tab texts of the window's numbered children.
class TMainLangForm final : public TLangForm {
 public:
  TMainLangForm(QMainWindow& form, std::vector<QWidget*> children) : form_(form), children_(std::move(children)) {}
  WString FormName() const override { return u"frmMain"; }
  void SetFormCaption(const WString& text) override { form_.setWindowTitle(ToQ(text)); }
  void SetControlText(const WString& name, const WString& text) override {
    if (QObject* o = FindDepthFirst(&form_, ToQ(name))) SetText(o, ToQ(text));
  }
  void SetTabText(std::int32_t child, std::int32_t tab, const WString& text) override {
    if (child < 0 || static_cast<std::size_t>(child) >= children_.size()) return;
    auto* tabs = qobject_cast<QTabWidget*>(children_[static_cast<std::size_t>(child)]);
    if (tabs && tab >= 0 && tab < tabs->count()) tabs->setTabText(tab, ToQ(text));
  }

 private:
  static QObject* FindDepthFirst(QObject* parent, const QString& name) {
    for (QObject* c : parent->children()) {
      if (!c->isWidgetType()) continue;
      if (c->objectName() == name) return c;
      if (QObject* found = FindDepthFirst(c, name)) return found;
    }
    return nullptr;
  }
  static void SetText(QObject* o, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(o)) e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(o)) c->setEditText(text);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(o)) m->setPlainText(text);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setWindowTitle(text);
  }

  QMainWindow& form_;
  std::vector<QWidget*> children_;
};

QLabel* NewLabel(QWidget* parent, const char* name, const char16_t* text) {
  auto* l = new QLabel(ToQ(text), parent);
  l->setObjectName(name);
  return l;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, int width, int field = -1) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMinimumWidth(Px(e, width));
  if (field >= 0) e->setProperty("field", field);
  return e;
}

QComboBox* NewCombo(QWidget* parent, const char* name, int width) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMinimumWidth(Px(c, width));
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return c;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char16_t* text, int width = 64) {
  auto* b = new QPushButton(ToQ(text), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  // The narrow "+" and "-" buttons keep their size; the others grow with
  // their captions.
  if (width < 30) b->setFixedWidth(Px(b, width + 6));
  else b->setMinimumWidth(Px(b, width));
  return b;
}

QRadioButton* NewRadio(QWidget* parent, const char* name, const char16_t* text, int code) {
  auto* r = new QRadioButton(ToQ(text), parent);
  r->setObjectName(name);
  r->setProperty("code", code);
  return r;
}

}  // namespace

frmMain::frmMain(TOptions& options, TMultiLang& language, TResString& strings, std::vector<WString> arguments,
                 TMainHooks hooks)
    : options_(options),
      language_(language),
      strings_(strings),
      arguments_(std::move(arguments)),
      hooks_(std::move(hooks)),
      list_(NewTagList()) {
  setObjectName("frmMain");
  BuildControls();
  BuildActions();
  BuildMenus();
  BuildToolbar();
  BuildPopup();
  StartUp();
}

frmMain::~frmMain() {
  // The view and model refer to the record list; they go first.
  delete FileView;
  FileView = nullptr;
  delete model_;
  model_ = nullptr;
}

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
  TabControl1->addTab(BuildTagPage(), ToQ(u"Tag"));
  TabControl1->addTab(BuildRenamePage(), ToQ(u"Rename"));
  TabControl1->addTab(BuildCodePagePage(), ToQ(u"Code Page"));
  TabControl1->addTab(BuildImportPage(), ToQ(u"Import List"));
  TabControl1->addTab(BuildLogPage(), ToQ(u"Log"));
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

  connect(FileView, &TFileView::filesDropped, this, [this](const std::vector<WString>& p) { DropFiles(p); });
  connect(FileView, &TFileView::selectionSettled, this, [this] { FillPanel(); });
  connect(FileView, &QAbstractItemView::doubleClicked, this, [this] { PlayCmd(); });
  connect(FileView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    PreparePopup();
    PopupMenu1->popup(FileView->viewport()->mapToGlobal(at));
  });
  edPath->installEventFilter(this);
}

QWidget* frmMain::BuildTagPage() {
  auto* page = new QWidget(this);
  page->setObjectName("pnlTag");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(Px(this, 6), Px(this, 6), Px(this, 6), Px(this, 6));
  grid->setHorizontalSpacing(Px(this, 8));

  lblArtist = NewLabel(page, "lblArtist", u"Artist");
  edtArtist = NewEdit(page, "edtArtist", 169, lcArtist);
  lblTitle = NewLabel(page, "lblTitle", u"Title");
  edtTitle = NewEdit(page, "edtTitle", 169, lcTitle);
  lblGenre = NewLabel(page, "lblGenre", u"Genre");
  edtGenre = NewEdit(page, "edtGenre", 73, lcGenre);
  lblYear = NewLabel(page, "lblYear", u"Year");
  edtYear = NewEdit(page, "edtYear", 49, lcYear);
  lblTrack = NewLabel(page, "lblTrack", u"Track");
  edtTrack = NewEdit(page, "edtTrack", 33, lcTrack);
  lblAlbum = NewLabel(page, "lblAlbum", u"Album");
  edtAlbum = NewEdit(page, "edtAlbum", 169, lcAlbum);
  lblComment = NewLabel(page, "lblComment", u"Comment");
  edtComment = NewEdit(page, "edtComment", 169, lcComment);
  auto* label2 = NewLabel(page, "Label2", u"Guess Tag from Filename");
  cbTagMacro = NewCombo(page, "cbTagMacro", 170);
  auto* add = NewButton(page, "btnTagMacroAdd", u"+", 22);
  auto* del = NewButton(page, "btnTagMacroDel", u"-", 22);
  auto* label3 = NewLabel(page, "Label3", u"Press [Enter] to change Field values of selected files");

  for (QLabel* l : {lblArtist, lblTitle, lblGenre}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblArtist->setBuddy(edtArtist);
  lblTitle->setBuddy(edtTitle);
  lblGenre->setBuddy(edtGenre);
  lblYear->setBuddy(edtYear);
  lblTrack->setBuddy(edtTrack);
  lblAlbum->setBuddy(edtAlbum);
  lblComment->setBuddy(edtComment);

  auto* genreYear = new QHBoxLayout;
  genreYear->setSpacing(Px(this, 6));
  genreYear->addWidget(edtGenre, 3);
  genreYear->addWidget(lblYear);
  genreYear->addWidget(edtYear, 2);
  auto* trackRow = new QHBoxLayout;
  trackRow->addWidget(edtTrack);
  trackRow->addStretch(1);

  grid->addWidget(lblArtist, 0, 0);
  grid->addWidget(edtArtist, 0, 1);
  grid->addWidget(lblTrack, 0, 2);
  grid->addLayout(trackRow, 0, 3);
  grid->addWidget(lblTitle, 1, 0);
  grid->addWidget(edtTitle, 1, 1);
  grid->addWidget(lblAlbum, 1, 2);
  grid->addWidget(edtAlbum, 1, 3);
  grid->addWidget(lblGenre, 2, 0);
  grid->addLayout(genreYear, 2, 1);
  grid->addWidget(lblComment, 2, 2);
  grid->addWidget(edtComment, 2, 3);
  auto* guessRow = new QHBoxLayout;
  guessRow->addWidget(label2);
  guessRow->addWidget(cbTagMacro, 1);
  guessRow->addWidget(add);
  guessRow->addWidget(del);
  guessRow->setSpacing(Px(this, 2));
  grid->addLayout(guessRow, 3, 0, 1, 4);
  grid->addWidget(label3, 4, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setColumnStretch(4, 1);

  for (QLineEdit* e : {edtArtist, edtTitle, edtTrack, edtAlbum, edtGenre, edtYear, edtComment})
    e->installEventFilter(this);
  cbTagMacro->lineEdit()->installEventFilter(this);
  connect(cbTagMacro, &QComboBox::activated, this, [this](int i) { GuessTag(FromQ(cbTagMacro->itemText(i))); });
  connect(add, &QPushButton::clicked, this, [this] { MacroAdd(0); });
  connect(del, &QPushButton::clicked, this, [this] { MacroDelete(0); });
  return page;
}

QWidget* frmMain::BuildRenamePage() {
  auto* page = new QWidget(this);
  page->setObjectName("pnlRename");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(Px(this, 10), Px(this, 6), Px(this, 6), Px(this, 6));
  grid->setHorizontalSpacing(Px(this, 8));

  auto* label1 = NewLabel(page, "Label1", u"Tag to Filename");
  cbFileMacro = NewCombo(page, "cbFileMacro", 242);
  auto* add = NewButton(page, "btnFileMacroAdd", u"+", 25);
  auto* del = NewButton(page, "btnFileMacroDel", u"-", 22);
  auto* lblFile = NewLabel(page, "lblFile", u"Filename");
  edtFile = NewEdit(page, "edtFile", 241);
  auto* lblDigits = NewLabel(page, "lblDigits", u"Track Digits");
  edDigits = NewEdit(page, "edDigits", 33);
  edDigits->setText(QStringLiteral("2"));
  edDigits->setMaximumWidth(Px(this, 45));
  MHUpDown1 = new TUpDown(0, kDigitsMax, page);
  MHUpDown1->setObjectName("MHUpDown1");
  MHUpDown1->setFixedHeight(edDigits->sizeHint().height());
  btnRename = NewButton(page, "btnRename", u"Rename File", 133);
  lblFile->setBuddy(edtFile);
  lblDigits->setBuddy(edDigits);

  grid->addWidget(label1, 0, 0);
  auto* macroRow = new QHBoxLayout;
  macroRow->setSpacing(Px(this, 2));
  macroRow->addWidget(cbFileMacro, 1);
  macroRow->addWidget(add);
  macroRow->addWidget(del);
  grid->addLayout(macroRow, 0, 1);
  grid->addWidget(lblFile, 1, 0);
  grid->addWidget(edtFile, 1, 1);
  grid->addWidget(lblDigits, 2, 0);
  auto* digitsRow = new QHBoxLayout;
  digitsRow->setSpacing(Px(this, 2));
  digitsRow->addWidget(edDigits);
  digitsRow->addWidget(MHUpDown1);
  digitsRow->addSpacing(Px(this, 16));
  digitsRow->addWidget(btnRename);
  digitsRow->addStretch(1);
  grid->addLayout(digitsRow, 2, 1);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(2, 1);

  cbFileMacro->lineEdit()->installEventFilter(this);
  edtFile->installEventFilter(this);
  connect(cbFileMacro, &QComboBox::activated, this,
          [this](int i) { ProposeNamesWith(FromQ(cbFileMacro->itemText(i)), Digits()); });
  connect(MHUpDown1, &TUpDown::clicked, this, [this](int delta) { DigitsStep(delta); });
  connect(add, &QPushButton::clicked, this, [this] { MacroAdd(1); });
  connect(del, &QPushButton::clicked, this, [this] { MacroDelete(1); });
  return page;
}

QWidget* frmMain::BuildCodePagePage() {
  auto* page = new QWidget(this);
  page->setObjectName("pnlCodePage");
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(Px(this, 5), Px(this, 4), Px(this, 5), Px(this, 4));

  btnChangeCP = NewButton(page, "btnChangeCP", u"Change", 93);
  chkAutoChange = new QCheckBox(ToQ(u"Auto Change"), page);
  chkAutoChange->setObjectName("chkAutoChange");
  btnFull2Half = NewButton(page, "btnFull2Half", u"Full to Half", 93);
  chkDisplayValue = new QCheckBox(ToQ(u"Use display value"), page);
  chkDisplayValue->setObjectName("chkDisplayValue");

  grpSource = new QGroupBox(ToQ(u"Source"), page);
  grpSource->setObjectName("grpSource");
  {
    auto* g = new QGridLayout(grpSource);
    g->setVerticalSpacing(0);
    QRadioButton* r1 = NewRadio(grpSource, "rbf1", u"Big5", kSourceBig5);
    QRadioButton* r2 = NewRadio(grpSource, "rbf2", u"GBK", kSourceGbk);
    QRadioButton* r7 = NewRadio(grpSource, "rbf7", u"EUC_KR", kSourceEucKr);
    QRadioButton* r3 = NewRadio(grpSource, "rbf3", u"Shift-JIS", kSourceShiftJis);
    QRadioButton* r4 = NewRadio(grpSource, "rbf4", u"Unicode", kSourceUnicode);
    QRadioButton* r6 = NewRadio(grpSource, "rbf6", u"KOI8-R", kSourceKoi8r);
    QRadioButton* r8 = NewRadio(grpSource, "rbf8", u"Windows-Cyrillic", kSourceCyrillic);
    QRadioButton* rw = NewRadio(grpSource, "rbfWin", u"Windows", kWindows);
    cbfWinCP = NewCombo(grpSource, "cbfWinCP", 105);
    g->addWidget(r1, 0, 0);
    g->addWidget(r2, 1, 0);
    g->addWidget(r7, 2, 0);
    g->addWidget(r3, 3, 0);
    g->addWidget(r4, 4, 0);
    g->addWidget(r6, 0, 1);
    g->addWidget(r8, 1, 1);
    g->addWidget(rw, 2, 1);
    g->addWidget(cbfWinCP, 3, 1, 2, 1, Qt::AlignTop);
    sourceButtons_ = {r1, r2, r7, r3, r4, r6, r8, rw};
    r2->setChecked(true);
  }
  grpDest = new QGroupBox(ToQ(u"Destination"), page);
  grpDest->setObjectName("grpDest");
  {
    auto* g = new QGridLayout(grpDest);
    g->setVerticalSpacing(0);
    QRadioButton* t1 = NewRadio(grpDest, "rbt1", u"Big5", kDestBig5);
    QRadioButton* t2 = NewRadio(grpDest, "rbt2", u"GBK", kDestGbk);
    QRadioButton* t7 = NewRadio(grpDest, "rbt7", u"EUC_KR", kDestEucKr);
    QRadioButton* t3 = NewRadio(grpDest, "rbt3", u"Shift-JIS", kDestShiftJis);
    QRadioButton* t4 = NewRadio(grpDest, "rbt4", u"Unicode", kDestUnicode);
    QRadioButton* t5 = NewRadio(grpDest, "rbt5", u"Unicode T.Chinese", kDestTraditional);
    QRadioButton* t6 = NewRadio(grpDest, "rbt6", u"Unicode S.Chinese", kDestSimplified);
    QRadioButton* tw = NewRadio(grpDest, "rbtWin", u"Windows", kWindows);
    cbtWinCP = NewCombo(grpDest, "cbtWinCP", 105);
    g->addWidget(t1, 0, 0);
    g->addWidget(t2, 1, 0);
    g->addWidget(t7, 2, 0);
    g->addWidget(t3, 3, 0);
    g->addWidget(t4, 4, 0);
    g->addWidget(t5, 0, 1);
    g->addWidget(t6, 1, 1);
    g->addWidget(tw, 2, 1);
    g->addWidget(cbtWinCP, 3, 1, 2, 1, Qt::AlignTop);
    destButtons_ = {t1, t2, t7, t3, t4, t5, t6, tw};
    t1->setChecked(true);
  }
  grpTarget = new QGroupBox(ToQ(u"Target"), page);
  grpTarget->setObjectName("grpTarget");
  {
    auto* g = new QVBoxLayout(grpTarget);
    g->setSpacing(0);
    rdTag = NewRadio(grpTarget, "rdTag", u"Tag", 0);
    rdFilename = NewRadio(grpTarget, "rdFilename", u"Filename", 0);
    rdFoder = NewRadio(grpTarget, "rdFoder", u"Folder", 0);
    rdTag->setChecked(true);
    rdFoder->hide();  // folders are never converted
    g->addWidget(rdTag);
    g->addWidget(rdFilename);
    g->addWidget(rdFoder);
    g->addStretch(1);
  }

  auto* commands = new QVBoxLayout;
  commands->addWidget(btnChangeCP);
  commands->addWidget(chkAutoChange);
  commands->addWidget(btnFull2Half);
  commands->addWidget(chkDisplayValue);
  commands->addStretch(1);
  auto* targetColumn = new QVBoxLayout;
  targetColumn->addWidget(grpTarget);
  targetColumn->addStretch(1);
  row->addWidget(grpSource);
  row->addWidget(grpDest);
  row->addLayout(commands);
  row->addLayout(targetColumn);
  row->addStretch(1);

  // A choice is made only by releasing a mouse button over a button.
  for (QRadioButton* r : sourceButtons_) r->installEventFilter(this);
  for (QRadioButton* r : destButtons_) r->installEventFilter(this);
  connect(btnChangeCP, &QPushButton::clicked, this, [this] { ConvertCmd(); });
  connect(btnFull2Half, &QPushButton::clicked, this, [this] { FullToHalfCmd(); });
  return page;
}

QWidget* frmMain::BuildImportPage() {
  auto* page = new QWidget(this);
  page->setObjectName("pnlImportList");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(Px(this, 5), Px(this, 5), Px(this, 5), Px(this, 5));
  btnImport = NewButton(page, "btnImport", u"&Import...", 72);
  btnExport = NewButton(page, "btnExport", u"&Export...", 72);
  cbMacro = NewCombo(page, "cbMacro", 474);
  auto* add = NewButton(page, "btnMacroAdd", u"+", 25);
  auto* del = NewButton(page, "btnMacroDel", u"-", 22);
  btnCopy = NewButton(page, "btnCopy", u"&Copy", 72);
  btnPaste = NewButton(page, "btnPaste", u"&Paste", 72);
  btnApply = NewButton(page, "btnApply", u"&Apply", 72);
  mmImport = new QPlainTextEdit(page);
  mmImport->setObjectName("mmImport");
  mmImport->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The memos fill their page; they do not make the pages taller.
  mmImport->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);

  auto* top = new QHBoxLayout;
  top->setSpacing(Px(this, 2));
  top->addWidget(btnImport);
  top->addWidget(btnExport);
  top->addSpacing(Px(this, 12));
  top->addWidget(cbMacro, 1);
  top->addWidget(add);
  top->addWidget(del);
  grid->addLayout(top, 0, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(Px(this, 2));
  buttons->addWidget(btnCopy);
  buttons->addWidget(btnPaste);
  buttons->addWidget(btnApply);
  buttons->addStretch(1);
  grid->addLayout(buttons, 1, 0);
  grid->addWidget(mmImport, 1, 1);
  grid->setColumnStretch(1, 1);

  connect(btnCopy, &QPushButton::clicked, this, [this] { CopyLinesCmd(); });
  connect(btnPaste, &QPushButton::clicked, this, [this] { PasteLinesCmd(); });
  connect(btnApply, &QPushButton::clicked, this, [this] { ApplyImportText(); });
  connect(add, &QPushButton::clicked, this, [this] { MacroAdd(2); });
  connect(del, &QPushButton::clicked, this, [this] { MacroDelete(2); });
  return page;
}

QWidget* frmMain::BuildLogPage() {
  auto* page = new QWidget(this);
  page->setObjectName("pnlLog");
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(Px(this, 8), Px(this, 8), Px(this, 8), Px(this, 8));
  btnClearLog = NewButton(page, "btnClearLog", u"Clear");
  mmLog = new QPlainTextEdit(page);
  mmLog->setObjectName("mmLog");
  mmLog->setReadOnly(true);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmLog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  auto* left = new QVBoxLayout;
  left->addWidget(btnClearLog);
  left->addStretch(1);
  row->addLayout(left);
  row->addWidget(mmLog, 1);
  connect(btnClearLog, &QPushButton::clicked, this, [this] {
    log_.Clear();
    mmLog->clear();
  });
  return page;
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
  for (QComboBox* box : {cbfWinCP, cbtWinCP}) {
    for (WStringView item : kWindowsCodePageItems) box->addItem(ToQ(item));
    box->setCurrentIndex(0);
  }
  TabControl1->setCurrentIndex(0);

  SourceCode_ = kSourceGbk;
  EnableDestinationsFor(SourceCode_);

  // The taskbar entry carries the same text; with both equal the desktop
  // shows it once.
  const QString caption = ToQ(WString(kProgramName) + kVersionText);
  QGuiApplication::setApplicationDisplayName(caption);
  setWindowTitle(caption);

  chkAutoChange->setChecked(options_.AutoChange);
  chkDisplayValue->setChecked(options_.DisplayValue);

  if (!arguments_.empty()) {
    // Files are listed as given, whatever their kind; a folder given by
    // itself is opened, and folders among files give their audio files.
    if (arguments_.size() == 1 && FolderExists(arguments_.front())) {
      if (explorer_) explorer_->SelectPath(arguments_.front());
      else OpenFolderPath(arguments_.front());
    } else {
      for (const WString& path : arguments_) {
        if (FolderExists(path)) ScanFolder(*list_, path, false);
        else AddPaths(*list_, {path});
      }
      model_->Reset();
    }
  } else {
    WString start;
    if (options_.StartupFolder == 0) start = options_.DefaultFolder;
    else if (options_.StartupFolder == 1) start = options_.LastFolder;
    if (!start.empty()) {
      if (explorer_) {
        explorer_->SelectPath(start);
      } else {
        edPath->setText(ToQ(start));
        CurrentFolder_ = start;
        OpenFolder(*list_, start);
        model_->Reset();
      }
    }
  }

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

void frmMain::ApplyLanguage() {
  const std::vector<WString> folders = LanguageFolders(options_.FilePath);
  // A language chosen from the locale for which no file is installed would
  // leave every caption empty; the built-in English texts stay instead.
  if (!options_.DefLang && FindLanguageFile(AnsiToWide(options_.Lang), folders).empty()) {
    strings_.LoadDefaults();
    return;
  }
  if (!SettleLanguage(options_, folders, language_, strings_)) return;
  TMainLangForm form(*this, {Panel1, Toolbar1, TabControl1, FileView});
  language_.ApplyToForm(form);

  struct TActionStrings {
    QAction* action;
    const WString* caption;
    const WString* hint;
  };
  const TResString& s = strings_;
  const TActionStrings actions[] = {
      {actShowExplorer, &s.ShowExplorer, &s.ShowExplorer},
      {actAddFiles, &s.AddFiles, &s.AddFiles},
      {actCopyTag, &s.CopyTag, &s.CopyTag},
      {actAbout, &s.About, nullptr},
      {actAddFolder, &s.AddFolder, &s.AddFolder},
      {actFindSubfolder, nullptr, &s.FindSubfolder},
      {actImport, &s.Import, nullptr},
      {actExport, &s.Export, nullptr},
      {actEditFolder, &s.EditFolder, nullptr},
      {actRefresh, &s.Refresh, &s.Refresh},
      {actReload, &s.Reload, &s.Reload},
      {actRemoveTag, &s.RemoveTag, nullptr},
      {actOptions, &s.Options, &s.Options},
      {actExit, &s.Exit, &s.Exit},
      {actPasteTag, &s.PasteTag, &s.PasteTag},
      {actSelectAll, &s.SelectAll, nullptr},
      {actCut, &s.Cut, &s.Cut},
      {actSaveTag, &s.SaveTag, &s.SaveTag},
      {actRenameFile, &s.RenameFile, &s.RenameFile},
      {actInverseSelection, &s.InverseSelection, nullptr},
      {actPlay, &s.Play, nullptr},
  };
  for (const TActionStrings& a : actions) {
    if (a.caption) {
      // A tab in the text carries the shortcut name the menus show.
      const TActionText text = SplitActionText(*a.caption);
      QString shown = ToQ(text.Caption);
      if (text.Shortcut) shown += QLatin1Char('\t') + ToQ(*text.Shortcut);
      a.action->setText(shown);
    }
    // A shortcut name after a tab belongs to menus, not to tooltips.
    if (a.hint) a.action->setProperty("hint", ToQ(SplitActionText(*a.hint).Caption));
    a.action->changed();
  }
  mnuFile->setTitle(ToQ(s.Files));
  mnuEdit->setTitle(ToQ(s.Edit));
  mnuFavorite->setTitle(ToQ(s.Favorite));
  actAddFav->setText(ToQ(s.Add));
  itmOrganize->setText(ToQ(s.Organize));
  mnuTools->setTitle(ToQ(s.Tools));
  mnuHelp->setTitle(ToQ(s.Help));
  itmWebsite->setText(ToQ(s.Website));
  itmForums->setText(ToQ(s.Forums));
  itmOpenFolder->setText(ToQ(s.OpenFolder));
  itmReloadTag->setText(ToQ(s.ReloadTag));
  itmEditFilename->setText(ToQ(s.EditFilename));

  const WString* headers[kColumnCount] = {&s.FileName, &s.Folder, &s.Rename, &s.State,
                                          &s.Version,  &s.Artist, &s.Title,  &s.Track,
                                          &s.Album,    &s.Genre,  &s.Year,   &s.Comment};
  for (int c = 0; c < kColumnCount; ++c) model_->SetHeader(c, ToQ(*headers[c]));
  lblArtist->setText(ToQ(s.Artist));
  lblTitle->setText(ToQ(s.Title));
  lblTrack->setText(ToQ(s.Track));
  lblAlbum->setText(ToQ(s.Album));
  lblGenre->setText(ToQ(s.Genre));
  lblYear->setText(ToQ(s.Year));
  lblComment->setText(ToQ(s.Comment));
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
  options_.AutoChange = chkAutoChange->isChecked();
  options_.DisplayValue = chkDisplayValue->isChecked();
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
  store(cbFileMacro, options_.TagFileMacros);
  store(cbTagMacro, options_.FileTagMacros);
  store(cbMacro, options_.ImportMacros);
  options_.SaveOptions();
  Converter_.reset();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* radio = qobject_cast<QRadioButton*>(watched);
    if (radio && radio->isEnabled()) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (radio->rect().contains(mouse->position().toPoint())) {
        const bool isSource = std::find(sourceButtons_.begin(), sourceButtons_.end(), radio) != sourceButtons_.end();
        const bool isDest = std::find(destButtons_.begin(), destButtons_.end(), radio) != destButtons_.end();
        if (isSource || isDest) {
          // The release does the choosing, whichever button it was; the
          // radio's own click handling is bypassed so both agree.
          radio->setChecked(true);
          if (isSource) ChooseSource(radio);
          else ChooseDest(radio);
          return true;
        }
      }
    }
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    auto* radio = qobject_cast<QRadioButton*>(watched);
    if (radio && (std::find(sourceButtons_.begin(), sourceButtons_.end(), radio) != sourceButtons_.end() ||
                  std::find(destButtons_.begin(), destButtons_.end(), radio) != destButtons_.end())) {
      radio->setFocus(Qt::MouseFocusReason);
      return true;
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;

  if (auto* radio = qobject_cast<QRadioButton*>(watched)) {
    // Keys move the focus between the code page buttons but choose nothing.
    Q_UNUSED(radio);
    return key->key() == Qt::Key_Space || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
           key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Select;
  }
  if (watched == edPath) {
    if (!enter) return false;
    PathEntered();
    return true;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && edit->property("field").isValid()) {
    if (!enter) return false;
    ApplyFieldFrom(edit);
    return true;
  }
  if (watched == edtFile) {
    if (!enter) return false;
    ProposeOneNameFromBox();
    return true;
  }
  if (watched == cbFileMacro->lineEdit()) {
    // A typed pattern takes effect at the next click of the digits arrows.
    return enter;
  }
  if (watched == cbTagMacro->lineEdit()) {
    // Every character key guesses with the text as it stands before the
    // key, so the Enter that ends the typing applies the whole pattern.
    const bool character = !key->text().isEmpty() && (key->modifiers() & ~Qt::ShiftModifier & ~Qt::KeypadModifier) == 0;
    if (character || enter || key->key() == Qt::Key_Backspace) GuessTag(FromQ(cbTagMacro->lineEdit()->text()));
    return enter;
  }
  return false;
}

}  // namespace quenlar
