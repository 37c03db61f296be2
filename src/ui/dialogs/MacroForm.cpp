/*
 * Builds and runs the macro editor: a plain-text editor above a grid of buttons, four to a row,
 * one per field that has a placeholder letter, then a dummy button and a list of the remaining
 * fields, with OK and Cancel below. Every button and list choice goes through InsertMacro, which
 * writes its token at the caret. ExecuteMacro reuses the dialog MacroDialog reports or builds one,
 * translates it when a language file is in use, empties the editor, runs it modally and, on OK,
 * copies its lines out before deleting it. The constructor registers the dialog in a guarded
 * global pointer that the destructor clears.
 */
#include "MacroForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ActiveDialog.h"
#include "FormLanguage.h"
#include "ui/base/QtText.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"
#include "tags/FieldTable.h"

namespace quenlar {

namespace {

// Guarded pointer: it turns null by itself when the dialog is destroyed, so MacroDialog cannot
// hand out a destroyed dialog.
QPointer<TfrmMacro> gMacroDialog;

constexpr int kButtonsPerRow = 4;

// Access keys for the field buttons: a field's own placeholder letter where
// its caption has it ("&Artist", "Al&bum"), else the caption's first letter
// no other button took ("T&rack").
std::vector<QString> AccessKeyCaptions(const std::vector<const TFieldDef*>& fields) {
  // Empty entries mark fields that have no access key yet; `taken` collects the lower-case letters
  // already used.
  std::vector<QString> captions(fields.size());
  QString taken;
  auto mark = [&](std::size_t i, qsizetype at) {
    const QString caption = ToQ(fields[i]->caption);
    // Example: caption "Album" with at = 2 becomes "Al&bum".
    captions[i] = caption.left(at) + QLatin1Char('&') + caption.mid(at);
    taken += caption[at].toLower();
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const qsizetype at = ToQ(fields[i]->caption).indexOf(QChar(fields[i]->letter), 0, Qt::CaseInsensitive);
    // First pass: only fields whose own letter appears in their caption and is still free; when
    // two fields share a letter, the earlier one in table order gets it.
    if (at >= 0 && !taken.contains(QChar(fields[i]->letter).toLower())) mark(i, at);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Second pass: each remaining field gets its first free letter, or keeps its plain caption
    // when none is free.
    if (!captions[i].isEmpty()) continue;
    const QString caption = ToQ(fields[i]->caption);
    captions[i] = caption;
    for (qsizetype at = 0; at < caption.size(); ++at)
      if (caption[at].isLetter() && !taken.contains(caption[at].toLower())) {
        mark(i, at);
        break;
      }
  }
  return captions;
}

// An offset from the top left of the screen's available area, clamped below so the dialog stays on
// that screen.
constexpr QPoint kDialogPosition{540, 266};

}  // namespace

TfrmMacro::TfrmMacro(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMacro"));
  setWindowTitle(QStringLiteral("Macro"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  edMacro = new QPlainTextEdit(this);
  edMacro->setObjectName(QStringLiteral("edMacro"));
  // Tab moves the focus instead of writing a tab character into the pattern.
  edMacro->setTabChangesFocus(true);
  edMacro->installEventFilter(this);

  auto* grid = new QGridLayout;
  auto newButton = [&](const QString& name, const QString& caption, const QString& token) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    // Not auto-default, so a focused field button does not take the default role from OK.
    button->setAutoDefault(false);
    button->setMinimumWidth(91);
    // The token is captured by value, so each button inserts its own placeholder.
    connect(button, &QPushButton::clicked, this, [this, token] { InsertMacro(token); });
    const int at = static_cast<int>(fieldButtons.size());
    grid->addWidget(button, at / kButtonsPerRow, at % kButtonsPerRow);
    fieldButtons.push_back(button);
    return button;
  };
  std::vector<const TFieldDef*> lettered;
  for (const TFieldDef& f : FieldTable())
    if (f.letter) lettered.push_back(&f);
  const std::vector<QString> captions = AccessKeyCaptions(lettered);
  for (std::size_t i = 0; i < lettered.size(); ++i)
    newButton(QStringLiteral("btn") + ControlNameOf(lettered[i]->caption), captions[i],
              QStringLiteral("/") + QChar(lettered[i]->letter));
  // The dummy button takes the next grid cell, but pop_back drops it from fieldButtons, which then
  // holds only the lettered fields.
  btnDummy = newButton(QStringLiteral("btnDummy"), QStringLiteral("Dummy"), QStringLiteral("/?"));
  fieldButtons.pop_back();
  cbField = new QComboBox(this);
  cbField->setObjectName(QStringLiteral("cbField"));
  cbField->setPlaceholderText(QStringLiteral("Other field..."));
  for (const TFieldDef& f : FieldTable())
    if (!f.letter) cbField->addItem(ToQ(f.caption), QString::fromLatin1(f.key));
  cbField->setCurrentIndex(-1);
  connect(cbField, &QComboBox::activated, this, [this](int i) {
    InsertMacro(QStringLiteral("/{") + cbField->itemData(i).toString() + QLatin1Char('}'));
    // Back to no selection, so the placeholder text shows again.
    cbField->setCurrentIndex(-1);
  });
  // The row after the last button, the dummy counted by the + 1: with 7 lettered fields the dummy
  // sits in cell 7 (row 1, column 3), and lastRow = (7 + 1 + 3) / 4 = 2.
  const int lastRow = (static_cast<int>(fieldButtons.size()) + 1 + kButtonsPerRow - 1) / kButtonsPerRow;
  grid->addWidget(cbField, lastRow, 0, 1, kButtonsPerRow);

  btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  connect(btnOK, &QPushButton::clicked, this, [this] { done(kMacroResultOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(0); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edMacro, 1);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  resize(394, 234);

  // Where the dialog always opened, kept on the screen the user has.
  QPoint position = kDialogPosition;
  if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The 394 by 234 dialog is kept inside the area: with area.left() 0 and area.right() 799, x =
    // clamp(540, 0, 405) = 405.
    position.setX(std::clamp(area.left() + position.x(), area.left(), std::max(area.left(), area.right() - 394)));
    position.setY(std::clamp(area.top() + position.y(), area.top(), std::max(area.top(), area.bottom() - 234)));
  }
  move(position);

  gMacroDialog = this;
}

TfrmMacro::~TfrmMacro() {
  if (gMacroDialog == this) gMacroDialog.clear();
}

TfrmMacro* MacroDialog() { return gMacroDialog.data(); }

QPushButton* TfrmMacro::FieldButton(const char* key) const {
  const int row = FieldRowOfKey(key);
  // A negative row means the key is unknown; fields without a letter have no button.
  if (row < 0 || !FieldTable()[static_cast<std::size_t>(row)].letter) return nullptr;
  // Found by the object name the constructor gave the button, built the same way from the caption.
  return findChild<QPushButton*>(QStringLiteral("btn") + ControlNameOf(FieldTable()[static_cast<std::size_t>(row)].caption));
}

void TfrmMacro::SetFieldCaptions(const TResString& strings) {
  for (int i = 0; i < cbField->count(); ++i) {
    // Each list item carries its field key as data, which leads to the table row whose caption is
    // translated.
    const int row = FieldRowOfKey(cbField->itemData(i).toString().toStdString());
    if (row >= 0)
      cbField->setItemText(i, ToQ(strings.FieldCaption(FieldTable()[static_cast<std::size_t>(row)].key,
                                                       FieldTable()[static_cast<std::size_t>(row)].caption)));
  }
}

void TfrmMacro::InsertMacro(const QString& token) {
  QTextCursor cursor = edMacro->textCursor();
  const int position = cursor.selectionStart();
  // Collapsing to the selection start makes the insert land before the selected text instead of
  // replacing it.
  cursor.clearSelection();
  cursor.setPosition(position);
  cursor.insertText(token);
  cursor.setPosition(position + static_cast<int>(token.size()));
  edMacro->setTextCursor(cursor);
  // A click on a field button took the focus; it goes back to the editor.
  edMacro->setFocus();
}

std::vector<WString> TfrmMacro::Lines() const {
  std::vector<WString> lines;
  for (const QString& line : edMacro->toPlainText().split(u'\n')) lines.push_back(FromQ(line));
  return lines;
}

void TfrmMacro::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Called after the base show, so the editor has the focus each time the dialog opens.
  edMacro->setFocus();
}

bool TfrmMacro::eventFilter(QObject* watched, QEvent* event) {
  // Return writes a new line in the editor, as in any text editor; Ctrl+Return
  // presses OK from there.
  if (watched == edMacro && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      btnOK->click();
      // The key is consumed, so the editor does not also insert a line break.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool ExecuteMacro(QWidget* parent, const TOptions& options, const TMultiLang& language, const TResString& strings,
                  TActiveDialog* active, std::vector<WString>& lines) {
  TfrmMacro* dialog = MacroDialog();
  if (!dialog) dialog = new TfrmMacro(parent);
  // Translation happens only when a language file is chosen; otherwise the English texts set in
  // the constructor stay.
  if (!options.DefLang && !options.Lang.empty()) {
    ApplyLanguage(language, dialog);
    dialog->btnOK->setText(ToQ(strings.Ok));
    dialog->btnCancel->setText(ToQ(strings.Cancel));
    dialog->SetFieldCaptions(strings);
  }
  bool ok;
  {
    // The inner block ends the active-dialog scope before the dialog is deleted.
    TActiveDialogScope scope(active, dialog);
    // Cleared on each run, since a dialog found through MacroDialog keeps its earlier text.
    dialog->edMacro->clear();
    ok = dialog->exec() == kMacroResultOk;
    if (ok) lines = dialog->Lines();
  }
  // The destructor clears the global pointer, so the next call builds a fresh dialog.
  delete dialog;
  return ok;
}

}  // namespace quenlar
