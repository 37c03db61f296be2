// Favorites: adding from the path box, the stored section and its reading
// back, the popup menu, choosing a favorite, and the organiser's rows.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"
#include "ui/explorer/DirTreeView.h"
#include "ui/explorer/Favorites.h"
#include "ui/dialogs/FavoritesForm.h"
#include "ui/base/QtText.h"

using namespace quenlar;
namespace fs = std::filesystem;

namespace {

// Checks favorite folders from start to finish: adding paths to TOptions with AddToFavorites,
// storing them in the options file as UTF-16 text, and reading them back into a second TOptions.
// It also checks building the popup menu and choosing from it, and the pure row operations
// MoveRowsUp, MoveRowsDown and DeleteSelectedRows with "*" marking selected rows. Finally it
// checks the organiser dialog, both directly and through OrganizeFavorites, which shows the dialog
// modally and lets WhenShown drive it from a zero-delay timer. The options file is read back as
// raw bytes, so the checks match the section text line by line, with CRLF endings.
constexpr std::uint16_t kEnglishUs = 1033;

std::string ReadUtf16(const std::string& nativePath) {
  // The options file is UTF-16LE; the FF FE byte-order mark is removed before conversion so that
  // the UTF-8 result can be searched.
  std::string bytes = test::ReadAll(nativePath);
  if (bytes.starts_with("\xFF\xFE")) bytes.erase(0, 2);
  return WideToUtf8(Utf16LEToWide(bytes));
}

// Runs `step` on the organiser once it is shown modally.
void WhenShown(const std::function<void(TfrmFavorites&)>& step) {
  // The timer fires inside the dialog's modal loop, so WhenShown must be called before
  // OrganizeFavorites opens the dialog.
  QTimer::singleShot(0, [step] {
    auto* dialog = qobject_cast<TfrmFavorites*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    step(*dialog);
  });
}

std::vector<TFavoriteRow> Rows(std::initializer_list<const char*> texts, std::initializer_list<int> selected) {
  std::vector<TFavoriteRow> rows;
  // Every row starts unselected, then the given indices are marked; Rows({"a","b"},{1}) gives a
  // and b*.
  for (const char* t : texts) rows.push_back({W(t), false});
  for (int s : selected) rows[static_cast<std::size_t>(s)].Selected = true;
  return rows;
}

QStringList Texts(const std::vector<TFavoriteRow>& rows) {
  QStringList texts;
  // A selected row is written with a trailing "*", the same notation the _data table uses.
  for (const TFavoriteRow& row : rows) texts << ToQ(row.Text) + (row.Selected ? "*" : "");
  return texts;
}

}  // namespace

class FavoritesTest : public QObject {
  Q_OBJECT

 private slots:
  // The default strings give the dialog its texts, such as the "Folder" column heading.
  void initTestCase() { strings_.LoadDefaults(); }
  void addingKeepsOneEntryPerExactTextAndIsStoredAndReadBack();
  void menuListsFavoritesInOrderWithTheirPathsAsTheyAre();
  void moveAndDelete_data();
  void moveAndDelete();
  void organiserButtonsActOnTheSelectedRows();
  void organiserOkStoresTheRowsAndEditsOthersDiscardAll();

 private:
  TResString strings_;
  TMultiLang language_;
};

void FavoritesTest::addingKeepsOneEntryPerExactTextAndIsStoredAndReadBack() {
  test::TempDir dir;
  fs::create_directories(dir.NativeFile("Music"));
  fs::create_directories(dir.NativeFile("music"));
  fs::create_directories(dir.NativeFile("A&B"));
  const std::string ini = dir.NativeFile("quenlar.ini");
  {
    TOptions options(Utf8ToWide(ini));
    options.LoadOptions(kEnglishUs);
    const WString music = W(dir.File("Music"));
    QVERIFY(AddToFavorites(options, music));
    QVERIFY(!AddToFavorites(options, music));           // the same text again
    QVERIFY(AddToFavorites(options, W(dir.File("music"))));  // another letter case is another folder
    QVERIFY(AddToFavorites(options, W(dir.File("A&B"))));
    QVERIFY(!AddToFavorites(options, W(dir.File("Gone"))));  // no such folder: nothing, no message
    QVERIFY(!AddToFavorites(options, u""));
    QCOMPARE(options.Favorites, (std::vector<WString>{music, W(dir.File("music")), W(dir.File("A&B"))}));
    options.SaveOptions();  // the program's close
  }
  const std::string text = ReadUtf16(ini);
  // Each favorite becomes a key with an empty value, in the order added; dir.Path() already ends
  // with a separator.
  QVERIFY(text.find("[Favorites]\r\n" + dir.Path() + "Music=\r\n" + dir.Path() + "music=\r\n" + dir.Path() +
                    "A&B=\r\n") != std::string::npos);
  TOptions next(Utf8ToWide(ini));
  next.LoadOptions(kEnglishUs);
  QCOMPARE(next.Favorites, (std::vector<WString>{W(dir.File("Music")), W(dir.File("music")), W(dir.File("A&B"))}));
}

void FavoritesTest::menuListsFavoritesInOrderWithTheirPathsAsTheyAre() {
  QMenu menu;
  // This earlier action must be gone once the menu is built.
  menu.addAction(QStringLiteral("left from before"));
  std::vector<WString> chosen;
  const std::vector<WString> favorites{u"/music/Rock & Roll", u"/music/Jazz", u"/music/Tab\there"};
  BuildFavoritesMenu(&menu, favorites, [&](const WString& path) { chosen.push_back(path); });
  // Building again replaces the entries, so there are three, not six.
  BuildFavoritesMenu(&menu, favorites, [&](const WString& path) { chosen.push_back(path); });  // rebuilt
  const QList<QAction*> items = menu.actions();
  QCOMPARE(items.size(), 3);
  // The "&" is doubled so the menu shows it instead of taking it as a shortcut marker.
  QCOMPARE(items[0]->text(), QStringLiteral("/music/Rock && Roll"));  // shown with its "&"
  QCOMPARE(items[2]->text(), QStringLiteral("/music/Tab here"));
  // FavoriteOf returns each path unchanged, tab included, although the shown text differs.
  for (int i = 0; i < 3; ++i) QCOMPARE(FavoriteOf(items[i]), favorites[static_cast<std::size_t>(i)]);
  items[0]->trigger();
  items[2]->trigger();
  QCOMPARE(chosen, (std::vector<WString>{favorites[0], favorites[2]}));

  // An empty list with a null callback clears the menu.
  BuildFavoritesMenu(&menu, {}, nullptr);
  QVERIFY(menu.actions().isEmpty());
  // The popup is placed up and to the left of the given point: (100, 50) becomes (76, 38).
  QCOMPARE(FavoritesPopupPos(QPoint(100, 50)), QPoint(76, 38));
}

void FavoritesTest::moveAndDelete_data() {
  QTest::addColumn<QString>("op");
  QTest::addColumn<int>("times");
  QTest::addColumn<QStringList>("before");  // "*" marks a selected row
  QTest::addColumn<QStringList>("after");
  const QStringList five{"a", "b", "c*", "d*", "e"};
  QTest::newRow("block up once") << "up" << 1 << five << QStringList{"a", "c*", "d*", "b", "e"};
  QTest::newRow("block up twice reaches the top") << "up" << 2 << five << QStringList{"c*", "d*", "a", "b", "e"};
  QTest::newRow("a third up changes nothing") << "up" << 3 << five << QStringList{"c*", "d*", "a", "b", "e"};
  // Each selected row moves up by one on its own; a is at the top already and stays there, while c
  // and e each pass one unselected row.
  QTest::newRow("split selection up") << "up" << 1 << QStringList{"a*", "b", "c*", "d", "e*"}
                                      << QStringList{"a*", "c*", "b", "e*", "d"};
  QTest::newRow("nothing selected up") << "up" << 1 << QStringList{"a", "b"} << QStringList{"a", "b"};
  QTest::newRow("last row down stays") << "down" << 1 << QStringList{"a", "b", "c*"} << QStringList{"a", "b", "c*"};
  QTest::newRow("block down") << "down" << 1 << five << QStringList{"a", "b", "e", "c*", "d*"};
  // Moving down twice takes the single selected row from first to last.
  QTest::newRow("first row down") << "down" << 2 << QStringList{"a*", "b", "c"} << QStringList{"b", "c", "a*"};
  QTest::newRow("delete selected") << "delete" << 1 << QStringList{"a*", "b", "c*", "d*"} << QStringList{"b"};
  QTest::newRow("delete none") << "delete" << 1 << QStringList{"a", "b"} << QStringList{"a", "b"};
}

void FavoritesTest::moveAndDelete() {
  QFETCH(QString, op);
  QFETCH(int, times);
  QFETCH(QStringList, before);
  QFETCH(QStringList, after);
  std::vector<TFavoriteRow> rows;
  // The "*" is removed from the text and sets the row's selection.
  for (const QString& t : before) rows.push_back({FromQ(QString(t).remove(u'*')), t.endsWith(u'*')});
  for (int i = 0; i < times; ++i) {
    if (op == "up") MoveRowsUp(rows);
    else if (op == "down") MoveRowsDown(rows);
    else DeleteSelectedRows(rows);
  }
  QCOMPARE(Texts(rows), after);
}

void FavoritesTest::organiserButtonsActOnTheSelectedRows() {
  TfrmFavorites dialog(nullptr, strings_);
  // The heading comes from the strings loaded in initTestCase.
  QCOMPARE(dialog.ListView1->horizontalHeaderItem(0)->text(), QStringLiteral("Folder"));
  dialog.SetRows(Rows({"a", "b", "c", "d", "e"}, {2, 3}));
  dialog.btnMoveUp->click();
  // Two clicks move the c and d block to the top, as in the pure row test.
  dialog.btnMoveUp->click();
  QCOMPARE(Texts(dialog.Rows()), (QStringList{"c*", "d*", "a", "b", "e"}));
  // The view's selection follows the moved rows, so the next button acts on c and d again.
  QCOMPARE(dialog.ListView1->selectionModel()->selectedRows().size(), 2);
  dialog.btnMoveDown->click();
  QCOMPARE(Texts(dialog.Rows()), (QStringList{"a", "c*", "d*", "b", "e"}));
  dialog.btnDelete->click();
  QCOMPARE(Texts(dialog.Rows()), (QStringList{"a", "b", "e"}));
}

void FavoritesTest::organiserOkStoresTheRowsAndEditsOthersDiscardAll() {
  test::TempDir dir;
  TOptions options(W(dir.File("quenlar.ini")));
  options.LoadOptions(kEnglishUs);
  const std::vector<WString> start{u"/m/one", u"/m/two", u"/m/three"};

  struct Case {
    // Each case names itself for QVERIFY2, drives the dialog, and states whether OrganizeFavorites
    // should return true.
    const char* name;
    std::function<void(TfrmFavorites&)> step;
    bool stored;
  };
  const Case cases[] = {
      {"close box discards moves and deletions",
       [](TfrmFavorites& d) {
         d.SetRows(Rows({"/m/one", "/m/two", "/m/three"}, {0}));
         d.btnDelete->click();
         // Closing the window discards the deletion that has just been made.
         d.close();
       },
       false},
      {"cancel discards",
       [](TfrmFavorites& d) {
         d.SetRows(Rows({"/m/one", "/m/two", "/m/three"}, {2}));
         d.btnMoveUp->click();
         d.CancelBtn->click();
       },
       false},
      {"escape does not close; OK keeps an edited row and duplicates",
       [](TfrmFavorites& d) {
         // Escape leaves the dialog open, so the case goes on to edit a row.
         QTest::keyClick(d.ListView1, Qt::Key_Escape);
         QVERIFY(d.isVisible());
         d.ListView1->setCurrentCell(1, 0);
         d.ListView1->editItem(d.ListView1->item(1, 0));
         auto* editor = d.ListView1->findChild<QLineEdit*>();
         QVERIFY(editor);
         editor->setText(QStringLiteral("/m/one"));
         // Row 1 becomes "/m/one", so the rows read one, one, three; moving row 2 up then gives
         // one, three, one, and the duplicate is kept.
         QTest::keyClick(editor, Qt::Key_Return);
         QApplication::processEvents();  // the view commits an edit after the key
         d.ListView1->clearSelection();
         d.ListView1->item(2, 0)->setSelected(true);
         d.btnMoveUp->click();
         d.OKBtn->click();
       },
       true},
  };
  for (const Case& c : cases) {
    // Favorites are reset before each case, so each discard check compares against the same start.
    options.Favorites = start;
    WhenShown(c.step);
    // The dialog closes before this returns, through close, Cancel or OK, so the result reflects
    // that case.
    const bool ok = OrganizeFavorites(nullptr, options, language_, strings_);
    QVERIFY2(ok == c.stored, c.name);
    if (!c.stored) QVERIFY2(options.Favorites == start, c.name);
  }
  QCOMPARE(options.Favorites, (std::vector<WString>{u"/m/one", u"/m/three", u"/m/one"}));
  // OK put the list into the options file's section at once.
  options.SaveOptions();
  QVERIFY(ReadUtf16(dir.NativeFile("quenlar.ini")).find("[Favorites]\r\n/m/one=\r\n/m/three=\r\n/m/one=\r\n") !=
          std::string::npos);
}

QTEST_MAIN(FavoritesTest)
#include "Favorites_test.moc"
