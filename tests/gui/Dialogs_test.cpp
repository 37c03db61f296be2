// The Options, Macro and About dialogs as a person uses them, and the Escape
// filter that closes the active one.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"
#include "ui/dialogs/AboutForm.h"
#include "ui/dialogs/ActiveDialog.h"
#include "tags/FieldTable.h"
#include "ui/dialogs/MacroForm.h"
#include "ui/dialogs/OptionForm.h"
#include "ui/base/QtText.h"

using namespace quenlar;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kEnglishUs = 1033;

// Runs `step` on the modal dialog of type T once it is shown.
template <typename T>
void WhenShown(std::function<void(T&)> step) {
  // The zero-delay timer fires only once the caller has entered the dialog's modal loop, so
  // WhenShown must be called before the Execute function that opens the dialog.
  QTimer::singleShot(0, [step] {
    // A null result means no modal dialog is up, or the one up is not a T.
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog) {
      QFAIL("the dialog is not shown");
      return;
    }
    // The guard lets the watchdog below tell whether the dialog was already destroyed once its
    // Execute function returned.
    QPointer<T> open(dialog);
    // The step runs inside the modal loop and must close the dialog itself, by a button, a key or
    // done(), or the Execute call never returns.
    step(*dialog);
    // A step that failed half-way leaves the dialog open: close it so the
    // failure is reported instead of waiting for ever.
    QTimer::singleShot(10000, [open] {
      if (open && open->isVisible()) {
        QTest::qFail("the dialog was left open", __FILE__, __LINE__);
        open->done(-1);
      }
    });
  });
}

// Presses Escape where the focus is inside the dialog.
void PressEscape(QWidget& dialog) {
  // Without a focused child the key goes to the dialog itself, so Escape always lands somewhere
  // inside it.
  QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
  QTest::keyClick(target, Qt::Key_Escape);
}

// Snapshot of the option fields the dialog edits; the defaulted == compares every member, so one
// comparison shows whether Ok or Cancel changed any of them. Version, Encoding and CodePage hold
// ID3v2Version, ID3v2Encoding and AnsiCodePage, and the picture settings are not part of it.
struct TOptionValues {
  bool ShowIcon, DefLang, LanguageChanged, KeepFileTime, KeepID3v2Version;
  std::int32_t CurOptionTab, Version, Encoding, CodePage;
  std::string Lang;
  std::uint8_t StartupFolder;
  WString DefaultFolder;
  bool operator==(const TOptionValues&) const = default;
};

TOptionValues ValuesOf(const TOptions& o) {
  // The braced list fills the members in declaration order, so this order must follow the
  // struct's.
  return {o.ShowIcon,     o.DefLang,       o.LanguageChanged, o.KeepFileTime, o.KeepID3v2Version, o.CurOptionTab, o.ID3v2Version,
          o.ID3v2Encoding, o.AnsiCodePage, o.Lang,            o.StartupFolder, o.DefaultFolder};
}

// Answers URL openings instead of the browser.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Every URL handed to the handler, in the order received.
  QList<QUrl> opened;
 public slots:
  // Must stay a slot named "open": setUrlHandler is given that method name.
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void optionsOkWithoutChangesStoresTheSameValues();
  void optionsShowStoredValues_data();
  void optionsShowStoredValues();
  void optionsCancelCloseBoxAndEscapeStoreNothing();
  void optionsLanguageChoice();
  void optionsPageAndCodePage();
  void optionsInTheChosenLanguage();
  void optionsFolderChooser();
  void optionsPictureSettings();
  void macroTokensGoInAtTheCaretAndBeforeASelection();
  void macroLinesAndOpenings();
  void aboutShowsTheProgramAndOpensOnlyWebAddresses();
  void escapeFilterClosesOnlyTheActiveDialogAndPassesTheKeyOn();

 private:
  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<TOptions> options_;
  TMultiLang language_;
  TResString strings_;
  TActiveDialog active_;
};

// Runs before each test function: a fresh temporary folder keeps .lng files from one test out of
// the next, and the language and strings go back to the built-in ones.
void DialogsTest::init() {
  dir_ = std::make_unique<test::TempDir>();
  options_ = std::make_unique<TOptions>(W(dir_->File("quenlar.ini")));
  options_->LoadOptions(kEnglishUs);
  language_ = TMultiLang();
  strings_.LoadDefaults();
}

void DialogsTest::optionsOkWithoutChangesStoresTheSameValues() {
  // Options that differ from what LoadOptions gives, so an Ok that reset any of them would show in
  // the comparison.
  test::WriteAll(dir_->NativeFile("German.lng"), "[Custom]\r\n");  // listed beside the options file
  TOptions& o = *options_;
  o.ShowIcon = false;
  o.DefLang = false;
  o.Lang = "German";
  o.StartupFolder = 1;
  o.DefaultFolder = u"/home/me/Music";
  o.ID3v2Version = 3;
  o.ID3v2Encoding = 1;
  o.KeepFileTime = true;
  o.KeepID3v2Version = false;
  o.CurOptionTab = 1;
  o.AnsiCodePage = 1251;
  const TOptionValues before = ValuesOf(o);
  WhenShown<TfrmOption>([](TfrmOption& d) {
    // CurOptionTab 1 opens the dialog on the Tag page.
    QVERIFY(d.pnlTag->isVisible());
    QCOMPARE(d.cbLang->currentText(), QStringLiteral("German"));
    QVERIFY(!d.chkShowIcon->isChecked());
    // StartupFolder 1 is shown as the last-folder button.
    QVERIFY(d.rdLastFolder->isChecked());
    QCOMPARE(d.edStartupFolder->text(), QStringLiteral("/home/me/Music"));
    // ID3v2Version 3 shows rdID3v23, and ID3v2Encoding 1 shows rdUTF16.
    QVERIFY(d.rdID3v23->isChecked());
    QVERIFY(d.rdUTF16->isChecked());
    QVERIFY(d.chkKeepTime->isChecked());
    QCOMPARE(d.chkKeepTime->text(), QStringLiteral("Keep file modification time"));
    QCOMPARE(d.chkKeepTime->parentWidget(), d.pnlTag);
    QVERIFY(!d.chkKeepVersion->isChecked());
    QCOMPARE(d.chkKeepVersion->text(), QStringLiteral("Keep each file's ID3v2 version"));
    QCOMPARE(d.cbCodePage->currentData().toInt(), 1251);
    QTest::keyClick(&d, Qt::Key_Return);  // Ok is the default button
  });
  // ExecuteOptions returns true only when the dialog closed by Ok.
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  QCOMPARE(ValuesOf(o), before);
  QVERIFY(!o.LanguageChanged);
  // The active dialog is cleared once the dialog has closed.
  QVERIFY(!active_.Dialog());
}

void DialogsTest::optionsShowStoredValues_data() {
  // Each row gives the stored encoding and version, the two radio buttons that must show checked,
  // and the values an Ok must then store.
  QTest::addColumn<int>("encoding");
  QTest::addColumn<int>("version");
  QTest::addColumn<QString>("checked");  // encoding button, version button
  QTest::addColumn<int>("storedEncoding");
  QTest::addColumn<int>("storedVersion");
  QTest::newRow("ANSI, v2.3") << 0 << 3 << "rdANSI rdID3v23" << 0 << 3;
  QTest::newRow("UTF-16, v2.4") << 1 << 4 << "rdUTF16 rdID3v24" << 1 << 4;
  // Encoding 2 has no button of its own: it shows as UTF-8, and Ok stores 3, UTF-8's value.
  QTest::newRow("2 shows UTF-8 and stores 3") << 2 << 4 << "rdUTF8 rdID3v24" << 3 << 4;
  QTest::newRow("UTF-8") << 3 << 4 << "rdUTF8 rdID3v24" << 3 << 4;
  // Both values are unknown, so the dialog falls back to UTF-8 and v2.4, and Ok stores 3 and 4.
  QTest::newRow("unknown encoding and version") << 77 << 2 << "rdUTF8 rdID3v24" << 3 << 4;
}

void DialogsTest::optionsShowStoredValues() {
  QFETCH(int, encoding);
  QFETCH(int, version);
  QFETCH(QString, checked);
  QFETCH(int, storedEncoding);
  QFETCH(int, storedVersion);
  options_->ID3v2Encoding = encoding;
  options_->ID3v2Version = version;
  WhenShown<TfrmOption>([checked](TfrmOption& d) {
    for (const QString& name : checked.split(u' ')) {
      auto* radio = d.findChild<QRadioButton*>(name);
      // QVERIFY2 names the radio button that is missing or unchecked; inside the lambda a failure
      // leaves only the lambda, and the watchdog then closes the dialog.
      QVERIFY2(radio && radio->isChecked(), qPrintable(name));
    }
    // The groups are independent: the start folder choice leaves them alone.
    d.rdLastFolder->click();
    for (const QString& name : checked.split(u' ')) QVERIFY(d.findChild<QRadioButton*>(name)->isChecked());
    // After LoadOptions KeepFileTime starts off and KeepID3v2Version on, so the two clicks flip
    // both and the checks after Ok show each toggle was stored.
    QVERIFY(!d.chkKeepTime->isChecked());
    d.chkKeepTime->click();
    QVERIFY(d.chkKeepVersion->isChecked());  // on by default
    d.chkKeepVersion->click();
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, *options_, language_, strings_, &active_));
  // The radio buttons pressed only by the data row are stored as the row says, and the last-folder
  // click stores StartupFolder 1.
  QVERIFY(options_->KeepFileTime);
  QVERIFY(!options_->KeepID3v2Version);
  QCOMPARE(options_->ID3v2Encoding, storedEncoding);
  QCOMPARE(options_->ID3v2Version, storedVersion);
  QCOMPARE(options_->StartupFolder, std::uint8_t{1});
}

void DialogsTest::optionsCancelCloseBoxAndEscapeStoreNothing() {
  test::WriteAll(dir_->NativeFile("German.lng"), "[Custom]\r\n");
  // Five ways out of the dialog other than Ok; each must store nothing.
  const std::vector<std::pair<const char*, std::function<void(TfrmOption&)>>> exits = {
      {"Cancel", [](TfrmOption& d) { d.btnCancel->click(); }},
      {"close box", [](TfrmOption& d) { d.close(); }},
      {"Escape", [](TfrmOption& d) { PressEscape(d); }},
      {"Escape in the folder edit", [](TfrmOption& d) { QTest::keyClick(d.edStartupFolder, Qt::Key_Escape); }},
      {"Escape in the open language list, then again",
       [](TfrmOption& d) {
         d.ShowPage(kOptionPageGeneral);
         d.cbLang->showPopup();
         QWidget* popup = QApplication::activePopupWidget();
         QVERIFY(popup);
         // With the popup open the key goes to the popup widget, not to the dialog.
         QTest::keyClick(popup, Qt::Key_Escape);  // closes the list only
         QApplication::processEvents();
         QVERIFY(d.isVisible());
         QVERIFY(!QApplication::activePopupWidget());
         // The second Escape, with the list closed, must then close the dialog.
         PressEscape(d);
       }},
  };
  const TOptionValues before = ValuesOf(*options_);
  for (const auto& [name, leave] : exits) {
    // Each pass changes controls on both pages before leaving, so any value that leaked into the
    // options would differ from the snapshot.
    WhenShown<TfrmOption>([leave](TfrmOption& d) {
      d.ShowPage(kOptionPageTag);
      d.chkShowIcon->setChecked(false);
      d.cbLang->setCurrentIndex(1);
      d.rdANSI->setChecked(true);
      d.rdID3v23->setChecked(true);
      d.chkKeepTime->setChecked(true);
      d.rdLastFolder->setChecked(true);
      d.edStartupFolder->setText(QStringLiteral("/elsewhere"));
      d.cbCodePage->setCurrentIndex(2);
      leave(d);
    });
    // The exit's name labels the failure.
    QVERIFY2(!ExecuteOptions(nullptr, *options_, language_, strings_, &active_), name);
    QVERIFY2(ValuesOf(*options_) == before, name);
    QVERIFY(!active_.Dialog());
  }
}

void DialogsTest::optionsLanguageChoice() {
  test::WriteAll(dir_->NativeFile("German.lng"), "[Custom]\r\n");
  test::WriteAll(dir_->NativeFile("notes.txt"), "");
  // Only files ending in .lng are offered: the text file and this folder must be left out.
  fs::create_directory(dir_->NativeFile("Folder.lng"));  // a folder is no language
  TOptions& o = *options_;
  // LoadOptions leaves DefLang on, which the list shows as its first item.
  QVERIFY(o.DefLang);

  WhenShown<TfrmOption>([](TfrmOption& d) {
    QStringList items;
    for (int i = 0; i < d.cbLang->count(); ++i) items << d.cbLang->itemText(i);
    QCOMPARE(items.first(), QStringLiteral("(Default)"));
    QVERIFY(items.contains("German"));
    QVERIFY(!items.contains("Folder"));
    QCOMPARE(d.cbLang->currentIndex(), 0);
    d.cbLang->setCurrentIndex(d.cbLang->findText("German"));
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  // Choosing a found language stores its name, clears DefLang and raises LanguageChanged.
  QVERIFY(!o.DefLang);
  QCOMPARE(o.Lang, std::string("German"));
  QVERIFY(o.LanguageChanged);

  // The same language again: nothing to apply.
  WhenShown<TfrmOption>([](TfrmOption& d) {
    QCOMPARE(d.cbLang->currentText(), QStringLiteral("German"));
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  // The flag is cleared by an Ok that leaves the language as it was, not just left as it stood.
  QVERIFY(!o.LanguageChanged);

  // The box offers the files found, nothing typed; a language whose file
  // is gone stays chosen until another is.
  o.Lang = "Klingon";
  WhenShown<TfrmOption>([](TfrmOption& d) {
    QVERIFY(!d.cbLang->isEditable());
    QCOMPARE(d.cbLang->currentText(), QStringLiteral("Klingon"));
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  QCOMPARE(o.Lang, std::string("Klingon"));
  QVERIFY(!o.DefLang);
  // Raised by hand so the next pass can show that choosing the default item leaves it as it is.
  o.LanguageChanged = true;

  // The first item means the built-in texts; the name and the flag stay.
  WhenShown<TfrmOption>([](TfrmOption& d) {
    d.cbLang->setCurrentIndex(0);
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  // The first item turns DefLang back on without clearing the stored name.
  QVERIFY(o.DefLang);
  QCOMPARE(o.Lang, std::string("Klingon"));
  QVERIFY(o.LanguageChanged);
}

void DialogsTest::optionsPageAndCodePage() {
  TOptions& o = *options_;
  // A page number the dialog lacks falls back to the General page.
  o.CurOptionTab = 7;  // a page the dialog does not have
  WhenShown<TfrmOption>([](TfrmOption& d) {
    QVERIFY(d.pnlGeneral->isVisible());
    QVERIFY(!d.pnlTag->isVisible());
    // The tree's items follow the page constants, so item kOptionPageTag shows the Tag page and
    // hides General.
    d.TreeView1->setCurrentItem(d.TreeView1->topLevelItem(kOptionPageTag));
    QVERIFY(d.pnlTag->isVisible());
    QVERIFY(!d.pnlGeneral->isVisible());
    QCOMPARE(d.cbCodePage->currentData().toInt(), 0);  // from the locale, first
    QCOMPARE(d.cbCodePage->currentIndex(), 0);
    // Code pages are found by their number, kept as each item's data.
    d.cbCodePage->setCurrentIndex(d.cbCodePage->findData(950));
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  // The page shown at Ok is stored, and the next opening starts on it.
  QCOMPARE(o.CurOptionTab, kOptionPageTag);
  QCOMPARE(o.AnsiCodePage, 950);

  // A code page set by hand that the list lacks survives an Ok.
  QVERIFY(CodePageKnown(874));
  o.AnsiCodePage = 874;
  WhenShown<TfrmOption>([](TfrmOption& d) {
    QVERIFY(d.pnlTag->isVisible());  // the page shown at the last Ok
    QCOMPARE(d.cbCodePage->currentData().toInt(), 874);
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  QCOMPARE(o.AnsiCodePage, 874);
}

void DialogsTest::optionsInTheChosenLanguage() {
  test::WriteAll(dir_->NativeFile("German.lng"),
                 "\xEF\xBB\xBF[frmOption]\r\nlblLanguage=Sprache\r\nchkShowIcon=Symbole zeigen\r\n"
                 "frmOption.Caption=Einstellungen\r\n"
                 "[Custom]\r\nOk=Gut\r\nCancel=Abbrechen\r\nDefault=Standard\r\nNeedRestart=Neustart n\xC3\xB6tig\r\n"
                 "General=Allgemein\r\nTag=Etikett\r\n");
  // Order matters: the file is opened, its Custom section loaded, and only then are the strings
  // read from it, since the dialog's Ok, Cancel and Default texts come from strings_.
  QVERIFY(language_.OpenLanguage(W(dir_->File("German.lng"))));
  language_.LoadCustom();
  strings_.LoadFromLanguage(language_);
  options_->DefLang = false;
  options_->Lang = "German";
  WhenShown<TfrmOption>([](TfrmOption& d) {
    QCOMPARE(d.windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(d.lblLanguage->text(), QStringLiteral("Sprache"));
    QCOMPARE(d.chkShowIcon->text(), QStringLiteral("Symbole zeigen"));
    // The Default text is shown inside parentheses.
    QCOMPARE(d.cbLang->itemText(0), QStringLiteral("(Standard)"));
    // A language applies at once: no note says it needs a restart.
    QVERIFY(d.Label1->isHidden());
    QCOMPARE(d.TreeView1->topLevelItem(0)->text(0), QStringLiteral("Allgemein"));
    QCOMPARE(d.TreeView1->topLevelItem(1)->text(0), QStringLiteral("Etikett"));
    QCOMPARE(d.btnOk->text(), QStringLiteral("Gut"));
    QCOMPARE(d.btnCancel->text(), QStringLiteral("Abbrechen"));
    d.btnCancel->click();
  });
  // Cancel makes ExecuteOptions return false.
  QVERIFY(!ExecuteOptions(nullptr, *options_, language_, strings_, &active_));

  // The macro editor takes its buttons from the same texts.
  WhenShown<TfrmMacro>([](TfrmMacro& d) {
    QCOMPARE(d.btnOK->text(), QStringLiteral("Gut"));
    QCOMPARE(d.btnCancel->text(), QStringLiteral("Abbrechen"));
    d.btnCancel->click();
  });
  std::vector<WString> lines;
  // ExecuteMacro needs a list of lines to fill, even though this run is cancelled.
  QVERIFY(!ExecuteMacro(nullptr, *options_, language_, strings_, &active_, lines));
}

void DialogsTest::optionsFolderChooser() {
  fs::create_directories(dir_->NativeFile("Start/Chosen"));
  const QString start = QString::fromUtf8(dir_->NativeFile("Start"));
  const QString chosen = start + "/Chosen";
  // The chooser opens in the stored default folder.
  options_->DefaultFolder = FromQ(start);
  options_->ShowIcon = true;
  // Leaving the chooser: pick a folder, cancel, or press Escape in it, which
  // closes the chooser alone; Options keeps its edits either way.
  enum TLeave { Pick, Cancel, Escape };
  // One pass per way of leaving the chooser, each with a fresh Options dialog.
  for (TLeave leave : {Pick, Cancel, Escape}) {
    WhenShown<TfrmOption>([leave, start, chosen](TfrmOption& d) {
      d.chkShowIcon->setChecked(false);
      // Queued before the click so it runs once the chooser's own modal loop has started, as
      // WhenShown does for the dialog.
      QTimer::singleShot(0, [leave, start, chosen] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Select Folder"));
        QCOMPARE(chooser->directory().absolutePath(), start);
        if (leave == Pick) {
          chooser->setDirectory(chosen);
          // Accepting after setDirectory picks the folder now shown, Start/Chosen.
          static_cast<QDialog*>(chooser)->accept();
        } else if (leave == Cancel) {
          chooser->reject();
        } else {
          PressEscape(*chooser);
        }
      });
      // The click returns only after the chooser closes, so the queued step above has run by the
      // next check.
      d.btnFolder->click();
      QApplication::processEvents();
      QVERIFY(d.isVisible());
      // Only a picked folder changes the edit; cancel and Escape leave the start folder.
      QCOMPARE(d.edStartupFolder->text(), leave == Pick ? chosen : start);
      d.btnOk->click();
    });
    QVERIFY2(ExecuteOptions(nullptr, *options_, language_, strings_, &active_), leave == Escape ? "Escape" : "");
    // The ShowIcon change made before the chooser opened is stored too, showing the chooser did
    // not discard the dialog's other edits.
    QCOMPARE(ToQ(options_->DefaultFolder), leave == Pick ? chosen : start);
    QVERIFY(!options_->ShowIcon);
    // Both values are reset so each pass starts from the same state.
    options_->DefaultFolder = FromQ(start);
    options_->ShowIcon = true;
  }
}

// The picture tools' settings on the Tag page: the built-in cover names are
// shown, and stored as none while they stand; names typed are stored.
void DialogsTest::optionsPictureSettings() {
  TOptions& o = *options_;
  WhenShown<TfrmOption>([](TfrmOption& d) {
    // The picture group sits on the Tag page and, before anything is typed, shows the seven
    // built-in names and the three default numbers.
    QCOMPARE(d.grpPictures->parentWidget(), d.pnlTag);
    QCOMPARE(d.edCoverNames->text(),
             QStringLiteral("folder.jpg; cover.jpg; front.jpg; folder.png; cover.png; front.png; albumart.jpg"));
    QCOMPARE(d.seMaxSide->value(), 1000);
    QCOMPARE(d.seQuality->value(), 90);
    QCOMPARE(d.seCheckKB->value(), 500);
    d.edCoverNames->setText(QStringLiteral(" cover.jpg;folder.jpg "));  // the built-in names, another order
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  // Not the full built-in list, so the names are stored in the typed order with the outer spaces
  // trimmed.
  QCOMPARE(o.CoverNames, (std::vector<WString>{u"cover.jpg", u"folder.jpg"}));
  WhenShown<TfrmOption>([](TfrmOption& d) {
    // Stored names come back joined by a semicolon and a space.
    QCOMPARE(d.edCoverNames->text(), QStringLiteral("cover.jpg; folder.jpg"));
    // Of the three entries only Scan.PNG is stored: the empty one and the one holding a slash are
    // dropped.
    d.edCoverNames->setText(QStringLiteral("Scan.PNG; ; a/b.jpg"));
    d.seMaxSide->setValue(600);
    d.seQuality->setValue(75);
    d.seCheckKB->setValue(64);
    d.btnOk->click();
  });
  QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
  QCOMPARE(o.CoverNames, (std::vector<WString>{u"Scan.PNG"}));
  QCOMPARE(o.PictureMaxSide, 600);
  QCOMPARE(o.PictureQuality, 75);
  QCOMPARE(o.PictureCheckKB, 64);
  // Emptied, or the built-in list typed again: none stored.
  for (const char* text : {"", "folder.jpg; cover.jpg; front.jpg; folder.png; cover.png; front.png; albumart.jpg"}) {
    WhenShown<TfrmOption>([text](TfrmOption& d) {
      d.edCoverNames->setText(QString::fromLatin1(text));
      d.btnOk->click();
    });
    QVERIFY(ExecuteOptions(nullptr, o, language_, strings_, &active_));
    QVERIFY2(o.CoverNames.empty(), text);
  }
}

void DialogsTest::macroTokensGoInAtTheCaretAndBeforeASelection() {
  // Built directly rather than through ExecuteMacro, so no active dialog is registered and the
  // test drives it while shown modelessly.
  TfrmMacro dialog(nullptr);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  dialog.FieldButton("artist")->click();
  QTest::keyClicks(dialog.edMacro, " - ");
  dialog.FieldButton("title")->click();
  // Each field button puts its token at the caret: artist gives /a and title /t.
  QCOMPARE(dialog.edMacro->toPlainText(), QStringLiteral("/a - /t"));
  // The seven keep their access keys; no two buttons share one.
  QCOMPARE(dialog.FieldButton("track")->text(), QStringLiteral("T&rack"));
  QCOMPARE(dialog.FieldButton("album")->text(), QStringLiteral("Al&bum"));
  QCOMPARE(dialog.FieldButton("artist")->text(), QStringLiteral("&Artist"));
  // Exactly seven fields have buttons; albumartist is not one of them.
  QCOMPARE(dialog.fieldButtons.size(), std::size_t{7});
  QVERIFY(!dialog.FieldButton("albumartist"));

  struct Case {
    // Each case sets the text and a selection from anchor to position, clicks one button, and
    // gives the text and caret expected after.
    const char* text;
    int anchor, position;  // the selection before the click
    const char* button;    // a field's key, or "" for Dummy
    const char* expected;
    int caret;
  };
  const Case cases[] = {
      {"Song", 0, 4, "track", "/nSong", 2},             // a selected word follows the token
      {"Song", 4, 0, "", "/?Song", 2},                  // selected from right to left
      {"/n - ", 5, 5, "comment", "/n - /c", 7},         // at the caret
      {"a b", 2, 2, "genre", "a /gb", 4},
      {"x", 0, 0, "year", "/yx", 2},
      {"", 0, 0, "album", "/b", 2},
  };
  for (const Case& c : cases) {
    dialog.edMacro->setPlainText(QString::fromUtf8(c.text));
    QTextCursor cursor = dialog.edMacro->textCursor();
    cursor.setPosition(c.anchor);
    cursor.setPosition(c.position, QTextCursor::KeepAnchor);
    dialog.edMacro->setTextCursor(cursor);
    (*c.button ? dialog.FieldButton(c.button) : dialog.btnDummy)->click();
    QCOMPARE(dialog.edMacro->toPlainText(), QString::fromUtf8(c.expected));
    QCOMPARE(dialog.edMacro->textCursor().position(), c.caret);
    QVERIFY(!dialog.edMacro->textCursor().hasSelection());
    // After any button the focus goes back to the editor so typing can go on.
    QVERIFY(dialog.edMacro->hasFocus());
  }
  // Every other field of the table is chosen from the list, by its key.
  QCOMPARE(dialog.cbField->count(), FieldCount() - 7);
  dialog.edMacro->setPlainText(QStringLiteral("/n - "));
  dialog.edMacro->moveCursor(QTextCursor::End);
  const int albumArtist = dialog.cbField->findData(QStringLiteral("albumartist"));
  QVERIFY(albumArtist >= 0);
  // Emitting activated stands in for a choice made by the user; a field without a button goes in
  // as /{key}.
  dialog.cbField->activated(albumArtist);
  QCOMPARE(dialog.edMacro->toPlainText(), QStringLiteral("/n - /{albumartist}"));
  // The list goes back to no choice, so the same field can be picked again.
  QCOMPARE(dialog.cbField->currentIndex(), -1);
}

void DialogsTest::macroLinesAndOpenings() {
  struct Case {
    const char* name;
    std::function<void(TfrmMacro&)> step;
    bool ok;
    std::vector<WString> lines;
  };
  // Ok with an empty editor still gives one line, an empty one; every other exit returns false and
  // must leave the caller's lines as they were.
  const Case cases[] = {
      {"empty editor: one empty line", [](TfrmMacro& d) { d.btnOK->click(); }, true, {u""}},
      {"lines top to bottom, a final line break gives an empty last line",
       [](TfrmMacro& d) {
         QTest::keyClicks(d.edMacro, "/n - /t");
         // A plain Return adds a line; only Ctrl+Return accepts the dialog.
         QTest::keyClick(d.edMacro, Qt::Key_Return);  // a new line, not OK
         QVERIFY(d.isVisible());
         d.FieldButton("artist")->click();
         QTest::keyClick(d.edMacro, Qt::Key_Return);
         QTest::keyClick(d.edMacro, Qt::Key_Return, Qt::ControlModifier);  // OK from the editor
       },
       true,
       {u"/n - /t", u"/a", u""}},
      {"Cancel", [](TfrmMacro& d) { QTest::keyClicks(d.edMacro, "junk"); d.btnCancel->click(); }, false, {u"kept"}},
      {"Escape", [](TfrmMacro& d) { QTest::keyClicks(d.edMacro, "junk"); PressEscape(d); }, false, {u"kept"}},
      {"close box", [](TfrmMacro& d) { QTest::keyClicks(d.edMacro, "junk"); d.close(); }, false, {u"kept"}},
  };
  for (const Case& c : cases) {
    // Set inside the step, it proves the dialog really opened and the checks ran.
    bool checked = false;
    WhenShown<TfrmMacro>([&](TfrmMacro& d) {
      // Every opening starts empty, with the focus in the editor, as the
      // active dialog.
      QVERIFY(d.edMacro->toPlainText().isEmpty());
      // QTRY_VERIFY waits, since the focus can arrive after the dialog is first shown.
      QTRY_VERIFY(d.edMacro->hasFocus());
      QCOMPARE(active_.Dialog(), static_cast<QDialog*>(&d));
      checked = true;
      c.step(d);
    });
    // Preset to "kept" so an exit that stores nothing shows as the list left unchanged.
    std::vector<WString> lines{u"kept"};
    QCOMPARE(ExecuteMacro(nullptr, *options_, language_, strings_, &active_, lines), c.ok);
    QVERIFY2(checked, c.name);
    QVERIFY2(lines == c.lines, c.name);
    // After each run neither the macro dialog nor the active dialog is left set.
    QVERIFY(!MacroDialog());
    QVERIFY(!active_.Dialog());
  }
}

void DialogsTest::aboutShowsTheProgramAndOpensOnlyWebAddresses() {
  TUrlCatcher catcher;
  // Routes openUrl for these three schemes to the catcher, so no browser starts and file openings
  // would be caught too.
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  QDesktopServices::setUrlHandler("http", &catcher, "open");
  QDesktopServices::setUrlHandler("file", &catcher, "open");

  const QColor blue(0, 0, 255), red(255, 0, 0);
  WhenShown<TfrmAbout>([&](TfrmAbout& d) {
    QCOMPARE(d.Label3->text(), QStringLiteral("Quenlar V0.65"));
    QVERIFY(!d.ImageShow1->pixmap().isNull());
    QCOMPARE(d.LabelW->text(), QString::fromLatin1(kWebsiteAddress));
    QCOMPARE(d.LabelF->text(), QString::fromLatin1(kForumsAddress));
    // The website link is blue, turns red while the pointer is over it, and turns blue again when
    // the pointer leaves.
    QCOMPARE(d.LabelW->TextColor(), blue);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(d.LabelW, &enter);
    QCOMPARE(d.LabelW->TextColor(), red);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(d.LabelW, &leave);
    QCOMPARE(d.LabelW->TextColor(), blue);

    QTest::mouseClick(d.Label2, Qt::LeftButton);  // the notice line opens nothing
    QCOMPARE(catcher.opened.size(), 0);
    QTest::mouseClick(d.LabelF, Qt::LeftButton);
    // The forums click opens exactly the forums address.
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QString::fromLatin1(kForumsAddress))});
    QVERIFY(d.isVisible());  // the dialog stays open
    PressEscape(d);
  });
  // Returns once Escape has closed the dialog in the step above.
  ExecuteAbout(nullptr, &active_);
  QVERIFY(!active_.Dialog());

  // Only web addresses reach the browser.
  catcher.opened.clear();
  // Each is refused: a file address, a script address, an empty text, a bare host without a
  // scheme, and a scheme with no host.
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "", "quenlar.org", "https://"})
    QVERIFY2(!OpenWebAddress(QString::fromLatin1(address)), address);
  QCOMPARE(catcher.opened.size(), 0);
  // An address holding a space is refused too.
  QVERIFY(OpenWebAddress(QStringLiteral("http://example.org/a b")) == false);
  // The program's own website is opened, and is the only URL the catcher saw after the clear
  // above.
  QVERIFY(OpenWebAddress(QString::fromLatin1(kWebsiteAddress)));
  QCOMPARE(catcher.opened.size(), 1);

  // The handlers are removed so the catcher, which dies with this function, is not called later.
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("http");
  QDesktopServices::unsetUrlHandler("file");
}

void DialogsTest::escapeFilterClosesOnlyTheActiveDialogAndPassesTheKeyOn() {
  // Escape with no active dialog closes nothing.
  QWidget other;
  QLineEdit* edit = new QLineEdit(&other);
  other.show();
  QVERIFY(QTest::qWaitForWindowExposed(&other));
  // The spy counts every Escape press reaching a watched widget and returns false, so the key
  // still goes on to that widget.
  int escapesSeen = 0;
  struct TKeySpy : QObject {
    int* count;
    explicit TKeySpy(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) ++*count;
      return false;
    }
  } spy(&escapesSeen);
  edit->installEventFilter(&spy);
  QTest::keyClick(edit, Qt::Key_Escape);
  QApplication::processEvents();
  // With no active dialog the key reaches the edit once and the window stays open.
  QCOMPARE(escapesSeen, 1);
  QVERIFY(other.isVisible());

  // With the dialog active, Escape closes it with "nothing chosen" and the
  // key still reaches the focused control; this dialog would not close on
  // Escape by itself.
  struct TDeafDialog : QDialog {
    // Swallows Escape, so this dialog closes on Escape only if the active-dialog filter does it.
    void keyPressEvent(QKeyEvent* e) override {
      if (e->key() != Qt::Key_Escape) QDialog::keyPressEvent(e);
    }
  } dialog;
  QLineEdit* inner = new QLineEdit(&dialog);
  // Watching the inner edit too is how the count reaching 2 shows the key was passed on after
  // closing the dialog.
  inner->installEventFilter(&spy);
  // Runs inside exec, once the scope below has made this dialog the active one.
  QTimer::singleShot(0, [&] {
    QCOMPARE(active_.Dialog(), static_cast<QDialog*>(&dialog));
    QTest::keyClick(inner, Qt::Key_Escape);
  });
  // Tied to the dialog as context, so the timer is dropped if the dialog is gone before it fires.
  QTimer::singleShot(10000, &dialog, [&dialog] {
    if (dialog.isVisible()) {
      QTest::qFail("Escape did not close the active dialog", __FILE__, __LINE__);
      dialog.done(-1);
    }
  });
  int result = -1;
  {
    // The scope registers the dialog as active for as long as it lives; leaving the block clears
    // it, which the check after confirms.
    TActiveDialogScope scope(&active_, &dialog);
    result = dialog.exec();
  }
  // 0 is QDialog's rejected result, the "nothing chosen" close.
  QCOMPARE(result, 0);
  QCOMPARE(escapesSeen, 2);
  QVERIFY(!active_.Dialog());
  // Closing the active dialog does not touch the other window.
  QVERIFY(other.isVisible());
}

QTEST_MAIN(DialogsTest)
#include "Dialogs_test.moc"
