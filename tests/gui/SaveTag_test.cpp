// The window's tag panel and Save Tag judged by what reaches the files: the
// bytes written, read back with TagLib as a second opinion where the
// encoding or version of a frame matters.
#include <QAction>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QMenu>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <functional>

#include <taglib/commentsframe.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "GuiSupport.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "platform/SafeWrite.h"
#include "tags/TagID3v2.h"
#include "tags/ATLCommon.h"
#include "tags/FieldTable.h"
#include "ui/FileView.h"
#include "ui/ListColumns.h"
#include "ui/TagPage.h"
#include "ui/dialogs/AllFieldsForm.h"
#include "ui/base/QtText.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

QString Cell(frmMain& w, int row, int column) { return ReadCell(w.Model(), row, column); }

QLineEdit* Box(TGuiFixture& f, const char* name) { return f.Child<QLineEdit>(name); }

// Types into a box as a person does, with or without the Enter after it.
void Type(QLineEdit* edit, const QString& text, bool enter) {
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Backspace);
  } else if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
    QTest::keyClicks(edit, text);
  } else {
    // Text no key stands for arrives as an input method commits it.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
  }
  if (enter) QTest::keyClick(edit, Qt::Key_Return);
}

// One frame as TagLib reads it: identifier, encoding byte, text.
struct TFrameSeen {
  std::string id;
  int encoding = -1;
  std::string text;
  std::string description;
};

struct TID3v2Seen {
  int major = 0;
  std::vector<TFrameSeen> frames;
  const TFrameSeen* Find(const std::string& id, const std::string& description = {}) const {
    for (const TFrameSeen& f : frames)
      if (f.id == id && f.description == description) return &f;
    return nullptr;
  }
};

TID3v2Seen ReadWithTagLib(const std::string& path) {
  TID3v2Seen seen;
  TagLib::MPEG::File file(path.c_str(), false);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
  if (!tag) return seen;
  seen.major = static_cast<int>(tag->header()->majorVersion());
  for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
    TFrameSeen f;
    f.id = std::string(frame->frameID().data(), frame->frameID().size());
    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) f.encoding = text->textEncoding();
    if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
      f.encoding = comment->textEncoding();
      f.description = comment->description().to8Bit(true);
    }
    f.text = frame->toString().to8Bit(true);
    seen.frames.push_back(f);
  }
  return seen;
}

// The version byte of the ID3v2 header on disk.
int HeaderVersion(const std::string& path) {
  const std::string head = ReadAll(path).substr(0, 4);
  return head.size() == 4 && head.compare(0, 3, "ID3") == 0 ? static_cast<unsigned char>(head[3]) : 0;
}

// Answers the next "Save changes?" question with one of its buttons
// ("btnSaveChanges", "btnDiscardChanges", "btnCancelChanges"); `asked`
// tells afterwards whether it came.
struct TAnswer {
  bool asked = false;
  QString question;
  explicit TAnswer(const char* button) {
    QTimer::singleShot(0, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      asked = true;
      question = box->text();
      box->findChild<QPushButton*>(button)->click();
    });
  }
};

// The frames and items of the file's tag of `kind`, by key, as our own tag
// layer reads them afresh.
std::map<std::string, TTagItem> ItemsOf(const std::string& path, std::uint8_t kind = tkID3v2) {
  std::unique_ptr<TTagObject> tag = NewTagObject(kind);
  std::map<std::string, TTagItem> items;
  if (!tag->ReadFromFile(path)) return items;
  for (TTagItem& item : tag->Items()) items[item.key] = item;
  return items;
}
WString ItemText(const std::map<std::string, TTagItem>& items, const std::string& key) {
  auto it = items.find(key);
  return it == items.end() ? WString(u"(none)") : JoinShownValues(it->second.values);
}

int RowOfName(frmMain& w, const char* name) {
  for (int r = 0; r < w.TagList().Count(); ++r)
    if (Cell(w, r, lcFileName) == QLatin1String(name)) return r;
  return -1;
}

void Save(frmMain& w) { w.findChild<QAction*>("actSaveTag")->trigger(); }

void Activate(frmMain& w) {
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
}

}  // namespace

class SaveTagTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetLegacyCodePage(1252); }

  // Every frame of a save takes the encoding of the options (UTF-16 where
  // ANSI cannot hold the text, and where a 2.3 tag cannot hold UTF-8),
  // whether its box was applied with Enter or left typed for Save Tag.
  void everyFrameTakesTheEncodingChosen() {
    struct Case {
      std::int32_t encoding, version;
      int latin, cjk;  // the encoding byte TagLib must find
    } cases[] = {
        {0, 4, 0, 1}, {1, 4, 1, 1}, {3, 4, 3, 3},
        {0, 3, 0, 1}, {1, 3, 1, 1}, {3, 3, 1, 1},
    };
    for (const Case& c : cases) {
      TGuiFixture f;
      f.options->DefaultTagVendor = tkID3v2;
      f.options->ID3v2Encoding = c.encoding;
      f.options->ID3v2Version = c.version;
      const std::string path = f.music + "new.mp3";
      WriteAll(path, MpegFrames(4));
      frmMain& w = f.Open();
      f.ShowAndPaint();
      Activate(w);
      w.View().SelectRows({0});
      struct Field {
        const char* box;
        const char* frame;  // as TagLib names it (2.3 years read as TDRC)
        QString value;
        bool cjk, enter;
      } fields[] = {
          {"edtArtist", "TPE1", "Artist", false, true},     {"edtTitle", "TIT2", "流行歌", true, false},
          {"edtTrack", "TRCK", "3/12", false, false},        {"edtAlbum", "TALB", "Café", false, true},
          {"edtGenre", "TCON", "流行", true, true},        {"edtYear", "TDRC", "2001", false, false},
          {"edtComment", "COMM", "注释", true, false},
      };
      for (const Field& field : fields) Type(Box(f, field.box), field.value, field.enter);
      QTest::keyClick(Box(f, "edtComment"), Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(Cell(w, 0, lcState), QStringLiteral("OK"));
      const TID3v2Seen seen = ReadWithTagLib(path);
      QCOMPARE(seen.major, c.version);
      QCOMPARE(seen.frames.size(), std::size(fields));
      for (const Field& field : fields) {
        const TFrameSeen* frame = seen.Find(field.frame);
        QVERIFY2(frame, field.frame);
        QCOMPARE(QString::fromStdString(frame->text), field.value);
        QVERIFY2(frame->encoding == (field.cjk ? c.cjk : c.latin),
                 qPrintable(QStringLiteral("%1 in %2 for option %3 v2.%4")
                                .arg(field.frame)
                                .arg(frame->encoding)
                                .arg(c.encoding)
                                .arg(c.version)));
      }
      QCOMPARE(Cell(w, 0, lcVersion), QStringLiteral("ID3v2.%1").arg(c.version));
    }
  }

  // Text typed and not applied is saved by every way of asking for a save.
  void typedTextIsSavedByToolbarMenuAndKey() {
    const std::vector<std::pair<const char*, std::function<void(frmMain&, TGuiFixture&)>>> ways = {
        {"toolbar", [](frmMain&, TGuiFixture& f) { f.Child<QToolButton>("ToolButton4")->click(); }},
        {"menu", [](frmMain& w, TGuiFixture&) { w.findChild<QAction*>("actSaveTag")->trigger(); }},
        {"Ctrl+S", [](frmMain&, TGuiFixture& f) { QTest::keyClick(Box(f, "edtTitle"), Qt::Key_S, Qt::ControlModifier); }},
    };
    for (const auto& [name, save] : ways) {
      TGuiFixture f;
      WriteTaggedFile(f.music + "a.mp3", {u"Old", u"Band"});
      frmMain& w = f.Open();
      f.ShowAndPaint();
      Activate(w);
      w.View().SelectRows({0});
      QCOMPARE(Box(f, "edtTitle")->text(), QStringLiteral("Old"));
      Type(Box(f, "edtTitle"), "Typed", false);
      save(w, f);
      QVERIFY2(ReadTitle(f.music + "a.mp3") == u"Typed", name);
      QCOMPARE(Cell(w, 0, lcState), QStringLiteral("OK"));
      QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("Typed"));
    }
  }

  // A player's described comment is never the Comment: the box shows the
  // comment without description, and clearing it removes that one alone.
  void theCommentIsTheOneWithoutDescription() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    const std::string path = f.music + "player.mp3";
    WriteAll(path, MpegFrames(4));
    {
      TagLib::MPEG::File file(path.c_str(), false);
      TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
      tag->setTitle("Song");
      auto* itun = new TagLib::ID3v2::CommentsFrame(TagLib::String::Latin1);
      itun->setDescription("iTunNORM");
      itun->setText(" 00000123 00000456");
      tag->addFrame(itun);
      QVERIFY(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
    }
    frmMain& w = f.Open();
    f.ShowAndPaint();
    Activate(w);
    w.View().SelectRows({0});
    QCOMPARE(Box(f, "edtTitle")->text(), QStringLiteral("Song"));
    QCOMPARE(Box(f, "edtComment")->text(), QString());
    QCOMPARE(Cell(w, 0, lcComment), QString());

    Type(Box(f, "edtComment"), "Mine", true);
    w.findChild<QAction*>("actSaveTag")->trigger();
    TID3v2Seen seen = ReadWithTagLib(path);
    QVERIFY(seen.Find("COMM", "iTunNORM"));
    QVERIFY(seen.Find("COMM"));
    QCOMPARE(seen.Find("COMM")->text, std::string("Mine"));

    Type(Box(f, "edtComment"), "", true);
    w.findChild<QAction*>("actSaveTag")->trigger();
    QCOMPARE(Cell(w, 0, lcState), QStringLiteral("OK"));
    seen = ReadWithTagLib(path);
    QVERIFY(!seen.Find("COMM"));
    QVERIFY(seen.Find("COMM", "iTunNORM"));
    QCOMPARE(seen.Find("COMM", "iTunNORM")->text, std::string(" 00000123 00000456"));
    // Read again, the cleared comment stays cleared.
    w.findChild<QAction*>("actReload")->trigger();
    WaitForReads(w.Model());
    QCOMPARE(Cell(w, 0, lcComment), QString());
    w.View().SelectRows({0});
    QCOMPARE(Box(f, "edtComment")->text(), QString());
  }

  // A value applied but not saved is marked, and every way of leaving it
  // asks first: Save writes it, Discard drops it, Cancel keeps the window
  // as it was.
  void unsavedValuesAreMarkedAndAskedAbout() {
    struct Leave {
      const char* name;
      std::function<void(frmMain&, TGuiFixture&)> run;
      std::function<bool(frmMain&, TGuiFixture&)> left;  // the command went on
    };
    const Leave leaves[] = {
        {"another folder",
         [](frmMain&, TGuiFixture& f) {
           Box(f, "edPath")->setText(ToQ(W(f.dir.File("other/"))));
           QTest::keyClick(Box(f, "edPath"), Qt::Key_Return);
         },
         [](frmMain& w, TGuiFixture&) { return w.TagList().Count() == 0; }},
        {"Reload", [](frmMain& w, TGuiFixture&) { w.findChild<QAction*>("actReload")->trigger(); },
         [](frmMain&, TGuiFixture& f) { return !f.Child<QLabel>("lblUnsaved")->isVisible(); }},
        {"tag kind", [](frmMain& w, TGuiFixture&) { w.findChild<QAction*>("actAPE")->trigger(); },
         [](frmMain& w, TGuiFixture& f) {
           return w.TagKind() == tkAPE && f.Child<QToolButton>("ToolButton12")->isChecked();
         }},
        {"close", [](frmMain& w, TGuiFixture&) { w.close(); }, [](frmMain& w, TGuiFixture&) { return !w.isVisible(); }},
    };
    for (const Leave& leave : leaves) {
      for (const char* button : {"btnCancelChanges", "btnDiscardChanges", "btnSaveChanges"}) {
        const QString what = QStringLiteral("%1, %2").arg(leave.name, button);
        TGuiFixture f;
        CreateFolders(f.dir.File("other/"));
        WriteTaggedFile(f.music + "a.mp3", {u"Old"});
        WriteTaggedFile(f.music + "b.mp3", {u"Other"});
        frmMain& w = f.Open();
        f.ShowAndPaint();
        const int row = Cell(w, 0, lcTitle) == "Old" ? 0 : 1;
        w.View().SelectRows({row});
        Type(Box(f, "edtTitle"), "Pending", true);
        // Marked in the row, counted in the status bar and the title.
        QCOMPARE(Cell(w, row, lcState), QStringLiteral("*"));
        QVERIFY(w.Model().data(w.Model().index(row, lcTitle), Qt::FontRole).value<QFont>().bold());
        QVERIFY(!w.Model().data(w.Model().index(1 - row, lcTitle), Qt::FontRole).isValid());
        auto* count = f.Child<QLabel>("lblUnsaved");
        QVERIFY(count->isVisible());
        QCOMPARE(count->text(), QStringLiteral("1 unsaved"));
        QVERIFY(w.windowTitle().endsWith(" *"));

        TAnswer answer(button);
        leave.run(w, f);
        QVERIFY2(answer.asked, qPrintable(what));
        QCOMPARE(answer.question, QStringLiteral("Save changes to 1 files?"));
        const bool cancelled = std::string_view(button) == "btnCancelChanges";
        const bool saved = std::string_view(button) == "btnSaveChanges";
        QVERIFY2(leave.left(w, f) == !cancelled, qPrintable(what));
        QVERIFY2(ReadTitle(f.music + "a.mp3") == (saved ? u"Pending" : u"Old"), qPrintable(what));
        QCOMPARE(ReadTitle(f.music + "b.mp3"), WString(u"Other"));
        if (cancelled) {
          QCOMPARE(Cell(w, row, lcTitle), QStringLiteral("Pending"));
          QVERIFY(count->isVisible());
        }
      }
    }
    // Nothing unsaved: nothing asked.
    TGuiFixture f;
    WriteTaggedFile(f.music + "a.mp3", {u"Old"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    TAnswer answer("btnCancelChanges");
    w.findChild<QAction*>("actReload")->trigger();
    QApplication::processEvents();
    QVERIFY(!answer.asked);
    QVERIFY(!w.windowTitle().endsWith(" *"));
  }

  // A save that fails keeps the values marked and the window open.
  // The folder of a file rewritten through a copy cannot be flushed after
  // the rename: the save happened (row OK, file new) and the log says what
  // could not be done.
  void aSaveWhoseFolderCannotBeFlushedIsDoneAndSaidSo() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    WriteTaggedFile(f.music + "a.mp3", {u"Old"}, tkID3v2);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    w.View().SelectRows({0});
    Type(Box(f, "edtTitle"), QString(20000, QLatin1Char('n')), true);
    TakeSaveNotes();
    // The save runs on a worker thread of the batch.
    InjectFaultAnyThread(2, EIO, static_cast<unsigned>(IoOp::Fsync));
    w.findChild<QAction*>("actSaveTag")->trigger();
    const int flushes = FaultCallsSeenAnyThread();
    InjectFaultAnyThread(0, 0);
    QCOMPARE(flushes, 2);
    QCOMPARE(Cell(w, 0, lcState), QStringLiteral("OK"));
    const QString log = f.Child<QPlainTextEdit>("mmLog")->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("saved; the folder could not be flushed")), qPrintable(log));
    auto tag = NewID3v2Tag();
    QVERIFY(tag->ReadFromFile(f.music + "a.mp3"));
    QCOMPARE(tag->GetField(tfTitle), WString(20000, u'n'));
  }

  void aFailedSaveKeepsTheWindowOpen() {
    TGuiFixture f;
    WriteTaggedFile(f.music + "a.mp3", {u"Old"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    w.View().SelectRows({0});
    Type(Box(f, "edtTitle"), "Pending", true);
    QVERIFY(std::remove((f.music + "a.mp3").c_str()) == 0);
    TAnswer answer("btnSaveChanges");
    w.close();
    QVERIFY(answer.asked);
    QVERIFY(w.isVisible());
    QCOMPARE(Cell(w, 0, lcState), QStringLiteral("x"));
    QCOMPARE(Cell(w, 0, lcTitle), QStringLiteral("Pending"));
  }

  // The panel shows the selection: nothing, one row, or what several share;
  // a field left alone changes nothing, a typed one goes to every row.
  void thePanelShowsTheSelection() {
    TGuiFixture f;
    CreateFolders(f.dir.File("other/"));
    WriteTaggedFile(f.music + "a.mp3", {u"T1", u"Same", u"X1", u"1"});
    WriteTaggedFile(f.music + "b.mp3", {u"T2", u"Same", u"X2", u"2"});
    frmMain& w = f.Open();
    f.ShowAndPaint();
    for (const char* name : {"edtTitle", "edtArtist", "edtAlbum"}) QCOMPARE(Box(f, name)->text(), QString());

    w.View().SelectRows({0, 1});
    QCOMPARE(Box(f, "edtArtist")->text(), QStringLiteral("Same"));
    QCOMPARE(Box(f, "edtTitle")->text(), QString());
    QCOMPARE(Box(f, "edtTitle")->placeholderText(), QStringLiteral("<differs>"));
    // Enter in a box left alone keeps the rows' own values.
    QTest::keyClick(Box(f, "edtTitle"), Qt::Key_Return);
    Type(Box(f, "edtAlbum"), "Both", false);
    w.findChild<QAction*>("actSaveTag")->trigger();
    for (const auto& [file, title] : {std::pair{"a.mp3", u"T1"}, std::pair{"b.mp3", u"T2"}}) {
      std::unique_ptr<TTagObject> tag = NewTagObject(tkID3v1);
      tag->ReadFromFile(f.music + file);
      QCOMPARE(tag->GetField(tfTitle), WString(title));
      QCOMPARE(tag->GetField(tfAlbum), WString(u"Both"));
      QCOMPARE(tag->GetField(tfArtist), WString(u"Same"));
    }
    QCOMPARE(Box(f, "edtAlbum")->text(), QStringLiteral("Both"));

    // Text typed for a row and left there goes to that row when another is
    // selected, as Enter would have sent it; the other row keeps its own.
    w.View().SelectRows({0});
    Type(Box(f, "edtComment"), "For a", false);
    w.View().SelectRows({1});
    QCOMPARE(Box(f, "edtComment")->text(), QString());
    QCOMPARE(Cell(w, 0, lcComment), QStringLiteral("For a"));
    QCOMPARE(Cell(w, 0, lcState), QStringLiteral("*"));
    QCOMPARE(Cell(w, 1, lcComment), QString());

    // Remove Tag: the panel shows the row as it is now.
    w.View().SelectRows({0});
    QCOMPARE(Box(f, "edtTitle")->text(), Cell(w, 0, lcTitle));
    w.findChild<QAction*>("actRemoveTag")->trigger();
    QCOMPARE(Box(f, "edtTitle")->text(), QString());
    QCOMPARE(Box(f, "edtAlbum")->text(), QString());

    // Another folder: nothing selected, nothing shown.
    w.View().SelectRows({1});
    QVERIFY(!Box(f, "edtTitle")->text().isEmpty());
    w.OpenFolderPath(f.dir.File("other/"));
    QCOMPARE(Box(f, "edtTitle")->text(), QString());
    QCOMPARE(Box(f, "edtArtist")->text(), QString());
    QCOMPARE(Box(f, "edtFile")->text(), QString());
  }

  // Each file keeps its ID3v2 version (the default); a 2.3 tag edited with
  // UTF-8 chosen gets UTF-16. Without the choice every save writes the
  // version of the options. The Version column shows what was written.
  void eachFileKeepsItsVersion() {
    for (bool keep : {true, false}) {
      TGuiFixture f;
      f.options->DefaultTagVendor = tkID3v2;
      f.options->ID3v2Version = 4;
      f.options->ID3v2Encoding = 3;
      f.options->KeepID3v2Version = keep;
      const std::string path = f.music + "old.mp3";
      WriteAll(path, MpegFrames(4));
      {
        std::unique_ptr<TTagObject> tag = NewTagObject(tkID3v2);
        tag->SetVersion(3);
        tag->Encoding = 0;
        tag->SetField(tfTitle, u"Title");
        tag->SetField(tfArtist, u"Artist");
        QVERIFY(tag->SaveToFile(path));
      }
      const std::string before = ReadAll(path);
      frmMain& w = f.Open();
      f.ShowAndPaint();
      QCOMPARE(Cell(w, 0, lcVersion), QStringLiteral("ID3v2.3"));
      w.View().SelectRows({0});
      w.findChild<QAction*>("actSaveTag")->trigger();
      QCOMPARE(Cell(w, 0, lcState), QStringLiteral("OK"));
      if (keep) QVERIFY(ReadAll(path) == before);  // nothing changed, nothing different written
      QCOMPARE(HeaderVersion(path), keep ? 3 : 4);
      QCOMPARE(Cell(w, 0, lcVersion), keep ? QStringLiteral("ID3v2.3") : QStringLiteral("ID3v2.4"));

      Type(Box(f, "edtTitle"), "流行", true);
      w.findChild<QAction*>("actSaveTag")->trigger();
      const TID3v2Seen seen = ReadWithTagLib(path);
      QCOMPARE(seen.major, keep ? 3 : 4);
      QVERIFY(seen.Find("TIT2"));
      QCOMPARE(seen.Find("TIT2")->encoding, keep ? 1 : 3);
      QCOMPARE(seen.Find("TIT2")->text, std::string("流行"));
      // The field left alone stays as it was read.
      QCOMPARE(seen.Find("TPE1")->encoding, 0);
    }
  }

  // Album artist, disc and composer stand in the panel as the seven do: for
  // one row, and for several, where a field that differs shows empty with
  // "<differs>" and keeps each file's own frame, byte for byte, unless
  // something is typed into it.
  void moreFieldsAreSavedForOneRowAndForSeveral() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    const std::string a = f.music + "a.mp3", b = f.music + "b.mp3";
    const std::string bandA = TextFrame("TPE2", "Band A"), bandB = TextFrame("TPE2", "Band B");
    const std::string bach = TextFrame("TCOM", "Bach"), handel = TextFrame("TCOM", "H\xC3\xA4ndel");
    WriteTag24(a, TextFrame("TIT2", "A") + bandA + TextFrame("TPOS", "1/2") + bach);
    WriteTag24(b, TextFrame("TIT2", "B") + bandB + TextFrame("TPOS", "2/2") + handel);
    frmMain& w = f.Open();
    f.ShowAndPaint();
    const int rowA = RowOfName(w, "a.mp3"), rowB = RowOfName(w, "b.mp3");

    w.View().SelectRows({rowA});
    QCOMPARE(Box(f, "edtAlbumArtist")->text(), QStringLiteral("Band A"));
    QCOMPARE(Box(f, "edtDisc")->text(), QStringLiteral("1/2"));
    QCOMPARE(Box(f, "edtComposer")->text(), QStringLiteral("Bach"));
    Type(Box(f, "edtAlbumArtist"), "Various", true);
    Type(Box(f, "edtDisc"), "1/3", false);  // saved without Enter too
    const std::string bBefore = ReadAll(b);
    Save(w);
    QCOMPARE(ReadWithTagLib(a).Find("TPE2")->text, std::string("Various"));
    QCOMPARE(ReadWithTagLib(a).Find("TPOS")->text, std::string("1/3"));
    QVERIFY(ReadAll(a).find(bach) != std::string::npos);
    QVERIFY(ReadAll(b) == bBefore);

    w.View().SelectRows({rowA, rowB});
    for (const char* name : {"edtAlbumArtist", "edtDisc", "edtComposer"}) {
      QCOMPARE(Box(f, name)->text(), QString());
      QCOMPARE(Box(f, name)->placeholderText(), QStringLiteral("<differs>"));
    }
    // Enter in a box left alone changes nothing.
    QTest::keyClick(Box(f, "edtComposer"), Qt::Key_Return);
    Type(Box(f, "edtDisc"), "1/1", true);
    Type(Box(f, "edtAlbumArtist"), "Both", false);
    Save(w);
    for (const auto& [path, composer] : {std::pair{a, bach}, std::pair{b, handel}}) {
      const TID3v2Seen seen = ReadWithTagLib(path);
      QCOMPARE(seen.Find("TPOS")->text, std::string("1/1"));
      QCOMPARE(seen.Find("TPE2")->text, std::string("Both"));
      QVERIFY2(ReadAll(path).find(composer) != std::string::npos, path.c_str());
    }
    QCOMPARE(Box(f, "edtDisc")->text(), QStringLiteral("1/1"));
    QCOMPARE(Box(f, "edtComposer")->placeholderText(), QStringLiteral("<differs>"));
  }

  // All fields of one file: a user text frame edited, one added, one
  // removed; the binary frame is listed, cannot be changed, and is kept.
  void allFieldsEditAddAndRemoveItemsAndKeepBinaryOnes() {
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    const std::string path = f.music + "a.mp3";
    const std::string priv = Frame24("PRIV", std::string("owner\0\x01\x02\xFF", 9));
    WriteTag24(path, TextFrame("TIT2", "Song") + UserText("Mood", "calm") + UserText("Old", "gone soon") + priv +
                         TextFrame("TPE4", "Remixer"));
    frmMain& w = f.Open();
    f.ShowAndPaint();
    auto* allFields = f.Child<QPushButton>("btnAllFields");
    QVERIFY(!allFields->isEnabled());
    w.View().SelectRows({0});
    QVERIFY(allFields->isEnabled());
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<TfrmAllFields*>(QApplication::activeModalWidget());
      QVERIFY(d);
      shown = true;
      QTableWidget* items = d->lvItems;
      auto rowOf = [&](const char* key) {
        for (int r = 0; r < items->rowCount(); ++r)
          if (items->item(r, 0)->text() == QLatin1String(key)) return r;
        return -1;
      };
      // The cell editor open now (one closed before waits hidden to go).
      auto openEditor = [&]() -> QLineEdit* {
        for (QLineEdit* e : items->viewport()->findChildren<QLineEdit*>())
          if (e->isVisible()) return e;
        return nullptr;
      };
      // An edit and its Return, in a cell's own editor.
      auto type = [&](int row, int column, const QString& text) {
        items->setCurrentCell(row, column);
        items->editItem(items->item(row, column));
        QLineEdit* editor = openEditor();
        QVERIFY(editor);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
      };
      QCOMPARE(items->item(rowOf("TXXX:Mood"), 1)->text(), QStringLiteral("calm"));
      QCOMPARE(items->item(rowOf("TPE4"), 1)->text(), QStringLiteral("Remixer"));
      const int binary = rowOf("PRIV");
      QVERIFY(binary >= 0);
      QVERIFY(!(items->item(binary, 1)->flags() & Qt::ItemIsEditable));
      items->selectRow(binary);
      QVERIFY(!d->btnRemove->isEnabled());
      type(rowOf("TXXX:Mood"), 1, QStringLiteral("cheerful"));
      items->selectRow(rowOf("TXXX:Old"));
      QVERIFY(d->btnRemove->isEnabled());
      d->btnRemove->click();
      QCOMPARE(rowOf("TXXX:Old"), -1);
      d->btnAdd->click();
      const int added = items->rowCount() - 1;
      QLineEdit* keyEditor = openEditor();
      QVERIFY(keyEditor);
      keyEditor->setText(QStringLiteral("TXXX:New"));
      // Typed and left open: Save takes what the cell shows.
      QLineEdit* valueEditor = nullptr;
      items->setCurrentCell(added, 1);
      items->editItem(items->item(added, 1));
      valueEditor = openEditor();
      QVERIFY(valueEditor);
      valueEditor->setText(QStringLiteral("fresh"));
      d->btnOK->click();
    });
    allFields->click();
    QVERIFY(shown);
    const auto items = ItemsOf(path);
    QCOMPARE(ItemText(items, "TXXX:Mood"), WString(u"cheerful"));
    QCOMPARE(ItemText(items, "TXXX:New"), WString(u"fresh"));
    QVERIFY(!items.count("TXXX:Old"));
    QCOMPARE(ItemText(items, "TPE4"), WString(u"Remixer"));
    QVERIFY(items.count("PRIV") && items.at("PRIV").binary);
    QVERIFY(ReadAll(path).find(priv) != std::string::npos);
    QCOMPARE(Cell(w, 0, lcState), QStringLiteral("OK"));

    // Cancel changes nothing.
    const std::string before = ReadAll(path);
    QTimer::singleShot(0, [] {
      auto* d = qobject_cast<TfrmAllFields*>(QApplication::activeModalWidget());
      if (!d) return;
      d->lvItems->item(0, 1)->setText(QStringLiteral("never"));
      d->btnCancel->click();
    });
    allFields->click();
    QVERIFY(ReadAll(path) == before);
  }

  // A text field added to the table is one row: the list can show it as a
  // column, the panel's More fields shows it, and a save writes it.
  void aFieldAddedToTheTableReachesTheListAndThePanel() {
    std::vector<TFieldDef> table(BuiltInFieldTable().begin(), BuiltInFieldTable().end());
    table.push_back(TFieldDef{"mood", u"Mood", "", "", "", "MOOD", "MOOD", kNoSlot, TFieldKind::Text, false, 0});
    const TFieldTableScope scope(table);
    TGuiFixture f;
    f.options->DefaultTagVendor = tkID3v2;
    const std::string path = f.music + "a.mp3";
    WriteTag24(path, TextFrame("TIT2", "Song") + UserText("MOOD", "calm"));
    frmMain& w = f.Open();
    f.ShowAndPaint();
    const int column = ColumnOfKey("mood");
    QCOMPARE(w.Model().columnCount(), column + 1 + kPictureColumns);  // the last field, before the picture columns
    QCOMPARE(w.Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Mood"));
    QHeaderView* header = w.View().horizontalHeader();
    QVERIFY(header->isSectionHidden(column));
    w.Columns().PrepareChooser();
    QAction* choice = w.Columns().Chooser()->findChild<QAction*>("colmood");
    QVERIFY(choice && !choice->isChecked());
    choice->trigger();
    QVERIFY(!header->isSectionHidden(column));
    QCOMPARE(Cell(w, 0, column), QStringLiteral("calm"));

    w.View().SelectRows({0});
    auto* more = f.Child<QScrollArea>("pnlMoreFields");
    QVERIFY(!more->isVisible());
    f.Child<QToolButton>("btnMoreFields")->click();
    QVERIFY(more->isVisible());
    QLineEdit* mood = Box(f, "edtMood");
    QVERIFY(more->isAncestorOf(mood));
    QCOMPARE(mood->text(), QStringLiteral("calm"));
    Type(mood, "bright", true);
    QCOMPARE(Cell(w, 0, column), QStringLiteral("bright"));
    Save(w);
    QCOMPARE(ItemText(ItemsOf(path), "TXXX:MOOD"), WString(u"bright"));
  }
};

QTEST_MAIN(SaveTagTest)
#include "SaveTag_test.moc"
