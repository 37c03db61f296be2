#pragma once
// The Options dialog: start folder, file icons, language, how ID3v2 tags
// are written, with the legacy code page beside them, and the picture tools'
// cover file names and sizes. It moves values
// between the options object and its controls; nothing is stored unless the
// user leaves it with Ok.
#include <QDialog>
#include <vector>

#include "platform/Types.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace quenlar {

class TOptions;
class TMultiLang;
struct TResString;
class TActiveDialog;

inline constexpr int kOptionPageGeneral = 0;
inline constexpr int kOptionPageTag = 1;
// Modal results: Escape and the close box leave 0.
inline constexpr int kOptionResultOk = 1;
inline constexpr int kOptionResultCancel = 2;

// The legacy code pages offered, in order after "from the locale" (0):
// those Quenlar can convert.
std::vector<int> OfferedCodePages();

class TfrmOption : public QDialog {
  Q_OBJECT

 public:
  TfrmOption(QWidget* parent, TOptions& options, const TMultiLang& language, const TResString& strings);

  void FillLanguages();
  void LoadControls();
  void StoreControls();
  int CurrentPage() const;
  void ShowPage(int page);

  QTreeWidget* TreeView1;
  QStackedWidget* pages;
  QWidget* pnlGeneral;
  QWidget* pnlTag;
  QGroupBox* grpStartupFolder;
  QRadioButton* rdDefFolder;
  QRadioButton* rdLastFolder;
  QPushButton* btnFolder;
  QLineEdit* edStartupFolder;
  QCheckBox* chkShowIcon;
  QLabel* lblLanguage;
  QComboBox* cbLang;
  QLabel* Label1;
  QGroupBox* grpID3v2;
  QRadioButton* rdID3v24;
  QRadioButton* rdID3v23;
  QCheckBox* chkKeepVersion;
  QGroupBox* grpEncoding;
  QRadioButton* rdUTF8;
  QCheckBox* chkKeepTime;
  QRadioButton* rdUTF16;
  QRadioButton* rdANSI;
  QLabel* lblCodePage;
  QComboBox* cbCodePage;
  QLabel* lblCodePageNote;
  QGroupBox* grpPictures;
  QLabel* lblCoverNames;
  QLineEdit* edCoverNames;
  QLabel* lblMaxSide;
  QSpinBox* seMaxSide;
  QLabel* lblQuality;
  QSpinBox* seQuality;
  QLabel* lblCheckKB;
  QSpinBox* seCheckKB;
  QPushButton* btnOk;
  QPushButton* btnCancel;

 private:
  void ChooseFolder();
  QTreeWidgetItem* PageNode(int page) const;

  TOptions& options_;
  const TMultiLang& language_;
  const TResString& strings_;
};

// Builds, loads and shows the dialog; stores the controls and returns true
// when it was closed with Ok.
bool ExecuteOptions(QWidget* parent, TOptions& options, const TMultiLang& language, const TResString& strings,
                    TActiveDialog* active);

}  // namespace quenlar
