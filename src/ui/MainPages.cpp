/*
 * Builds the four work pages of the main window (Rename, Code Page, Import List and Log), lays out
 * their controls and turns the user's actions into signals for the window to handle. Most pages
 * keep no state beyond their controls. The Code Page page is the exception. It tracks the chosen
 * source and destination codes, lets only a mouse release over a radio button make a choice
 * through its event filter, and limits the enabled destinations to those the source allows. It can
 * also take a whole choice from a Detect line, and Request() gathers all of this into one
 * conversion request.
 */
#include "MainPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "DetectList.h"
#include "FormBuild.h"
#include "ui/base/QtText.h"
#include "UpDown.h"
#include "text/CodePageTable.h"
#include "text/CodePages.h"

namespace quenlar {

using namespace form;

namespace {
// Upper end of the track digits arrows; the lower end is 0, and both are given to TUpDown below.
constexpr int kDigitsMax = 100;
}  // namespace

TRenamePage::TRenamePage(QWidget* parent) : QWidget(parent) {
  QWidget* page = this;
  setObjectName("pnlRename");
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
  // The digit count starts at 2, and Digits() reads it until the user edits the box or clicks the
  // arrows.
  edDigits->setText(QStringLiteral("2"));
  edDigits->setMaximumWidth(Px(this, 45));
  MHUpDown1 = new TUpDown(0, kDigitsMax, page);
  MHUpDown1->setObjectName("MHUpDown1");
  // The arrows take the edit's height so the digits row stays level.
  MHUpDown1->setFixedHeight(edDigits->sizeHint().height());
  btnRename = NewButton(page, "btnRename", u"Rename File", 133);
  lblFile->setBuddy(edtFile);
  lblDigits->setBuddy(edDigits);

  // Labels go in column 0 and their controls in column 1; the first row holds the pattern box with
  // its add and delete buttons.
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
  // Row 3 and column 2 hold nothing; stretching them keeps the three rows packed at the top left
  // instead of spread over the page.
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(2, 1);

  // A typed pattern proposes names on Enter (and at the next click of the
  // digits arrows); Enter does not add it to the list.
  cbFileMacro->setInsertPolicy(QComboBox::NoInsert);
  // Enter in the box's own edit proposes with the typed text, whether or not it is one of the
  // items.
  connect(cbFileMacro->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { Q_EMIT proposeRequested(cbFileMacro->currentText(), Digits()); });
  // Enter in the name edit hands the typed name on; filling the edit through ShowName emits
  // nothing.
  connect(edtFile, &QLineEdit::returnPressed, this, [this] { Q_EMIT nameEntered(edtFile->text()); });
  // A picked item proposes with that item's own text, taken by index.
  connect(cbFileMacro, &QComboBox::activated, this,
          [this](int i) { Q_EMIT proposeRequested(cbFileMacro->itemText(i), Digits()); });
  // The preview uses the count the box shows as the click comes; the box
  // then shows the new count, which the next preview uses.
  connect(MHUpDown1, &TUpDown::clicked, this, [this](int delta) {
    // Example: the box shows 2 and an arrow is clicked, so the preview is asked with 2 and the box
    // then shows what Stepped gives for 2 and the click's delta.
    const int digits = Digits();
    Q_EMIT proposeRequested(cbFileMacro->currentText(), digits);
    edDigits->setText(QString::number(MHUpDown1->Stepped(digits, delta)));
  });
  // Add and delete only signal; the list itself is changed by whoever receives them.
  connect(add, &QPushButton::clicked, this, &TRenamePage::addPatternRequested);
  connect(del, &QPushButton::clicked, this, &TRenamePage::deletePatternRequested);
}

TCodePagePage::TCodePagePage(QWidget* parent) : QWidget(parent) {
  QWidget* page = this;
  setObjectName("pnlCodePage");
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(Px(this, 5), Px(this, 4), Px(this, 5), Px(this, 4));

  // Change, Full to Half and Detect stay local, since only their clicked signals are used.
  auto* btnChangeCP = NewButton(page, "btnChangeCP", u"Change", 93);
  chkAutoChange = new QCheckBox(ToQ(u"Auto Change"), page);
  chkAutoChange->setObjectName("chkAutoChange");
  auto* btnFull2Half = NewButton(page, "btnFull2Half", u"Full to Half", 93);
  chkDisplayValue = new QCheckBox(ToQ(u"Use display value"), page);
  chkDisplayValue->setObjectName("chkDisplayValue");
  auto* btnDetect = NewButton(page, "btnDetect", u"Detect", 93);
  lvDetect = new TDetectList(page);

  auto* grpSource = new QGroupBox(ToQ(u"Source"), page);
  grpSource->setObjectName("grpSource");
  {
    auto* g = new QGridLayout(grpSource);
    g->setVerticalSpacing(0);
    // Each button takes its caption and code from the code page table.
    auto sourceButton = [&](const char* name) {
      // The entry is used without a check, so every button name passed here must be in the code
      // page table.
      const TSourceEntry* e = SourceOfButton(name);
      return NewRadio(grpSource, name, e->caption, e->code);
    };
    // Creation order is also the order of sourceButtons_, which ChooseDetected and the event
    // filter search; the grid places rbf9 last in the first column, below rbf4.
    QRadioButton* r1 = sourceButton("rbf1");
    QRadioButton* r2 = sourceButton("rbf2");
    QRadioButton* r7 = sourceButton("rbf7");
    QRadioButton* r3 = sourceButton("rbf3");
    QRadioButton* r4 = sourceButton("rbf4");
    QRadioButton* r6 = sourceButton("rbf6");
    QRadioButton* r8 = sourceButton("rbf8");
    QRadioButton* rw = sourceButton("rbfWin");
    QRadioButton* r9 = sourceButton("rbf9");
    cbfWinCP = NewCombo(grpSource, "cbfWinCP", 105);
    g->addWidget(r1, 0, 0);
    g->addWidget(r2, 1, 0);
    g->addWidget(r7, 2, 0);
    g->addWidget(r3, 3, 0);
    g->addWidget(r4, 4, 0);
    g->addWidget(r9, 5, 0);
    g->addWidget(r6, 0, 1);
    g->addWidget(r8, 1, 1);
    g->addWidget(rw, 2, 1);
    // The Windows code page list spans rows 3 and 4 of the second column, under the Windows
    // button.
    g->addWidget(cbfWinCP, 3, 1, 2, 1, Qt::AlignTop);
    sourceButtons_ = {r1, r2, r7, r3, r4, r6, r8, rw, r9};
    // Only the buttons are set here; source_ and dest_ keep their initial values from the class
    // and are not read back from these buttons.
    r2->setChecked(true);
  }
  auto* grpDest = new QGroupBox(ToQ(u"Destination"), page);
  grpDest->setObjectName("grpDest");
  {
    auto* g = new QGridLayout(grpDest);
    g->setVerticalSpacing(0);
    auto destButton = [&](const char* name) {
      const TDestEntry* e = DestOfButton(name);
      return NewRadio(grpDest, name, e->caption, e->code);
    };
    QRadioButton* t1 = destButton("rbt1");
    QRadioButton* t2 = destButton("rbt2");
    QRadioButton* t7 = destButton("rbt7");
    QRadioButton* t3 = destButton("rbt3");
    QRadioButton* t4 = destButton("rbt4");
    QRadioButton* t5 = destButton("rbt5");
    QRadioButton* t6 = destButton("rbt6");
    QRadioButton* tw = destButton("rbtWin");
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
  auto* grpTarget = new QGroupBox(ToQ(u"Target"), page);
  grpTarget->setObjectName("grpTarget");
  {
    auto* g = new QVBoxLayout(grpTarget);
    g->setSpacing(0);
    // Target buttons carry code 0 and are not filtered; Request reads only rdFilename and treats
    // anything else as Tag.
    QRadioButton* rdTag = NewRadio(grpTarget, "rdTag", u"Tag", 0);
    rdFilename = NewRadio(grpTarget, "rdFilename", u"Filename", 0);
    QRadioButton* rdFoder = NewRadio(grpTarget, "rdFoder", u"Folder", 0);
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
  targetColumn->addWidget(btnDetect);
  targetColumn->addStretch(1);
  row->addWidget(grpSource);
  row->addWidget(grpDest);
  row->addLayout(commands);
  row->addLayout(targetColumn);
  // The candidates take the room the page has to spare, but never make the
  // page taller.
  lvDetect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  // Keeps a usable width for the candidates even when the page is narrow.
  lvDetect->setMinimumWidth(Px(this, 220));
  row->addWidget(lvDetect, 1);

  // A choice is made only by releasing a mouse button over a button.
  for (QRadioButton* r : sourceButtons_) r->installEventFilter(this);
  for (QRadioButton* r : destButtons_) r->installEventFilter(this);
  connect(btnChangeCP, &QPushButton::clicked, this, &TCodePagePage::convertRequested);
  connect(btnFull2Half, &QPushButton::clicked, this, &TCodePagePage::fullToHalfRequested);
  connect(btnDetect, &QPushButton::clicked, this, &TCodePagePage::detectRequested);
  // Picking a Detect line applies its source, code page and destination through ChooseDetected.
  connect(lvDetect, &TDetectList::chosen, this, &TCodePagePage::ChooseDetected);

  // Both Windows lists get the same items, with the first one selected.
  for (QComboBox* box : {cbfWinCP, cbtWinCP}) {
    for (WStringView item : kWindowsCodePageItems) box->addItem(ToQ(item));
    box->setCurrentIndex(0);
  }
  // Enables the destinations the initial source allows before the user makes any choice.
  EnableDestinationsFor(source_);
}

TImportPage::TImportPage(QWidget* parent) : QWidget(parent) {
  QWidget* page = this;
  setObjectName("pnlImportList");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(Px(this, 5), Px(this, 5), Px(this, 5), Px(this, 5));
  btnImport = NewButton(page, "btnImport", u"&Import...", 72);
  btnExport = NewButton(page, "btnExport", u"&Export...", 72);
  cbMacro = NewCombo(page, "cbMacro", 474);
  auto* add = NewButton(page, "btnMacroAdd", u"+", 25);
  auto* del = NewButton(page, "btnMacroDel", u"-", 22);
  auto* btnCopy = NewButton(page, "btnCopy", u"&Copy", 72);
  auto* btnPaste = NewButton(page, "btnPaste", u"&Paste", 72);
  auto* btnApply = NewButton(page, "btnApply", u"&Apply", 72);
  mmImport = new QPlainTextEdit(page);
  mmImport->setObjectName("mmImport");
  // No wrapping, so each line of the memo stays one visual line.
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
  // The top row spans both columns; below it the buttons sit in column 0, and the memo in column 1
  // takes all spare width.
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

  connect(btnCopy, &QPushButton::clicked, this, &TImportPage::copyRequested);
  connect(btnPaste, &QPushButton::clicked, this, &TImportPage::pasteRequested);
  connect(btnApply, &QPushButton::clicked, this, &TImportPage::applyRequested);
  connect(add, &QPushButton::clicked, this, &TImportPage::addPatternRequested);
  connect(del, &QPushButton::clicked, this, &TImportPage::deletePatternRequested);
}

TLogPage::TLogPage(QWidget* parent) : QWidget(parent) {
  QWidget* page = this;
  setObjectName("pnlLog");
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(Px(this, 8), Px(this, 8), Px(this, 8), Px(this, 8));
  auto* btnClearLog = NewButton(page, "btnClearLog", u"Clear");
  mmLog = new QPlainTextEdit(page);
  mmLog->setObjectName("mmLog");
  // Read-only, so lines reach the log only through Append.
  mmLog->setReadOnly(true);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmLog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  auto* left = new QVBoxLayout;
  left->addWidget(btnClearLog);
  left->addStretch(1);
  row->addLayout(left);
  row->addWidget(mmLog, 1);
  // The memo is emptied before the signal, so receivers already see an empty log.
  connect(btnClearLog, &QPushButton::clicked, this, [this] {
    mmLog->clear();
    Q_EMIT cleared();
  });
}

// Adds the line as a new paragraph at the end of the log.
void TLogPage::Append(const QString& line) { mmLog->appendPlainText(line); }

// ---- page state -----------------------------------------------------------------

int TRenamePage::Digits() const { return DigitCount(FromQ(edDigits->text())); }

// Only sets the text; nameEntered is emitted when the user presses Enter.
void TRenamePage::ShowName(const QString& name) { edtFile->setText(name); }

QString TImportPage::Lines() const { return mmImport->toPlainText(); }

void TImportPage::SetLines(const QString& text) { mmImport->setPlainText(text); }

namespace {
// Reads the button's "code" property as a byte; a button without that property gives 0.
std::uint8_t CodeOf(const QRadioButton* b) { return static_cast<std::uint8_t>(b->property("code").toInt()); }
}  // namespace

// Combines the chosen pair, both Windows list texts, the target, the display value choice and the
// Detect line's code page and pass count.
TConvertRequest TCodePagePage::Request() const {
  TConvertRequest request;
  request.source = source_;
  request.dest = dest_;
  request.sourceWinCodePage = FromQ(cbfWinCP->currentText());
  request.destWinCodePage = FromQ(cbtWinCP->currentText());
  request.target = rdFilename->isChecked() ? TConvertTarget::Filename : TConvertTarget::Tag;
  // While a Detect line is applied, fromStored_ forces this off, so the conversion starts from the
  // values as read.
  request.displayValue = chkDisplayValue->isChecked() && !fromStored_;
  // Text shown through another code page than the legacy one, or garbled
  // twice: as the Detect line chosen says (a source chosen by hand: the
  // legacy code page, once).
  request.throughCodePage = through_;
  request.passes = passes_;
  // UTF-8 names the code page it was shown through, not the Windows list's.
  if (source_ == kSourceUtf8) request.sourceWinCodePage = FromQ(QString::number(through_));
  return request;
}

bool TCodePagePage::AutoChange() const { return chkAutoChange->isChecked(); }
bool TCodePagePage::DisplayValue() const { return chkDisplayValue->isChecked(); }
void TCodePagePage::SetAutoChange(bool on) { chkAutoChange->setChecked(on); }
void TCodePagePage::SetDisplayValue(bool on) { chkDisplayValue->setChecked(on); }

// The order matters: store the code, reset the Detect data unless a Detect line is being applied,
// re-enable the destinations, and only then read which destination is on.
void TCodePagePage::ChooseSource(QRadioButton* button) {
  source_ = CodeOf(button);
  if (!fromStored_) {
    through_ = 0;
    passes_ = 1;
  }
  EnableDestinationsFor(source_);
  // Re-enabling may have turned on the fallback destination, so dest_ is taken from whichever
  // button is checked now; if none is checked, it keeps its old value.
  for (QRadioButton* d : destButtons_)
    if (d->isChecked()) dest_ = CodeOf(d);
  // Under Auto Change every source choice converts at once, with the destination already settled.
  if (chkAutoChange->isChecked()) Q_EMIT convertRequested();
}

void TCodePagePage::ChooseDest(QRadioButton* button) {
  // No enabled check here; the event filter passes only releases over enabled buttons.
  dest_ = CodeOf(button);
  if (chkAutoChange->isChecked()) Q_EMIT convertRequested();
}

void TCodePagePage::ChooseDetected(const TDetectSource& source) {
  // Under Auto Change a choice converts, always from the values as read
  // from the files: a wrong line chosen first is undone by the right one.
  const bool converts = chkAutoChange->isChecked();
  if (source.kind == TSourceKind::None) {
    // Already right: back to the values as read, with nothing converted.
    if (converts) {
      Q_EMIT restoreRequested();
      lvDetect->MarkApplied(source);
    }
    return;
  }
  // The Detect line is turned into a full request, keeping the target the page already has.
  const TConvertRequest request = ConvertRequestFor(source, Request().target);
  auto find = [](const std::vector<QRadioButton*>& buttons, std::uint8_t code) -> QRadioButton* {
    for (QRadioButton* b : buttons)
      if (CodeOf(b) == code) return b;
    return nullptr;
  };
  QRadioButton* from = find(sourceButtons_, request.source);
  // A source with no button changes nothing, not even the destination.
  if (!from) return;
  // Only a Windows source sets the source list, selecting the item whose text matches the
  // request's code page.
  if (request.source == kWindows) cbfWinCP->setCurrentText(ToQ(request.sourceWinCodePage));
  // The destination first: choosing the source keeps it when the pair is
  // allowed, and converts with both under Auto Change.
  if (QRadioButton* to = find(destButtons_, request.dest)) to->setChecked(true);
  from->setChecked(true);
  // The flag brackets ChooseSource: it keeps the through_ and passes_ set here, and any conversion
  // emitted inside starts from the values as read.
  fromStored_ = true;
  through_ = request.throughCodePage;
  passes_ = request.passes;
  ChooseSource(from);
  fromStored_ = false;
  // The line is marked applied only when Auto Change actually converted with it.
  if (converts) lvDetect->MarkApplied(source);
}

void TCodePagePage::EnableDestinationsFor(std::uint8_t source) {
  // Enables each destination button whose code the source allows, and notes the fallback button.
  const TDestinations allowed = EnableDestinations(source);
  bool onIsEnabled = false;
  QRadioButton* fallback = nullptr;
  for (QRadioButton* d : destButtons_) {
    const std::uint8_t code = CodeOf(d);
    const bool enabled = std::find(allowed.enabled.begin(), allowed.enabled.end(), code) != allowed.enabled.end();
    d->setEnabled(enabled);
    // Notes whether the destination that is on survives the new source.
    if (enabled && d->isChecked()) onIsEnabled = true;
    if (code == allowed.fallback) fallback = d;
  }
  // The destination Windows list is usable only when the source allows it.
  cbtWinCP->setEnabled(allowed.windowsList);
  // Turning the default on is not a choice of its own: the caller reads
  // which destination is on afterwards.
  if (!onIsEnabled && fallback) fallback->setChecked(true);
}

// True only for the source and destination buttons; the target buttons are not part of the pair.
bool TCodePagePage::IsPairButton(QObject* o) const {
  return std::find(sourceButtons_.begin(), sourceButtons_.end(), o) != sourceButtons_.end() ||
         std::find(destButtons_.begin(), destButtons_.end(), o) != destButtons_.end();
}

// A choice is made only by releasing a mouse button over a button; keys
// move the focus between the buttons but choose nothing.
bool TCodePagePage::eventFilter(QObject* watched, QEvent* event) {
  auto* radio = qobject_cast<QRadioButton*>(watched);
  // Anything other than a pair button gets its normal handling.
  if (!radio || !IsPairButton(radio)) return false;
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      // A release over a disabled button is left to the default handling and chooses nothing.
      if (!radio->isEnabled()) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A release after dragging off the button falls outside its rect and chooses nothing.
      if (!radio->rect().contains(mouse->position().toPoint())) return false;
      // The release does the choosing, whichever button it was; the radio's
      // own click handling is bypassed so both agree.
      radio->setChecked(true);
      // Which list holds the button decides whether it chooses the source or the destination.
      if (std::find(sourceButtons_.begin(), sourceButtons_.end(), radio) != sourceButtons_.end()) ChooseSource(radio);
      else ChooseDest(radio);
      // Swallowing the release stops the radio's own click, so only the setChecked above changes
      // it.
      return true;
    }
    // Presses only give focus, and are swallowed so the radio starts no click of its own.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      radio->setFocus(Qt::MouseFocusReason);
      return true;
    case QEvent::KeyPress: {
      // Space, Select and the arrow keys are swallowed because they would check a radio; other
      // keys, such as Tab, pass through.
      const int key = static_cast<QKeyEvent*>(event)->key();
      return key == Qt::Key_Space || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left ||
             key == Qt::Key_Right || key == Qt::Key_Select;
    }
    default:
      return false;
  }
}

}  // namespace quenlar
