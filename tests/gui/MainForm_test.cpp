// The main paths a person takes through the main window, driven through its
// controls on the offscreen platform.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QKeyEvent>
#include <QStatusBar>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QScreen>
#include <cstdlib>
#include <functional>

#include "GuiSupport.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "records/ReadPool.h"
#include "records/Loading.h"
#include "tags/ATLCommon.h"
#include "tags/FieldTable.h"
#include "ui/FileListModel.h"
#include "ui/FileView.h"
#include "ui/FormBuild.h"
#include "ui/TreeExplorer.h"
#include "ui/base/QtText.h"
#include "ui/explorer/DirTreeView.h"
#include "ui/UpDown.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

QString Cell(frmMain& w, int row, int column) { return ReadCell(w.Model(), row, column); }

// Five tagged songs: "0<i> - Song<i>.mp3" with title Song<i>, track i.
void MakeSongs(TGuiFixture& f, int count = 5) {
  for (int i = 1; i <= count; ++i) {
    const WString n = FromQ(QString::number(i));
    WriteTaggedFile(f.music + "song" + std::to_string(i) + ".mp3",
                    {u"Song" + n, u"Artist" + n, u"Album", n, u"2001", u"Rock", u"c" + n});
  }
}

// Rows by title, whatever order the folder listing gave.
int RowOfTitle(frmMain& w, const QString& title) {
  for (int r = 0; r < w.TagList().Count(); ++r)
    if (Cell(w, r, lcTitle) == title) return r;
  return -1;
}

void PressEnter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

// Answers the next file dialog with `path` once it is shown.
void AnswerFileDialog(const QString& path) {
  QTimer::singleShot(0, [path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) qFatal("no file dialog");
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetLegacyCodePage(1252); }

  void startsWithFileArgumentsAndLeavesThePathEmpty() {
    TGuiFixture f;
    MakeSongs(f, 2);
    const std::string other = f.dir.File("notes.txt");
    WriteAll(other, "text");
    frmMain& w = f.Open({f.music + "song2.mp3", other});
    QCOMPARE(w.TagList().Count(), 2);
    QCOMPARE(w.Model().rowCount(), 2);
    QCOMPARE(Cell(w, 0, lcFileName), QStringLiteral("song2.mp3"));
    QCOMPARE(Cell(w, 1, lcFileName), QStringLiteral("notes.txt"));
    QCOMPARE(Cell(w, 1, lcFolder), ToQ(W(f.dir.File(""))));
    QVERIFY(f.Child<QLineEdit>("edPath")->text().isEmpty());
  }

  void aFolderArgumentIsOpenedAndFoldersAmongFilesAreScanned() {
    TGuiFixture f;
    MakeSongs(f, 2);
    f.options->DefaultFolder = W(f.dir.File(""));
    {
      frmMain& w = f.Open({f.music});
      QCOMPARE(w.TagList().Count(), 2);
      QCOMPARE(f.Child<QLineEdit>("edPath")->text(), ToQ(W(f.music)));
      QCOMPARE(w.CurrentFolder(), f.music);
    }
    frmMain& w = f.Open({f.dir.File("loose.mp3"), f.music});
    QCOMPARE(w.TagList().Count(), 3);
    QVERIFY(f.Child<QLineEdit>("edPath")->text().isEmpty());
  }

  void startFolderIsListedWithoutArguments() {
    TGuiFixture f;
    MakeSongs(f, 3);
    frmMain& w = f.Open();
    QCOMPARE(w.TagList().Count(), 3);
    QCOMPARE(f.Child<QLineEdit>("edPath")->text(), ToQ(W(f.music)));
  }

  void enterInThePathBoxListsTheFolderAfresh() {
    TGuiFixture f;
    f.options->DefaultFolder.clear();
    frmMain& w = f.Open();
    QCOMPARE(w.TagList().Count(), 0);
    MakeSongs(f, 3);
    for (const char* name : {"x.mp3.bak", "y.wav", "z.ogg"}) WriteAll(f.music + name, "");
    auto* path = f.Child<QLineEdit>("edPath");
    TypeAndEnter(path, ToQ(W(f.music)));
    QCOMPARE(w.TagList().Count(), 3);
    QCOMPARE(w.CurrentFolder(), f.music);
    // The same folder again is read from disk, not appended to.
    PressEnter(path);
    QCOMPARE(w.TagList().Count(), 3);
    // A folder that does not exist changes the current folder only.
    TypeAndEnter(path, ToQ(W(f.music + "missing")));
    QCOMPARE(w.TagList().Count(), 3);
    QCOMPARE(w.CurrentFolder(), f.music + "missing");
  }

  void findSubfolderListsTheWholeTree() {
    TGuiFixture f;
    CreateFolders(f.music + "a/b/");
    for (const char* name : {"top.mp3", "a/mid.ape", "a/b/deep.MP3", "a/b/skip.ogg"})
      WriteAll(f.music + name, "x");
    frmMain& w = f.Open();
    QCOMPARE(w.TagList().Count(), 1);
    w.findChild<QAction*>("actFindSubfolder")->trigger();
    QCOMPARE(w.TagList().Count(), 3);
    QCOMPARE(w.Model().rowCount(), 3);
  }

  void theStoredTagKindIsPressedAtStart() {
    TGuiFixture f;
    f.options->DefaultTagVendor = 4;
    frmMain& w = f.Open();
    QCOMPARE(w.TagKind(), std::uint8_t{4});
    QVERIFY(w.findChild<QToolButton*>("ToolButton12")->isChecked());
    QVERIFY(!w.findChild<QToolButton*>("ToolButton10")->isChecked());
  }

  void rowsFillInFromReaderThreadsEachReadOnce() {
    TGuiFixture f;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
      WriteTaggedFile(f.music + QStringLiteral("f%1.mp3").arg(i, 3, 10, QLatin1Char('0')).toStdString(), {u"T", u"A"});
    frmMain& w = f.Open();
    QCOMPARE(w.TagList().Count(), kFiles);
    TReadPool& pool = w.Model().Pool();
    QVERIFY(pool.Threads() >= 2);
    // A slow disk: the window shows names at once and the tags later.
    SetOpenLatency(50000);
    ResetIoCounters();
    w.resize(800, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    QCOMPARE(w.Model().data(w.Model().index(0, lcFileName), Qt::DisplayRole).toString(), QStringLiteral("f000.mp3"));
    QVERIFY(!w.TagList().Items(0).Loaded);
    QTRY_VERIFY(w.TagList().Items(0).Loaded);
    SetOpenLatency(0);
    WaitForReads(w.Model());
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("T"));
    auto loadedRows = [&] {
      int loaded = 0;
      for (int r = 0; r < kFiles; ++r) loaded += w.Model().IsRead(r) ? 1 : 0;
      return loaded;
    };
    // The shown rows and as many ahead; each by one open on a reader thread.
    const int firstScreen = loadedRows();
    QVERIFY2(firstScreen > 10 && firstScreen < 120, qPrintable(QString::number(firstScreen)));
    QCOMPARE(pool.Reads(), std::uint64_t(firstScreen));
    QCOMPARE(pool.Opens(), std::uint64_t(firstScreen));
    // Rows never drawn cost no record yet.
    QVERIFY(!w.TagList().Made(kFiles - 1));

    QScrollBar* bar = w.View().verticalScrollBar();
    bar->setValue(bar->maximum());
    WaitForReads(w.Model());
    QCOMPARE(Cell(w, kFiles - 1, lcArtist), QStringLiteral("A"));
    QVERIFY(!w.Model().IsRead(kFiles / 2));
    const std::uint64_t afterScroll = pool.Opens();
    QCOMPARE(afterScroll, std::uint64_t(loadedRows()));
    bar->setValue(0);
    WaitForReads(w.Model());
    bar->setValue(bar->maximum());
    WaitForReads(w.Model());
    QCOMPARE(pool.Opens(), afterScroll);
    // The window's thread opened no file.
    QCOMPARE(IoCounters().opens, 0u);
  }

  void aCommandReadsItsRowsFirstAndEscapeGivesUp() {
    TGuiFixture f;
    for (int i = 0; i < 60; ++i)
      WriteTaggedFile(f.music + QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')).toStdString(), {u"T"});
    frmMain& w = f.Open();
    f.ShowAndPaint(800, 300);
    QVERIFY(!w.Model().IsRead(59));
    // Escape while the rows are read: the save does not run.
    SetOpenLatency(20000);
    QTimer::singleShot(60, &w, [&w] { QTest::keyClick(&w.View(), Qt::Key_Escape); });
    w.findChild<QAction*>("actSaveTag")->trigger();
    SetOpenLatency(0);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!w.Model().IsRead(59));
    for (int r = 0; r < 60; ++r) QVERIFY(!w.TagList().Made(r) || w.TagList().Made(r)->SaveState.empty());
    QVERIFY(!f.Child<QProgressBar>("pbProgress")->isVisible());
    // Without Escape every target row is read, then saved.
    w.findChild<QAction*>("actSaveTag")->trigger();
    for (int r = 0; r < 60; ++r) {
      QVERIFY(w.Model().IsRead(r));
      QCOMPARE(w.TagList().Items(r).SaveState, WString(u"OK"));
    }
  }

  void aClickOnAnyColumnSortsItAndASecondTurnsItRound() {
    TGuiFixture f;
    // Values in a different order in every column; the names count by value.
    const struct {
      const char* name;
      TTagValues tag;
    } files[] = {
        {"s10.mp3", {u"delta", u"bravo", u"echo", u"3", u"1999", u"Rock", u"kilo"}},
        {"s2.mp3", {u"alpha", u"delta", u"alpha", u"12", u"2004", u"Pop", u"juliet"}},
        {"s9.mp3", {u"charlie", u"alpha", u"delta", u"1", u"1985", u"Jazz", u"mike"}},
        {"s1.mp3", {u"bravo", u"charlie", u"bravo", u"20", u"2010", u"Blues", u"lima"}},
    };
    for (const auto& file : files) WriteTaggedFile(f.music + file.name, file.tag);
    // Rows the window never showed are read before a tag column sorts.
    for (int i = 0; i < 60; ++i)
      WriteTaggedFile(f.music + QStringLiteral("z%1.mp3").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                      {u"zulu", u"zulu", u"zulu", u"99", u"2050", u"Rock", u"zulu"});
    frmMain& w = f.Open();
    f.ShowAndPaint(800, 300);
    const int count = w.TagList().Count();
    QVERIFY(!w.TagList().Items(count - 1).Loaded);
    QHeaderView* header = w.View().horizontalHeader();
    auto click = [&](int column) {
      const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
      WaitForReads(w.Model());
    };
    auto column = [&](int c, int rows = 4) {
      QStringList texts;
      for (int r = 0; r < rows; ++r) texts << Cell(w, r, c);
      return texts.join(QLatin1Char(' '));
    };
    // The selection and the current row follow their records.
    const int song9 = [&] {
      for (int r = 0; r < count; ++r)
        if (Cell(w, r, lcFileName) == QStringLiteral("s9.mp3")) return r;
      return -1;
    }();
    w.View().SelectRows({song9});
    w.View().selectionModel()->setCurrentIndex(w.Model().index(song9, lcTitle), QItemSelectionModel::NoUpdate);

    click(lcTitle);
    for (int r = 0; r < count; ++r) QVERIFY(w.TagList().Items(r).Loaded);
    QCOMPARE(column(lcTitle), QStringLiteral("alpha bravo charlie delta"));
    QCOMPARE(header->sortIndicatorSection(), int(lcTitle));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(w.View().SelectedRows(), std::vector<int>{2});
    QCOMPARE(w.View().currentIndex().row(), 2);
    QCOMPARE(f.Child<QLineEdit>("edtTitle")->text(), QStringLiteral("charlie"));
    click(lcTitle);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(Cell(w, count - 1, lcTitle), QStringLiteral("alpha"));
    QCOMPARE(w.View().SelectedRows(), std::vector<int>{count - 3});

    const struct {
      int column;
      const char* ascending;
    } orders[] = {
        {lcFileName, "s1.mp3 s2.mp3 s9.mp3 s10.mp3"},
        {lcArtist, "alpha bravo charlie delta"},
        {lcTrack, "1 3 12 20"},
        {lcAlbum, "alpha bravo delta echo"},
        {lcGenre, "Blues Jazz Pop Rock"},
        {lcYear, "1985 1999 2004 2010"},
        {lcComment, "juliet kilo lima mike"},
    };
    for (const auto& order : orders) {
      click(order.column);
      QCOMPARE(column(order.column), QString::fromLatin1(order.ascending));
      click(order.column);
      QCOMPARE(Cell(w, count - 1, order.column), QString::fromLatin1(order.ascending).section(QLatin1Char(' '), 0, 0));
    }
    // One folder: its rows by name.
    click(lcFolder);
    QCOMPARE(column(lcFileName), QStringLiteral("s1.mp3 s2.mp3 s9.mp3 s10.mp3"));
    // Columns whose rows are all alike keep the order they had.
    for (int c : {int(lcRename), int(lcState), int(lcVersion)}) {
      click(c);
      QCOMPARE(column(lcFileName), QStringLiteral("s1.mp3 s2.mp3 s9.mp3 s10.mp3"));
      click(c);
    }
    // Rows follow the order shown: the row at the top is row 0.
    click(lcYear);
    w.View().SelectRows({0});
    QCOMPARE(w.View().FirstSelectedRow(), 0);
    QCOMPARE(f.Child<QLineEdit>("edtTitle")->text(), QStringLiteral("charlie"));
  }

  void modelPassesQtsModelTester() {
    TGuiFixture f;
    MakeSongs(f, 4);
    frmMain& w = f.Open();
    QAbstractItemModelTester tester(&w.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    f.Child<QLineEdit>("edPath")->setText(ToQ(W(f.music)));
    PressEnter(f.Child<QLineEdit>("edPath"));
    w.TagList().Items(0).Title = u"x";
    w.RecordsChanged();
    QCOMPARE(w.Model().rowCount(), 4);
  }

  void selectingRowsShowsTheirSharedValues() {
    TGuiFixture f;
    MakeSongs(f);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    const int r2 = RowOfTitle(w, "Song2"), r5 = RowOfTitle(w, "Song5");
    w.View().SelectRows({r2, r5});
    // Focusing the later row still shows the earlier one.
    w.View().selectionModel()->setCurrentIndex(w.Model().index(std::max(r2, r5), 0), QItemSelectionModel::NoUpdate);
    QCOMPARE(w.View().SelectedRows().size(), std::size_t{2});
    const int first = std::min(r2, r5);
    // A value the rows share is shown; one they differ in is not.
    QCOMPARE(f.Child<QLineEdit>("edtAlbum")->text(), QStringLiteral("Album"));
    for (const char* name : {"edtTitle", "edtArtist", "edtTrack"}) {
      QCOMPARE(f.Child<QLineEdit>(name)->text(), QString());
      QCOMPARE(f.Child<QLineEdit>(name)->placeholderText(), QStringLiteral("<differs>"));
    }
    // The one name of the Rename page is the first selected row's.
    QCOMPARE(f.Child<QLineEdit>("edtFile")->text(), Cell(w, first, lcFileName).chopped(4));
  }

  void enterInTitleChangesTheTargetRowsOnly() {
    TGuiFixture f;
    MakeSongs(f);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    auto* artist = f.Child<QLineEdit>("edtArtist");
    auto* title = f.Child<QLineEdit>("edtTitle");
    artist->setText("not written");
    w.View().SelectRows({1, 3});
    TypeAndEnter(title, "New");
    for (int r = 0; r < 5; ++r) {
      const bool target = r == 1 || r == 3;
      QCOMPARE(Cell(w, r, lcTitle) == "New", target);
      QVERIFY(Cell(w, r, lcArtist) != "not written");
    }
    // With none selected, every row is a target.
    w.View().clearSelection();
    TypeAndEnter(title, "All");
    for (int r = 0; r < 5; ++r) QCOMPARE(Cell(w, r, lcTitle), QStringLiteral("All"));
    // Files change only when saved.
    QCOMPARE(ReadTitle(f.music + "song1.mp3"), WString(u"Song1"));
  }

  // Typing a pattern previews the values it would give (marked, records
  // untouched); Enter or a list entry applies; Escape and leaving the box
  // drop the preview. A name's extension never lands in a field.
  void guessTagPreviewsWhileTypingAndAppliesOnEnter() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "07 - Tune.mp3", {u"old", u"", u"", u"3"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QComboBox* box = f.Child<QComboBox>("cbTagMacro");
    QLineEdit* line = box->lineEdit();
    const QModelIndex title = w.Model().index(0, lcTitle), track = w.Model().index(0, lcTrack);
    auto pending = [&](const QModelIndex& i) { return w.Model().data(i, Qt::FontRole).value<QFont>().italic(); };
    auto type = [&](const QString& text) {
      line->setFocus();
      line->clear();
      QTest::keyClicks(line, text);
    };
    struct Case {
      const char* pattern;
      QString track, title;
      bool trackPending, titlePending;
    } cases[] = {
        {"/t", "3", "07 - Tune", false, true},
        {"/n - /t", "07", "Tune", true, true},
        {"/n - /", "07 - Tune", "old", true, false},  // half typed: shown, never applied
        {"/n - /t./?", "07", "Tune", true, true},
    };
    for (const Case& c : cases) {
      type(c.pattern);
      QCOMPARE(Cell(w, 0, lcTitle), c.title);
      QCOMPARE(Cell(w, 0, lcTrack), c.track);
      QCOMPARE(w.TagList().Items(0).Title, WString(u"old"));
      QCOMPARE(w.TagList().Items(0).Track, WString(u"3"));
      QCOMPARE(pending(track), c.trackPending);
      QCOMPARE(pending(title), c.titlePending);
      QTest::keyClick(line, Qt::Key_Escape);
      QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("old"));
      QCOMPARE(Cell(w, 0, lcTrack), QStringLiteral("3"));
      QVERIFY(!pending(title) && !pending(track));
    }
    // Leaving the box drops the preview too.
    type("/t");
    QVERIFY(pending(title));
    f.Child<QLineEdit>("edtArtist")->setFocus();
    QVERIFY(!pending(title));
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("old"));
    // Enter applies.
    type("/n - /t");
    PressEnter(line);
    QVERIFY(!pending(title));
    QCOMPARE(w.TagList().Items(0).Track, WString(u"07"));
    QCOMPARE(w.TagList().Items(0).Title, WString(u"Tune"));
    // So does an entry chosen from the list.
    const int item = box->findText("/n. /t");
    QVERIFY(item >= 0);
    type("/t");
    Q_EMIT box->activated(item);
    QCOMPARE(w.TagList().Items(0).Title, WString(u"07 - Tune"));
    QCOMPARE(w.TagList().Items(0).Track, WString());
    QVERIFY(!pending(title));
  }

  // Keys that arrive while the rows are not read yet all reach the box: a
  // preview reads nothing.
  void keysTypedIntoTheGuessBoxAreNeverLost() {
    TGuiFixture f;
    MakeSongs(f, 40);
    frmMain& w = f.Open();
    QComboBox* box = f.Child<QComboBox>("cbTagMacro");
    QLineEdit* line = box->lineEdit();
    line->clear();
    line->setFocus();
    const QString typed = QStringLiteral("/n - /t");
    for (QChar c : typed) {
      QCoreApplication::postEvent(line, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
      QCoreApplication::postEvent(line, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
    }
    QTest::qWait(50);
    QCOMPARE(line->text(), typed);
    QVERIFY(w.Model().IsPending(0, lcTitle));
  }

  void saveTagShowsOkOrXAndLogsFailures() {
    TGuiFixture f;
    MakeSongs(f, 2);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    const int good = RowOfTitle(w, "Song1"), bad = RowOfTitle(w, "Song2");
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "Saved");
    // A file that is gone cannot be saved.
    QVERIFY(std::remove((f.music + "song2.mp3").c_str()) == 0);
    w.findChild<QAction*>("actSaveTag")->trigger();
    QVERIFY(!QGuiApplication::overrideCursor());  // the hourglass is gone again
    QCOMPARE(Cell(w, good, lcState), QStringLiteral("OK"));
    QCOMPARE(Cell(w, bad, lcState), QStringLiteral("x"));
    QCOMPARE(ReadTitle(f.music + "song1.mp3"), WString(u"Saved"));
    QVERIFY(!FileExists(f.music + "song2.mp3"));
    const QString log = f.Child<QPlainTextEdit>("mmLog")->toPlainText();
    QCOMPARE(log.count('\n'), 0);
    QVERIFY2(log.startsWith(ToQ(W(f.music + "song2.mp3: "))) && log.size() > ToQ(W(f.music)).size() + 14,
             qPrintable(log));
    f.Child<QPushButton>("btnClearLog")->click();
    QVERIFY(f.Child<QPlainTextEdit>("mmLog")->toPlainText().isEmpty());
  }

  // A proposed name shows beside the current one until Rename File moves
  // the file; the name box then shows the new name.
  void patternWithTrackDigitsProposesAndRenameFileRenames() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "a.mp3", {u"Song", u"", u"", u"7"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    w.View().selectRow(0);
    QApplication::processEvents();
    QLineEdit* name = f.Child<QLineEdit>("edtFile");
    QCOMPARE(name->text(), QStringLiteral("a"));
    QComboBox* box = f.Child<QComboBox>("cbFileMacro");
    const int item = box->findText("/n - /t");
    QVERIFY(item >= 0);
    QCOMPARE(f.Child<QLineEdit>("edDigits")->text(), QStringLiteral("2"));
    Q_EMIT box->activated(item);
    box->setCurrentIndex(item);
    const QString arrow = QStringLiteral("\u2192 ");
    QCOMPARE(Cell(w, 0, lcFileName), QStringLiteral("a.mp3"));
    QCOMPARE(Cell(w, 0, lcRename), arrow + "07 - Song.mp3");
    QVERIFY(FileExists(f.music + "a.mp3"));
    // A click up proposes with the count shown before it, then shows 3.
    auto* updown = f.window->findChild<TUpDown*>("MHUpDown1");
    QTest::mouseClick(updown->UpButton(), Qt::LeftButton);
    QCOMPARE(f.Child<QLineEdit>("edDigits")->text(), QStringLiteral("3"));
    QCOMPARE(Cell(w, 0, lcRename), arrow + "07 - Song.mp3");
    QTest::mouseClick(updown->UpButton(), Qt::LeftButton);
    QCOMPARE(Cell(w, 0, lcRename), arrow + "007 - Song.mp3");
    // A pattern typed and ended with Enter proposes at once.
    box->lineEdit()->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "/t (/n)");
    QCOMPARE(Cell(w, 0, lcRename), arrow + "007 - Song.mp3");
    PressEnter(box->lineEdit());
    QCOMPARE(Cell(w, 0, lcRename), arrow + "Song (0007).mp3");
    QCOMPARE(Cell(w, 0, lcFileName), QStringLiteral("a.mp3"));
    f.Child<QPushButton>("btnRename")->click();
    QVERIFY(!FileExists(f.music + "a.mp3"));
    QVERIFY(FileExists(f.music + "Song (0007).mp3"));
    QCOMPARE(Cell(w, 0, lcFileName), QStringLiteral("Song (0007).mp3"));
    QCOMPARE(Cell(w, 0, lcRename), QStringLiteral("OK"));
    QCOMPARE(name->text(), QStringLiteral("Song (0007)"));
  }

  // Tracks with a total ("1/10") give their number to a name; a "/" in a
  // value becomes "-"; a name that cannot be one is refused in the preview.
  void namesFromTagsWithATrackTotal() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    for (int i = 1; i <= 2; ++i) {
      const std::string path = f.music + "f" + std::to_string(i) + ".mp3";
      WriteAll(path, test::MpegFrames(2));
      std::unique_ptr<TTagObject> tag = NewTagObject(tkID3v2);
      tag->SetVersion(4);
      tag->Encoding = 3;
      tag->SetField(tfTrack, FromQ(QStringLiteral("%1/10").arg(i)));
      tag->SetField(tfArtist, u"AC/DC");
      tag->SetField(tfTitle, u"T" + FromQ(QString::number(i)));
      QVERIFY(tag->SaveToFile(path));
    }
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QComboBox* box = f.Child<QComboBox>("cbFileMacro");
    box->setEditText("/n - /a - /t");
    auto* updown = f.window->findChild<TUpDown*>("MHUpDown1");
    QTest::mouseClick(updown->UpButton(), Qt::LeftButton);
    QCOMPARE(Cell(w, 0, lcRename), QStringLiteral("\u2192 01 - AC-DC - T1.mp3"));
    w.findChild<QAction*>("actRenameFile")->trigger();
    QVERIFY(FileExists(f.music + "01 - AC-DC - T1.mp3"));
    QVERIFY(FileExists(f.music + "02 - AC-DC - T2.mp3"));
    QCOMPARE(Cell(w, 1, lcRename), QStringLiteral("OK"));
    // A "/" of the pattern itself: refused at once, the names stay.
    box->setEditText("/t/x");
    QTest::mouseClick(updown->UpButton(), Qt::LeftButton);
    QCOMPARE(Cell(w, 0, lcFileName), QStringLiteral("01 - AC-DC - T1.mp3"));
    QVERIFY(Cell(w, 0, lcRename).contains(QLatin1Char('/')));
    w.findChild<QAction*>("actRenameFile")->trigger();
    QVERIFY(FileExists(f.music + "01 - AC-DC - T1.mp3"));
    QVERIFY(Cell(w, 0, lcRename) != QStringLiteral("OK"));
  }

  // A first start (no options file) shows ID3v2 and fits the screen's free
  // area, centred; "Include subfolders" lists them and is remembered.
  void firstStartAndIncludeSubfolders() {
    TGuiFixture f;
    f.options = std::make_unique<TOptions>(W(f.dir.File("new.ini")));
    f.options->LoadOptions(1033);
    f.options->DefLang = true;
    f.options->ShowFolderTree = false;
    f.options->DefaultFolder = W(f.music);
    QVERIFY(!f.options->FileExisted);
    CreateFolders(f.music + "sub/");
    WriteAll(f.music + "top.mp3", "x");
    WriteAll(f.music + "sub/deep.mp3", "x");
    frmMain& w = f.Open();
    QCOMPARE(w.TagKind(), std::uint8_t{tkID3v2});
    QVERIFY(w.findChild<QToolButton*>("ToolButton11")->isChecked());
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(free.contains(w.geometry()));
    QVERIFY(std::abs(w.geometry().center().x() - free.center().x()) <= 1);
    QCOMPARE(w.TagList().Count(), 1);

    QAction* include = w.findChild<QAction*>("actIncludeSubfolders");
    QVERIFY(include && include->isCheckable() && !include->isChecked());
    QVERIFY(w.findChild<QMenu*>("mnuView")->actions().contains(include));
    auto* button = w.findChild<QToolButton*>("ToolButton22");
    QVERIFY(button);
    button->click();
    QVERIFY(include->isChecked() && button->isChecked());
    w.OpenFolderPath(f.music);
    QCOMPARE(w.TagList().Count(), 2);
    w.close();
    TOptions reread(W(f.dir.File("new.ini")));
    reread.LoadOptions(1033);
    QVERIFY(reread.IncludeSubfolders);
    QCOMPARE(reread.DefaultTagVendor, std::uint8_t{tkID3v2});
    // The next start lists the subfolders at once.
    f.options = std::make_unique<TOptions>(W(f.dir.File("new.ini")));
    f.options->LoadOptions(1033);
    frmMain& again = f.Open();
    QCOMPARE(again.TagList().Count(), 2);
    QVERIFY(again.findChild<QAction*>("actIncludeSubfolders")->isChecked());
  }

  void editingANameInPlaceRenamesTheFileAtOnce() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "a.mp3", {u"A"});
    WriteTaggedFile(f.music + "b.mp3", {u"B"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    const int a = RowOfTitle(w, "A");
    auto rename = [&](int row, const QString& text) {
      w.View().SelectRows({row});
      w.View().setFocus();
      QTest::keyClick(&w.View(), Qt::Key_F2);
      auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      QVERIFY(editor);
      QCOMPARE(editor->text(), Cell(w, row, lcFileName));
      editor->setText(text);
      QTest::keyClick(editor, Qt::Key_Return);
      QApplication::processEvents();  // the editor commits through a queued call
    };
    rename(a, "c.mp3");
    QVERIFY(FileExists(f.music + "c.mp3") && !FileExists(f.music + "a.mp3"));
    QCOMPARE(Cell(w, a, lcFileName), QStringLiteral("c.mp3"));
    QCOMPARE(Cell(w, a, lcRename), QStringLiteral("OK"));
    // A name that is taken changes nothing and says nothing.
    rename(a, "b.mp3");
    QVERIFY(FileExists(f.music + "c.mp3"));
    QCOMPARE(Cell(w, a, lcFileName), QStringLiteral("c.mp3"));
    QCOMPARE(ReadTitle(f.music + "b.mp3"), WString(u"B"));
  }

  void removeTagActsOnSelectedRowsOnly() {
    TGuiFixture f;
    MakeSongs(f, 2);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    w.View().clearSelection();
    w.findChild<QAction*>("actRemoveTag")->trigger();
    QCOMPARE(ReadTitle(f.music + "song1.mp3"), WString(u"Song1"));
    const int r1 = RowOfTitle(w, "Song1");
    w.View().SelectRows({r1});
    w.findChild<QAction*>("actRemoveTag")->trigger();
    QCOMPARE(ReadTitle(f.music + "song1.mp3"), WString());
    QCOMPARE(ReadTitle(f.music + "song2.mp3"), WString(u"Song2"));
    QCOMPARE(Cell(w, r1, lcTitle), QString());
    // Reload Tag brings back the values the row's tag object holds.
    w.PreparePopup();
    w.findChild<QAction*>("itmReloadTag")->trigger();
    QCOMPARE(Cell(w, r1, lcTitle), QStringLiteral("Song1"));
  }

  void applyFillsRowsFromTheFirstSelectedRow() {
    TGuiFixture f;
    MakeSongs(f);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QComboBox* macro = f.Child<QComboBox>("cbMacro");
    QCOMPARE(macro->currentText(), QStringLiteral("/n|/t|/a|/b|/y|/g|/c"));
    w.View().SelectRows({2});
    f.Child<QPlainTextEdit>("mmImport")->setPlainText("1|One|A|B|1999|Pop|c\n2|Two|A|B|1999|Pop|c\n");
    f.Child<QPushButton>("btnApply")->click();
    QCOMPARE(Cell(w, 2, lcTitle), QStringLiteral("One"));
    QCOMPARE(Cell(w, 3, lcTitle), QStringLiteral("Two"));
    QCOMPARE(Cell(w, 3, lcYear), QStringLiteral("1999"));
    QVERIFY(Cell(w, 1, lcTitle).startsWith("Song"));
    QVERIFY(Cell(w, 4, lcTitle).startsWith("Song"));
  }

  void exportThenImportRestoresTheValues() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "a.mp3", {u"Song", u"Artist", u"Album", u"7", u"2000", u"Rock", u"Comment"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    const QString file = ToQ(W(f.dir.File("list.txt")));
    AnswerFileDialog(file);
    f.Child<QPushButton>("btnExport")->click();
    QCOMPARE(ReadAll(NativeFromQ(file)),
             "\xFF\xFE" + WideToUtf16LE(u"07|Song|Artist|Album|2000|Rock|Comment\r\n"));
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "Changed");
    AnswerFileDialog(file);
    f.Child<QPushButton>("btnImport")->click();
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("Song"));
    QCOMPARE(Cell(w, 0, lcTrack), QStringLiteral("07"));
    QCOMPARE(f.Child<QPlainTextEdit>("mmImport")->toPlainText(),
             QStringLiteral("07|Song|Artist|Album|2000|Rock|Comment\n"));
    // A file that cannot be written says so instead of looking written.
    const QString bad = ToQ(W(f.dir.File("full.txt")));
    AnswerFileDialog(bad);
    InjectFault(1, ENOSPC, unsigned(IoOp::Write));
    f.Child<QPushButton>("btnExport")->click();
    ClearFault();
    QVERIFY(!FileExists(NativeFromQ(bad)));
    QVERIFY2(w.statusBar()->currentMessage().startsWith(bad + ": "), qPrintable(w.statusBar()->currentMessage()));
  }

  void copyAndPasteTagKeysKeepTheirTextMeaningButButtonsActOnTheList() {
    TGuiFixture f;
    MakeSongs(f, 2);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QClipboard* clip = QGuiApplication::clipboard();
    clip->setText("untouched");
    // In an edit box the keys keep their text meaning.
    auto* path = f.Child<QLineEdit>("edPath");
    path->setFocus();
    path->setText("typed");
    path->selectAll();
    QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clip->text(), QStringLiteral("typed"));
    // Ctrl+V pastes text there, and in the read-only log Ctrl+C copies text.
    clip->setText("pasted");
    path->clear();
    QTest::keyClick(path, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(path->text(), QStringLiteral("pasted"));
    auto* log = f.Child<QPlainTextEdit>("mmLog");
    log->setPlainText("log line");
    log->setFocus();
    log->selectAll();
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clip->text(), QStringLiteral("log line"));
    QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(log->toPlainText(), QStringLiteral("log line"));
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("Song1"));

    // The toolbar button and the menu item act on the list wherever the
    // focus is: here in the path box.
    path->setFocus();
    w.View().SelectRows({0});
    path->setFocus();
    f.Child<QToolButton>("ToolButton14")->click();
    const QString line = clip->text();
    QVERIFY2(line.endsWith("\r\n") && line.contains(Cell(w, 0, lcTitle)), qPrintable(line));
    QCOMPARE(path->text(), QStringLiteral("pasted"));
    // Cut then Paste on the other row moves the values there.
    w.findChild<QAction*>("actCut")->trigger();
    QCOMPARE(Cell(w, 0, lcTitle), QString());
    const QString moved = line.section('|', 1, 1);
    w.View().SelectRows({1});
    path->setFocus();
    f.Child<QToolButton>("ToolButton15")->click();
    QCOMPARE(Cell(w, 1, lcTitle), moved);
    QCOMPARE(path->text(), QStringLiteral("pasted"));
    // With the focus on the list, the keys work on the tags.
    w.View().setFocus();
    w.View().SelectRows({1});
    clip->setText("untouched");
    QTest::keyClick(&w.View(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY2(clip->text().contains(moved), qPrintable(clip->text()));
  }

  void changeConvertsGbkToBig5() {
    TGuiFixture f;
    // GBK bytes written as ANSI text and shown through code page 1252.
    const std::string gbk = WideToCodePage(936, u"中文歌");
    WriteTaggedFile(f.music + "cn.mp3", {CodePageToWide(1252, gbk)});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QCOMPARE(Cell(w, 0, lcTitle), ToQ(CodePageToWide(1252, gbk)));
    QCOMPARE(w.SourceCode(), std::uint8_t{2});
    QCOMPARE(w.DestCode(), std::uint8_t{11});
    f.Child<QPushButton>("btnChangeCP")->click();
    QCOMPARE(Cell(w, 0, lcTitle), ToQ(CodePageToWide(1252, WideToCodePage(950, u"中文歌"))));
  }

  void fullToHalfProposesNamesAndLeavesTheDiskAlone() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "\uFF21\uFF22\uFF23\uFF11.mp3", {u"x"});
    frmMain& w = f.Open();
    f.Child<QPushButton>("btnFull2Half")->click();
    QCOMPARE(Cell(w, 0, lcRename), QStringLiteral("\u2192 ABC1.mp3"));
    QVERIFY(FileExists(f.music + "\uFF21\uFF22\uFF23\uFF11.mp3"));
  }

  void codePageChoicesAreMadeOnMouseRelease() {
    TGuiFixture f;
    f.options->AutoChange = false;
    frmMain& w = f.Open();
    f.ShowAndPaint();
    auto* unicode = f.Child<QRadioButton>("rbf4");
    auto* big5 = f.Child<QRadioButton>("rbt1");
    auto* shiftJis = f.Child<QRadioButton>("rbt3");
    QVERIFY(big5->isEnabled() && !shiftJis->isEnabled());
    QTest::mouseClick(unicode, Qt::RightButton, {}, unicode->rect().center());
    QCOMPARE(w.SourceCode(), std::uint8_t{4});
    QVERIFY(unicode->isChecked());
    QVERIFY(!big5->isEnabled());
    QVERIFY(shiftJis->isChecked());
    QCOMPARE(w.DestCode(), std::uint8_t{13});
    QVERIFY(f.Child<QComboBox>("cbtWinCP")->isEnabled());
    // Keys choose nothing.
    auto* gbk = f.Child<QRadioButton>("rbf2");
    gbk->setFocus();
    QTest::keyClick(gbk, Qt::Key_Space);
    QCOMPARE(w.SourceCode(), std::uint8_t{4});
  }

  void ctrl2PressesToolbarButton11() {
    TGuiFixture f;
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto button = [&](int i) { return w.findChild<QToolButton*>(QStringLiteral("ToolButton%1").arg(i)); };
    QVERIFY(button(10)->isChecked());
    QTest::keyClick(&w, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(w.TagKind(), std::uint8_t{3});
    QVERIFY(button(11)->isChecked());
    QVERIFY(!button(10)->isChecked() && !button(12)->isChecked());
    // Tooltips are the hints: none for the favorites and About buttons.
    QCOMPARE(button(0)->toolTip(), QStringLiteral("Add Files"));
    QVERIFY(button(2)->toolTip().isEmpty());
    QVERIFY(button(18)->toolTip().isEmpty());
    // Every button shows its image once the window is shown.
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 17, 18, 20}) QVERIFY(!button(i)->icon().pixmap(24, 24).isNull());
  }

  // The list moves by rows: Ctrl+End and Ctrl+Home reach the last and
  // first row in the same column, and Tab leaves the list. F2 selects the
  // name without its extension, so typing keeps the kind of file.
  void keysMoveByRowsAndF2SelectsTheBaseName() {
    TGuiFixture f;
    MakeSongs(f, 5);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    TFileView& view = w.View();
    view.setFocus();
    view.setCurrentIndex(w.Model().index(1, lcTitle));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view.currentIndex().row(), 4);
    QCOMPARE(view.currentIndex().column(), int(lcTitle));
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view.currentIndex().row(), 0);
    QCOMPARE(view.currentIndex().column(), int(lcTitle));
    QTest::keyClick(&view, Qt::Key_Tab);
    QVERIFY(!view.hasFocus());

    const int row = RowOfTitle(w, "Song3");
    view.setFocus();
    view.SelectRows({row});
    QTest::keyClick(&view, Qt::Key_F2);
    QApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->selectedText(), QStringLiteral("song3"));
    QTest::keyClicks(editor, "renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    QVERIFY(FileExists(f.music + "renamed.mp3"));
    QVERIFY(!FileExists(f.music + "song3.mp3"));
    QCOMPARE(ReadTitle(f.music + "renamed.mp3"), WString(u"Song3"));
  }

  // Keys as most programs have them, and the old ones where they do not
  // clash; no key belongs to two commands.
  void shortcutsFollowCommonUseAndNeverClash() {
    TGuiFixture f;
    frmMain& w = f.Open();
    struct Case {
      QKeySequence key;
      const char* action;
    } cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), "actAddFolder"}, {QKeySequence(Qt::CTRL | Qt::Key_D), "actAddFolder"},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), "actExit"},      {QKeySequence(Qt::CTRL | Qt::Key_Comma), "actOptions"},
        {QKeySequence(Qt::CTRL | Qt::Key_P), "actOptions"},   {QKeySequence(Qt::CTRL | Qt::Key_F), "actAddFiles"},
        {QKeySequence(Qt::CTRL | Qt::Key_G), "itmOrganize"},  {QKeySequence(Qt::CTRL | Qt::Key_S), "actSaveTag"},
    };
    const QList<QAction*> actions = w.findChildren<QAction*>();
    for (const Case& c : cases) {
      QStringList owners;
      for (QAction* a : actions)
        if (a->shortcuts().contains(c.key) && !a->objectName().endsWith(QStringLiteral("Item"))) owners << a->objectName();
      QCOMPARE(owners, QStringList{QString::fromLatin1(c.action)});
    }
    QHash<QKeySequence, QString> seen;
    for (QAction* a : actions) {
      if (a->objectName().endsWith(QStringLiteral("Item"))) continue;  // the popup's copies of actions
      for (const QKeySequence& k : a->shortcuts()) {
        QVERIFY2(!seen.contains(k), qPrintable(k.toString() + " " + seen.value(k) + " " + a->objectName()));
        seen.insert(k, a->objectName());
      }
    }
  }

  // What the list and the panel show of long values, versions, names that
  // are not UTF-8, the sort order and the counts.
  void theListShowsWhatItCutsShortAndWhatItHolds() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    const QString longTitle = QStringLiteral("A title far too long for its column: ") + QString(60, QLatin1Char('x'));
    WriteTaggedFile(f.music + "a.mp3", {FromQ(longTitle)}, tkID3v2);
    WriteTaggedFile(f.music + "b.mp3", {u"B"}, tkID3v2);
    WriteTaggedFile(f.music + "c.mp3", {u"C"});
    const std::string odd = f.music + "caf\xE9.mp3";
    WriteTaggedFile(odd, {u"D"}, tkID3v2);
    frmMain& w = f.Open();
    f.ShowAndPaint(900, 600);
    TFileView& view = w.View();
    const int a = RowOfTitle(w, longTitle), b = RowOfTitle(w, "B");
    // A cell cut short has its whole text as tooltip; one shown whole none.
    QCOMPARE(view.CellToolTip(w.Model().index(a, lcTitle)), longTitle);
    QCOMPARE(view.CellToolTip(w.Model().index(b, lcTitle)), QString());
    // The field box shows the start of a long value.
    view.SelectRows({a});
    QApplication::processEvents();
    auto* title = f.Child<QLineEdit>("edtTitle");
    QCOMPARE(title->text(), longTitle);
    QCOMPARE(title->cursorPosition(), 0);
    // The fields take the width the window gives (three boxes to a row
    // share it).
    const int narrow = title->width();
    w.resize(1400, 600);
    QApplication::processEvents();
    QVERIFY2(title->width() > narrow + 500 / 4, qPrintable(QStringLiteral("%1 %2").arg(narrow).arg(title->width())));
    // Versions one way.
    QCOMPARE(Cell(w, a, lcVersion), QStringLiteral("ID3v2.4"));
    // A name that is not UTF-8 cannot pass for one that is; its bytes are
    // in the tooltip.
    int oddRow = -1;
    for (int r = 0; r < w.TagList().Count(); ++r)
      if (w.TagList().Items(r).DiskPath() == odd) oddRow = r;
    QVERIFY(oddRow >= 0);
    QVERIFY(Cell(w, oddRow, lcFileName).startsWith(QStringLiteral("\u26A0 ")));
    QVERIFY(!Cell(w, a, lcFileName).startsWith(QStringLiteral("\u26A0")));
    QVERIFY2(view.CellToolTip(w.Model().index(oddRow, lcFileName)).contains(QStringLiteral("caf\\xe9.mp3")),
             qPrintable(view.CellToolTip(w.Model().index(oddRow, lcFileName))));
    // The counts of files and of selected ones.
    view.SelectRows({a, b});
    QApplication::processEvents();
    QCOMPARE(f.Child<QLabel>("lblCount")->text(), QStringLiteral("4 files, 2 selected"));
    // ID3v1 versions read the same way.
    w.SetTagKind(tkID3v1);
    QCOMPARE(Cell(w, RowOfTitle(w, "C"), lcVersion), QStringLiteral("ID3v1.0"));
  }

  // Escape while the rows are read for a sort: the header keeps showing the
  // order the list has.
  void escapeDuringASortLeavesTheHeaderAsTheListIs() {
    TGuiFixture f;
    for (int i = 0; i < 60; ++i)
      WriteTaggedFile(f.music + QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0')).toStdString(), {u"T"});
    frmMain& w = f.Open();
    f.ShowAndPaint(800, 300);
    QHeaderView* header = w.View().horizontalHeader();
    auto escapedClick = [&](int column) {
      SetOpenLatency(20000);
      QTimer::singleShot(60, &w, [&w] { QTest::keyClick(&w.View(), Qt::Key_Escape); });
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
      SetOpenLatency(0);
    };
    // In the order listed: no column shows an order.
    escapedClick(lcTitle);
    QCOMPARE(w.Model().SortColumn(), -1);
    QVERIFY(!header->isSortIndicatorShown());
    // Sorted by name: the name column keeps showing it.
    header->sectionClicked(lcFileName);
    QCOMPARE(header->sortIndicatorSection(), int(lcFileName));
    escapedClick(lcTitle);
    QCOMPARE(w.Model().SortColumn(), int(lcFileName));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(lcFileName));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
  }

  void switchingTheTagKindReadsShownRowsAgain() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "v1.mp3", {u"Only v1"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("Only v1"));
    w.findChild<QAction*>("actAPE")->trigger();
    QCOMPARE(Cell(w, 0, lcTitle), QString());
    QCOMPARE(Cell(w, 0, lcVersion), QString());
  }

  void addToFavoritesAndChooseOne() {
    TGuiFixture f;
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QAction* add = w.findChild<QAction*>("actAddFav");
    add->trigger();
    add->trigger();  // a folder already listed is not added again
    QCOMPARE(f.options->Favorites, std::vector<WString>{W(f.music)});
    QCOMPARE(w.FavoritesMenu()->actions().size(), 1);
    auto* path = f.Child<QLineEdit>("edPath");
    path->setText("/elsewhere");
    w.FavoritesMenu()->actions().front()->trigger();
    QCOMPARE(path->text(), ToQ(W(f.music)));
    QCOMPARE(w.CurrentFolder(), f.music);
  }

  // The pane the program ships: made through the window's hook the first
  // time Show/Hide Explorer asks, in the splitter's first place and 300
  // pixels wide, then only hidden and shown. Edit Folder name and Refresh do
  // nothing before it exists; a new pane does not open a folder by itself.
  // A favorite chosen while it is hidden only sets the path; shown again it
  // selects the current folder, and the tree's selection opens it.
  void explorerPaneAndFavoritesAsShipped() {
    TGuiFixture f;
    MakeSongs(f, 2);
    CreateFolders(f.music + "Rock/");
    WriteAll(f.music + "Rock/one.mp3", "");
    std::string root = f.dir.File("");
    root.pop_back();
    TMainHooks hooks;
    hooks.NewExplorer = NewTreeExplorer;
    f.window = std::make_unique<frmMain>(*f.list, *f.options, f.language, f.strings, std::vector<std::string>{}, hooks);
    frmMain& w = *f.window;
    QCOMPARE(w.TagList().Count(), 2);
    w.findChild<QAction*>("actEditFolder")->trigger();
    w.findChild<QAction*>("actRefresh")->trigger();
    QVERIFY(!w.Explorer());

    w.findChild<QAction*>("actShowExplorer")->trigger();
    QVERIFY(f.options->ShowFolderTree);
    auto* explorer = dynamic_cast<TTreeExplorer*>(w.Explorer());
    QVERIFY(explorer);
    TDirTreeView* tree = explorer->Tree();
    tree->SetRoots({{QStringLiteral("Test"), root, QIcon()}});
    tree->FillRoots();
    auto* splitter = w.findChild<QSplitter*>("Splitter1");
    QCOMPARE(splitter->widget(0), static_cast<QWidget*>(tree));
    QCOMPARE(w.TagList().Count(), 2);
    f.ShowAndPaint();
    QCOMPARE(tree->width(), form::Px(&w, 300));
    QVERIFY(w.View().width() > tree->width());

    w.findChild<QAction*>("actShowExplorer")->trigger();
    QVERIFY(!f.options->ShowFolderTree);
    QVERIFY(!tree->isVisible());
    w.findChild<QAction*>("actRefresh")->trigger();  // acts on the hidden tree without showing it
    QVERIFY(!tree->isVisible());

    w.ChooseFavorite(W(f.music + "Rock"));
    QCOMPARE(f.Child<QLineEdit>("edPath")->text(), ToQ(W(f.music + "Rock")));
    QCOMPARE(w.CurrentFolder(), f.music + "Rock");
    QCOMPARE(w.TagList().Count(), 2);  // the list stays until Enter in the path box

    w.findChild<QAction*>("actShowExplorer")->trigger();
    QVERIFY(tree->isVisible());
    QCOMPARE(w.TagList().Count(), 1);
    QCOMPARE(w.TagList().Items(0).NativeName, std::string("one.mp3"));
    QCOMPARE(splitter->count(), 2);  // shown and hidden, never made twice

    // A rename of the shown folder in the tree: the path box follows, and
    // the rows read from the new place.
    tree->SelectPath(f.music + "Rock");
    QCOMPARE(w.CurrentFolder(), f.music + "Rock");
    tree->RenameNode(tree->currentItem(), QStringLiteral("Metal"));
    QCOMPARE(f.Child<QLineEdit>("edPath")->text(), ToQ(W(f.music + "Metal")));
    QCOMPARE(w.CurrentFolder(), f.music + "Metal");
    QCOMPARE(w.TagList().Items(0).DiskPath(), f.music + "Metal/one.mp3");
    PressEnter(f.Child<QLineEdit>("edPath"));
    QCOMPARE(w.TagList().Count(), 1);

    // With the tree shown, a favorite whose last folder is gone opens the
    // deepest part that exists.
    w.ChooseFavorite(W(f.music + "Gone"));
    QCOMPARE(w.TagList().Count(), 2);
    QCOMPARE(w.Explorer(), static_cast<TExplorerView*>(explorer));
  }

  void popupGreysItemsWithoutSelection() {
    TGuiFixture f;
    MakeSongs(f, 2);
    frmMain& w = f.Open();
    w.View().clearSelection();
    w.PreparePopup();
    const QList<QAction*> items = w.FilePopup()->actions();
    QCOMPARE(items.size(), 8);
    const bool enabled[] = {false, true, false, false, false, false, false, true};
    for (int i = 0; i < 8; ++i) QCOMPARE(items[i]->isEnabled(), enabled[i]);
    QCOMPARE(items[4]->text(), QStringLiteral("Edit Filename\tF2"));
    // Greying the popup leaves the actions of the main menu alone.
    QVERIFY(w.findChild<QAction*>("actSelectAll")->isEnabled());
    w.View().SelectRows({1});
    w.PreparePopup();
    for (QAction* item : w.FilePopup()->actions()) QVERIFY(item->isEnabled());
  }

  void droppedFilesReplaceTheList() {
    TGuiFixture f;
    MakeSongs(f, 3);
    frmMain& w = f.Open();
    QCOMPARE(w.TagList().Count(), 3);
    // A name that is not UTF-8 arrives with its bytes intact.
    const std::string odd = f.music + "caf\xE9.mp3";
    WriteAll(odd, "x");
    QMimeData data;
    data.setData("text/uri-list", "file://" + QByteArray::fromStdString(odd).toPercentEncoding("/") + "\r\n");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.View().viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.View().viewport(), &drop);
    QCOMPARE(w.TagList().Count(), 1);
    QCOMPARE(w.TagList().Items(0).DiskPath(), odd);
  }

  void languageFileSetsCaptionsAndEmptiesMissingTexts() {
    TGuiFixture f;
    f.options->DefLang = false;
    f.options->Lang = "Testing";
    WriteAll(f.dir.File("Testing.lng"),
             "\xEF\xBB\xBF[frmMain]\nbtnClearLog=Leeren\nfrmMain.Caption=Titel\n[frmMain.tab.2]\nEtikett\n"
             "[Custom]\nsavetag=Speichern\tStrg+S\n");
    frmMain& w = f.Open();
    QAction* save = w.findChild<QAction*>("actSaveTag");
    QCOMPARE(save->text(), QStringLiteral("Save Tag"));
    f.ShowAndPaint();
    QCOMPARE(save->text(), QStringLiteral("Speichern\tStrg+S"));
    QCOMPARE(f.Child<QPushButton>("btnClearLog")->text(), QStringLiteral("Leeren"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Titel"));
    QCOMPARE(w.findChild<QToolButton*>("ToolButton4")->toolTip(), QStringLiteral("Speichern"));
    QCOMPARE(f.Child<QTabWidget>("TabControl1")->tabText(0), QStringLiteral("Etikett"));
    // Texts the file lacks become empty.
    QCOMPARE(w.findChild<QAction*>("actAddFiles")->text(), QString());
    QCOMPARE(w.findChild<QToolButton*>("ToolButton0")->toolTip(), QString());
    QCOMPARE(f.Child<QLabel>("lblArtist")->text(), QString());
    QCOMPARE(w.Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
    // The push button linked to an action shows its caption without the shortcut.
    QCOMPARE(f.Child<QPushButton>("btnRename")->text(), QString());
  }

  void okInOptionsAppliesIconsAndLanguageAtOnce() {
    TGuiFixture f;
    MakeSongs(f, 1);
    WriteAll(f.dir.File("Testing.lng"),
             "\xEF\xBB\xBF[frmMain]\nbtnClearLog=Leeren\n[Custom]\nsavetag=Speichern\nartist=Interpret\n");
    WriteAll(f.dir.File("Other.lng"), "\xEF\xBB\xBF[Custom]\nsavetag=Sichern\n");
    // Each Ok of the dialog stands for a person's choice in it.
    std::function<void(TOptions&)> choice;
    TMainHooks hooks;
    hooks.Options = [&](frmMain& w) {
      choice(w.Options());
      return true;
    };
    f.window = std::make_unique<frmMain>(*f.list, *f.options, f.language, f.strings, std::vector<std::string>{}, hooks);
    frmMain& w = *f.window;
    f.ShowAndPaint();
    QAction* options = w.findChild<QAction*>("actOptions");
    QAction* save = w.findChild<QAction*>("actSaveTag");
    auto* clearLog = f.Child<QPushButton>("btnClearLog");
    const QString englishClear = clearLog->text();
    const QString englishArtist = w.Model().headerData(lcArtist, Qt::Horizontal, Qt::DisplayRole).toString();

    choice = [](TOptions& o) { o.ShowIcon = false; };
    options->trigger();
    QVERIFY(!w.Model().IconsShown());

    choice = [](TOptions& o) {
      o.DefLang = false;
      o.Lang = "Testing";
      o.LanguageChanged = true;
    };
    options->trigger();
    QCOMPARE(save->text(), QStringLiteral("Speichern"));
    QCOMPARE(clearLog->text(), QStringLiteral("Leeren"));
    QCOMPARE(w.Model().headerData(lcArtist, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Interpret"));
    QCOMPARE(w.findChild<QToolButton*>("ToolButton4")->toolTip(), QStringLiteral("Speichern"));

    // Another language starts from English: what it leaves out is not German.
    choice = [](TOptions& o) { o.Lang = "Other"; };
    options->trigger();
    QCOMPARE(save->text(), QStringLiteral("Sichern"));
    QCOMPARE(clearLog->text(), englishClear);
    QCOMPARE(w.Model().headerData(lcArtist, Qt::Horizontal, Qt::DisplayRole).toString(), QString());

    choice = [](TOptions& o) {
      o.DefLang = true;
      o.ShowIcon = true;
    };
    options->trigger();
    QCOMPARE(save->text(), QStringLiteral("Save Tag"));
    QCOMPARE(w.Model().headerData(lcArtist, Qt::Horizontal, Qt::DisplayRole).toString(), englishArtist);
    QCOMPARE(w.findChild<QToolButton*>("ToolButton4")->toolTip(), QStringLiteral("Save Tag"));
    QCOMPARE(f.strings.SaveTag, WString(u"Save Tag"));
    QVERIFY(w.Model().IconsShown());
  }

  void missingLanguageFileKeepsTheEnglishTexts() {
    TGuiFixture f;
    f.options->DefLang = false;
    f.options->Lang = "NoSuchLanguage";
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QCOMPARE(w.findChild<QAction*>("actSaveTag")->text(), QStringLiteral("Save Tag"));
    QCOMPARE(f.strings.SaveTag, WString(u"Save Tag"));
  }

  void closingWritesThePatternBoxesWithRenumberedKeys() {
    TGuiFixture f;
    frmMain& w = f.Open();
    QComboBox* box = f.Child<QComboBox>("cbTagMacro");
    box->clear();
    box->addItems({"a", "", " b "});
    f.Child<QCheckBox>("chkAutoChange")->setChecked(false);
    f.Child<QLineEdit>("edPath")->setText("/somewhere/else");
    w.findChild<QAction*>("actID3v2")->trigger();
    w.close();
    QCOMPARE(f.options->FileTagMacros, (std::vector<WString>{u"0=a", u"2=b"}));
    TOptions reread(W(f.dir.File("quenlar.ini")));
    reread.LoadOptions(1033);
    QCOMPARE(reread.FileTagMacros, (std::vector<WString>{u"0=a", u"1=b"}));
    QCOMPARE(reread.TagFileMacros.size(), std::size_t{3});
    QCOMPARE(reread.AutoChange, false);
    QCOMPARE(reread.DefaultTagVendor, std::uint8_t{3});
    QCOMPARE(reread.LastFolder, WString(u"/somewhere/else"));
  }

  void theWindowComesBackAsItWasClosed() {
    TGuiFixture f;
    MakeSongs(f, 3);
    QSize closed;
    {
      frmMain& w = f.Open();
      f.ShowAndPaint(900, 500);
      QHeaderView* header = w.View().horizontalHeader();
      // At first start the Rename column shows its whole caption.
      QVERIFY(header->sectionSize(lcRename) >= header->fontMetrics().horizontalAdvance(QStringLiteral("Rename")));
      w.move(40, 30);
      header->resizeSection(lcTitle, 123);
      header->moveSection(header->visualIndex(lcYear), 0);
      header->sectionClicked(lcFileName);
      header->sectionClicked(lcFileName);
      WaitForReads(w.Model());
      QCOMPARE(Cell(w, 0, lcFileName), QStringLiteral("song3.mp3"));
      closed = w.size();
      w.close();
    }
    TOptions reread(W(f.dir.File("quenlar.ini")));
    reread.LoadOptions(1033);
    QCOMPARE(reread.Window.Width, closed.width());
    QCOMPARE(reread.Window.Height, closed.height());
    QCOMPARE(reread.Window.ColumnWidths.at(lcTitle), 123);
    QCOMPARE(reread.Window.ColumnOrder.at(0), int(lcYear));
    QCOMPARE(reread.Window.SortColumn, int(lcFileName));
    QVERIFY(reread.Window.SortDescending);

    f.options = std::make_unique<TOptions>(W(f.dir.File("quenlar.ini")));
    f.options->LoadOptions(1033);
    frmMain& again = f.Open();
    QCOMPARE(again.size(), closed);
    QHeaderView* header = again.View().horizontalHeader();
    QCOMPARE(header->sectionSize(lcTitle), 123);
    QCOMPARE(header->logicalIndex(0), int(lcYear));
    QCOMPARE(header->sortIndicatorSection(), int(lcFileName));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The folder listed at start comes in the remembered order.
    QCOMPARE(Cell(again, 0, lcFileName), QStringLiteral("song3.mp3"));
  }

  // Right-click on the header: every field of the table, each shown or
  // hidden as a column; the choice comes back with the next start.
  void theColumnChooserShowsAnyFieldAndTheChoiceStays() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    WriteTag24(f.music + "a.mp3", TextFrame("TIT2", "Song") + TextFrame("TEXT", "Words"));
    const int lyricist = ColumnOfKey("lyricist");
    {
      frmMain& w = f.Open();
      f.ShowAndPaint();
      QHeaderView* header = w.View().horizontalHeader();
      QVERIFY(header->isSectionHidden(lyricist));
      QVERIFY(!header->isSectionHidden(lcComment));
      QVERIFY(!header->isSectionHidden(ColumnOfKey("albumartist")));
      auto choose = [&](const char* key) {
        header->customContextMenuRequested(QPoint(5, 5));
        QMenu* chooser = w.findChild<QMenu*>("mnuColumns");
        QVERIFY(chooser && chooser->isVisible());
        // Every field, then a separator and the picture columns.
        QCOMPARE(chooser->actions().size(), qsizetype(FieldCount() + 1 + kPictureColumns));
        QAction* choice = chooser->findChild<QAction*>(QStringLiteral("col") + QLatin1String(key));
        QVERIFY(choice);
        choice->trigger();
        chooser->close();
      };
      choose("lyricist");
      QVERIFY(!header->isSectionHidden(lyricist));
      QCOMPARE(Cell(w, 0, lyricist), QStringLiteral("Words"));
      QCOMPARE(w.Model().headerData(lyricist, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Lyricist"));
      QVERIFY(header->sectionSize(lyricist) >= header->fontMetrics().horizontalAdvance(QStringLiteral("Lyricist")));
      choose("comment");
      QVERIFY(header->isSectionHidden(lcComment));
      w.close();
    }
    TOptions reread(W(f.dir.File("quenlar.ini")));
    reread.LoadOptions(1033);
    QVERIFY(reread.Window.ColumnWidths.at(static_cast<std::size_t>(lyricist)) > 0);
    QCOMPARE(reread.Window.ColumnWidths.at(static_cast<std::size_t>(lcComment)), 0);

    f.options = std::make_unique<TOptions>(W(f.dir.File("quenlar.ini")));
    f.options->LoadOptions(1033);
    frmMain& again = f.Open();
    QHeaderView* header = again.View().horizontalHeader();
    QVERIFY(!header->isSectionHidden(lyricist));
    QVERIFY(header->isSectionHidden(lcComment));
    QVERIFY(!header->isSectionHidden(lcTitle));
  }

  // Track, then disc, then album artist: each sort keeps the order of the
  // one before among equal values, so the list stands in album order, the
  // numbers compared as numbers.
  void albumArtistDiscAndTrackGiveAlbumOrder() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    const struct {
      const char* name;
      const char* albumArtist;
      const char* disc;
      const char* track;
    } files[] = {
        {"s1", "B", "2", "1"}, {"s2", "A", "1", "10"}, {"s3", "A", "1", "2/12"},
        {"s4", "A", "2/2", "1"}, {"s5", "B", "1", "3"}, {"s6", "A", "10", "1"},
    };
    for (const auto& file : files)
      WriteTag24(f.music + file.name + ".mp3", TextFrame("TIT2", file.name) + TextFrame("TPE2", file.albumArtist) +
                                                   TextFrame("TPOS", file.disc) + TextFrame("TRCK", file.track));
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QHeaderView* header = w.View().horizontalHeader();
    for (const char* key : {"track", "disc", "albumartist"}) {
      header->sectionClicked(ColumnOfKey(key));
      WaitForReads(w.Model());
    }
    QStringList titles;
    for (int r = 0; r < w.TagList().Count(); ++r) titles << Cell(w, r, lcTitle);
    QCOMPARE(titles.join(QLatin1Char(' ')), QStringLiteral("s3 s2 s4 s6 s5 s1"));
  }

  // Patterns name any field of the table by its key: Guess fills album
  // artist and disc from a name (its preview too), a rename pattern builds
  // a name from them.
  void patternsNameAnyFieldByItsKey() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    WriteTag24(f.music + "Band - 2 - x.mp3", TextFrame("TIT2", "x"));
    frmMain& w = f.Open();
    f.ShowAndPaint();
    auto* guess = f.Child<QComboBox>("cbTagMacro");
    guess->setFocus();
    QTest::keyClicks(guess->lineEdit(), "/{albumartist} - /{disc} - /t");
    QVERIFY(w.Model().IsPending(0, ColumnOfKey("albumartist")));
    QCOMPARE(Cell(w, 0, ColumnOfKey("albumartist")), QStringLiteral("Band"));
    QTest::keyClick(guess->lineEdit(), Qt::Key_Return);
    QVERIFY(!w.Model().IsPending(0, ColumnOfKey("albumartist")));
    QCOMPARE(Cell(w, 0, ColumnOfKey("albumartist")), QStringLiteral("Band"));
    QCOMPARE(Cell(w, 0, ColumnOfKey("disc")), QStringLiteral("2"));
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("x"));
    auto* rename = f.Child<QComboBox>("cbFileMacro");
    rename->setEditText(QStringLiteral("/{disc}-/{albumartist}"));
    QTest::keyClick(rename->lineEdit(), Qt::Key_Return);
    QCOMPARE(Cell(w, 0, lcRename), QStringLiteral("\u2192 2-Band.mp3"));
  }

  void theTagPanelFollowsAKindSwitch() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "v1.mp3", {u"Only v1"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    w.View().SelectRows({0});
    QTRY_COMPARE(f.Child<QLineEdit>("edtTitle")->text(), QStringLiteral("Only v1"));
    w.findChild<QAction*>("actAPE")->trigger();
    WaitForReads(w.Model());
    QCOMPARE(f.Child<QLineEdit>("edtTitle")->text(), QString());
    w.findChild<QAction*>("actID3v1")->trigger();
    QTRY_COMPARE(f.Child<QLineEdit>("edtTitle")->text(), QStringLiteral("Only v1"));
  }

  void closingRightAfterStartWritesTheSameValuesBack() {
    TGuiFixture f;
    frmMain& w = f.Open();
    const TOptions before = [&] {
      TOptions o(W(f.dir.File("none.ini")));
      o.LoadOptions(1033);
      return o;
    }();
    w.close();
    TOptions reread(W(f.dir.File("quenlar.ini")));
    reread.LoadOptions(1033);
    QCOMPARE(reread.FileTagMacros, before.FileTagMacros);
    QCOMPARE(reread.TagFileMacros, before.TagFileMacros);
    QCOMPARE(reread.ImportMacros, (std::vector<WString>{u"0=/n|/t|/a|/b|/y|/g|/c", u"1=/t"}));
    QCOMPARE(reread.AutoChange, before.AutoChange);
    QCOMPARE(reread.DisplayValue, before.DisplayValue);
    QCOMPARE(reread.DefaultTagVendor, before.DefaultTagVendor);
    QCOMPARE(reread.LastFolder, W(f.music));
  }
};

QTEST_MAIN(MainFormTest)
#include "MainForm_test.moc"
