// The Tag page's picture area, judged by the bytes it writes: what it adds,
// replaces, retypes, describes and removes reaches every selected file as
// one APIC frame read back by the tag objects; images dropped and pasted
// are taken as they came; a non-image and a web address change nothing; a
// selection whose pictures differ says so and writes nothing; and an undo
// gives every file back byte for byte.
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "GuiSupport.h"
#include "platform/CodePage.h"
#include "tags/ATLCommon.h"
#include "ui/FileListModel.h"
#include "ui/FileView.h"
#include "ui/ListColumns.h"
#include "ui/PicturePanel.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

std::string Encoded(QColor color, int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}
std::string Png(QColor color, int width = 40, int height = 30) { return Encoded(color, width, height, "PNG"); }
// Two of one size are as long as each other whatever they show.
std::string Bmp(QColor color) { return Encoded(color, 16, 16, "BMP"); }

std::string Apic(int type, const std::string& mime, const std::string& description, const std::string& bytes) {
  return Frame24("APIC", std::string(1, '\0') + mime + std::string(1, '\0') + static_cast<char>(type) + description +
                             std::string(1, '\0') + bytes);
}

struct TPic {
  int type;
  std::string mime;
  std::string description;
  std::string bytes;
  bool operator==(const TPic&) const = default;
};

// The pictures of a file as a fresh tag object reads them.
std::vector<TPic> PicturesIn(const std::string& path) {
  std::unique_ptr<TTagObject> tag = NewTagObject(tkID3v2);
  if (!tag->ReadFromFile(path)) return {};
  std::vector<TPic> pictures;
  const std::vector<TPictureInfo> list = tag->Pictures();
  for (std::size_t i = 0; i < list.size(); ++i) {
    Bytes bytes;
    tag->PictureBytes(i, path, 1 << 26, bytes);
    pictures.push_back({list[i].type, list[i].mime, WideToUtf8(list[i].description),
                        std::string(bytes.begin(), bytes.end())});
  }
  return pictures;
}

// A window over the music folder showing ID3v2, whose picture file dialogs
// answer `*chosen` (and note that they were asked).
struct TPictureWindow {
  TGuiFixture f;
  QString chosen;
  int asked = 0;
  frmMain* w = nullptr;

  frmMain& Open() {
    ::setenv("XDG_STATE_HOME", f.dir.File("state").c_str(), 1);
    f.options->DefaultTagVendor = tkID3v2;
    TMainHooks hooks;
    hooks.ChoosePictureFile = [this](frmMain&, bool, const QString&) {
      ++asked;
      return chosen;
    };
    w = &f.Open({}, std::move(hooks));
    f.ShowAndPaint(1100, 700);
    return *w;
  }
  TPicturePanel* Panel() { return f.Child<TPicturePanel>("pnlPicture"); }
  void Select(const std::vector<int>& rows) {
    w->View().SelectRows(rows);
    QApplication::processEvents();
    WaitForReads(w->Model());
    QApplication::processEvents();
  }
  void Click(const char* button) { f.Child<QAbstractButton>(button)->click(); }
  QString ImageText() { return f.Child<QLabel>("lblPictureImage")->text(); }
  QString Status() { return w->statusBar()->currentMessage(); }
  // As a drag over the area ends: the drop goes where the enter was taken.
  void Drop(QMimeData& mime) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Panel(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Panel(), &drop);
  }
};

std::string Syncsafe32(std::size_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F), static_cast<char>((n >> 7) & 0x7F),
          static_cast<char>(n & 0x7F)};
}

// An ID3v2.4 tag whose one APIC frame holds `image` followed by a hole, to
// `size` picture bytes in all: large pictures at the cost of a few blocks.
void WriteSparsePicture(const std::string& path, const std::string& image, std::size_t size) {
  const std::string head = std::string(1, '\0') + "image/png" + std::string(1, '\0') + "\x03" + std::string(1, '\0');
  const std::string frame = "APIC" + Syncsafe32(head.size() + size) + std::string(2, '\0') + head;
  const std::size_t body = frame.size() + size + 256;
  std::ofstream out(path, std::ios::binary);
  out << "ID3" << std::string("\x04\0\0", 3) << Syncsafe32(body) << frame << image;
  out.seekp(static_cast<std::streamoff>(size - image.size()), std::ios::cur);
  out << std::string(256, '\0') << MpegFrames(4);
}

// The resident memory of this process.
std::size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

class PicturesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetLegacyCodePage(1252); }

  // Each step acts on three selected files through the area, and each file
  // then holds the same picture frames.
  void eachChangeReachesEverySelectedFile() {
    TPictureWindow p;
    const std::string red = Png(Qt::red), blue = Png(Qt::blue, 64, 48);
    WriteAll(p.f.dir.File("red.png"), red);
    WriteAll(p.f.dir.File("blue.png"), blue);
    const char* names[] = {"a.mp3", "b.mp3", "c.mp3"};
    for (const char* name : names) WriteTaggedFile(p.f.music + name, {.title = u"T"}, tkID3v2);
    frmMain& w = p.Open();
    p.Select({0, 1, 2});
    QCOMPARE(p.ImageText(), QStringLiteral("No picture"));

    struct Step {
      const char* what;
      std::function<void()> act;
      std::vector<TPic> expected;
    } steps[] = {
        {"add", [&] { p.chosen = QString::fromStdString(p.f.dir.File("red.png")); p.Click("btnPictureAdd"); },
         {{3, "image/png", "", red}}},
        {"type", [&] { Q_EMIT p.f.Child<QComboBox>("cbPictureType")->activated(4); },
         {{4, "image/png", "", red}}},
        {"description", [&] { TypeAndEnter(p.f.Child<QLineEdit>("edtPictureDescription"), "Sleeve"); },
         {{4, "image/png", "Sleeve", red}}},
        {"replace", [&] { p.chosen = QString::fromStdString(p.f.dir.File("blue.png")); p.Click("btnPictureReplace"); },
         {{4, "image/png", "Sleeve", blue}}},
        {"remove", [&] { p.Click("btnPictureRemove"); }, {}},
    };
    for (Step& step : steps) {
      step.act();
      for (const char* name : names)
        QVERIFY2(PicturesIn(p.f.music + name) == step.expected, step.what);
      // The three now hold one picture alike, which the area shows.
      if (!step.expected.empty()) {
        QCOMPARE(p.Panel()->Shown().state, TPictureShown::TState::Shown);
        QCOMPARE(p.Panel()->Shown().type, step.expected.front().type);
      }
      QVERIFY2(p.Status().contains(QStringLiteral("3 of 3 files changed")), qPrintable(p.Status()));
    }
    QCOMPARE(p.ImageText(), QStringLiteral("No picture"));
    QCOMPARE(p.asked, 2);
    (void)w;
  }

  // One file: its pictures one after another, the size of the one shown,
  // saved to a file; the list's picture columns say the same.
  void oneFileStepsThroughItsPicturesAndSavesOne() {
    TPictureWindow p;
    const std::string front = Png(Qt::green, 50, 20), back = Png(Qt::yellow);
    const std::string broken = "\x89PNG\r\n\x1a\n not really a picture";
    WriteTag24(p.f.music + "a.mp3", TextFrame("TIT2", "A") + Apic(4, "image/png", "b", back) +
                                        Apic(3, "image/png", "f", front) + Apic(0, "image/png", "x", broken));
    frmMain& w = p.Open();
    p.Select({0});
    // The front cover shows first, wherever it stands.
    const TPictureShown& shown = p.Panel()->Shown();
    QCOMPARE(shown.index, 1);
    QCOMPARE(shown.count, 3);
    QCOMPARE(shown.image.size(), QSize(50, 20));
    QVERIFY2(shown.facts.startsWith(QStringLiteral("50 \u00D7 20 px")), qPrintable(shown.facts));
    QCOMPARE(p.f.Child<QLabel>("lblPictureCount")->text(), QStringLiteral("2 of 3"));
    p.Click("btnPictureNext");
    QCOMPARE(p.Panel()->Shown().index, 2);
    QCOMPARE(p.ImageText(), QStringLiteral("unknown image"));
    p.Click("btnPicturePrev");
    p.Click("btnPicturePrev");
    QCOMPARE(p.Panel()->Shown().index, 0);
    QCOMPARE(p.Panel()->Shown().image.size(), QSize(40, 30));

    // Saved as the dialog names it; the tag is left alone.
    const std::string before = ReadAll(p.f.music + "a.mp3");
    p.chosen = QString::fromStdString(p.f.dir.File("saved.png"));
    p.Click("btnPictureSave");
    QCOMPARE(ReadAll(p.f.dir.File("saved.png")), back);
    QVERIFY(ReadAll(p.f.music + "a.mp3") == before);

    TListColumns& columns = w.Columns();
    for (int which = 0; which < kPictureColumns; ++which) QVERIFY(!columns.Shown(ColumnOfPicture(which)));
    QCOMPARE(ReadCell(w.Model(), 0, ColumnOfPicture(pcCount)), QStringLiteral("3"));
    QCOMPARE(ReadCell(w.Model(), 0, ColumnOfPicture(pcFrontSize)), QStringLiteral("50 \u00D7 20"));
    QCOMPARE(ReadCell(w.Model(), 0, ColumnOfPicture(pcBytes)),
             QLocale().toString(static_cast<qulonglong>(front.size() + back.size() + broken.size())));
  }

  // Rows whose pictures differ show "<differs>"; rows alike show theirs.
  // Looking writes nothing, nor does Enter in an untouched box.
  void aSelectionShowsTheSharedPictureOrDiffersAndWritesNothing() {
    TPictureWindow p;
    // Covers of one size: only their bytes tell them apart.
    const std::string red = Bmp(Qt::red), blue = Bmp(Qt::blue);
    QCOMPARE(red.size(), blue.size());
    WriteTag24(p.f.music + "a.mp3", Apic(3, "image/bmp", "", red));
    WriteTag24(p.f.music + "b.mp3", Apic(3, "image/bmp", "", blue));
    WriteTag24(p.f.music + "c.mp3", Apic(3, "image/bmp", "", red));
    WriteTag24(p.f.music + "d.mp3", TextFrame("TIT2", "none"));
    std::map<std::string, std::string> before;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) before[name] = ReadAll(p.f.music + name);
    p.Open();
    struct Case {
      std::vector<int> rows;
      TPictureShown::TState state;
      QString text;
    } cases[] = {
        {{0, 1}, TPictureShown::TState::Differs, QStringLiteral("<differs>")},
        {{0, 2}, TPictureShown::TState::Shown, QString()},
        {{0, 3}, TPictureShown::TState::Differs, QStringLiteral("<differs>")},
        {{3}, TPictureShown::TState::None, QStringLiteral("No picture")},
    };
    for (const Case& c : cases) {
      p.Select(c.rows);
      QCOMPARE(p.Panel()->Shown().state, c.state);
      if (!c.text.isEmpty()) QCOMPARE(p.ImageText(), c.text);
      auto* description = p.f.Child<QLineEdit>("edtPictureDescription");
      description->setFocus();
      QTest::keyClick(description, Qt::Key_Return);
    }
    p.Select({0, 1});
    QCOMPARE(p.f.Child<QLineEdit>("edtPictureDescription")->placeholderText(), QStringLiteral("<differs>"));
    QVERIFY(!p.f.Child<QPushButton>("btnPictureSave")->isEnabled());
    for (const auto& [name, bytes] : before) QVERIFY2(ReadAll(p.f.music + name) == bytes, name.c_str());
  }

  // Images dropped from a file manager or a browser, or pasted, are added
  // as they came: a file's bytes as on disk, image data as given.
  void droppedAndPastedImagesAreAdded() {
    TPictureWindow p;
    const std::string green = Png(Qt::green), gray = Png(Qt::gray);
    WriteAll(p.f.dir.File("green.png"), green);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
      WriteTaggedFile(p.f.music + name, {.title = u"T"}, tkID3v2);
    frmMain& w = p.Open();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(p.f.dir.File("green.png")));
    struct Case {
      const char* what;
      std::function<void()> act;
      std::function<bool(const std::string&)> bytes;
    } cases[] = {
        {"file URL dropped",
         [&] {
           QMimeData mime;
           mime.setUrls({file});
           p.Drop(mime);
         },
         [&](const std::string& b) { return b == green; }},
        {"image data dropped",
         [&] {
           QMimeData mime;
           mime.setData(QStringLiteral("image/png"), QByteArray::fromStdString(gray));
           mime.setUrls({QUrl(QStringLiteral("https://example.org/gray.png"))});
           p.Drop(mime);
         },
         [&](const std::string& b) { return b == gray; }},
        {"image pasted",
         [&] {
           QImage image(7, 5, QImage::Format_RGB32);
           image.fill(Qt::magenta);
           QGuiApplication::clipboard()->setImage(image);
           p.Click("btnPicturePaste");
         },
         [](const std::string& b) {
           return QImage::fromData(QByteArray::fromStdString(b)).size() == QSize(7, 5);
         }},
        {"file URL pasted with the key on the picture",
         [&] {
           auto* mime = new QMimeData;
           mime->setUrls({file});
           QGuiApplication::clipboard()->setMimeData(mime);
           QWidget* area = p.Panel()->ImageArea();
           area->setFocus();
           QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
         },
         [&](const std::string& b) { return b == green; }},
    };
    for (int i = 0; i < 4; ++i) {
      p.Select({i});
      cases[i].act();
      const std::vector<TPic> pictures = PicturesIn(p.f.music + std::string(1, static_cast<char>('a' + i)) + ".mp3");
      QVERIFY2(pictures.size() == 1, cases[i].what);
      QCOMPARE(pictures.front().type, 3);
      QVERIFY2(cases[i].bytes(pictures.front().bytes), cases[i].what);
    }
  }

  // What is no image, and a web address alone, are refused in words; the
  // file stays as it was.
  void aNonImageIsRefusedAndNothingChanges() {
    TPictureWindow p;
    WriteAll(p.f.dir.File("notes.png"), "these are words, not a picture");
    WriteTag24(p.f.music + "a.mp3", Apic(3, "image/png", "", Png(Qt::red)));
    const std::string before = ReadAll(p.f.music + "a.mp3");
    p.Open();
    p.Select({0});
    struct Case {
      const char* what;
      std::function<void()> act;
      const char* said;
    } cases[] = {
        {"file chosen to add",
         [&] {
           p.chosen = QString::fromStdString(p.f.dir.File("notes.png"));
           p.Click("btnPictureAdd");
         },
         "Not an image"},
        {"file chosen to replace", [&] { p.Click("btnPictureReplace"); }, "Not an image"},
        {"file dropped",
         [&] {
           QMimeData mime;
           mime.setUrls({QUrl::fromLocalFile(p.chosen)});
           p.Drop(mime);
         },
         "Not an image"},
        {"data dropped",
         [&] {
           QMimeData mime;
           mime.setData(QStringLiteral("image/jpeg"), "plain text");
           p.Drop(mime);
         },
         "Not an image"},
        {"web address dropped",
         [&] {
           QMimeData mime;
           mime.setUrls({QUrl(QStringLiteral("https://example.org/cover.jpg"))});
           p.Drop(mime);
         },
         "is a web address"},
        {"text pasted",
         [&] {
           QGuiApplication::clipboard()->setText(QStringLiteral("cover"));
           p.Click("btnPicturePaste");
         },
         "Not an image"},
    };
    for (const Case& c : cases) {
      p.w->statusBar()->clearMessage();
      c.act();
      QVERIFY2(p.Status().contains(QLatin1String(c.said)), qPrintable(QString::fromLatin1(c.what) + ": " + p.Status()));
      QVERIFY2(ReadAll(p.f.music + "a.mp3") == before, c.what);
    }
  }

  // Reading rows lists their pictures, not their bytes: 1,000 files that
  // each hold a 2 MB picture cost the window a small part of 2 GB, and the
  // picture columns say what the files hold.
  void readingRowsDoesNotCopyPictureBytes() {
    TPictureWindow p;
    constexpr int kFiles = 1000;
    constexpr std::size_t kPicture = 2 << 20;
    const std::string image = Png(Qt::red);
    for (int i = 0; i < kFiles; ++i) WriteSparsePicture(p.f.music + std::to_string(10000 + i) + ".mp3", image, kPicture);
    frmMain& w = p.Open();
    const std::size_t before = Resident();
    std::vector<int> all(kFiles);
    for (int r = 0; r < kFiles; ++r) all[static_cast<std::size_t>(r)] = r;
    QVERIFY(w.Model().ReadRows(all, [](int, int) {
      QTest::qWait(1);
      return true;
    }));
    for (int r = 0; r < kFiles; ++r) {
      QCOMPARE(w.Model().data(w.Model().index(r, ColumnOfPicture(pcCount)), Qt::DisplayRole).toString(),
               QStringLiteral("1"));
      QCOMPARE(w.Model().data(w.Model().index(r, ColumnOfPicture(pcBytes)), Qt::DisplayRole).toString(),
               QLocale().toString(static_cast<qulonglong>(kPicture)));
    }
    QCOMPARE(w.Model().data(w.Model().index(0, ColumnOfPicture(pcFrontSize)), Qt::DisplayRole).toString(),
             QStringLiteral("40 \u00D7 30"));
    const std::size_t grown = Resident() > before ? Resident() - before : 0;
    QVERIFY2(grown < 64u << 20, qPrintable(QString::number(grown >> 20) + " MB"));
  }

  // A picture past the largest one decoded is listed with its size and
  // never read.
  void aPictureTooLargeIsNeverDecoded() {
    TPictureWindow p;
    WriteSparsePicture(p.f.music + "a.mp3", Png(Qt::red), (65u << 20) + 1);
    p.Open();
    p.Select({0});
    QCOMPARE(p.Panel()->Shown().state, TPictureShown::TState::Shown);
    QVERIFY(p.Panel()->Shown().image.isNull());
    QCOMPARE(p.ImageText(), QStringLiteral("too large to show"));
    QCOMPARE(p.Panel()->Shown().facts, QStringLiteral("65.0 MB"));
  }

  // Columns kept before the picture columns came keep their widths and
  // order; the picture columns join them hidden.
  void anOlderColumnLayoutKeepsItsColumns() {
    TPictureWindow p;
    const int older = kFixedColumns + FieldCount();
    std::vector<int> widths(static_cast<std::size_t>(older), 90);
    widths[static_cast<std::size_t>(lcTitle)] = 123;
    widths[static_cast<std::size_t>(lcComment)] = 0;
    std::vector<int> order;
    order.push_back(lcYear);
    for (int c = 0; c < older; ++c)
      if (c != lcYear) order.push_back(c);
    p.f.options->Window.ColumnWidths = widths;
    p.f.options->Window.ColumnOrder = order;
    frmMain& w = p.Open();
    QHeaderView* header = w.View().horizontalHeader();
    QCOMPARE(header->sectionSize(lcTitle), 123);
    QVERIFY(header->isSectionHidden(lcComment));
    QCOMPARE(header->logicalIndex(0), int(lcYear));
    for (int which = 0; which < kPictureColumns; ++which) QVERIFY(header->isSectionHidden(ColumnOfPicture(which)));
  }

  // A change made in the area is one batch of the journal: Undo Last
  // Change gives every file back byte for byte.
  void undoGivesTheFilesBackByteForByte() {
    TPictureWindow p;
    WriteAll(p.f.dir.File("big.png"), Png(Qt::darkBlue, 400, 400));
    WriteTag24(p.f.music + "a.mp3", Apic(3, "image/png", "", Png(Qt::red)) + TextFrame("TIT2", "A"));
    WriteTaggedFile(p.f.music + "b.mp3", {.title = u"B"}, tkID3v2);
    const std::string beforeA = ReadAll(p.f.music + "a.mp3"), beforeB = ReadAll(p.f.music + "b.mp3");
    frmMain& w = p.Open();
    p.Select({0, 1});
    p.chosen = QString::fromStdString(p.f.dir.File("big.png"));
    p.Click("btnPictureAdd");
    QCOMPARE(PicturesIn(p.f.music + "b.mp3").size(), std::size_t{1});
    QCOMPARE(PicturesIn(p.f.music + "a.mp3").size(), std::size_t{2});
    w.findChild<QAction*>("actUndoLast")->trigger();
    QVERIFY(ReadAll(p.f.music + "a.mp3") == beforeA);
    QVERIFY(ReadAll(p.f.music + "b.mp3") == beforeB);
    // The area shows the files as they are again.
    QCOMPARE(p.Panel()->Shown().state, TPictureShown::TState::Differs);
  }
};

QTEST_MAIN(PicturesTest)
#include "Pictures_test.moc"
