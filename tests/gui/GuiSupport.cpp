/*
 * Helpers shared by the window tests. They type into boxes, build ID3v2.4 tags byte by byte, write
 * and read tags through the program's own tag objects, set up a fixture of options and window, and
 * wait on the reader pool of a file list model. Frame24, TextFrame and UserText nest: each wraps
 * the one before, and WriteTag24 puts their output behind a tag header. ReadCell and WaitForReads
 * both poll the Qt event loop with a ten second cap, so a stuck read ends the wait instead of
 * hanging the test.
 */
#include "GuiSupport.h"

#include <QElapsedTimer>

#include <QTest>

#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "tags/ATLCommon.h"

namespace quenlar::test {

namespace {
// Seven bits per byte, the high bit always zero, so only the low 28 bits of n survive. For
// example, 300 gives the bytes 0, 0, 2, 44 (300 = 2·128 + 44).
std::string Syncsafe(std::size_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F), static_cast<char>((n >> 7) & 0x7F),
          static_cast<char>(n & 0x7F)};
}
}  // namespace

void TypeAndEnter(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Four-character id, then the syncsafe size of the content, then two zero flag bytes, then the
// content.
std::string Frame24(const char* id, const std::string& content) {
  return std::string(id) + Syncsafe(content.size()) + std::string(2, '\0') + content;
}
// The leading byte 3 is the ID3v2.4 marker for UTF-8 text.
std::string TextFrame(const char* id, const std::string& utf8) { return Frame24(id, "\x03" + utf8); }
// The description ends in one zero byte, and the value follows it.
std::string UserText(const std::string& description, const std::string& utf8) {
  return Frame24("TXXX", "\x03" + description + std::string(1, '\0') + utf8);
}
void WriteTag24(const std::string& path, const std::string& frames) {
  // 256 zero bytes of padding follow the frames and are counted in the size. The header is "ID3",
  // version 4.0 with no flags, then the syncsafe size of the body, and MPEG frames come after the
  // tag.
  const std::string body = frames + std::string(256, '\0');
  WriteAll(path, "ID3" + std::string("\x04\0\0", 3) + Syncsafe(body.size()) + body + MpegFrames(4));
}


void WriteTaggedFile(const std::string& path, const TTagValues& v, std::uint8_t kind) {
  // The audio is written first so the tag object saves into a file that already holds an MPEG
  // stream.
  WriteAll(path, MpegFrames(4));
  std::unique_ptr<TTagObject> tag = NewTagObject(kind);
  tag->SetVersion(4);  // an ID3v2 tag is written as 2.4; the other kinds have no version to choose
  const std::pair<std::uint8_t, const WString*> fields[] = {{tfTitle, &v.title}, {tfArtist, &v.artist},
                                                           {tfAlbum, &v.album}, {tfTrack, &v.track},
                                                           {tfYear, &v.year},   {tfGenre, &v.genre},
                                                           {tfComment, &v.comment}};
  for (const auto& [field, value] : fields) tag->SetField(field, *value);
  if (!tag->SaveToFile(path)) qFatal("could not write a tag for the test");
}

WString ReadTitle(const std::string& path, std::uint8_t kind) {
  std::unique_ptr<TTagObject> tag = NewTagObject(kind);
  tag->ReadFromFile(path);
  // Gives an empty string when the file holds no tag of that kind.
  return tag->Exists ? tag->GetField(tfTitle) : WString();
}

TGuiFixture::TGuiFixture() {
  music = dir.File("music/");
  CreateFolders(music);
  options = std::make_unique<TOptions>(W(dir.File("quenlar.ini")));
  options->LoadOptions(1033);
  // As a user who has run the program before (a first start is tested on
  // its own).
  options->FileExisted = true;
  // Uses the built-in English texts, so no language file is looked for.
  options->DefLang = true;
  options->ShowFolderTree = false;
  options->ShowIcon = false;
  options->StartupFolder = 0;
  options->DefaultFolder = W(music);
}

// The window is dropped first, while the list and options it was built on still exist.
TGuiFixture::~TGuiFixture() { window.reset(); }

frmMain& TGuiFixture::Open(std::vector<std::string> arguments, TMainHooks hooks) {
  // Each window starts from an empty list, as the program does.
  window.reset();
  list = NewTagList();
  window = std::make_unique<frmMain>(*list, *options, language, strings, std::move(arguments), std::move(hooks));
  return *window;
}

void TGuiFixture::ShowAndPaint(int width, int height) {
  window->resize(width, height);
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qFatal("window not exposed");
  QApplication::processEvents();
  WaitForReads(window->Model());
}

// Returns after two idle checks in a row, or after 10 seconds in all.
void WaitForReads(TFileListModel& model) {
  QElapsedTimer clock;
  clock.start();
  // Idle twice in a row: an answer installed may make the view ask for more.
  int quiet = 0;
  while (quiet < 2 && clock.elapsed() < 10000) {
    QApplication::processEvents();
    if (model.Pool().Idle()) ++quiet;
    else {
      quiet = 0;
      QTest::qWait(1);
    }
  }
  QApplication::processEvents();
}

QString ReadCell(TFileListModel& model, int row, int column) {
  const QModelIndex index = model.index(row, column);
  QVariant text = model.data(index, Qt::DisplayRole);
  // Rows outside the model cannot be waited on, so the first answer is returned as it is.
  if (row < 0 || row >= model.rowCount()) return text.toString();
  QElapsedTimer clock;
  clock.start();
  while (!model.IsRead(row) && clock.elapsed() < 10000) QTest::qWait(1);
  return model.data(index, Qt::DisplayRole).toString();
}

}  // namespace quenlar::test
