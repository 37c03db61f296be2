#include "MacroForm.h"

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

namespace quenlar {

namespace {

QPointer<TfrmMacro> gMacroDialog;

struct TFieldButton {
  const char* Name;
  const char* Caption;
  const char* Token;
};

constexpr TFieldButton kFieldButtons[] = {
    {"btnArtist", "&Artist", "/a"}, {"btnTitle", "&Title", "/t"},   {"btnAlbum", "Al&bum", "/b"},
    {"btnTrack", "T&rack", "/n"},   {"btnGenre", "&Genre", "/g"},   {"btnYear", "&Year", "/y"},
    {"btnComment", "&Comment", "/c"}, {"btnDummy", "Dummy", "/?"},
};

constexpr QPoint kDialogPosition{540, 266};

}  // namespace

TfrmMacro::TfrmMacro(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMacro"));
  setWindowTitle(QStringLiteral("Macro"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  edMacro = new QPlainTextEdit(this);
  edMacro->setObjectName(QStringLiteral("edMacro"));
  edMacro->setTabChangesFocus(true);
  edMacro->installEventFilter(this);

  auto* grid = new QGridLayout;
  QPushButton** fields[] = {&btnArtist, &btnTitle, &btnAlbum, &btnTrack,
                           &btnGenre,  &btnYear,  &btnComment, &btnDummy};
  for (int i = 0; i < 8; ++i) {
    const TFieldButton& field = kFieldButtons[i];
    auto* button = new QPushButton(QString::fromLatin1(field.Caption), this);
    button->setObjectName(QLatin1String(field.Name));
    button->setAutoDefault(false);
    button->setMinimumWidth(91);
    const QString token = QString::fromLatin1(field.Token);
    connect(button, &QPushButton::clicked, this, [this, token] { InsertMacro(token); });
    grid->addWidget(button, i / 4, i % 4);
    *fields[i] = button;
  }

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
  resize(394, 204);

  // Where the dialog always opened, kept on the screen the user has.
  QPoint position = kDialogPosition;
  if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    position.setX(std::clamp(area.left() + position.x(), area.left(), std::max(area.left(), area.right() - 394)));
    position.setY(std::clamp(area.top() + position.y(), area.top(), std::max(area.top(), area.bottom() - 204)));
  }
  move(position);

  gMacroDialog = this;
}

TfrmMacro::~TfrmMacro() {
  if (gMacroDialog == this) gMacroDialog.clear();
}

TfrmMacro* MacroDialog() { return gMacroDialog.data(); }

void TfrmMacro::InsertMacro(const QString& token) {
  QTextCursor cursor = edMacro->textCursor();
  const int position = cursor.selectionStart();
  cursor.clearSelection();
  cursor.setPosition(position);
  cursor.insertText(token);
  cursor.setPosition(position + static_cast<int>(token.size()));
  edMacro->setTextCursor(cursor);
  edMacro->setFocus();
}

std::vector<WString> TfrmMacro::Lines() const {
  std::vector<WString> lines;
  for (const QString& line : edMacro->toPlainText().split(u'\n')) lines.push_back(FromQ(line));
  return lines;
}

void TfrmMacro::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  edMacro->setFocus();
}

bool TfrmMacro::eventFilter(QObject* watched, QEvent* event) {
  // Return writes a new line in the editor, as in any text editor; Ctrl+Return
  // presses OK from there.
  if (watched == edMacro && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      btnOK->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool ExecuteMacro(QWidget* parent, const TOptions& options, const TMultiLang& language, const TResString& strings,
                  TActiveDialog* active, std::vector<WString>& lines) {
  TfrmMacro* dialog = MacroDialog();
  if (!dialog) dialog = new TfrmMacro(parent);
  if (!options.DefLang && !options.Lang.empty()) {
    ApplyLanguage(language, dialog);
    dialog->btnOK->setText(ToQ(strings.Ok));
    dialog->btnCancel->setText(ToQ(strings.Cancel));
  }
  bool ok;
  {
    TActiveDialogScope scope(active, dialog);
    dialog->edMacro->clear();
    ok = dialog->exec() == kMacroResultOk;
    if (ok) lines = dialog->Lines();
  }
  delete dialog;
  return ok;
}

}  // namespace quenlar
