// Two processes save one file at once, many times: each change waits for the
// other's, so the file stays whole (the audio intact, every tag readable)
// and every save that reports success took effect.
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "RobustSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v1Lyrics.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using namespace test;

constexpr int kRounds = 20;

// One save of round `round`; false when the save reports failure.
using Saver = std::function<bool(const std::string& file, int round)>;

bool SaveTitle(std::uint8_t kind, const std::string& file, const WString& title, std::size_t comment) {
  auto tag = NewTagObject(kind);
  if (!tag || !tag->ReadFromFile(file)) return false;
  tag->SetVersion(3);
  tag->Encoding = 0;
  tag->SetField(tfTitle, title);
  tag->SetField(tfComment, WString(comment, u'c'));
  return tag->SaveToFile(file);
}

Saver Saves(std::uint8_t kind, char16_t who, std::size_t comment) {
  return [=](const std::string& file, int round) {
    return SaveTitle(kind, file, WString(1, who) + Utf8ToWide(std::to_string(round)), comment);
  };
}

struct Race {
  const char* name;
  std::string original;
  Saver first, second;
};

class Concurrent : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }
};

// The first process's titles start with "A", the second's with "B".
bool WrittenTitle(const WString& title) {
  return title.size() >= 2 && (title[0] == u'A' || title[0] == u'B');
}

TEST_P(Concurrent, TwoProcessesSavingOneFileLeaveItWhole) {
  const std::string audio = MpegFrames(3 * 1024 * 1024 / 417);
  const std::string id3v2 = Id3v2Tag("Old", 0);
  const std::vector<Race> races = {
      {"id3v2 growing and shrinking", id3v2 + audio, Saves(tkID3v2, u'A', 6000), Saves(tkID3v2, u'B', 10)},
      {"ape growing and shrinking", audio + Id3v1Tag("Old"), Saves(tkAPE, u'A', 3000), Saves(tkAPE, u'B', 10)},
      {"id3v1 and ape", id3v2 + audio, Saves(tkID3v1, u'A', 10), Saves(tkAPE, u'B', 200)},
  };
  const Race& race = races[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(race.name);
  TempDir dir;
  const std::string native = dir.NativeFile("song.mp3");
  const std::string file = dir.File("song.mp3");
  WriteAll(native, race.original);

  int go[2];
  ASSERT_EQ(pipe(go), 0);
  auto start = [&](const Saver& save) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(3);  // waits for the pipe to close
      int failed = 0;
      for (int round = 0; round < kRounds; ++round) {
        if (save(file, round)) continue;
        ++failed;
        // The parent's failure names the process; this says why.
        std::fprintf(stderr, "round %d: %s\n", round, WideToUtf8(LastErrorText()).c_str());
      }
      _exit(failed == 0 ? 0 : 1);
    }
    return pid;
  };
  const pid_t a = start(race.first), b = start(race.second);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  close(go[0]);
  close(go[1]);  // both start at once
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a save of process " << (pid == a ? "A" : "B") << " failed";
  }

  // Whole: the audio once, untouched, right after the ID3v2 tag; the tags
  // each process wrote readable where they belong.
  const std::string now = ReadAll(native);
  auto v2 = NewID3v2Tag();
  ASSERT_TRUE(v2->ReadFromFile(file));
  const std::size_t audioStart = v2->Exists ? static_cast<std::size_t>(v2->Size) : 0;
  ASSERT_GE(now.size(), audioStart + audio.size());
  EXPECT_TRUE(now.compare(audioStart, audio.size(), audio) == 0) << "the audio moved or changed";
  auto ape = NewAPETag();
  ASSERT_TRUE(ape->ReadFromFile(file));
  auto v1 = NewID3v1Tag();
  ASSERT_TRUE(v1->ReadFromFile(file));
  const std::size_t tail = (ape->Exists ? static_cast<std::size_t>(ape->Size) : 0) + (v1->Exists ? 128 : 0);
  EXPECT_EQ(now.size(), audioStart + audio.size() + tail);
  for (TTagObject* tag : {static_cast<TTagObject*>(v2.get()), static_cast<TTagObject*>(ape.get())})
    if (tag->Exists && tag->GetField(tfTitle) != u"Old") {
      EXPECT_TRUE(WrittenTitle(tag->GetField(tfTitle)));
    }
  // Both processes' last saves are in the file when they wrote different tags.
  if (GetParam() == 2) {
    EXPECT_EQ(v1->GetField(tfTitle), u"A" + Utf8ToWide(std::to_string(kRounds - 1)));
    EXPECT_EQ(ape->GetField(tfTitle), u"B" + Utf8ToWide(std::to_string(kRounds - 1)));
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left";
}

std::string RaceName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"id3v2_growing_and_shrinking", "ape_growing_and_shrinking", "id3v1_and_ape"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Races, Concurrent, ::testing::Range(0, 3), RaceName);

// A read takes no lock: another process may change the end of the file
// between the read's open, which learns the file's length, and its first
// read. The read then sees the file as that change left it, never a read
// cut short (an I/O error) or a page that is no longer the last (no tag).
class ReadDuringChange : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override {
    BeforeCalls(0, nullptr);
    SetLegacyCodePage(0);
  }
  static std::string Ape(std::string_view title, std::size_t comment) {
    return ApeTag(ApeItem("Title", title) + ApeItem("Comment", std::string(comment, 'c')), 2);
  }
  // Starts the file as `before`; `other` runs before each read of it from
  // now on, with the count of reads so far, as the other process.
  void Start(const std::string& before, const std::function<void(int reads)>& other) {
    WriteAll(native, before);
    reads = 0;
    BeforeCalls(static_cast<unsigned>(IoOp::Read), [this, other] { other(++reads); });
  }
  // The other process stops, and reads are left alone again.
  void Stop() { BeforeCalls(0, nullptr); }

  const std::string audio = MpegFrames(50);
  const std::string big = Ape("Big", 3000), small = Ape("Small", 10), v1 = Id3v1Tag("Old");
  TempDir dir;
  const std::string native = dir.NativeFile("song.mp3");
  const std::string file = dir.File("song.mp3");
  int reads = 0;
};

TEST_F(ReadDuringChange, AReadSeesTheFileAsTheOtherChangeLeftIt) {
  struct Case {
    const char* name;
    std::string before, after;
    std::function<std::unique_ptr<TTagObject>()> make;
    const char16_t* title;
    int at = 1;  // the read before which the other process changes the file
  };
  const Case cases[] = {
      {"ape tag shrinks", audio + big + v1, audio + small + v1, [] { return NewTagObject(tkAPE); }, u"Small"},
      {"ape tag grows", audio + small + v1, audio + big + v1, [] { return NewTagObject(tkAPE); }, u"Big"},
      {"id3v1 tag after a shrinking ape tag", audio + big + v1, audio + small + Id3v1Tag("New"),
       [] { return NewTagObject(tkID3v1); }, u"New"},
      {"lyrics3 block after a growing ape tag", audio + small + Lyrics3Block("Old") + v1,
       audio + big + Lyrics3Block("New") + v1, [] { return std::unique_ptr<TTagObject>(NewLyrics3Tag()); }, u"New"},
      // Between the first page of a large ID3v2 tag and the rest of it (a
      // length that differs: file times move only once a clock tick).
      {"id3v2 tag changed", Id3v2Tag("Old", 9000) + audio, Id3v2Tag("Newer", 9000) + audio,
       [] { return NewTagObject(tkID3v2); }, u"Newer", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.before, [&](int n) {
      if (n == c.at) WriteAll(native, c.after);
    });
    auto tag = c.make();
    const bool read = tag->ReadFromFile(file);
    Stop();
    EXPECT_TRUE(read) << WideToUtf8(LastErrorText());
    EXPECT_GT(reads, 0) << "the change came before the open, not between the open and the read";
    EXPECT_TRUE(tag->Exists);
    EXPECT_EQ(tag->GetField(tfTitle), c.title);
  }
}

TEST_F(ReadDuringChange, ARemovalMeetingAChangeStillRemoves) {
  Start(audio + big + v1, [&](int n) {
    if (n == 1) WriteAll(native, audio + small + v1);
  });
  const bool removed = NewAPETag()->RemoveFromFile(file);
  Stop();
  ASSERT_TRUE(removed) << WideToUtf8(LastErrorText());
  EXPECT_EQ(ReadAll(native), audio + v1);
}

TEST_F(ReadDuringChange, AFileThatKeepsChangingIsReportedAsSuch) {
  Start(audio + big + v1, [&](int n) { WriteAll(native, audio + (n % 2 ? small : big) + v1); });
  auto tag = NewAPETag();
  EXPECT_FALSE(tag->ReadFromFile(file));
  EXPECT_EQ(LastError(), ESTALE) << WideToUtf8(LastErrorText());
  Stop();
  // Once it stands still, it reads.
  ASSERT_TRUE(tag->ReadFromFile(file)) << WideToUtf8(LastErrorText());
  EXPECT_TRUE(tag->Exists);
}

}  // namespace
}  // namespace quenlar
