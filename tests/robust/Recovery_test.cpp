// A change cut short at any step is mended by the next start. A child
// process with the change journal makes one change and is ended at its k-th
// file system call (a write is cut to its first half first), for every k;
// the next start's recovery then finds every file either as it was or as
// the change made it. In place, a change is not atomic: without the
// journal, an end-of-file change stopped between its write and its truncate
// leaves a file whose tags all read as absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "RobustSupport.h"
#include "journal/Journal.h"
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

struct Case {
  const char* name;
  std::string before;  // the file as it was
  std::function<bool(const std::string&)> change;
  bool secondName = false;  // a hard link: an ID3v2 rewrite goes in place
};

std::string ApeLyricsId3v1(std::string_view title) {
  return MpegFrames(4) + ApeTag(ApeItem("Title", title) + ApeItem("Artist", "Someone"), 2) + Lyrics3Block("Lyr") +
         Id3v1Tag("v1");
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }

  // Runs `c.change` on the file as it was; the number of platform calls it
  // made and what the file became.
  int CallsOf(const Case& c, const std::string& path, std::string& after) {
    auto scratch = TJournal::Open(state.File("scratch.sqlite"));
    EXPECT_TRUE(scratch);
    InstallChangeJournal(scratch.get());
    WriteAll(path, c.before);
    InjectFault(INT_MAX, EIO);
    EXPECT_TRUE(c.change(path)) << WideToUtf8(LastErrorText());
    const int calls = FaultCallsSeen();
    ClearFault();
    InstallChangeJournal(nullptr);
    after = ReadAll(path);
    return calls;
  }

  TempDir dir, state;
};

TEST_F(Recovery, AKillAtEveryStepOfEveryInPlaceChangeLeavesTheFileOldOrNew) {
  const std::string id3v2 = Id3v2Tag("Old", 1024) + MpegFrames(4);
  const std::vector<Case> cases = {
      {"ape shrinks before Lyrics3 and ID3v1", ApeLyricsId3v1(std::string(600, 't')),
       [](const std::string& p) { return SetTitle(NewAPETag(), p, u"T"); }},
      {"ape grows", ApeLyricsId3v1("t"), [](const std::string& p) { return SetTitle(NewAPETag(), p, WString(900, u'g')); }},
      {"id3v1 saved", ApeLyricsId3v1("t"), [](const std::string& p) { return SetTitle(NewID3v1Tag(), p, u"New"); }},
      {"lyrics3 grows", ApeLyricsId3v1("t"),
       [](const std::string& p) { return SetTitle(NewLyrics3Tag(), p, WString(300, u'l')); }},
      {"ape removed", ApeLyricsId3v1("t"), [](const std::string& p) { return NewAPETag()->RemoveFromFile(p); }},
      {"id3v2 within its padding", id3v2, [](const std::string& p) { return SetId3v2Title(p, u"New"); }},
      {"id3v2 past its padding, second name", id3v2,
       [](const std::string& p) { return SetId3v2Title(p, WString(3000, u'n')); }, true},
      {"id3v2 past its padding, through a copy", id3v2,
       [](const std::string& p) { return SetId3v2Title(p, WString(3000, u'n')); }},
  };
  const std::string path = dir.File("song.mp3");
  const std::string link = dir.File("link.mp3");
  int mended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(link.c_str());
    WriteAll(path, c.before);
    if (c.secondName) {
      ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    }
    std::string after;
    const int calls = CallsOf(c, path, after);
    ASSERT_TRUE(after != c.before);
    ASSERT_GT(calls, 2);
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("killed at call " + std::to_string(k));
      WriteAll(path, c.before);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto journal = TJournal::Open(state.File("journal.sqlite"));
        if (!journal) _exit(2);
        InstallChangeJournal(journal.get());
        InjectKill(k);
        c.change(path);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      ASSERT_NE(WEXITSTATUS(status), 2);
      const std::string left = ReadAll(path);
      const bool torn = left != c.before && left != after;
      // The next start.
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      ASSERT_TRUE(journal);
      const auto outcomes = journal->Recover();
      for (const auto& o : outcomes) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
      const std::string now = ReadAll(path);
      EXPECT_TRUE(now == c.before || now == after);
      if (torn && now == c.before) ++mended;
      if (c.secondName) {
        EXPECT_EQ(ReadAll(link), now);
      }
    }
  }
  // Some steps do tear a file in place; recovery is what mends them.
  EXPECT_GT(mended, 0);
}

// Undo and recovery write files too: a kill at each of their steps leaves
// the file as it was before the undo or as the undo makes it, once the
// next start has looked.
TEST_F(Recovery, AKillAtEveryStepOfAnUndoLeavesTheFileWhole) {
  const std::vector<Case> cases = {
      {"ape grown, taken back", ApeLyricsId3v1("t"),
       [](const std::string& p) { return SetTitle(NewAPETag(), p, WString(900, u'g')); }},
      {"id3v2 within its padding, taken back", Id3v2Tag("Old", 1024) + MpegFrames(4),
       [](const std::string& p) { return SetId3v2Title(p, u"New"); }},
  };
  const std::string path = dir.File("song.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change, made and journaled; what the undo gives back is c.before.
    const auto changed = [&]() -> std::int64_t {
      ::unlink(state.File("journal.sqlite").c_str());
      WriteAll(path, c.before);
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      InstallChangeJournal(journal.get());
      TJournalBatch batch("Save Tag");
      EXPECT_TRUE(c.change(path));
      const std::int64_t id = journal->CurrentBatch();
      InstallChangeJournal(nullptr);
      return id;
    };
    std::int64_t batch = changed();
    const std::string after = ReadAll(path);
    int calls = 0;
    {
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      InstallChangeJournal(journal.get());
      InjectFault(INT_MAX, EIO);
      journal->Undo({batch}, false);
      calls = FaultCallsSeen();
      ClearFault();
      InstallChangeJournal(nullptr);
      ASSERT_TRUE(ReadAll(path) == c.before);
    }
    ASSERT_GT(calls, 2);
    // A failing call: the undo says what it did, the file is one or the other.
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("call " + std::to_string(k) + " fails");
      batch = changed();
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      ASSERT_TRUE(journal);
      InstallChangeJournal(journal.get());
      InjectFault(k, EIO);
      const auto outcomes = journal->Undo({batch}, false);
      ClearFault();
      InstallChangeJournal(nullptr);
      const std::string now = ReadAll(path);
      ASSERT_EQ(outcomes.size(), 1u);
      if (outcomes[0].ok) {
        EXPECT_TRUE(now == c.before);
      } else {
        EXPECT_TRUE(now == after) << WideToUtf8(outcomes[0].message);
      }
    }
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("killed at call " + std::to_string(k));
      batch = changed();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto journal = TJournal::Open(state.File("journal.sqlite"));
        if (!journal) _exit(2);
        InstallChangeJournal(journal.get());
        InjectKill(k);
        journal->Undo({batch}, false);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      auto journal = TJournal::Open(state.File("journal.sqlite"));
      ASSERT_TRUE(journal);
      InstallChangeJournal(journal.get());
      for (const auto& o : journal->Recover()) EXPECT_TRUE(o.ok) << WideToUtf8(o.message);
      const std::string now = ReadAll(path);
      EXPECT_TRUE(now == c.before || now == after);
      InstallChangeJournal(nullptr);
    }
  }
}

}  // namespace
}  // namespace quenlar
