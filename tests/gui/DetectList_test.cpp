// The Code Page page's Detect button and list of candidates, driven through
// the window's controls on the offscreen platform.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "GuiSupport.h"
#include "platform/CodePage.h"
#include "text/CodePageTable.h"
#include "text/CodePages.h"
#include "ui/DetectList.h"
#include "ui/FileListModel.h"
#include "ui/base/QtText.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

struct TSong {
  const char16_t *artist, *title, *album;
};

// ID3v1 tags written on a machine of `codePage`, shown through 1252.
void WriteGarbled(TGuiFixture& f, int codePage, std::initializer_list<TSong> songs) {
  int n = 0;
  auto shown = [codePage](const char16_t* s) { return CodePageToWide(1252, WideToCodePage(codePage, s)); };
  for (const TSong& s : songs)
    WriteTaggedFile(f.music + std::to_string(++n) + ".mp3", {shown(s.title), shown(s.artist), shown(s.album)});
}

QString Cell(frmMain& w, int row, int column) {
  return w.Model().data(w.Model().index(row, column), Qt::DisplayRole).toString();
}

// Opens the window on the Code Page page with the Unicode source on, so that
// a choice from the list has something to change, then Auto Change as given
// (on while choosing Unicode, that choice would convert already).
QTreeWidget* OpenOnCodePage(TGuiFixture& f, bool autoChange) {
  f.options->AutoChange = false;
  frmMain& w = f.Open();
  f.ShowAndPaint(1000, 600);
  auto* tabs = f.Child<QTabWidget>("TabControl1");
  tabs->setCurrentWidget(f.Child<QWidget>("pnlCodePage"));
  auto* unicode = f.Child<QRadioButton>("rbf4");
  QTest::mouseClick(unicode, Qt::LeftButton, {}, unicode->rect().center());
  if (w.SourceCode() != kSourceUnicode) qFatal("the Unicode source was not chosen");
  f.Child<QCheckBox>("chkAutoChange")->setChecked(autoChange);
  return f.Child<QTreeWidget>("lvDetect");
}

void Choose(QTreeWidget* list, int index) {
  const QRect rect = list->visualItemRect(list->topLevelItem(index));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

}  // namespace

class DetectListTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetLegacyCodePage(1252); }
  void cleanupTestCase() { SetLegacyCodePage(0); }

  void detectListsGbkFirstAndChoosingItSelectsTheGbkSource() {
    TGuiFixture f;
    WriteGarbled(f, 936, {{u"王菲", u"红豆", u"唱游"}, {u"王菲", u"传奇", u"天空"}, {u"邓丽君", u"甜蜜蜜", u"淡淡幽情"}});
    QTreeWidget* list = OpenOnCodePage(f, false);
    frmMain& w = *f.window;
    const QString garbled = Cell(w, 0, lcTitle);
    QCOMPARE(list->topLevelItemCount(), 0);

    f.Child<QPushButton>("btnDetect")->click();
    QVERIFY(list->topLevelItemCount() >= 3);
    QTreeWidgetItem* top = list->topLevelItem(0);
    QCOMPARE(top->text(0), QStringLiteral("GBK"));
    QVERIFY2(top->text(1).toDouble() >= 0.8, qPrintable(top->text(1)));
    QVERIFY2(top->text(2).contains(QStringLiteral(" -> 王菲")), qPrintable(top->text(2)));

    // Without Auto Change a choice selects the source and its destination
    // and converts nothing.
    Choose(list, 0);
    QVERIFY(f.Child<QRadioButton>("rbf2")->isChecked());
    QCOMPARE(w.SourceCode(), kSourceGbk);
    QVERIFY(f.Child<QRadioButton>("rbt6")->isChecked());
    QCOMPARE(w.DestCode(), kDestSimplified);
    QCOMPARE(Cell(w, 0, lcTitle), garbled);

    // With it the choice converts the list as a click on a destination does.
    f.Child<QCheckBox>("chkAutoChange")->setChecked(true);
    Choose(list, 0);
    QStringList titles;
    for (int r = 0; r < 3; ++r) titles << Cell(w, r, lcTitle);
    titles.sort();
    QCOMPARE(titles, (QStringList{QStringLiteral("传奇"), QStringLiteral("甜蜜蜜"), QStringLiteral("红豆")}));
  }

  // Under Auto Change every chosen line converts from the values as read:
  // a wrong line chosen first is undone by the right one, which is shown
  // as applied, and Save Tag writes what it gave.
  void theRightLineUndoesAWrongOne() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    f.options->DisplayValue = true;
    int n = 0;
    for (const char16_t* title : {u"红豆", u"传奇", u"甜蜜蜜"})
      WriteTaggedFile(f.music + std::to_string(++n) + ".mp3",
                      {CodePageToWide(1252, WideToCodePage(936, title)), u"A"}, tkID3v2);
    QTreeWidget* list = OpenOnCodePage(f, true);
    frmMain& w = *f.window;
    QVERIFY(f.Child<QCheckBox>("chkDisplayValue")->isChecked());
    f.Child<QPushButton>("btnDetect")->click();
    QVERIFY(list->topLevelItemCount() >= 3);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("GBK"));
    int wrong = -1;
    for (int i = 1; i < list->topLevelItemCount() && wrong < 0; ++i)
      if (list->topLevelItem(i)->text(0) != QStringLiteral("Already right")) wrong = i;
    QVERIFY(wrong > 0);
    Choose(list, wrong);
    QCOMPARE(qobject_cast<TDetectList*>(list)->AppliedLine(), wrong);
    QStringList titles;
    for (int r = 0; r < 3; ++r) titles << Cell(w, r, lcTitle);
    QVERIFY(!titles.contains(QStringLiteral("红豆")));
    Choose(list, 0);
    QCOMPARE(qobject_cast<TDetectList*>(list)->AppliedLine(), 0);
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(list->topLevelItem(wrong)->checkState(0), Qt::Unchecked);
    w.findChild<QAction*>("actSaveTag")->trigger();
    QCOMPARE(ReadTitle(f.music + "1.mp3", tkID3v2), WString(u"红豆"));
    QCOMPARE(ReadTitle(f.music + "2.mp3", tkID3v2), WString(u"传奇"));
    QCOMPARE(ReadTitle(f.music + "3.mp3", tkID3v2), WString(u"甜蜜蜜"));
  }

  // UTF-8 read as code page 1252 ("JosÃ©"): Detect names UTF-8, choosing
  // it converts, and Save Tag writes the repaired titles.
  void utf8ShownThroughACodePageIsAChoiceThatRepairs() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    const char16_t* titles[] = {u"José González", u"Motörhead", u"Café del Mar"};
    int n = 0;
    for (const char16_t* title : titles)
      WriteTaggedFile(f.music + std::to_string(++n) + ".mp3", {CodePageToWide(1252, WideToUtf8(title)), u"A"},
                      tkID3v2);
    QTreeWidget* list = OpenOnCodePage(f, true);
    frmMain& w = *f.window;
    f.Child<QPushButton>("btnDetect")->click();
    QVERIFY(list->topLevelItemCount() >= 1);
    QVERIFY2(list->topLevelItem(0)->text(0).startsWith(QStringLiteral("UTF-8")), qPrintable(list->topLevelItem(0)->text(0)));
    Choose(list, 0);
    QCOMPARE(w.SourceCode(), kSourceUtf8);
    QVERIFY(f.Child<QRadioButton>("rbf9")->isChecked());
    w.findChild<QAction*>("actSaveTag")->trigger();
    n = 0;
    for (const char16_t* title : titles) QCOMPARE(ReadTitle(f.music + std::to_string(++n) + ".mp3", tkID3v2), WString(title));
  }

  // A Windows source is the Windows button with its code page in the list.
  void choosingAWindowsCandidateSetsItsCodePage() {
    TGuiFixture f;
    WriteGarbled(f, 1251, {{u"Земфира", u"Искала", u"Прости меня моя любовь"}, {u"Кино", u"Группа крови", u"Звезда"}});
    QTreeWidget* list = OpenOnCodePage(f, true);
    frmMain& w = *f.window;
    f.Child<QPushButton>("btnDetect")->click();
    QVERIFY(list->topLevelItemCount() >= 3);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Windows 1251"));
    Choose(list, 0);
    QVERIFY(f.Child<QRadioButton>("rbfWin")->isChecked());
    QCOMPARE(f.Child<QComboBox>("cbfWinCP")->currentText(), QStringLiteral("1251"));
    QCOMPARE(w.DestCode(), kDestUnicode);
    QStringList artists{Cell(w, 0, lcArtist), Cell(w, 1, lcArtist)};
    artists.sort();
    QCOMPARE(artists, (QStringList{QStringLiteral("Земфира"), QStringLiteral("Кино")}));
  }

  // Text that reads right is ranked "Already right", and choosing that
  // changes neither the buttons nor the list.
  void alreadyRightTextIsLeftAlone() {
    TGuiFixture f;
    WriteGarbled(f, 1252, {{u"Beyoncé", u"Déjà vu", u"B'Day"}, {u"Sigur Rós", u"Hoppípolla", u"Takk"}});
    QTreeWidget* list = OpenOnCodePage(f, true);
    frmMain& w = *f.window;
    const QString title = Cell(w, 0, lcTitle);
    f.Child<QPushButton>("btnDetect")->click();
    QVERIFY(list->topLevelItemCount() >= 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Already right"));
    Choose(list, 0);
    QCOMPARE(w.SourceCode(), kSourceUnicode);
    QCOMPARE(Cell(w, 0, lcTitle), title);
  }
};

QTEST_MAIN(DetectListTest)
#include "DetectList_test.moc"
