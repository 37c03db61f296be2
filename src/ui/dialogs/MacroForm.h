#pragma once
// The small editor in which new name patterns are written before they join
// one of the main window's three pattern boxes. A button per field of the
// table that has a one-letter placeholder inserts it at the caret; every
// other field is chosen from a list and inserted as "/{key}".
#include <QDialog>
#include <vector>

#include "platform/Types.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace quenlar {

class TOptions;
class TMultiLang;
struct TResString;
class TActiveDialog;

inline constexpr int kMacroResultOk = 1;

class TfrmMacro : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMacro(QWidget* parent);
  ~TfrmMacro() override;

  // Puts `token` before the selection (or at the caret), keeps the selected
  // text after it, and leaves the caret right after the token.
  void InsertMacro(const QString& token);
  // The editor's lines, top to bottom, as a multi-line edit counts them: an
  // empty editor has one empty line, text ending with a line break an empty
  // last line.
  std::vector<WString> Lines() const;

  // The button that inserts a field's placeholder (a field with a letter;
  // by its key), or null.
  QPushButton* FieldButton(const char* key) const;
  // The list's fields get the captions of the language in use.
  void SetFieldCaptions(const TResString& strings);

  QPlainTextEdit* edMacro;
  std::vector<QPushButton*> fieldButtons;  // the fields with a letter, in table order
  QPushButton* btnDummy;
  QComboBox* cbField;  // every other field
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The dialog while it exists; it clears this itself when it is destroyed.
TfrmMacro* MacroDialog();

// Opens the editor empty; true with the lines to add when closed with OK.
bool ExecuteMacro(QWidget* parent, const TOptions& options, const TMultiLang& language, const TResString& strings,
                  TActiveDialog* active, std::vector<WString>& lines);

}  // namespace quenlar
