// The window's picture tools judged by the bytes they write: embed an image
// or the folders' cover files, resize, remove; each undone as one batch,
// every file back byte for byte. Extraction never replaces a file, the
// check lists and selects, and Escape leaves every file old or new.
#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

#include "GuiSupport.h"
#include "PictureSamples.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "tags/ATLCommon.h"
#include "ui/FileView.h"
#include "ui/PictureTools.h"
#include "ui/base/QtText.h"

using namespace quenlar;
using namespace quenlar::test;

namespace {

void UseState(const std::string& state) { ::setenv("XDG_STATE_HOME", state.c_str(), 1); }

// A real image, which Qt's codecs decode: a gradient with a stripe.
std::string Image(int width, int height, const char* format = "jpeg", QColor stripe = Qt::red) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, Qt::white);
  gradient.setColorAt(1, Qt::darkBlue);
  painter.fillRect(image.rect(), gradient);
  painter.fillRect(0, height / 3, width, height / 6, stripe);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(95);
  if (!writer.write(image)) qFatal("cannot encode a test image");
  return bytes.toStdString();
}

std::string Apic(int type, const char* description, const std::string& data, const char* mime = "image/jpeg") {
  return Frame24("APIC", ApicData(mime, type, description, data));
}

struct TPicture {
  int type;
  std::string description;
  std::string bytes;
};

std::vector<TPicture> PicturesOf(const std::string& path) {
  auto tag = NewTagObject(tkID3v2);
  if (!tag->ReadFromFile(path)) return {};
  std::vector<TPicture> out;
  const std::vector<TPictureInfo> list = tag->Pictures();
  for (std::size_t i = 0; i < list.size(); ++i) {
    Bytes bytes;
    if (!tag->PictureBytes(i, path, 64 << 20, bytes)) qFatal("cannot read a picture back");
    out.push_back({list[i].type, WideToUtf8(list[i].description), std::string(bytes.begin(), bytes.end())});
  }
  return out;
}

// A drawing of two flat colours: small as a PNG, several times larger as a
// JPEG.
std::string FlatPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height, Qt::darkGreen);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) qFatal("cannot encode a test image");
  return bytes.toStdString();
}

// The files every change case starts from.
struct TAlbum {
  std::string small = Image(300, 300);
  std::string big = Image(3000, 2000, "jpeg", Qt::green);
  std::string back = SamplePng(8, 8);
  std::string other = FlatPng(3000, 2000);
  std::string folderCover = Image(500, 500, "jpeg", Qt::yellow);
  std::string embedded = Image(200, 200, "png", Qt::cyan);
  std::vector<std::string> paths;

  // A/1.mp3: a front and a back cover; A/2.mp3: a 3000x2000 front cover
  // described "scan" and a 3000x2000 flat drawing of type Other; B/3.mp3: a back cover
  // only; B/4.mp3: no picture. A holds the cover file "Folder.JPG".
  explicit TAlbum(const std::string& music) {
    CreateFolders(music + "A");
    CreateFolders(music + "B");
    paths = {music + "A/1.mp3", music + "A/2.mp3", music + "B/3.mp3", music + "B/4.mp3"};
    WriteTag24(paths[0], TextFrame("TIT2", "One") + Apic(3, "", small) + Apic(4, "b", back, "image/png"));
    WriteTag24(paths[1], TextFrame("TIT2", "Two") + Apic(3, "scan", big) + Apic(0, "o", other, "image/png"));
    WriteTag24(paths[2], TextFrame("TIT2", "Three") + Apic(4, "", back, "image/png"));
    WriteTag24(paths[3], TextFrame("TIT2", "Four"));
    WriteAll(music + "A/Folder.JPG", folderCover);
    WriteAll(music + "new.png", embedded);
  }
  std::vector<std::string> Bytes() const {
    std::vector<std::string> all;
    for (const std::string& p : paths) all.push_back(ReadAll(p));
    return all;
  }
};

// A window on the album's files, showing ID3v2, with a journal of its own.
// `prepare` changes the files or the options before it opens.
struct TAlbumWindow {
  TGuiFixture f;
  TAlbum album{f.music};
  std::vector<std::string> before;
  frmMain* w = nullptr;
  explicit TAlbumWindow(const std::function<void(TGuiFixture&, const TAlbum&)>& prepare = {}) {
    UseState(f.dir.File("state"));
    if (prepare) prepare(f, album);
    before = album.Bytes();
    w = &f.Open(album.paths);
    w->SetTagKind(tkID3v2);
    f.ShowAndPaint();
  }
};

// The tools' questions answered without dialogs.
void AnswerItself(frmMain& w, const std::string& image, std::uint8_t type, const QString& pattern,
                  std::vector<TPictureFinding>* findings = nullptr) {
  TPictureTools::TAsk ask;
  ask.image = [=](QString& path, std::uint8_t& t) {
    path = ToQ(PathFromNative(image));
    t = type;
    return true;
  };
  ask.pattern = [=](QString& p) {
    p = pattern;
    return true;
  };
  ask.confirm = [](const QString&) { return true; };
  ask.findings = [findings](const std::vector<TPictureFinding>& found, int) {
    if (findings) *findings = found;
  };
  w.PictureTools().SetAsk(ask);
}

void Trigger(frmMain& w, const char* action) {
  QAction* a = w.findChild<QAction*>(action);
  if (!a) qFatal("no action %s", action);
  a->trigger();
}

QString LogText(TGuiFixture& f) { return f.Child<QPlainTextEdit>("mmLog")->toPlainText(); }

}  // namespace

class PictureToolsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetLegacyCodePage(1252); }

  // Each tool over its rows, judged by the bytes, then Undo Last Change:
  // every file as it was, byte for byte.
  void eachChangeToolWritesItsBytesAndUndoGivesEveryFileBack() {
    using TCheck = std::function<void(const TAlbum&, const std::vector<std::string>& before)>;
    struct Case {
      const char* action;
      std::vector<int> selected;  // none: every row
      TCheck check;
    } cases[] = {
        {"actEmbedImage", {0, 1, 2},
         [](const TAlbum& a, const std::vector<std::string>& before) {
           for (int i : {0, 1, 2}) {
             const std::vector<TPicture> p = PicturesOf(a.paths[i]);
             int fronts = 0;
             for (const TPicture& q : p) fronts += q.type == 3;
             QCOMPARE(fronts, 1);
             // The front cover goes first, for thumbnailers.
             QCOMPARE(p.front().type, 3);
             QVERIFY(p.front().bytes == a.embedded);
           }
           QVERIFY(PicturesOf(a.paths[0]).back().bytes == a.back);
           QVERIFY2(ReadAll(a.paths[3]) == before[3], "a row not selected was written");
         }},
        {"actEmbedFolderCovers", {},
         [](const TAlbum& a, const std::vector<std::string>& before) {
           for (int i : {0, 1}) {
             const std::vector<TPicture> p = PicturesOf(a.paths[i]);
             QCOMPARE(p.front().type, 3);
             QVERIFY(p.front().bytes == a.folderCover);
             QCOMPARE(p.size(), std::size_t(2));
           }
           QVERIFY2(ReadAll(a.paths[2]) == before[2] && ReadAll(a.paths[3]) == before[3],
                    "a row of the folder without a cover file was written");
         }},
        {"actResizePictures", {},
         [](const TAlbum& a, const std::vector<std::string>& before) {
           const std::vector<TPicture> p = PicturesOf(a.paths[1]);
           QCOMPARE(p.size(), std::size_t(2));
           QCOMPARE(p[0].type, 3);
           QCOMPARE(p[0].description, std::string("scan"));
           QImage shrunk;
           QVERIFY(shrunk.loadFromData(QByteArray::fromStdString(p[0].bytes), "JPEG"));
           QCOMPARE(shrunk.width(), 1000);
           QVERIFY(shrunk.height() == 666 || shrunk.height() == 667);
           QVERIFY(p[0].bytes.size() < a.big.size());
           // The flat PNG stays a PNG, smaller than it was and than a JPEG.
           QImage drawing;
           QVERIFY(drawing.loadFromData(QByteArray::fromStdString(p[1].bytes), "PNG"));
           QCOMPARE(drawing.width(), 1000);
           QVERIFY(p[1].bytes.size() < a.other.size());
           for (int i : {0, 2, 3}) QVERIFY2(ReadAll(a.paths[i]) == before[i], "a file with small pictures was written");
         }},
        {"actRemovePictures", {},
         [](const TAlbum& a, const std::vector<std::string>& before) {
           for (int i : {0, 1, 2}) QVERIFY(PicturesOf(a.paths[i]).empty());
           QVERIFY(ReadAll(a.paths[3]) == before[3]);
         }},
        {"actRemoveButFront", {},
         [](const TAlbum& a, const std::vector<std::string>& before) {
           for (int i : {0, 1}) {
             const std::vector<TPicture> p = PicturesOf(a.paths[i]);
             QCOMPARE(p.size(), std::size_t(1));
             QCOMPARE(p[0].type, 3);
             QVERIFY(p[0].bytes == (i == 0 ? a.small : a.big));
           }
           // Without a front cover nothing goes: the back may be the cover.
           QVERIFY(ReadAll(a.paths[2]) == before[2] && ReadAll(a.paths[3]) == before[3]);
         }},
    };
    for (const Case& c : cases) {
      TAlbumWindow a;
      TGuiFixture& f = a.f;
      const TAlbum& album = a.album;
      const std::vector<std::string>& before = a.before;
      frmMain& w = *a.w;
      AnswerItself(w, f.music + "new.png", kPictureFront, QString());
      w.View().SelectRows(c.selected);
      Trigger(w, c.action);
      c.check(album, before);
      if (QTest::currentTestFailed()) {
        qWarning("in %s; log: %s", c.action, qPrintable(LogText(f)));
        return;
      }
      QVERIFY2(album.Bytes() != before, c.action);
      Trigger(w, "actUndoLast");
      QVERIFY2(album.Bytes() == before, c.action);
    }
  }

  void embeddingWhatIsNoImageChangesNothing() {
    TAlbumWindow a;
    AnswerItself(*a.w, a.album.paths[3], kPictureFront, QString());
    Trigger(*a.w, "actEmbedImage");
    QVERIFY(a.album.Bytes() == a.before);
    QVERIFY2(LogText(a.f).contains("Not an image"), qPrintable(LogText(a.f)));
  }

  // One file per album; a file there before is kept, and so is the audio.
  void extractWritesOneFilePerAlbumAndNeverReplacesOne() {
    // B's back cover is its only picture; a file of the name is there.
    TAlbumWindow a([](TGuiFixture& f, const TAlbum&) { WriteAll(f.music + "B/cover.png", "keep"); });
    TGuiFixture& f = a.f;
    const TAlbum& album = a.album;
    frmMain& w = *a.w;
    AnswerItself(w, std::string(), kPictureFront, QStringLiteral("cover.<ext>"));
    Trigger(w, "actExtractCovers");
    QVERIFY(ReadAll(f.music + "A/cover.jpg") == album.small);
    QCOMPARE(ReadAll(f.music + "B/cover.png"), std::string("keep"));
    QVERIFY(album.Bytes() == a.before);
    QVERIFY2(LogText(f).contains("is there already, and is kept"), qPrintable(LogText(f)));
    // A second run replaces nothing either.
    Trigger(w, "actExtractCovers");
    QVERIFY(ReadAll(f.music + "A/cover.jpg") == album.small);
  }

  void checkListsTheFilesWithProblemsAndSelectsThem() {
    // A/1.mp3 holds the same picture twice; sizes in bytes are the records'
    // test's, here the pixels count.
    TAlbumWindow a([](TGuiFixture& f, const TAlbum& album) {
      WriteTag24(album.paths[0], TextFrame("TIT2", "One") + Apic(3, "", album.small) + Apic(4, "b", album.small));
      f.options->PictureCheckKB = 1 << 20;
    });
    TGuiFixture& f = a.f;
    const TAlbum& album = a.album;
    frmMain& w = *a.w;
    std::vector<TPictureFinding> findings;
    AnswerItself(w, std::string(), kPictureFront, QString(), &findings);
    Trigger(w, "actCheckPictures");
    std::map<std::string, unsigned> found;
    for (const TPictureFinding& x : findings) found[w.TagList().Items(x.row).DiskPath()] = x.problems;
    const std::map<std::string, unsigned> expected = {
        {album.paths[0], ppDuplicate},
        {album.paths[1], ppPixels | ppTypeOther},
        {album.paths[3], ppMissing},
    };
    QVERIFY(found == expected);
    std::vector<int> rows;
    for (const TPictureFinding& x : findings) rows.push_back(x.row);
    std::sort(rows.begin(), rows.end());
    QVERIFY(w.View().SelectedRows() == rows);
    QVERIFY2(LogText(f).contains("3000 pixels, over 1000"), qPrintable(LogText(f)));
    QVERIFY(album.Bytes() == a.before);
  }

  // Stopped mid-batch on a slow disk: each file holds its pictures or none,
  // some of each.
  void escapeLeavesEveryFileOldOrNew() {
    TGuiFixture f;
    UseState(f.dir.File("state"));
    const std::string cover = Image(100, 100);
    std::vector<std::string> paths, before;
    constexpr int kFiles = 80;
    for (int i = 0; i < kFiles; ++i) {
      paths.push_back(f.music + "song" + std::to_string(100 + i) + ".mp3");
      WriteTag24(paths.back(), TextFrame("TIT2", "Song") + Apic(3, "", cover));
      before.push_back(ReadAll(paths.back()));
    }
    frmMain& w = f.Open(paths);
    w.SetTagKind(tkID3v2);
    f.ShowAndPaint();
    // Every row read before the disk slows down: Escape meets the changes.
    for (int r = 0; r < kFiles; ++r) ReadCell(w.Model(), r, lcTitle);
    QTimer::singleShot(150, &w, [&] { QTest::keyClick(&w.View(), Qt::Key_Escape); });
    // A slow disk: each open and write waits 20 ms.
    SetOpenLatency(20000);
    SetWriteLatency(20000);
    Trigger(w, "actRemovePictures");
    SetOpenLatency(0);
    SetWriteLatency(0);
    int changed = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (ReadAll(paths[i]) == before[i]) continue;
      QVERIFY2(PicturesOf(paths[i]).empty(), paths[i].c_str());
      QCOMPARE(ReadTitle(paths[i], tkID3v2), WString(u"Song"));
      ++changed;
    }
    QVERIFY2(changed > 0 && changed < kFiles, qPrintable(QString::number(changed)));
    QVERIFY2(LogText(f).contains("Stopped:"), qPrintable(LogText(f)));
  }
};

QTEST_MAIN(PictureToolsTest)
#include "PictureTools_test.moc"
