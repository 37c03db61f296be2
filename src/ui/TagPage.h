#pragma once
// The Tag page: a box per field of the field table, the "Guess Tag from
// Filename" pattern, the way to every frame and item of one file, and the
// picture area beside them (PicturePanel). The fields the list shows by
// default stand in the page's fixed part; the rest of the table waits in
// the "More fields" section, closed until asked for.
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/Types.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quenlar {

class TPicturePanel;

class TTagPage : public QWidget {
  Q_OBJECT

 public:
  explicit TTagPage(QWidget* parent);
  // A value per field (a row of the field table); none where the rows shown
  // differ. Shorter than the table: the later fields are empty.
  using TShownValues = std::vector<std::optional<WString>>;
  // Shows the values and forgets what was typed. With `keepTyped`, a box
  // the user typed in since it was last applied keeps its text.
  void ShowValues(const TShownValues& values, bool keepTyped = false);
  void SetFieldCaption(int field, const QString& text);
  // What a box shows where the rows differ.
  void SetDiffersText(const QString& text);
  QComboBox* Patterns() const { return cbTagMacro; }
  // The boxes typed in since they were last applied or filled: their field
  // and text, in table order.
  std::vector<std::pair<int, QString>> TypedFields() const;
  void ForgetTyped();
  // The box of a field, and whether the "More fields" section shows.
  QLineEdit* FieldBox(int field) const;
  bool MoreShown() const;
  void ShowMore(bool shown);
  // "All fields" works on one file: enabled while one row is selected.
  void EnableAllFields(bool enabled);
  // The picture area beside the fields.
  TPicturePanel* Pictures() const { return pictures_; }

 Q_SIGNALS:
  // Enter in a field box: its field and text.
  void fieldEntered(int field, const QString& text);
  // While the pattern is typed, the values it would give are shown only;
  // Enter or an entry chosen from the list applies them; Escape or leaving
  // the box drops the preview.
  void guessPreviewed(const QString& pattern);
  void guessRequested(const QString& pattern);
  void guessCancelled();
  void addPatternRequested();
  void deletePatternRequested();
  void allFieldsRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TBox {
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    bool typed = false;
    bool differs = false;
  };
  void AddBox(QWidget* parent, int field);
  void BuildGuessRow(QWidget* page, QBoxLayout* column);

  std::vector<TBox> boxes_;  // by field
  QString differsText_;
  QComboBox* cbTagMacro = nullptr;
  QToolButton* btnMoreFields = nullptr;
  QWidget* pnlMoreFields = nullptr;
  QPushButton* btnAllFields = nullptr;
  TPicturePanel* pictures_ = nullptr;
  bool previewing_ = false;
};

}  // namespace quenlar
