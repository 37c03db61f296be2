// The file list model on its own: Qt's model checks through every kind of
// change the window makes, and which requests read a row's tag.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "platform/CodePage.h"
#include "GuiSupport.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "records/ReadPool.h"
#include "records/Loading.h"
#include "ui/FileListModel.h"
#include "ui/base/QtText.h"

using namespace quenlar;
using namespace quenlar::test;

class FileListModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void passesTheModelTesterThroughResetsAppendsAndEdits() {
    TempDir dir;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
      WriteTaggedFile(dir.File(name), {FromQ(QString::fromLatin1(name))});
    auto list = NewTagList();
    TFileListModel model(*list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    AddPaths(*list, {dir.File("a.mp3")});
    model.Reset();
    QCOMPARE(model.rowCount(), 1);
    AddPaths(*list, {dir.File("b.mp3"), dir.File("c.mp3")});
    model.Appended(1);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(ReadCell(model, 2, lcTitle), QStringLiteral("c.mp3"));
    QVERIFY(model.flags(model.index(0, lcFileName)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, lcTitle)) & Qt::ItemIsEditable));
    QVERIFY(model.setData(model.index(0, lcFileName), QStringLiteral("z.mp3"), Qt::EditRole));
    QVERIFY(FileExists(dir.File("z.mp3")));
    QVERIFY(!model.setData(model.index(1, lcFileName), QStringLiteral("z.mp3"), Qt::EditRole));
    QCOMPARE(model.data(model.index(1, lcFileName), Qt::DisplayRole).toString(), QStringLiteral("b.mp3"));
    list->Clear();
    model.Redraw();
    QCOMPARE(model.rowCount(), 0);
  }

  void onlyTextRequestsReadAndEachRowIsReadOnceOffTheCallersThread() {
    TempDir dir;
    WriteTaggedFile(dir.File("a.mp3"), {u"A"});
    auto list = NewTagList();
    AddPaths(*list, {dir.File("a.mp3")});
    TFileListModel model(*list);
    ResetIoCounters();
    // Roles a view asks for besides the text do not read the file.
    for (int role : {int(Qt::ToolTipRole), int(Qt::FontRole), int(Qt::TextAlignmentRole), int(Qt::SizeHintRole)})
      model.data(model.index(0, lcTitle), role);
    WaitForReads(model);
    QVERIFY(!list->Items(0).Loaded);
    QCOMPARE(model.Pool().Reads(), 0u);
    // A text request answers at once with what the record knows and asks
    // for the tag; the cells change when it is read.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QCOMPARE(model.data(model.index(0, lcFolder), Qt::DisplayRole).toString(), ToQ(W(dir.File(""))));
    QCOMPARE(model.data(model.index(0, lcTitle), Qt::DisplayRole).toString(), QString());
    QVERIFY(!list->Items(0).Loaded);
    for (int c = 0; c < model.columnCount(); ++c) model.data(model.index(0, c), Qt::DisplayRole);
    QTRY_VERIFY(list->Items(0).Loaded);
    QCOMPARE(changed.size(), 1);
    for (int c = 0; c < model.columnCount(); ++c) model.data(model.index(0, c), Qt::DisplayRole);
    WaitForReads(model);
    QCOMPARE(model.Pool().Opens(), 1u);
    QCOMPARE(IoCounters().opens, 0u);
    QCOMPARE(model.data(model.index(0, lcTitle), Qt::DisplayRole).toString(), QStringLiteral("A"));
    // Icons come with the name column once switched on.
    QVERIFY(model.data(model.index(0, lcFileName), Qt::DecorationRole).isNull());
    model.ShowIcons();
    QVERIFY(!model.data(model.index(0, lcFileName), Qt::DecorationRole).isNull());
    QVERIFY(model.data(model.index(0, lcTitle), Qt::DecorationRole).isNull());
  }

  void answersForAListClearedMeanwhileAreDropped() {
    TempDir dir;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"})
      WriteTaggedFile(dir.File(name), {FromQ(QString::fromLatin1(name).toUpper())});
    auto list = NewTagList();
    AddPaths(*list, {dir.File("a.mp3"), dir.File("b.mp3"), dir.File("c.mp3"), dir.File("d.mp3")});
    TFileListModel model(*list);
    SetOpenLatency(30000);
    for (int r = 0; r < 4; ++r) model.data(model.index(r, lcTitle), Qt::DisplayRole);
    QApplication::processEvents();  // the rows are handed to the readers
    QTest::qSleep(5);
    // Cleared while reads are under way: their records are gone.
    list->Clear();
    AddPaths(*list, {dir.File("e.mp3")});
    model.Reset();
    SetOpenLatency(0);
    QCOMPARE(ReadCell(model, 0, lcTitle), QStringLiteral("E.MP3"));
    WaitForReads(model);
    QCOMPARE(model.rowCount(), 1);
    // Only the reads already under way ran, and nothing of theirs landed.
    QVERIFY(model.Pool().Reads() <= std::uint64_t(model.Pool().Threads()) + 1);
    QCOMPARE(model.data(model.index(0, lcTitle), Qt::DisplayRole).toString(), QStringLiteral("E.MP3"));
  }
};

QTEST_MAIN(FileListModelTest)
#include "FileListModel_test.moc"
