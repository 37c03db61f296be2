// Taking changes back from the window: Undo Last Change, the History dialog,
// files changed since, recovery at start and a journal that cannot keep a
// change. Each test has a journal of its own in its temporary folder.
#include <QLabel>
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <sys/stat.h>

#include "GuiSupport.h"
#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "ui/FileListModel.h"
#include "ui/FileView.h"
#include "ui/base/QtText.h"
#include "ui/dialogs/HistoryForm.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

// Rows are read on the reader threads: a cell shows its value once read.
QString Cell(frmMain& w, int row, int column) { return ReadCell(w.Model(), row, column); }

int RowOfName(frmMain& w, const QString& name) {
  for (int r = 0; r < w.TagList().Count(); ++r)
    if (Cell(w, r, lcFileName) == name) return r;
  return -1;
}

// The journal of the window the fixture opens next lives in `state`.
void UseState(const std::string& state) { ::setenv("XDG_STATE_HOME", state.c_str(), 1); }

QString LogText(TGuiFixture& f) { return f.Child<QPlainTextEdit>("mmLog")->toPlainText(); }

void Trigger(frmMain& w, const char* action) { w.findChild<QAction*>(action)->trigger(); }

QString Text(QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

}  // namespace

class UndoHistoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetLegacyCodePage(1252); }

  void undoLastChangePutsTheSavedFilesBackByteForByte() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    WriteTaggedFile(f.music + "a.mp3", {u"Old A"});
    WriteTaggedFile(f.music + "b.mp3", {u"Old B"});
    const std::string beforeA = ReadAll(f.music + "a.mp3"), beforeB = ReadAll(f.music + "b.mp3");
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "Wrong");
    Trigger(w, "actSaveTag");
    QCOMPARE(ReadTitle(f.music + "a.mp3"), WString(u"Wrong"));
    QCOMPARE(ReadTitle(f.music + "b.mp3"), WString(u"Wrong"));

    // In a text box the key takes back typing, not the save; nor does it
    // act while the focus is elsewhere than the list.
    auto* title = f.Child<QLineEdit>("edtTitle");
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Z, Qt::ControlModifier);
    auto* path = f.Child<QLineEdit>("edPath");
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ReadTitle(f.music + "a.mp3"), WString(u"Wrong"));

    w.View().setFocus();
    QTest::keyClick(&w.View(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(ReadAll(f.music + "a.mp3") == beforeA);
    QVERIFY(ReadAll(f.music + "b.mp3") == beforeB);
    QCOMPARE(Cell(w, RowOfName(w, "a.mp3"), lcTitle), QStringLiteral("Old A"));
    QCOMPARE(Cell(w, RowOfName(w, "b.mp3"), lcTitle), QStringLiteral("Old B"));
    QVERIFY2(w.statusBar()->currentMessage().contains("2 file(s) restored"), qPrintable(w.statusBar()->currentMessage()));
    QVERIFY(LogText(f).isEmpty());

    // The undo is not taken back by the next Undo Last Change: there is
    // nothing left to undo.
    Trigger(w, "actUndoLast");
    QVERIFY(ReadAll(f.music + "a.mp3") == beforeA);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Nothing to undo"));
  }

  void historyListsTheBatchesAndUndoSelectedTakesARenameBack() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    WriteTaggedFile(f.music + "a.mp3", {u"Song A"});
    WriteTaggedFile(f.music + "b.mp3", {u"Song B"});
    const std::string beforeA = ReadAll(f.music + "a.mp3");
    // Listed by relative paths, as a shell passes them; the journal names
    // the files absolutely.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(ToQ(W(f.dir.File("")))));
    frmMain& w = f.Open({"music/a.mp3", "music/b.mp3"});
    w.SetTagKind(tkID3v2);
    f.ShowAndPaint();
    // A save (an ID3v2 tag put before the audio), then a rename of both
    // files.
    TypeAndEnter(f.Child<QLineEdit>("edtAlbum"), "Album");
    Trigger(w, "actSaveTag");
    w.TagList().Items(RowOfName(w, "a.mp3")).FileName = u"x.mp3";
    w.TagList().Items(RowOfName(w, "b.mp3")).FileName = u"y.mp3";
    Trigger(w, "actRenameFile");
    QVERIFY(FileExists(f.music + "x.mp3") && FileExists(f.music + "y.mp3"));

    QStringList batches, entries, outcomes, undone, numbers;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TfrmHistory*>(QApplication::activeModalWidget());
      if (!dialog) qFatal("no history dialog");
      // The dialog says what it shows and how to use it.
      if (!dialog->lblHelp->text().contains(QStringLiteral("quenlar-cli undo"))) qFatal("no help line");
      for (int r = 0; r < dialog->lvBatches->rowCount(); ++r)
        batches << Text(dialog->lvBatches, r, TfrmHistory::bcChange) + "|" +
                       Text(dialog->lvBatches, r, TfrmHistory::bcFolder) + "|" +
                       Text(dialog->lvBatches, r, TfrmHistory::bcFiles) + "|" +
                       Text(dialog->lvBatches, r, TfrmHistory::bcUndone);
      // The newest batch is chosen when the dialog opens.
      for (int r = 0; r < dialog->lvEntries->rowCount(); ++r)
        entries << Text(dialog->lvEntries, r, TfrmHistory::ecFile).section('/', -1) + "|" +
                       Text(dialog->lvEntries, r, TfrmHistory::ecAction);
      dialog->btnUndoSelected->click();
      for (int r = 0; r < dialog->lvEntries->rowCount(); ++r)
        outcomes << Text(dialog->lvEntries, r, TfrmHistory::ecState) + "|" +
                        Text(dialog->lvEntries, r, TfrmHistory::ecOutcome);
      undone << Text(dialog->lvBatches, 0, TfrmHistory::bcChange) + "|" + Text(dialog->lvBatches, 0, TfrmHistory::bcUndone);
      numbers << Text(dialog->lvBatches, 0, TfrmHistory::bcBatch) + "|" + Text(dialog->lvBatches, 1, TfrmHistory::bcBatch);
      dialog->btnClose->click();
    });
    Trigger(w, "actHistory");

    // Each batch says what it did, where, and to how many files; the saved
    // fields are named.
    const QString folder = ToQ(W(f.music));
    QCOMPARE(batches, QStringList({"Rename File|" + folder + "|2|0", "Save Tag: Album|" + folder + "|2|0"}));
    entries.sort();
    QCOMPARE(entries, QStringList({"a.mp3 -> x.mp3|renamed", "b.mp3 -> y.mp3|renamed"}));
    QCOMPARE(outcomes, QStringList({"undone|restored", "undone|restored"}));
    // The undo is a batch of its own, newest of all, numbered as the
    // command line's undo names batches; it names the batch it took back.
    QCOMPARE(numbers, QStringList({"3|2"}));
    QCOMPARE(undone.value(0), QStringLiteral("Undo: 2|0"));

    QVERIFY(FileExists(f.music + "a.mp3") && FileExists(f.music + "b.mp3"));
    QVERIFY(!FileExists(f.music + "x.mp3") && !FileExists(f.music + "y.mp3"));
    // The rows follow the files back to their names, and reach them.
    const int a = RowOfName(w, "a.mp3");
    QVERIFY(a >= 0 && RowOfName(w, "b.mp3") >= 0);
    QCOMPARE(w.TagList().Items(a).DiskPath(), std::string("music/a.mp3"));
    QCOMPARE(Cell(w, a, lcAlbum), QStringLiteral("Album"));

    // Undo Last Change now takes the save back.
    Trigger(w, "actUndoLast");
    QVERIFY(ReadAll(f.music + "a.mp3") == beforeA);
    QCOMPARE(Cell(w, a, lcAlbum), QString());
    QDir::setCurrent(cwd);
  }

  void aFileChangedSinceIsLoggedAndLeftAlone() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    WriteTaggedFile(f.music + "a.mp3", {u"Old A"});
    WriteTaggedFile(f.music + "b.mp3", {u"Old B"});
    const std::string beforeA = ReadAll(f.music + "a.mp3");
    frmMain& w = f.Open();
    f.ShowAndPaint();
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "Wrong");
    Trigger(w, "actSaveTag");
    // Another program retitles b.mp3 after the save (the ID3v1 title is
    // the tag's bytes 3 to 32).
    std::string otherB = ReadAll(f.music + "b.mp3");
    otherB.replace(otherB.size() - 125, 5, "Other");
    WriteAll(f.music + "b.mp3", otherB);

    Trigger(w, "actUndoLast");
    QVERIFY(ReadAll(f.music + "a.mp3") == beforeA);
    QVERIFY(ReadAll(f.music + "b.mp3") == otherB);
    QCOMPARE(LogText(f), ToQ(W(f.music + "b.mp3")) + QStringLiteral(": changed since; not restored"));
    QVERIFY2(w.statusBar()->currentMessage().contains("1 not restored"), qPrintable(w.statusBar()->currentMessage()));
    QCOMPARE(Cell(w, RowOfName(w, "a.mp3"), lcTitle), QStringLiteral("Old A"));
  }

  void aFileTornByACrashIsMendedAtStartAndSaidSo() {
    TGuiFixture f;
    const std::string state = f.dir.File("state");
    UseState(state);
    const std::string path = f.music + "a.mp3";
    WriteTaggedFile(path, {u"Old"});
    const std::string before = ReadAll(path);
    {
      // A process filed a change of the ID3v1 tag and died while writing it.
      std::unique_ptr<TJournal> journal = TJournal::Open(TJournal::DefaultPath());
      QVERIFY(journal);
      struct stat st{};
      QVERIFY(::stat(path.c_str(), &st) == 0);
      const std::string oldTag = before.substr(before.size() - 128);
      const std::string newTag = "TAG" + std::string(125, 'n');
      TByteChange change;
      change.path = path;
      change.device = st.st_dev;
      change.inode = st.st_ino;
      change.at = static_cast<std::int64_t>(before.size()) - 128;
      change.oldSize = change.newSize = static_cast<std::int64_t>(before.size());
      change.oldBytes = reinterpret_cast<const std::uint8_t*>(oldTag.data());
      change.oldLength = change.newLength = 128;
      change.newBytes = reinterpret_cast<const std::uint8_t*>(newTag.data());
      std::int64_t entry = 0;
      QVERIFY(journal->BeforeChange(change, entry));
      // Torn: the first half of the new tag written, the rest still old.
      WriteAll(path, before.substr(0, before.size() - 128) + newTag.substr(0, 64) + oldTag.substr(64));
    }
    frmMain& w = f.Open();
    QVERIFY(ReadAll(path) == before);
    QCOMPARE(LogText(f), ToQ(W(path)) + QStringLiteral(": recovered"));
    QVERIFY2(w.statusBar()->currentMessage().contains("mended in 1 file"), qPrintable(w.statusBar()->currentMessage()));
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("Old"));
  }

  void theNewCaptionsComeFromTheLanguageFile() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    f.options->DefLang = false;
    f.options->Lang = "Testing";
    WriteAll(f.dir.File("Testing.lng"),
             "\xEF\xBB\xBF[frmHistory]\nfrmHistory.Caption=Verlauf\nbtnUndoSelected=Auswahl\n"
             "[Custom]\nUndoLastChange=Zur\xC3\xBC" "ck\nHistory=Verlauf...\nHistoryChange=\xC3\x84nderung\n");
    frmMain& w = f.Open();
    f.ShowAndPaint();
    QCOMPARE(w.findChild<QAction*>("actUndoLast")->text(), QStringLiteral("Zur\u00FCck"));
    QCOMPARE(w.findChild<QAction*>("actHistory")->text(), QStringLiteral("Verlauf..."));
    QString title, button, header;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TfrmHistory*>(QApplication::activeModalWidget());
      if (!dialog) qFatal("no history dialog");
      title = dialog->windowTitle();
      button = dialog->btnUndoSelected->text();
      header = dialog->lvBatches->horizontalHeaderItem(TfrmHistory::bcChange)->text();
      dialog->btnClose->click();
    });
    Trigger(w, "actHistory");
    QCOMPARE(title, QStringLiteral("Verlauf"));
    QCOMPARE(button, QStringLiteral("Auswahl"));
    QCOMPARE(header, QStringLiteral("\u00C4nderung"));
  }

  // A change the journal cannot keep is said in the Log before the file is
  // touched; with "Require undo" it is refused and the file left alone.
  void aChangeThatCannotBeUndoneIsSaidOrRefused() {
    struct Case {
      bool openable;  // false: the state folder cannot be made
      bool requireUndo;
      bool saved;
      const char* logged;
    };
    const Case cases[] = {
        {true, false, true, "cannot be undone"},
        {true, true, false, "Require undo"},
        {false, false, true, "Changes will not be undoable."},
        {false, true, false, "the change was refused"},
    };
    for (const Case& c : cases) {
      TGuiFixture f;
      std::string state = f.dir.File("state");
      if (!c.openable) {
        WriteAll(state, "a file where the folder would be");
        state += "/below";
      }
      UseState(state);
      // No room at all: every change replaces more than the journal keeps.
      f.options->JournalMaxMB = 0;
      f.options->RequireUndo = c.requireUndo;
      WriteTaggedFile(f.music + "a.mp3", {u"Old"});
      const std::string before = ReadAll(f.music + "a.mp3");
      frmMain& w = f.Open();
      QCOMPARE(w.findChild<QAction*>("actUndoLast")->isEnabled(), c.openable);
      QCOMPARE(w.findChild<QAction*>("actHistory")->isEnabled(), c.openable);
      TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "New");
      Trigger(w, "actSaveTag");
      QCOMPARE(ReadTitle(f.music + "a.mp3"), WString(c.saved ? u"New" : u"Old"));
      if (!c.saved) QVERIFY(ReadAll(f.music + "a.mp3") == before);
      QCOMPARE(Cell(w, 0, lcState), c.saved ? QStringLiteral("OK") : QStringLiteral("x"));
      QVERIFY2(LogText(f).contains(c.logged), qPrintable(LogText(f)));
    }
  }
};

QTEST_MAIN(UndoHistoryTest)
#include "UndoHistory_test.moc"
