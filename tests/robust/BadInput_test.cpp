// Files no tag reader expects: empty, cut short, a folder, unreadable or
// unchangeable, names that are not UTF-8, values of 100,000 characters and
// tags that claim gigabytes. Nothing crashes, nothing is lost, and a failure
// reaches the user as the path and the system's message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "RobustSupport.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/LastError.h"
#include "records/Editing.h"
#include "records/Loading.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;

// Every damaged-input case is run once for each of these tag kinds.
constexpr std::uint8_t kKinds[] = {tkID3v1, tkID3v2, tkAPE};

// Makes a file unchangeable even for root (the immutable flag), or read-only
// by its mode for anyone else. Undone by the destructor.
class Unchangeable {
 public:
  // The immutable flag is tried first; setting it needs file-system support and the privilege to
  // change the flag. If that fails and the user is not root, mode 0444 is used instead. The
  // fallback is skipped for root, since root writes through a read-only mode; Works() then stays
  // false.
  explicit Unchangeable(const std::string& path) : path_(path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      // The current flags are read and only the immutable bit is added, so the file's other
      // attribute flags stay as they were.
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
    if (!immutable_ && ::geteuid() != 0) readOnlyMode_ = ::chmod(path.c_str(), 0444) == 0;
  }
  // An immutable file cannot be deleted or changed, so the bit is cleared again. Only the method
  // that succeeded is undone.
  ~Unchangeable() {
    if (immutable_) {
      int fd = ::open(path_.c_str(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    if (readOnlyMode_) ::chmod(path_.c_str(), 0644);
  }
  bool Works() const { return immutable_ || readOnlyMode_; }

 private:
  std::string path_;
  // These record which of the two methods took effect, so the destructor reverses only that one.
  bool immutable_ = false;
  bool readOnlyMode_ = false;
};

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }
  TempDir dir;
  // Four MPEG frames, the audio body around which most cases are built.
  const std::string audio = MpegFrames(4);
};

// A failure says why: in the system's words, or, where those say too
// little (a damaged tag, a field the code page cannot hold), in its own.
void ExpectReportedFailure(const char* what) {
  // The error code must be non-zero. The text must either be the system's message for that code or
  // start with one of the program's own damaged-tag or code-page wordings.
  EXPECT_NE(LastError(), 0) << what;
  const WString text = LastErrorText();
  EXPECT_FALSE(text.empty()) << what;
  if (text != SysErrorMessage(LastError())) {
    const bool own = text.starts_with(u"The APE tag is damaged: ") || text.starts_with(u"The ID3v2 tag is damaged: ") ||
                     text.find(u" cannot be stored in code page ") != WString::npos;
    EXPECT_TRUE(own) << what;
  }
}

TEST_F(BadInput, DamagedAndBoastfulFilesNeverLoseBytes) {
  // The literal is joined into one Lyrics3 block whose size field claims far more than the file
  // holds.
  const std::string lyricsClaim = std::string("LYRICSBEGININD0000200") + "999999LYRICS200";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"zero length", ""},
      {"a few bytes", "ID3"},
      {"ID3v2 cut inside its body", Id3v2Tag("Title", 400).substr(0, 60)},
      {"ID3v2 claiming 256 MB", "ID3" + std::string("\x03\x00\x00", 3) + SyncsafeBytes(0x0FFFFFFF) + audio},
      {"ID3v2 header cut short, audio in its size", "ID3" + std::string("\x03\x00\x00\x00\x00", 5) + audio},
      {"ID3v2 footer flag without footer", "ID3" + std::string("\x04\x00\x10", 3) + SyncsafeBytes(20) +
                                               std::string(20, '\0') + audio},
      {"ID3v2 footer flag and version 255", "ID3" + std::string("\xFF\x00\x10", 3) + SyncsafeBytes(20) +
                                                std::string(20, '\0') + audio},
      {"ID3v2 frame claiming 2 GB", "ID3" + std::string("\x03\x00\x00", 3) + SyncsafeBytes(40) + "TIT2" +
                                        BigEndian(0x7FFFFFFF) + std::string(30, 'x') + audio},
      {"APE cut inside its footer", audio + ApeTag(ApeItem("Title", "T"), 1).substr(0, 60)},
      {"APE claiming 4 GB", audio + ApeItem("Title", "T") + "APETAGEX" + LittleEndian(2000) + LittleEndian(0xFFFFFFF0u) +
                                LittleEndian(0xFFFFFFFFu) + LittleEndian(0) + std::string(8, '\0')},
      {"APE item claiming 2 GB", audio + ApeTag(LittleEndian(0x7FFFFFFF) + LittleEndian(0) + "Title" + '\0' + "T", 1)},
      {"Lyrics3 claiming a megabyte", audio + lyricsClaim + Id3v1Tag("T")},
      {"ID3v1 alone", Id3v1Tag("Only")},
  };
  // Each case is rewritten before each kind, since a save by the previous kind may have changed
  // the file.
  for (const Case& c : cases) {
    for (std::uint8_t kind : kKinds) {
      SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
      const std::string native = dir.NativeFile("bad.mp3");
      WriteAll(native, c.bytes);
      auto tag = NewTagObject(kind);
      // The result is ignored on purpose: a damaged file may fail to read, and only the limits
      // checked below must hold.
      tag->ReadFromFile(dir.File("bad.mp3"));
      // No field read may be longer than the whole file, so a claimed size never becomes a huge
      // value.
      for (std::uint8_t f = 0; f < tfVersion; ++f) EXPECT_LE(tag->GetField(f).size(), c.bytes.size());
      tag->SetVersion(3);
      tag->SetField(tfTitle, u"New");
      if (tag->SaveToFile(dir.File("bad.mp3"))) {
        // What the file held besides the tag is still there.
        auto again = NewTagObject(kind);
        ASSERT_TRUE(again->ReadFromFile(dir.File("bad.mp3")));
        EXPECT_EQ(again->GetField(tfTitle), u"New");
        // A save may drop the damaged tag, but it keeps all but at most 256 of the original bytes.
        // Inputs of 256 bytes or fewer accept any size, which avoids the unsigned subtraction
        // wrapping. For example, a 300-byte input must stay at least 44 bytes.
        EXPECT_GE(ReadAll(native).size(), c.bytes.size() > 256 ? c.bytes.size() - 256 : 0);
      } else {
        ExpectReportedFailure("save");
        // A failed save leaves the file byte for byte as it was.
        EXPECT_EQ(ReadAll(native), c.bytes);
      }
      // With either outcome, no name with a trailing "~" is left beside the file.
      EXPECT_FALSE(std::filesystem::exists(native + "~"));
    }
  }
}

TEST_F(BadInput, AFolderNamedAsAFileIsRefusedWithItsReason) {
  std::filesystem::create_directory(dir.Path() + "folder.mp3");
  const std::string folder = dir.File("folder.mp3");
  for (std::uint8_t kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto tag = NewTagObject(kind);
    // Read, save and remove must each fail and report, and the folder must survive all three.
    EXPECT_FALSE(tag->ReadFromFile(folder));
    ExpectReportedFailure("read");
    tag->SetField(tfTitle, u"x");
    EXPECT_FALSE(tag->SaveToFile(folder));
    ExpectReportedFailure("save");
    EXPECT_FALSE(tag->RemoveFromFile(folder));
    ExpectReportedFailure("remove");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "folder.mp3"));
  }
}

TEST_F(BadInput, UnreadableFileIsReportedNotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000; the fault matrix covers EACCES on open";
  const std::string native = dir.NativeFile("locked.mp3");
  const std::string original = Id3v2Tag("Title", 64) + audio + Id3v1Tag("T");
  WriteAll(native, original);
  // Mode 0 makes the open fail with EACCES for a user who is not root.
  ASSERT_EQ(::chmod(native.c_str(), 0), 0);
  for (std::uint8_t kind : kKinds) {
    auto tag = NewTagObject(kind);
    EXPECT_FALSE(tag->ReadFromFile(dir.File("locked.mp3")));
    EXPECT_EQ(LastError(), EACCES);
    EXPECT_FALSE(tag->SaveToFile(dir.File("locked.mp3")));
    EXPECT_EQ(LastError(), EACCES);
  }
  ::chmod(native.c_str(), 0644);
  EXPECT_EQ(ReadAll(native), original);
}

TEST_F(BadInput, UnchangeableFileIsReadButNeverChanged) {
  const std::string native = dir.NativeFile("fixed.mp3");
  // Every kind of tag is present, so each kind finds and tries to change its own.
  const std::string original =
      Id3v2Tag("Title", 0) + audio + ApeTag(ApeItem("Title", "T"), 1) + Lyrics3Block("L") + Id3v1Tag("T");
  WriteAll(native, original);
  Unchangeable guard(native);
  if (!guard.Works()) GTEST_SKIP() << "the file system has no immutable flag and root ignores a read-only mode";
  for (std::uint8_t kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto tag = NewTagObject(kind);
    ASSERT_TRUE(tag->ReadFromFile(dir.File("fixed.mp3")));
    EXPECT_TRUE(tag->Exists);
    tag->SetVersion(3);
    tag->SetField(tfTitle, WString(5000, u'x'));  // past the ID3v2 padding: a rewrite
    EXPECT_FALSE(tag->SaveToFile(dir.File("fixed.mp3")));
    ExpectReportedFailure("save");
    EXPECT_FALSE(tag->RemoveFromFile(dir.File("fixed.mp3")));
    ExpectReportedFailure("remove");
    // The file is checked after each kind, so any kind that altered it is caught at once.
    EXPECT_EQ(ReadAll(native), original);
    EXPECT_FALSE(std::filesystem::exists(native + "~"));
  }
}

TEST_F(BadInput, NamesThatAreNotUtf8RoundTrip) {
  const std::string name = "\xFF\xFE song \xC3(.mp3";  // invalid UTF-8 in several ways
  // The raw bytes are joined onto the directory path and passed unchanged, so the name reaches the
  // system without conversion.
  const std::string native = dir.Path() + name;
  WriteAll(native, audio);
  const std::string& file = native;
  for (std::uint8_t kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto tag = NewTagObject(kind);
    ASSERT_TRUE(tag->ReadFromFile(file));
    tag->SetVersion(3);
    tag->SetField(tfTitle, u"Title");
    ASSERT_TRUE(tag->SaveToFile(file)) << WideToUtf8(LastErrorText());
    auto again = NewTagObject(kind);
    ASSERT_TRUE(again->ReadFromFile(file));
    EXPECT_EQ(again->GetField(tfTitle), u"Title");
  }
  // Still the one file under its own name, and no other.
  std::size_t entries = 0;
  // The single entry's name must be the exact original bytes; a save that renamed, or left a
  // temporary file under another name, would show as a different or extra entry.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string(), name);
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(BadInput, HundredThousandCharacterValues) {
  WString huge;
  // The letters a to z repeat. Position 500 gets é, which code page 1252 holds, and position 700
  // gets a CJK character, which it does not.
  for (int i = 0; i < 100000; ++i) huge.push_back(static_cast<char16_t>(u'a' + i % 26));
  huge[500] = u'\u00e9';
  huge[700] = u'\u4e2d';
  struct Case {
    std::uint8_t kind;
    std::int32_t encoding;
  } cases[] = {{tkID3v2, 0}, {tkID3v2, 1}, {tkID3v2, 3}, {tkAPE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.encoding));
    WriteAll(dir.NativeFile("long.mp3"), Id3v2Tag("T", 100) + audio + Id3v1Tag("T"));
    auto tag = NewTagObject(c.kind);
    ASSERT_TRUE(tag->ReadFromFile(dir.File("long.mp3")));
    tag->SetVersion(4);
    tag->Encoding = c.encoding;
    // With encoding 0 the value written already has "?" at 700, so everything in it fits a
    // one-byte encoding and the read-back can compare exactly.
    const WString value = c.encoding == 0 ? WString(huge).replace(700, 1, u"?") : huge;
    tag->SetField(tfComment, value);
    tag->SetField(tfTitle, value);
    ASSERT_TRUE(tag->SaveToFile(dir.File("long.mp3"))) << WideToUtf8(LastErrorText());
    auto again = NewTagObject(c.kind);
    ASSERT_TRUE(again->ReadFromFile(dir.File("long.mp3")));
    EXPECT_EQ(again->GetField(tfTitle), value);
    EXPECT_EQ(again->GetField(tfComment), value);
    // The whole audio run must still be found in the file after the large rewrite.
    EXPECT_TRUE(ReadAll(dir.NativeFile("long.mp3")).find(audio) != std::string::npos);
  }
  // ID3v1 keeps 30 characters; a Lyrics3 field cannot hold 100,000 bytes,
  // so the save either writes what fits or fails, and loses nothing.
  const std::string original = audio + Lyrics3Block("L") + Id3v1Tag("T");
  WriteAll(dir.NativeFile("v1.mp3"), original);
  auto v1 = NewID3v1Tag();
  ASSERT_TRUE(v1->ReadFromFile(dir.File("v1.mp3")));
  v1->SetField(tfTitle, huge);
  v1->Lyrics->SetField(tfLyrics, huge);
  if (v1->SaveToFile(dir.File("v1.mp3"))) {
    auto again = NewID3v1Tag();
    ASSERT_TRUE(again->ReadFromFile(dir.File("v1.mp3")));
    // ID3v1 keeps only the first 30 characters of the title.
    EXPECT_EQ(again->GetField(tfTitle), huge.substr(0, 30));
    // The audio still starts the file; the Lyrics3 and ID3v1 blocks follow it.
    EXPECT_EQ(ReadAll(dir.NativeFile("v1.mp3")).substr(0, audio.size()), audio);
  } else {
    ExpectReportedFailure("ID3v1 save with huge lyrics");
    EXPECT_EQ(ReadAll(dir.NativeFile("v1.mp3")), original);
  }
}

// The records workflow over a list of bad rows: each failing row shows "x"
// and logs its path with the system's message; the good row is saved.
TEST_F(BadInput, SaveTagsMarksEachBadRowAndGoesOn) {
  std::filesystem::create_directory(dir.Path() + "folder.mp3");
  WriteAll(dir.NativeFile("good.mp3"), audio);
  WriteAll(dir.NativeFile("fixed.mp3"), Id3v2Tag("T", 0) + audio);
  Unchangeable guard(dir.NativeFile("fixed.mp3"));
  // A good file, a folder and a missing file; the unchangeable file is added only when the guard
  // took effect.
  std::vector<std::string> paths = {dir.File("good.mp3"), dir.File("folder.mp3"), dir.File("missing.mp3")};
  if (guard.Works()) paths.push_back(dir.File("fixed.mp3"));
  for (std::uint8_t kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    TTagList list;
    AddPaths(list, paths);
    std::vector<int> rows;
    for (int r = 0; r < list.Count(); ++r) {
      // Edited as every editing workflow does it: after the row's read.
      EnsureLoaded(list.Items(r), kind);
      list.Items(r).Title = u"New title";
      // HasTag marks the row as having a tag to save.
      list.Items(r).HasTag = true;
      rows.push_back(r);
    }
    TLog log;
    TTagSettings settings;
    settings.kind = kind;
    settings.id3v2Version = 3;
    // SaveTags returns one outcome for each entry in rows, in the same order.
    const auto outcomes = SaveTags(list, rows, settings, log);
    ASSERT_EQ(outcomes.size(), paths.size());
    EXPECT_TRUE(outcomes[0].ok());
    EXPECT_EQ(list.Items(0).SaveState, u"OK");
    // Only failing rows log, one line each in row order, so row r's line is log.Lines[r - 1].
    ASSERT_EQ(log.Lines.size(), paths.size() - 1);
    for (std::size_t r = 1; r < paths.size(); ++r) {
      EXPECT_FALSE(outcomes[r].ok()) << r;
      EXPECT_EQ(list.Items(static_cast<int>(r)).SaveState, u"x");
      const WString& line = log.Lines[r - 1];
      // Each line must be the row's path, then ": ", then a non-empty message.
      const WString prefix = W(paths[r]) + u": ";
      ASSERT_EQ(line.substr(0, prefix.size()), prefix);
      EXPECT_GT(line.size(), prefix.size()) << "no message";
    }
    auto again = NewTagObject(kind);
    ASSERT_TRUE(again->ReadFromFile(dir.File("good.mp3")));
    EXPECT_EQ(again->GetField(tfTitle), u"New title");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "folder.mp3"));
  // Saving to a missing path must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir.NativeFile("missing.mp3")));
}

// quenlar-cli names the path and the system's message and fails. (A folder
// on its command line means the files in it, so it is no bad input there.)
TEST_F(BadInput, CommandLineReportsPathAndMessage) {
  WriteAll(dir.NativeFile("fixed.mp3"), Id3v2Tag("T", 0) + audio + Id3v1Tag("T"));
  const std::string original = ReadAll(dir.NativeFile("fixed.mp3"));
  Unchangeable guard(dir.NativeFile("fixed.mp3"));
  struct Case {
    const char* name;
    int error;
  };
  std::vector<Case> cases = {{"missing.mp3", ENOENT}};
  // The expected code depends on the user: EPERM when running as root, EACCES otherwise.
  if (guard.Works()) cases.push_back({"fixed.mp3", ::geteuid() == 0 ? EPERM : EACCES});
  for (const Case& c : cases) {
    for (const char* kind : {"id3v1", "id3v2", "ape"}) {
      const std::string path = dir.NativeFile(c.name);
      const std::string err = dir.Path() + "stderr.txt";
      // The 5000-character title needs a rewrite of the tag. It is all "x", so the shell sees it
      // as one word without quotes; the path is quoted.
      const std::string command = std::string("'") + QUENLAR_CLI + "' --kind " + kind + " set --title " +
                                  std::string(5000, 'x') + " '" + path + "' 2>'" + err + "' >/dev/null";
      const int status = std::system(command.c_str());
      EXPECT_NE(status, 0) << kind << " " << c.name;
      const std::string text = ReadAll(err);
      // stderr must contain the path, ": " and the system's message for the expected code.
      EXPECT_NE(text.find(path + ": " + WideToUtf8(SysErrorMessage(c.error))), std::string::npos)
          << kind << ": " << text;
    }
  }
  // After every kind and case, the unchangeable file is still byte for byte the original.
  EXPECT_EQ(ReadAll(dir.NativeFile("fixed.mp3")), original);
}

// A damaged ID3v2 head through quenlar-cli: set and remove fail with the
// path and the reason, exit non-zero and leave every byte where it was
// (a removal that masked the size bytes used to cut audio and exit 0).
TEST_F(BadInput, CommandLineRefusesADamagedID3v2Head) {
  const std::string big = MpegFrames(48);  // more than the masked size takes
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"size.mp3", "ID3" + std::string("\x03\x00\x00\x00\x00", 5) + big},
      {"footer.mp3", "ID3" + std::string("\x04\x00\x10", 3) + SyncsafeBytes(20) + std::string(20, '\0') + big},
      {"cut.mp3", Id3v2Tag("Title", 400).substr(0, 60)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.NativeFile(c.name);
    WriteAll(path, c.bytes);
    for (const char* command : {"set --title New", "remove"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + command);
      const std::string err = dir.Path() + "stderr.txt";
      const std::string line = std::string("'") + QUENLAR_CLI + "' --kind id3v2 " + command + " '" + path + "' 2>'" +
                               err + "' >/dev/null";
      // Both set and remove must exit non-zero on each damaged head.
      EXPECT_NE(std::system(line.c_str()), 0);
      // The message must be the path followed by the program's own damaged-ID3v2 wording.
      EXPECT_NE(ReadAll(err).find(path + ": The ID3v2 tag is damaged: "), std::string::npos) << ReadAll(err);
      // == inside EXPECT_TRUE keeps a mismatch from printing the file's bytes.
      EXPECT_TRUE(ReadAll(path) == c.bytes);
    }
  }
}

}  // namespace
}  // namespace quenlar
