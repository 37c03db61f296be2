// The language files shipped with the program: every caption of every
// window and dialog comes from them, they all name the same texts, and a
// language chosen and then left leaves nothing of itself behind.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "GuiSupport.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "tags/FieldTable.h"
#include "ui/FileView.h"
#include "ui/base/QtText.h"
#include "ui/dialogs/FavoritesForm.h"
#include "ui/dialogs/HistoryForm.h"
#include "ui/dialogs/MacroForm.h"
#include "ui/dialogs/OptionForm.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

// Put before every text of the marked language file; a caption that holds it came from that file.
const QString kMark = QStringLiteral("\u27E6");

// The shipped files are read from the source tree, whose path is fixed when the test is built.
QString LanguageFolder() { return QStringLiteral(QUENLAR_SOURCE_DIR "/resources/lang/"); }

QStringList ShippedLanguages() {
  // Only files ending in ".lng", sorted by name.
  return QDir(LanguageFolder()).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
}

QStringList FileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
  QString text = QString::fromUtf8(file.readAll());
  // A leading byte order mark is dropped so the first line compares as plain text; lines may still
  // end in '\r', which callers remove.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text.split(QLatin1Char('\n'));
}

// Section -> keys (or, for a tab section, its line numbers) and values.
using TLangContent = std::map<QString, std::map<QString, QString>>;

// Empty lines and lines starting with ';' are skipped. In a section whose name contains ".tab.",
// each line is keyed by its place, counting from 0 afresh in each section: "[frmMain.tab.2]" then
// "Etikett" gives content["frmMain.tab.2"]["0"] = "Etikett". Other lines split at the first '=',
// and the value keeps any later '='. A line with no '=' becomes a key with an empty value.
TLangContent ReadLanguage(const QString& path) {
  TLangContent content;
  QString section;
  int line = 0;
  for (QString text : FileLines(path)) {
    text.remove(QLatin1Char('\r'));
    if (text.isEmpty() || text.startsWith(QLatin1Char(';'))) continue;
    if (text.startsWith(QLatin1Char('['))) {
      // The name runs from after '[' up to the first ']'.
      section = text.mid(1, text.indexOf(QLatin1Char(']')) - 1);
      line = 0;
      continue;
    }
    if (section.contains(QStringLiteral(".tab."))) content[section][QString::number(line++)] = text;
    else content[section][text.section(QLatin1Char('='), 0, 0)] = text.section(QLatin1Char('='), 1);
  }
  return content;
}

// The German file with every text marked, so that a text that does not come
// from a language file shows up unmarked.
void WriteMarkedLanguage(const std::string& path) {
  // Unlike ReadLanguage, here the section keeps its brackets, and empty and comment lines are
  // copied through so the file keeps its shape. Tab lines get the mark in front of the whole line;
  // key lines get it just after the first '='. The translator section is left unmarked.
  QString out;
  QString section;
  for (QString text : FileLines(LanguageFolder() + QStringLiteral("German.lng"))) {
    text.remove(QLatin1Char('\r'));
    if (text.startsWith(QLatin1Char('['))) section = text;
    const bool plain = text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('[')) ||
                       section == QStringLiteral("[Translator]");
    if (plain) out += text;
    else if (section.contains(QStringLiteral(".tab."))) out += kMark + text;
    else out += text.section(QLatin1Char('='), 0, 0) + QLatin1Char('=') + kMark + text.section(QLatin1Char('='), 1);
    out += QLatin1Char('\n');
  }
  // The text is written as UTF-8 behind a byte order mark, which FileLines strips again.
  WriteAll(path, "\xEF\xBB\xBF" + out.toStdString());
}

// Names of formats, code pages and versions read the same in every language.
bool IsName(const QString& text) {
  static const QSet<QString> names{
      QStringLiteral("Big5"),    QStringLiteral("GBK"),    QStringLiteral("EUC_KR"), QStringLiteral("Shift-JIS"),
      QStringLiteral("Unicode"), QStringLiteral("KOI8-R"), QStringLiteral("Windows"), QStringLiteral("ID3v1"),
      QStringLiteral("ID3v2"),   QStringLiteral("APE"),    QStringLiteral("UTF-8"),  QStringLiteral("UTF-16"),
      QStringLiteral("ANSI"),    QStringLiteral("v2.3"),   QStringLiteral("v2.4"),   QStringLiteral("Quenlar V0.65")};
  // Symbols and numbers ("+", "...", "1252") need no words.
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  // Passes a listed name, or any text without two ASCII letters in a row. "1252" and "..." pass,
  // while "OK" does not and must come marked.
  return names.contains(text) || !word.match(text).hasMatch();
}

// A field the language gives no "Field.<key>" caption shows the English
// caption of the field table, by design (the MusicBrainz and ReplayGain
// names stay as their projects write them).
bool IsUncaptionedField(const QString& text) {
  // Built once on first use from German.lng, the reference file: the English captions of the
  // table's fields for which that file has no "Field.<key>" entry.
  static const QSet<QString> english = [] {
    const auto captions = ReadLanguage(LanguageFolder() + QStringLiteral("German.lng"))[QStringLiteral("Custom")];
    QSet<QString> set;
    for (const TFieldDef& f : FieldTable())
      if (!captions.count(QStringLiteral("Field.") + QLatin1String(f.key))) set.insert(ToQ(f.caption));
    return set;
  }();
  return english.contains(text);
}

// Gathers, with a label of where each was found, every visible text that neither carries the mark
// nor is excused by IsName or IsUncaptionedField.
class TWalk {
 public:
  void Text(const QString& where, QString text) {
    // "&Save\tCtrl+S" becomes "Save": the mnemonic '&' goes, and so does everything from the tab
    // on, which is the shortcut.
    text.remove(QLatin1Char('&'));
    text = text.section(QLatin1Char('\t'), 0, 0).trimmed();
    if (text.isEmpty() || text.contains(kMark) || IsName(text) || IsUncaptionedField(text)) return;
    unmarked << where + QStringLiteral(": ") + text;
  }

  void Actions(const QString& where, const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (a->isSeparator()) continue;
      Text(where + QLatin1Char('/') + a->objectName(), a->text());
      // A submenu is walked through Menu, which walks its actions in turn.
      if (a->menu()) Menu(a->menu());
    }
  }

  void Menu(QMenu* menu) {
    Text(menu->objectName(), menu->title());
    Actions(menu->objectName(), menu->actions());
  }

  void Header(const QString& where, QAbstractItemModel* model) {
    // Views without a model have no headers to check.
    if (!model) return;
    for (int c = 0; c < model->columnCount(); ++c)
      Text(where + QStringLiteral(" column"), model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  }

  void Widgets(QWidget* root) {
    Text(root->objectName() + QStringLiteral(" title"), root->windowTitle());
    QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
      // Menus count as hidden while they are not popped up, so they are walked anyway; other
      // hidden widgets are skipped.
      if (w->isHidden() && !qobject_cast<QMenu*>(w)) continue;
      const QString name = root->objectName() + QLatin1Char('/') + w->objectName();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        Text(name, b->text());
        if (qobject_cast<QToolButton*>(w)) Text(name + QStringLiteral(" tooltip"), b->toolTip());
      } else if (auto* l = qobject_cast<QLabel*>(w)) {
        Text(name, l->text());
      } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        Text(name, g->title());
      } else if (auto* t = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < t->count(); ++i) Text(name + QStringLiteral(" tab"), t->tabText(i));
      } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // An editable box holds the user's patterns; the language box the
        // names of the language files.
        if (!c->isEditable() && c->objectName() != QStringLiteral("cbLang"))
          for (int i = 0; i < c->count(); ++i) Text(name + QStringLiteral(" item"), c->itemText(i));
      } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        // Only the first column of each top-level item is read.
        for (int i = 0; i < tree->topLevelItemCount(); ++i) Text(name + QStringLiteral(" item"), tree->topLevelItem(i)->text(0));
        // A hidden header shows no captions, so it is not checked.
        if (!tree->isHeaderHidden()) Header(name, tree->model());
      } else if (auto* view = qobject_cast<QTableView*>(w)) {
        // This also covers QTableWidget, which is a table view: only its header captions are read
        // here.
        Header(name, view->model());
      } else if (auto* menu = qobject_cast<QMenu*>(w)) {
        Menu(menu);
      } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        Text(name + QStringLiteral(" placeholder"), edit->placeholderText());
      }
    }
  }

  QStringList unmarked;
};

// Runs `step` on the modal dialog once it is shown, then closes it.
void WhenShown(std::function<void(QDialog&)> step) {
  // Has to be called before the call that opens the dialog. The zero timer fires inside that
  // dialog's event loop, when it is the active modal widget; with no dialog the test stops, and
  // reject closes it after the step.
  QTimer::singleShot(0, [step] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) qFatal("no dialog");
    step(*dialog);
    dialog->reject();
  });
}

}  // namespace

class LanguagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Set once for every test of this class.
  void initTestCase() { SetLegacyCodePage(1252); }

  void everyCaptionComesFromTheLanguageFile() {
    TGuiFixture f;
    ::setenv("XDG_STATE_HOME", f.dir.File("state").c_str(), 1);
    // The window looks for "Marked" beside its options file, where WriteMarkedLanguage puts it on
    // the next line.
    f.options->DefLang = false;
    f.options->Lang = "Marked";
    WriteMarkedLanguage(f.dir.File("Marked.lng"));
    WriteTaggedFile(f.music + "a.mp3", {u"A"});
    WriteTaggedFile(f.music + "b.mp3", {u"B"});
    frmMain& w = f.Open();
    // Painting first makes the rows read, so the cells and the field panel hold values.
    f.ShowAndPaint();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // A change, so that the History has a batch and its entries to show.
    w.View().SelectRows({0});
    // Editing and saving the first row gives the History a batch to list.
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "New");
    w.findChild<QAction*>("actSaveTag")->trigger();
    // Two rows with different titles make the field boxes show their placeholder for values that
    // differ, which the walk reads too.
    w.View().SelectRows({0, 1});
    QApplication::processEvents();

    TWalk walk;
    walk.Widgets(&w);
    walk.Actions(QStringLiteral("window"), w.findChildren<QAction*>());
    walk.Text(QStringLiteral("status"), w.statusBar()->currentMessage());
    // Menus are also walked from the window's children, so menus not reached through an action are
    // still checked.
    for (QMenu* menu : w.findChildren<QMenu*>()) walk.Menu(menu);

    // The dialog is built and filled without being shown; each of its two pages is brought up in
    // turn so its widgets are not hidden.
    TfrmOption options(&w, *f.options, f.language, f.strings);
    options.LoadControls();
    for (int page : {0, 1}) {
      options.ShowPage(page);
      walk.Widgets(&options);
    }

    WhenShown([&](QDialog& d) { walk.Widgets(&d); });
    std::vector<WString> lines;
    // ExecuteMacro opens its dialog modally; the WhenShown step above walks it and then closes it.
    ExecuteMacro(&w, *f.options, f.language, f.strings, nullptr, lines);

    WhenShown([&](QDialog& d) { walk.Widgets(&d); });
    OrganizeFavorites(&w, *f.options, f.language, f.strings);

    WhenShown([&](QDialog& d) {
      auto& history = static_cast<TfrmHistory&>(d);
      // The save above has to have left at least one batch, or there would be no entries to check.
      QVERIFY(history.lvBatches->rowCount() > 0);
      // Selecting the batches fills the entry table.
      history.SelectBatches(history.SelectedBatches());
      walk.Widgets(&d);
      // Words, not the data (numbers, times, folders, files, tag kinds).
      for (int r = 0; r < history.lvBatches->rowCount(); ++r)
        walk.Text(QStringLiteral("history batch"), history.lvBatches->item(r, TfrmHistory::bcChange)->text());
      // Only these two columns hold words; the others hold data.
      for (int c : {int(TfrmHistory::ecAction), int(TfrmHistory::ecState)})
        for (int r = 0; r < history.lvEntries->rowCount(); ++r)
          walk.Text(QStringLiteral("history entry"), history.lvEntries->item(r, c)->text());
      // With no entries, the loop above would check nothing.
      QVERIFY(history.lvEntries->rowCount() > 0);
    });
    // Opening the History runs the step queued just above.
    w.findChild<QAction*>("actHistory")->trigger();

    // Each text is printed first, so a failure names what was found unmarked.
    for (const QString& text : walk.unmarked) qWarning("not from the language file: %s", qPrintable(text));
    QCOMPARE(walk.unmarked.size(), 0);
  }

  // Every shipped file names the texts the German one names, with a text for
  // each, and leaves shortcut names to the program (one form in every menu).
  void everyLanguageFileGivesEveryText() {
    const QStringList files = ShippedLanguages();
    // These six files must ship; the first start test picks each of them by locale.
    for (const char* name : {"German", "ChineseSimp", "ChineseTrad", "Japanese", "Korean", "Russian"})
      QVERIFY2(files.contains(QString::fromLatin1(name) + QStringLiteral(".lng")), name);
    // German is the reference: every other file is compared against its sections and keys.
    const TLangContent german = ReadLanguage(LanguageFolder() + QStringLiteral("German.lng"));
    for (const QString& file : files) {
      const TLangContent content = ReadLanguage(LanguageFolder() + file);
      for (const auto& [section, keys] : german) {
        // The translator section holds a file's own credits, so it is not compared.
        if (section == QStringLiteral("Translator")) continue;
        QVERIFY2(content.count(section), qPrintable(file + " lacks [" + section + "]"));
        const auto& theirs = content.at(section);
        for (const auto& [key, value] : keys) {
          QVERIFY2(theirs.count(key), qPrintable(file + " lacks " + section + "/" + key));
          QVERIFY2(!theirs.at(key).trimmed().isEmpty(), qPrintable(file + " leaves " + section + "/" + key + " empty"));
          // A tab would bring in a shortcut name; shortcuts are left to the program.
          QVERIFY2(!theirs.at(key).contains(QLatin1Char('\t')), qPrintable(file + " names a key in " + key));
        }
        // An equal count, together with the checks above, means the file has no keys beyond
        // German's.
        QCOMPARE(theirs.size(), keys.size());
      }
      QCOMPARE(content.size(), german.size());
    }
  }

  // A first start picks the file of the user's locale, and the window
  // shows its texts.
  void theLocalePicksItsLanguageAtFirstStart() {
    struct Case {
      const char* locale;
      const char* file;
      QString saveTag;
    } cases[] = {
        {"de_DE.UTF-8", "German", QStringLiteral("Tag speichern")},
        {"zh_CN.UTF-8", "ChineseSimp", QStringLiteral("保存标签")},
        {"zh_TW.UTF-8", "ChineseTrad", QStringLiteral("儲存標籤")},
        {"ja_JP.UTF-8", "Japanese", QStringLiteral("タグを保存")},
        {"ko_KR.UTF-8", "Korean", QStringLiteral("태그 저장")},
        {"ru_RU.UTF-8", "Russian", QStringLiteral("Сохранить тег")},
    };
    // A fresh fixture for each case, so no options file or language file is carried over from the
    // case before.
    for (const Case& c : cases) {
      TGuiFixture f;
      // As the first start has it: no options file, the locale's language.
      f.options = std::make_unique<TOptions>(W(f.dir.File("first.ini")));
      f.options->LoadOptions(LangIdFromLocaleName(c.locale));
      QCOMPARE(QString::fromStdString(f.options->Lang), QString::fromLatin1(c.file));
      // A first start picks a file, not the built-in texts.
      QVERIFY(!f.options->DefLang);
      f.options->ShowFolderTree = false;
      // The chosen file is copied into the fixture folder, where the window finds it.
      QFile::copy(LanguageFolder() + QString::fromLatin1(c.file) + QStringLiteral(".lng"),
                  QString::fromStdString(f.dir.File(c.file) + ".lng"));
      frmMain& w = f.Open();
      f.ShowAndPaint();
      QCOMPARE(w.findChild<QAction*>("actSaveTag")->text(), c.saveTag);
    }
  }

  // Choosing the built-in texts after a language leaves no dialog in it.
  void theBuiltInTextsComeBackEverywhere() {
    TGuiFixture f;
    ::setenv("XDG_STATE_HOME", f.dir.File("state").c_str(), 1);
    f.options->DefLang = false;
    f.options->Lang = "German";
    QFile::copy(LanguageFolder() + QStringLiteral("German.lng"), QString::fromStdString(f.dir.File("German.lng")));
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QCOMPARE(w.findChild<QAction*>("actSaveTag")->text(), QStringLiteral("Tag speichern"));
    // Every caption fits its column (a header clips a centred caption on
    // both sides), and a menu shows a key the way all menus show keys.
    QHeaderView* header = w.View().horizontalHeader();
    for (int c = 0; c < w.Model().columnCount(); ++c) {
      // Columns the user hid show no caption, so they are not checked.
      if (header->isSectionHidden(c)) continue;
      const QString caption = w.Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      QVERIFY2(!caption.isEmpty(), qPrintable(QString::number(c)));
      // The header clips a centred caption on both sides, so the whole section must be at least as
      // wide as the text.
      QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(caption), qPrintable(caption));
    }
    QCOMPARE(w.findChild<QAction*>("itmOrganize")->text(), QStringLiteral("&Verwalten..."));
    // The shortcut is the program's own, whatever the language says.
    QCOMPARE(w.findChild<QAction*>("itmOrganize")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    f.options->DefLang = true;
    // Applies the changed options at once, as Ok in the Options dialog does.
    w.OptionsAccepted();
    QCOMPARE(w.findChild<QAction*>("actSaveTag")->text(), QStringLiteral("Save Tag"));
    // The History must show the English texts too, not what was left over from German.
    WhenShown([](QDialog& d) {
      QCOMPARE(d.windowTitle(), QStringLiteral("History"));
      QCOMPARE(d.findChild<QPushButton*>("btnClose")->text(), QStringLiteral("&Close"));
    });
    w.findChild<QAction*>("actHistory")->trigger();
    // A dialog built after the switch starts from the built-in texts as well.
    TfrmOption options(&w, *f.options, f.language, f.strings);
    options.LoadControls();
    QCOMPARE(options.windowTitle(), QStringLiteral("Option"));
    QCOMPARE(options.chkKeepTime->text(), QStringLiteral("Keep file modification time"));
  }
};

QTEST_MAIN(LanguagesTest)
#include "Languages_test.moc"
