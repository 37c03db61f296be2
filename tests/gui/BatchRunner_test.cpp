// The window's batches on a slow disk: the event loop stays free while the
// files change on worker threads, outcomes land in the rows' order, and
// Escape stops between files, each file old or new and the journal naming
// exactly the files changed.
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <set>

#include "GuiSupport.h"
#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "ui/FileView.h"
#include "ui/base/QtText.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

constexpr int kFiles = 80;

void UseState(const std::string& state) { ::setenv("XDG_STATE_HOME", state.c_str(), 1); }

std::string Name(int i) { return "song" + std::to_string(100 + i) + ".mp3"; }

// Counts the longest gap between the ticks of a timer meant to fire every
// 5 ms while something runs, and how often it fired.
class TTicker : public QObject {
 public:
  TTicker() {
    timer_.setInterval(5);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (since_.isValid()) longest_ = std::max(longest_, since_.restart());
      else since_.start();
      ++ticks_;
    });
    timer_.start();
  }
  qint64 Longest() const { return longest_; }
  int Ticks() const { return ticks_; }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
  int ticks_ = 0;
};

// The longest gap between ticks of an idle event loop over `ms`: what the
// machine itself adds (another build, a loaded scheduler). A batch may stall
// the window no longer than 50 ms beyond it.
qint64 IdleStall(qint64 ms) {
  TTicker ticker;
  QTest::qWait(static_cast<int>(std::clamp<qint64>(ms, 200, 3000)));
  return ticker.Longest();
}

// A slow disk for the life of the scope: every open and write waits.
struct TSlowDisk {
  explicit TSlowDisk(int ms) {
    SetOpenLatency(ms * 1000);
    SetWriteLatency(ms * 1000);
  }
  ~TSlowDisk() {
    SetOpenLatency(0);
    SetWriteLatency(0);
  }
};

}  // namespace

class BatchRunnerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetLegacyCodePage(1252); }

  void aSaveOnASlowDiskLeavesTheEventLoopFreeAndOutcomesInRowOrder() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    for (int i = 0; i < kFiles; ++i) WriteTaggedFile(f.music + Name(i), {u"Old"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    // Three files go before the save: their rows fail, and their lines
    // come in the rows' order whatever order the jobs end in.
    const std::vector<int> gone = {3, 17, 29};
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "New");
    for (int i : gone) QVERIFY(::unlink((f.music + Name(i)).c_str()) == 0);
    QElapsedTimer took;
    took.start();
    TTicker ticker;
    {
      TSlowDisk slow(10);
      w.findChild<QAction*>("actSaveTag")->trigger();
    }
    const qint64 ms = took.elapsed();
    const qint64 longest = ticker.Longest();
    // The timer fired on time throughout: no stall a person would notice.
    const qint64 idle = IdleStall(ms);
    QVERIFY2(longest < 50 + idle, qPrintable(QStringLiteral("%1 ms (idle loop: %2 ms)").arg(longest).arg(idle)));
    QVERIFY2(ticker.Ticks() > ms / 15, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticker.Ticks()).arg(ms)));
    std::set<int> failed(gone.begin(), gone.end());
    for (int r = 0; r < w.TagList().Count(); ++r) {
      const TTagRec& rec = w.TagList().Items(r);
      const int i = std::stoi(rec.NativeName.substr(4, 3)) - 100;
      QCOMPARE(ToQ(rec.SaveState), failed.count(i) ? QStringLiteral("x") : QStringLiteral("OK"));
      if (!failed.count(i)) QCOMPARE(ReadTitle(rec.DiskPath()), WString(u"New"));
    }
    const QStringList lines = f.Child<QPlainTextEdit>("mmLog")->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (std::size_t k = 0; k < gone.size(); ++k)
      QVERIFY2(lines[static_cast<int>(k)].contains(ToQ(Utf8ToWide(Name(gone[k])))), qPrintable(lines.join('|')));
  }

  // The journal warns from the worker that makes the change (here: a
  // journal that keeps no bytes, so each save says it cannot be undone).
  // Every warning reaches the log, on the window's thread: Qt says nothing
  // of widgets touched from another thread.
  void aJournalWarningFromAWorkerReachesTheLogOnTheWindowsThread() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    f.options->JournalMaxMB = 0;
    for (int i = 0; i < 12; ++i) WriteTaggedFile(f.music + Name(i), {u"Old"});
    static QStringList threadWarnings;
    threadWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
      if (m.contains(QLatin1String("thread"), Qt::CaseInsensitive)) threadWarnings << m;
    });
    frmMain& w = f.Open();
    f.ShowAndPaint();
    // The log's text changes on the thread that changes it.
    std::atomic<int> elsewhere{0};
    QObject::connect(f.Child<QPlainTextEdit>("mmLog"), &QPlainTextEdit::textChanged, f.Child<QPlainTextEdit>("mmLog"),
                     [&] { elsewhere += QThread::currentThread() != qApp->thread(); }, Qt::DirectConnection);
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "New");
    w.findChild<QAction*>("actSaveTag")->trigger();
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    QVERIFY2(threadWarnings.isEmpty(), qPrintable(threadWarnings.join('|')));
    QCOMPARE(elsewhere.load(), 0);
    const QString log = f.Child<QPlainTextEdit>("mmLog")->toPlainText();
    for (int i = 0; i < 12; ++i) {
      QCOMPARE(ReadTitle(f.music + Name(i)), WString(u"New"));
      QVERIFY2(log.contains(ToQ(Utf8ToWide(Name(i)))) && log.contains(QLatin1String("cannot be undone")), qPrintable(log));
    }
  }

  void escapeStopsBetweenFilesAndTheJournalListsExactlyTheChangedOnes() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    for (int i = 0; i < kFiles; ++i) WriteTaggedFile(f.music + Name(i), {u"Old"});
    std::vector<std::string> before;
    for (int i = 0; i < kFiles; ++i) before.push_back(ReadAll(f.music + Name(i)));
    frmMain& w = f.Open();
    f.ShowAndPaint();
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "New");
    QElapsedTimer sinceEscape;
    QTimer::singleShot(150, &w, [&] {
      sinceEscape.start();
      QTest::keyClick(&w.View(), Qt::Key_Escape);
    });
    {
      TSlowDisk slow(10);
      w.findChild<QAction*>("actSaveTag")->trigger();
    }
    QVERIFY(sinceEscape.isValid());
    const qint64 stopped = sinceEscape.elapsed();
    // A file's change on this disk costs a few opens and writes of 10 ms;
    // the ones in flight end, nothing else starts.
    QVERIFY2(stopped < 100 + 400, qPrintable(QString::number(stopped)));

    std::set<std::string> changed;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = f.music + Name(i);
      const std::string now = ReadAll(path);
      if (now == before[static_cast<std::size_t>(i)]) continue;
      QCOMPARE(ReadTitle(path), WString(u"New"));
      changed.insert(JournalPath(path));
    }
    QVERIFY2(!changed.empty() && changed.size() < static_cast<std::size_t>(kFiles),
             qPrintable(QString::number(changed.size())));
    const QString log = f.Child<QPlainTextEdit>("mmLog")->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Stopped: %1 of %2 files done, %3 not touched")
                              .arg(changed.size())
                              .arg(kFiles)
                              .arg(kFiles - static_cast<int>(changed.size()))),
             qPrintable(log));

    // One batch of the journal, naming exactly the changed files.
    TJournal* journal = InstalledJournal();
    QVERIFY(journal);
    const std::vector<TJournalEntry> entries = journal->Entries(1000);
    QVERIFY(!entries.empty());
    std::set<std::string> journaled;
    for (const TJournalEntry& e : entries) {
      QCOMPARE(e.batch, entries.front().batch);
      journaled.insert(e.file);
    }
    QVERIFY(journaled == changed);

    // That batch is undone as one.
    w.View().setFocus();
    w.findChild<QAction*>("actUndoLast")->trigger();
    for (int i = 0; i < kFiles; ++i) QVERIFY(ReadAll(f.music + Name(i)) == before[static_cast<std::size_t>(i)]);
  }

  // Undo is a batch like the others: its files go back on the workers with
  // the window free, and Escape stops it between files, each file back as
  // it was or still as the save left it, the log saying how many of each
  // and the journal marking exactly the files taken back.
  void undoOnASlowDiskLeavesTheWindowFreeAndEscapeStopsItBetweenFiles() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    for (int i = 0; i < kFiles; ++i) WriteTaggedFile(f.music + Name(i), {u"Old"});
    std::vector<std::string> before, after;
    for (int i = 0; i < kFiles; ++i) before.push_back(ReadAll(f.music + Name(i)));
    frmMain& w = f.Open();
    f.ShowAndPaint();
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "New");
    w.findChild<QAction*>("actSaveTag")->trigger();
    for (int i = 0; i < kFiles; ++i) after.push_back(ReadAll(f.music + Name(i)));
    TJournal* journal = InstalledJournal();
    QVERIFY(journal);
    const std::int64_t saved = journal->LastUndoableBatch();

    QElapsedTimer sinceEscape;
    QTimer::singleShot(150, &w, [&] {
      sinceEscape.start();
      QTest::keyClick(&w.View(), Qt::Key_Escape);
    });
    TTicker ticker;
    QElapsedTimer undoing;
    undoing.start();
    {
      TSlowDisk slow(10);
      w.View().setFocus();
      w.findChild<QAction*>("actUndoLast")->trigger();
    }
    const qint64 longest = ticker.Longest();
    const qint64 idle = IdleStall(undoing.elapsed());
    QVERIFY2(longest < 50 + idle, qPrintable(QStringLiteral("%1 ms (idle loop: %2 ms)").arg(longest).arg(idle)));
    QVERIFY(sinceEscape.isValid());

    std::set<std::string> undone;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = f.music + Name(i);
      const std::string now = ReadAll(path);
      QVERIFY2(now == before[static_cast<std::size_t>(i)] || now == after[static_cast<std::size_t>(i)], path.c_str());
      if (now == before[static_cast<std::size_t>(i)]) undone.insert(JournalPath(path));
    }
    QVERIFY2(!undone.empty() && undone.size() < static_cast<std::size_t>(kFiles),
             qPrintable(QString::number(undone.size())));
    const QString log = f.Child<QPlainTextEdit>("mmLog")->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Stopped: %1 of %2 files done, %3 not touched")
                              .arg(undone.size())
                              .arg(kFiles)
                              .arg(kFiles - static_cast<int>(undone.size()))),
             qPrintable(log));
    std::set<std::string> marked;
    for (const TJournalEntry& e : journal->Entries(0, saved))
      if (e.state == TEntryState::Undone) marked.insert(e.file);
    QVERIFY(marked == undone);
    // The rows of the files put back show what the files hold again.
    for (int r = 0; r < w.TagList().Count(); ++r) {
      const TTagRec& rec = w.TagList().Items(r);
      if (undone.count(JournalPath(rec.DiskPath()))) QCOMPARE(ToQ(rec.Title), QStringLiteral("Old"));
    }

    // The rest is taken back by the next undo of the same batch.
    QCOMPARE(journal->LastUndoableBatch(), saved);
    w.findChild<QAction*>("actUndoLast")->trigger();
    for (int i = 0; i < kFiles; ++i) QVERIFY(ReadAll(f.music + Name(i)) == before[static_cast<std::size_t>(i)]);
  }

  void theCancelButtonStopsTheBatchToo() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    for (int i = 0; i < kFiles; ++i) WriteTaggedFile(f.music + Name(i), {u"Old"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    TypeAndEnter(f.Child<QLineEdit>("edtTitle"), "New");
    bool shown = false;
    QTimer::singleShot(150, &w, [&] {
      auto* cancel = w.findChild<QPushButton*>("btnCancelBatch");
      shown = cancel && cancel->isVisible();
      if (cancel) QTest::mouseClick(cancel, Qt::LeftButton);
    });
    {
      TSlowDisk slow(10);
      w.findChild<QAction*>("actSaveTag")->trigger();
    }
    QVERIFY(shown);
    QVERIFY(!w.findChild<QPushButton*>("btnCancelBatch")->isVisible());
    int fresh = 0;
    for (int i = 0; i < kFiles; ++i) fresh += ReadTitle(f.music + Name(i)) == u"New";
    QVERIFY2(fresh > 0 && fresh < kFiles, qPrintable(QString::number(fresh)));
  }
};

QTEST_MAIN(BatchRunnerTest)
#include "BatchRunner_test.moc"
