#pragma once
// The work pages of the main window (the Tag page is a unit of its own).
// Each page builds and owns its controls (named as the language files name
// them) and tells what the user asked through its signals; the window wires
// them to the workflows.
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "TagPage.h"
#include "records/AudioTag.h"
#include "records/Converting.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace quenlar {

class TUpDown;
class TDetectList;
struct TDetectSource;

// Rename: the "Tag to Filename" pattern, one row's name and the digit count.
class TRenamePage : public QWidget {
  Q_OBJECT

 public:
  explicit TRenamePage(QWidget* parent);
  QComboBox* Patterns() const { return cbFileMacro; }
  QPushButton* RenameButton() const { return btnRename; }
  int Digits() const;
  // The name of the first selected row, without its extension.
  void ShowName(const QString& name);

 Q_SIGNALS:
  void proposeRequested(const QString& pattern, int digits);
  void nameEntered(const QString& name);
  void addPatternRequested();
  void deletePatternRequested();

 private:
  QComboBox* cbFileMacro = nullptr;
  QLineEdit* edtFile = nullptr;
  QLineEdit* edDigits = nullptr;
  TUpDown* MHUpDown1 = nullptr;
  QPushButton* btnRename = nullptr;
};

// Code Page: the conversion pair, chosen by releasing a mouse button over a
// source or destination button, the target and the two commands.
class TCodePagePage : public QWidget {
  Q_OBJECT

 public:
  explicit TCodePagePage(QWidget* parent);
  std::uint8_t Source() const { return source_; }
  std::uint8_t Dest() const { return dest_; }
  TConvertRequest Request() const;
  bool AutoChange() const;
  bool DisplayValue() const;
  void SetAutoChange(bool on);
  void SetDisplayValue(bool on);
  TDetectList* DetectList() const { return lvDetect; }
  // Turns on the source (and its code page) and the destination a
  // conversion from `source` uses, as choosing them by hand would.
  void ChooseDetected(const TDetectSource& source);

 Q_SIGNALS:
  // Change, or a new pair chosen while Auto Change is on.
  void convertRequested();
  // A Detect line that says the text is right chosen under Auto Change: the
  // values as read from the files come back.
  void restoreRequested();
  void fullToHalfRequested();
  void detectRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ChooseSource(QRadioButton* button);
  void ChooseDest(QRadioButton* button);
  void EnableDestinationsFor(std::uint8_t source);
  bool IsPairButton(QObject* o) const;

  std::uint8_t source_ = kSourceGbk;
  std::uint8_t dest_ = kDestBig5;
  // While a Detect line converts: from the values as read, whatever the
  // "Use display value" box says.
  bool fromStored_ = false;
  // The code page the text went through and how many times, as the Detect
  // line chosen says (0 and 1: the legacy code page, once).
  int through_ = 0;
  int passes_ = 1;
  QCheckBox *chkAutoChange = nullptr, *chkDisplayValue = nullptr;
  std::vector<QRadioButton*> sourceButtons_, destButtons_;
  QRadioButton* rdFilename = nullptr;
  QComboBox *cbfWinCP = nullptr, *cbtWinCP = nullptr;
  TDetectList* lvDetect = nullptr;
};

// Import List: the line pattern and the lines to apply or copy.
class TImportPage : public QWidget {
  Q_OBJECT

 public:
  explicit TImportPage(QWidget* parent);
  QComboBox* Patterns() const { return cbMacro; }
  QPushButton* ImportButton() const { return btnImport; }
  QPushButton* ExportButton() const { return btnExport; }
  QString Lines() const;
  void SetLines(const QString& text);

 Q_SIGNALS:
  void copyRequested();
  void pasteRequested();
  void applyRequested();
  void addPatternRequested();
  void deletePatternRequested();

 private:
  QPushButton *btnImport = nullptr, *btnExport = nullptr;
  QComboBox* cbMacro = nullptr;
  QPlainTextEdit* mmImport = nullptr;
};

// Log: the failures of saves, renames and conversions, one per line.
class TLogPage : public QWidget {
  Q_OBJECT

 public:
  explicit TLogPage(QWidget* parent);
  void Append(const QString& line);

 Q_SIGNALS:
  // After the page emptied itself.
  void cleared();

 private:
  QPlainTextEdit* mmLog = nullptr;
};

}  // namespace quenlar
