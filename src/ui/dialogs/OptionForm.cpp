/*
 * Builds the Options dialog: a two-row tree on the left switches a stacked widget between a
 * General page and a Tag page, with Ok and Cancel below. Tree rows and stacked pages are added in
 * the same order, so a row's index is its page number. The constructor fills the language and code
 * page lists and translates the controls; LoadControls then copies the options object into the
 * controls and opens the stored page, and StoreControls copies them back. ExecuteOptions keeps
 * that order and stores only when the result is kOptionResultOk.
 */
#include "OptionForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ActiveDialog.h"
#include "FormLanguage.h"
#include "ui/base/QtText.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "records/Pictures.h"
#include "settings/ResString.h"

namespace quenlar {

namespace {

// A code page number with the English name used when the language file has no text for it.
struct TCodePageName {
  int CodePage;
  const char* Name;
};

// The code pages the Tag page may offer; OfferedCodePages keeps this order.
constexpr TCodePageName kCodePageNames[] = {
    {1252, "Western European"},   {1250, "Central European"}, {1251, "Cyrillic"},
    {1253, "Greek"},              {1254, "Turkish"},          {1255, "Hebrew"},
    {1256, "Arabic"},             {1257, "Baltic"},           {1258, "Vietnamese"},
    {20866, "Cyrillic (KOI8-R)"}, {932, "Japanese (Shift-JIS)"}, {936, "Simplified Chinese (GBK)"},
    {949, "Korean"},              {950, "Traditional Chinese (Big5)"},
};

// The names are texts of the language file, keyed "CodePage" and the number.
QString CodePageText(const TMultiLang& language, int codePage) {
  // A listed code page shows as its number, two spaces and its name: 1251 gives "1251  " and the
  // language file's text for key "CodePage1251", or "Cyrillic" when there is none.
  for (const TCodePageName& n : kCodePageNames) {
    if (n.CodePage != codePage) continue;
    const WString key = u"CodePage" + FromQ(QString::number(codePage));
    const WString english = FromQ(QLatin1String(n.Name));
    return QStringLiteral("%1  %2").arg(codePage).arg(LangText(language, key.c_str(), english.c_str()));
  }
  // A number missing from the table is shown bare.
  return QString::number(codePage);
}

QRadioButton* Radio(const char* name, const QString& text, QWidget* parent) {
  // Names the radio button, so creating and naming fit in one expression.
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QLatin1String(name));
  return radio;
}

template <typename T>
T* Named(T* widget, const char* name) {
  // Sets the object name and returns the widget unchanged, so a control is created and named in
  // one expression.
  widget->setObjectName(QLatin1String(name));
  return widget;
}

}  // namespace

std::vector<int> OfferedCodePages() {
  std::vector<int> pages;
  for (const TCodePageName& n : kCodePageNames)
    if (CodePageKnown(n.CodePage)) pages.push_back(n.CodePage);
  return pages;
}

TfrmOption::TfrmOption(QWidget* parent, TOptions& options, const TMultiLang& language, const TResString& strings)
    : QDialog(parent), options_(options), language_(language), strings_(strings) {
  setObjectName(QStringLiteral("frmOption"));
  setWindowTitle(QStringLiteral("Option"));
  // A close box only: minimize, maximize and the help button are removed.
  setWindowFlags((windowFlags() | Qt::Dialog | Qt::WindowCloseButtonHint) &
                 ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));

  TreeView1 = Named(new QTreeWidget(this), "TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setRootIsDecorated(false);
  TreeView1->setFixedWidth(150);
  // Row 0 is General and row 1 is Tag, the order in which the pages are added and the values of
  // kOptionPageGeneral and kOptionPageTag.
  for (const char* text : {"General", "Tag"}) TreeView1->addTopLevelItem(new QTreeWidgetItem({QLatin1String(text)}));

  pages = Named(new QStackedWidget(this), "pages");

  // Page "General".
  pnlGeneral = Named(new QWidget(pages), "pnlGeneral");
  grpStartupFolder = Named(new QGroupBox(QStringLiteral("Startup Folder"), pnlGeneral), "grpStartupFolder");
  rdDefFolder = Radio("rdDefFolder", QStringLiteral("Default"), grpStartupFolder);
  rdLastFolder = Radio("rdLastFolder", QStringLiteral("Last use"), grpStartupFolder);
  btnFolder = Named(new QPushButton(QStringLiteral("..."), grpStartupFolder), "btnFolder");
  btnFolder->setAutoDefault(false);
  // Wide enough for the three dots plus 16 pixels.
  btnFolder->setFixedWidth(btnFolder->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
  edStartupFolder = Named(new QLineEdit(grpStartupFolder), "edStartupFolder");
  auto* startup = new QGridLayout(grpStartupFolder);
  startup->addWidget(rdDefFolder, 0, 0);
  startup->addWidget(rdLastFolder, 0, 1);
  startup->addWidget(btnFolder, 0, 2, Qt::AlignRight);
  startup->addWidget(edStartupFolder, 1, 0, 1, 3);
  chkShowIcon = Named(new QCheckBox(QStringLiteral("Show Icon"), pnlGeneral), "chkShowIcon");
  lblLanguage = Named(new QLabel(QStringLiteral("Language"), pnlGeneral), "lblLanguage");
  cbLang = Named(new QComboBox(pnlGeneral), "cbLang");
  // A language is one of the files found: a typed name would only find none.
  cbLang->setEditable(false);
  cbLang->setMinimumWidth(161);
  // A language chosen here applies at once, the built-in one too: the note
  // that it needs a restart is not shown.
  Label1 = Named(new QLabel(pnlGeneral), "Label1");
  Label1->hide();
  auto* general = new QVBoxLayout(pnlGeneral);
  general->addWidget(grpStartupFolder);
  general->addWidget(chkShowIcon);
  general->addWidget(lblLanguage);
  general->addWidget(cbLang, 0, Qt::AlignLeft);
  general->addWidget(Label1);
  general->addStretch(1);

  // Page "Tag".
  pnlTag = Named(new QWidget(pages), "pnlTag");
  grpID3v2 = Named(new QGroupBox(QStringLiteral("ID3v2"), pnlTag), "grpID3v2");
  rdID3v24 = Radio("rdID3v24", QStringLiteral("v2.4"), grpID3v2);
  rdID3v23 = Radio("rdID3v23", QStringLiteral("v2.3"), grpID3v2);
  // The version above is then the one of new tags.
  chkKeepVersion = Named(new QCheckBox(QStringLiteral("Keep each file's ID3v2 version"), grpID3v2), "chkKeepVersion");
  auto* version = new QVBoxLayout(grpID3v2);
  version->addWidget(rdID3v24);
  version->addWidget(rdID3v23);
  version->addWidget(chkKeepVersion);
  grpEncoding = Named(new QGroupBox(QStringLiteral("Encoding"), pnlTag), "grpEncoding");
  rdUTF8 = Radio("rdUTF8", QStringLiteral("UTF-8"), grpEncoding);
  rdUTF16 = Radio("rdUTF16", QStringLiteral("UTF-16"), grpEncoding);
  rdANSI = Radio("rdANSI", QStringLiteral("ANSI"), grpEncoding);
  auto* encoding = new QVBoxLayout(grpEncoding);
  encoding->addWidget(rdUTF8);
  encoding->addWidget(rdUTF16);
  encoding->addWidget(rdANSI);
  // The legacy code page plays the part of the system's ANSI code page: it
  // decodes ANSI tags and file names that are not UTF-8.
  lblCodePage = Named(new QLabel(QStringLiteral("Legacy code page"), pnlTag), "lblCodePage");
  cbCodePage = Named(new QComboBox(pnlTag), "cbCodePage");
  lblCodePageNote = Named(new QLabel(QStringLiteral("*need to restart"), pnlTag), "lblCodePageNote");
  chkKeepTime = Named(new QCheckBox(QStringLiteral("Keep file modification time"), pnlTag), "chkKeepTime");
  // The picture tools: the cover files Embed folder covers looks for, the
  // size Resize and recompress makes pictures fit, and the size the check
  // calls too large.
  grpPictures = Named(new QGroupBox(QStringLiteral("Pictures"), pnlTag), "grpPictures");
  lblCoverNames = Named(new QLabel(QStringLiteral("Cover files, first found (;)"), grpPictures), "lblCoverNames");
  edCoverNames = Named(new QLineEdit(grpPictures), "edCoverNames");
  lblMaxSide = Named(new QLabel(QStringLiteral("Longest side (pixels)"), grpPictures), "lblMaxSide");
  seMaxSide = Named(new QSpinBox(grpPictures), "seMaxSide");
  // The spin box keeps a loaded value within the picture limits, so one outside them is shown, and
  // stored, at the nearest limit.
  seMaxSide->setRange(kMinPictureSide, kMaxPictureSide);
  lblQuality = Named(new QLabel(QStringLiteral("JPEG quality"), grpPictures), "lblQuality");
  seQuality = Named(new QSpinBox(grpPictures), "seQuality");
  seQuality->setRange(1, 100);
  lblCheckKB = Named(new QLabel(QStringLiteral("Check: larger than (KB)"), grpPictures), "lblCheckKB");
  seCheckKB = Named(new QSpinBox(grpPictures), "seCheckKB");
  // The upper limit is 1 << 20 = 1048576 KB.
  seCheckKB->setRange(1, 1 << 20);
  auto* pictures = new QGridLayout(grpPictures);
  pictures->addWidget(lblCoverNames, 0, 0, 1, 2);
  pictures->addWidget(edCoverNames, 1, 0, 1, 2);
  pictures->addWidget(lblMaxSide, 2, 0);
  pictures->addWidget(seMaxSide, 2, 1);
  pictures->addWidget(lblQuality, 3, 0);
  pictures->addWidget(seQuality, 3, 1);
  pictures->addWidget(lblCheckKB, 4, 0);
  pictures->addWidget(seCheckKB, 4, 1);
  auto* tag = new QVBoxLayout(pnlTag);
  tag->addWidget(grpID3v2);
  tag->addWidget(grpEncoding);
  tag->addWidget(chkKeepTime);
  tag->addWidget(lblCodePage);
  tag->addWidget(cbCodePage);
  tag->addWidget(lblCodePageNote);
  tag->addWidget(grpPictures);
  tag->addStretch(1);

  // Same order as the tree rows.
  pages->addWidget(pnlGeneral);
  pages->addWidget(pnlTag);

  btnOk = Named(new QPushButton(QStringLiteral("Ok"), this), "btnOk");
  btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  btnOk->setDefault(true);
  btnCancel->setAutoDefault(false);

  auto* body = new QHBoxLayout;
  body->addWidget(TreeView1);
  body->addWidget(pages, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(431, 249);

  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // A null item comes when the current row is cleared; the page shown then stays.
    if (item) pages->setCurrentIndex(TreeView1->indexOfTopLevelItem(item));
  });
  connect(btnFolder, &QPushButton::clicked, this, &TfrmOption::ChooseFolder);
  connect(btnOk, &QPushButton::clicked, this, [this] { done(kOptionResultOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(kOptionResultCancel); });

  // The lists are filled before the first translation; LoadControls applies the language again
  // when a language file is chosen.
  FillLanguages();
  ApplyLanguage(language_, this);
}

// The tree row of a page; only 0 and 1 have one.
QTreeWidgetItem* TfrmOption::PageNode(int page) const { return TreeView1->topLevelItem(page); }

int TfrmOption::CurrentPage() const {
  QTreeWidgetItem* item = TreeView1->currentItem();
  // With no current row, the General page counts as current.
  return item ? TreeView1->indexOfTopLevelItem(item) : kOptionPageGeneral;
}

void TfrmOption::ShowPage(int page) {
  // A page number the dialog does not have shows the first page.
  if (page != kOptionPageTag) page = kOptionPageGeneral;
  TreeView1->setCurrentItem(PageNode(page));
  // Both are set, so the tree and the stack agree even when the row was already current and
  // currentItemChanged did not fire.
  pages->setCurrentIndex(page);
}

void TfrmOption::FillLanguages() {
  cbLang->clear();
  // strings_.Default is passed first, and StoreControls reads index 0 as the built-in language.
  for (const WString& choice : LanguageChoices(strings_.Default, LanguageFolders(options_.FilePath)))
    cbLang->addItem(ToQ(choice));
  cbLang->setCurrentIndex(0);

  cbCodePage->clear();
  // Item data 0 means "from the locale"; the label shows the code page the locale gives.
  cbCodePage->addItem(LangText(language_, u"CodePageFromLocale", u"From the locale (%1)").arg(CodePageFromLocale()), 0);
  // Each item's data is its code page number, which StoreControls stores.
  for (int codePage : OfferedCodePages()) cbCodePage->addItem(CodePageText(language_, codePage), codePage);
}

void TfrmOption::LoadControls() {
  chkShowIcon->setChecked(options_.ShowIcon);

  // The page names and buttons get translated texts only when a language file is chosen.
  if (!options_.DefLang && !options_.Lang.empty()) {
    const QString lang = ToQ(AnsiToWide(options_.Lang));
    int index = cbLang->findText(lang, Qt::MatchExactly);
    // Not found (-1), or matching only item 0, the default entry: the name is appended as its own
    // item, so it is not read back as the default.
    if (index <= 0) {
      // A language whose file is gone stays the choice until another is made.
      cbLang->addItem(lang);
      index = cbLang->count() - 1;
    }
    cbLang->setCurrentIndex(index);
    ApplyLanguage(language_, this);
    lblCodePageNote->setText(QStringLiteral("*") + ToQ(strings_.NeedRestart));
    PageNode(kOptionPageGeneral)->setText(0, ToQ(strings_.General));
    PageNode(kOptionPageTag)->setText(0, ToQ(strings_.Tag));
    btnOk->setText(ToQ(strings_.Ok));
    btnCancel->setText(ToQ(strings_.Cancel));
  }

  (options_.StartupFolder != 0 ? rdLastFolder : rdDefFolder)->setChecked(true);
  edStartupFolder->setText(ToQ(options_.DefaultFolder));
  (options_.ID3v2Version == 3 ? rdID3v23 : rdID3v24)->setChecked(true);
  chkKeepTime->setChecked(options_.KeepFileTime);
  chkKeepVersion->setChecked(options_.KeepID3v2Version);
  // Stored encoding codes: 0 ANSI, 1 UTF-16, anything else UTF-8, which StoreControls writes as 3;
  // a stored 2 thus comes back as 3.
  switch (options_.ID3v2Encoding) {
    case 0: rdANSI->setChecked(true); break;
    case 1: rdUTF16->setChecked(true); break;
    default: rdUTF8->setChecked(true); break;
  }

  // An AnsiCodePage of 0 finds the locale item at index 0.
  int codePageIndex = cbCodePage->findData(options_.AnsiCodePage);
  if (codePageIndex < 0) {
    // A code page set by hand that the list does not offer stays choosable.
    cbCodePage->addItem(CodePageText(language_, options_.AnsiCodePage), options_.AnsiCodePage);
    codePageIndex = cbCodePage->count() - 1;
  }
  cbCodePage->setCurrentIndex(codePageIndex);

  // No names of its own: the built-in ones are shown, and stored as none.
  std::vector<WString> covers = options_.CoverNames;
  if (covers.empty())
    for (const std::string& name : DefaultCoverNames()) covers.push_back(PathFromNative(name));
  edCoverNames->setText(ToQ(NameListText(covers)));
  seMaxSide->setValue(options_.PictureMaxSide);
  seQuality->setValue(options_.PictureQuality);
  seCheckKB->setValue(options_.PictureCheckKB);

  ShowPage(options_.CurOptionTab);
}

void TfrmOption::StoreControls() {
  options_.ShowIcon = chkShowIcon->isChecked();
  options_.CurOptionTab = CurrentPage();
  // Index 0, or no item at all, means the built-in language.
  options_.DefLang = cbLang->currentIndex() <= 0;
  if (!options_.DefLang) {
    const std::string lang = WideToAnsi(FromQ(cbLang->currentText()));
    // LanguageChanged is set only when a language file is chosen; with the default it keeps its
    // earlier value, and Lang keeps the last file's name.
    options_.LanguageChanged = lang != options_.Lang;
    if (options_.LanguageChanged) options_.Lang = lang;
  }
  // The inverse of LoadControls: Default writes 0, Last use writes 1.
  options_.StartupFolder = rdDefFolder->isChecked() ? 0 : 1;
  options_.DefaultFolder = FromQ(edStartupFolder->text());
  options_.ID3v2Version = rdID3v23->isChecked() ? 3 : 4;
  options_.KeepFileTime = chkKeepTime->isChecked();
  options_.KeepID3v2Version = chkKeepVersion->isChecked();
  // ANSI writes 0, UTF-8 writes 3, UTF-16 writes 1.
  options_.ID3v2Encoding = rdANSI->isChecked() ? 0 : rdUTF8->isChecked() ? 3 : 1;
  // 0 for the locale item, else the chosen code page number.
  options_.AnsiCodePage = cbCodePage->currentData().toInt();
  // The built-in names, or none, are stored as none: they follow the
  // program's list.
  options_.CoverNames = NameList(FromQ(edCoverNames->text()));
  if (CoverNamesOr(options_.CoverNames) == DefaultCoverNames()) options_.CoverNames.clear();
  // The spin boxes have already kept these values within their ranges.
  options_.PictureMaxSide = seMaxSide->value();
  options_.PictureQuality = seQuality->value();
  options_.PictureCheckKB = seCheckKB->value();
}

void TfrmOption::ChooseFolder() {
  // The folder dialog opens at the folder typed in the field.
  const QString folder = QFileDialog::getExistingDirectory(this, LangText(language_, u"SelectFolder", u"Select Folder"),
                                                           edStartupFolder->text());
  // Cancelling the folder dialog returns an empty string and leaves the field as it was.
  if (!folder.isEmpty()) edStartupFolder->setText(folder);
}

bool ExecuteOptions(QWidget* parent, TOptions& options, const TMultiLang& language, const TResString& strings,
                    TActiveDialog* active) {
  // On the stack, so the dialog is destroyed when the function returns.
  TfrmOption dialog(parent, options, language, strings);
  TActiveDialogScope scope(active, &dialog);
  dialog.LoadControls();
  const int result = dialog.exec();
  // Cancel (2), and the 0 from Escape or the close box, leave the options unchanged.
  if (result == kOptionResultOk) dialog.StoreControls();
  return result == kOptionResultOk;
}

}  // namespace quenlar
