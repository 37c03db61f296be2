#pragma once
// What the window tests share: a scoped folder with its own options file, a
// main window built on it, and audio files with tags written by our own tag
// objects.
#include <QApplication>
#include <QLineEdit>
#include <memory>

#include "TestSupport.h"
#include "records/AudioTag.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"
#include "ui/FileListModel.h"
#include "ui/MainForm.h"

namespace quenlar::test {

// The list columns of the seven fields, which every tag kind holds.
inline constexpr int lcTrack = int{kFixedColumns} + int{tfTrack};
inline constexpr int lcTitle = int{kFixedColumns} + int{tfTitle};
inline constexpr int lcArtist = int{kFixedColumns} + int{tfArtist};
inline constexpr int lcAlbum = int{kFixedColumns} + int{tfAlbum};
inline constexpr int lcYear = int{kFixedColumns} + int{tfYear};
inline constexpr int lcComment = int{kFixedColumns} + int{tfComment};
inline constexpr int lcGenre = int{kFixedColumns} + int{tfGenre};
// The column of a field by its key.
inline int ColumnOfKey(const char* key) { return ColumnOfField(FieldRowOfKey(key)); }

struct TTagValues {
  WString title{}, artist{}, album{}, track{}, year{}, genre{}, comment{};
};

// An MPEG file with a tag of `kind` holding `values`.
void WriteTaggedFile(const std::string& path, const TTagValues& values, std::uint8_t kind = tkID3v1);
// The title a tag of `kind` holds in the file, as a fresh read gives it.
WString ReadTitle(const std::string& path, std::uint8_t kind = tkID3v1);

// An ID3v2.4 tag built byte by byte before an MPEG stream, so that a test
// knows each frame's bytes and can find them again after a save. Text is
// UTF-8.
std::string Frame24(const char* id, const std::string& content);
std::string TextFrame(const char* id, const std::string& utf8);
std::string UserText(const std::string& description, const std::string& utf8);
void WriteTag24(const std::string& path, const std::string& frames);

// Types `text` over what a box holds and presses Enter, as a user would.
void TypeAndEnter(QLineEdit* edit, const QString& text);

// Lets events run until the reader threads have nothing to do and their
// answers are installed.
void WaitForReads(TFileListModel& model);
// A cell's text once its row is read (asking for it starts the read).
QString ReadCell(TFileListModel& model, int row, int column);

class TGuiFixture {
 public:
  // Options from an options file inside the folder, with the built-in
  // English texts, no explorer pane, and the folder "music/" as start folder.
  TGuiFixture();
  ~TGuiFixture();

  TempDir dir;
  std::string music;  // "<dir>/music/", created empty
  std::unique_ptr<TOptions> options;
  TMultiLang language;
  TResString strings;
  std::unique_ptr<TTagList> list = NewTagList();
  std::unique_ptr<frmMain> window;

  frmMain& Open(std::vector<std::string> arguments = {}, TMainHooks hooks = {});
  // Shows the window at a fixed size and lets it paint; the rows it shows
  // are read when it returns.
  void ShowAndPaint(int width = 800, int height = 600);
  template <class T>
  T* Child(const char* name) {
    return window->findChild<T*>(QLatin1String(name));
  }
};

}  // namespace quenlar::test
