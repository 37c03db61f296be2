// The change journal: every change of every kind is taken back byte for
// byte, a file changed since is left alone, undo is itself undoable, the
// limits hold, and two processes can write the journal at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

#include "TestSupport.h"
#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Files.h"
#include "records/Batch.h"
#include "records/Converting.h"
#include "records/Loading.h"
#include "records/Renaming.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v1.h"
#include "tags/TagID3v1Lyrics.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLegacyCodePage(1252);
    Open();
  }
  void TearDown() override {
    journal.reset();
    SetLegacyCodePage(0);
  }
  void Open(const TJournalLimits& limits = {}) {
    journal.reset();
    journal = TJournal::Open(state.File("journal.sqlite"), limits);
    ASSERT_TRUE(journal) << WideToUtf8(LastErrorText());
    InstallChangeJournal(journal.get());
    journal->SetWarning([this](const WString& text) { warnings.push_back(text); });
  }
  std::string File(const std::string& name) { return dir.File(name); }
  std::string Audio(int frames = 4) { return test::MpegFrames(frames); }

  TempDir dir, state;
  std::unique_ptr<TJournal> journal;
  std::vector<WString> warnings;
};

template <typename Tag>
bool SetTitle(std::unique_ptr<Tag> tag, const std::string& path, const WString& title) {
  if (!tag->ReadFromFile(path)) return false;
  tag->SetField(tfTitle, title);
  return tag->SaveToFile(path);
}

// An ID3v2 tag as the window writes one: version 4, UTF-8.
std::unique_ptr<TID3v2Tag> Id3v2() {
  auto tag = NewID3v2Tag();
  tag->SetVersion(4);
  tag->Encoding = 3;
  return tag;
}
bool SetId3v2(const std::string& path, std::uint8_t field, const WString& value) {
  auto tag = Id3v2();
  if (!tag->ReadFromFile(path)) return false;
  if (tag->Version != 3 && tag->Version != 4) tag->SetVersion(4);
  tag->SetField(field, value);
  return tag->SaveToFile(path);
}

std::vector<std::string> Messages(const std::vector<TJournalOutcome>& outcomes) {
  std::vector<std::string> out;
  for (const auto& o : outcomes) out.push_back(WideToUtf8(o.message));
  return out;
}

TEST_F(Journal, EveryKindOfChangeIsTakenBackByteForByte) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;  // makes the file as it was
    std::function<bool(const std::string&)> change;
  };
  const auto id3v2 = [&](const std::string& p, int padding) {
    WriteAll(p, Audio());
    ASSERT_TRUE(SetId3v2(p, tfTitle, u"Old")) << WideToUtf8(LastErrorText());
    (void)padding;
  };
  const auto ape = [&](const std::string& p) {
    WriteAll(p, Audio());
    auto tag = NewAPETag();
    tag->SetField(tfTitle, u"Old title that is long");
    ASSERT_TRUE(tag->SaveToFile(p));
    auto v1 = NewID3v1Tag();
    v1->SetField(tfArtist, u"Artist");
    ASSERT_TRUE(v1->SaveToFile(p));
  };
  const Case cases[] = {
      {"id3v2 within its padding", [&](const std::string& p) { id3v2(p, 0); },
       [](const std::string& p) { return SetId3v2(p, tfTitle, u"New"); }},
      {"id3v2 grown past its padding",
       [&](const std::string& p) { id3v2(p, 0); },
       [](const std::string& p) { return SetId3v2(p, tfTitle, WString(9000, u'n')); }},
      {"id3v2 added to a file without tags", [&](const std::string& p) { WriteAll(p, Audio()); },
       [](const std::string& p) { return SetId3v2(p, tfTitle, u"New"); }},
      {"id3v2 removed", [&](const std::string& p) { id3v2(p, 0); },
       [](const std::string& p) { return NewID3v2Tag()->RemoveFromFile(p); }},
      {"ape shrunk before an id3v1 tag", ape, [](const std::string& p) { return SetTitle(NewAPETag(), p, u"T"); }},
      {"ape grown", ape, [](const std::string& p) { return SetTitle(NewAPETag(), p, WString(500, u'g')); }},
      {"ape removed", ape, [](const std::string& p) { return NewAPETag()->RemoveFromFile(p); }},
      {"id3v1 saved", ape, [](const std::string& p) { return SetTitle(NewID3v1Tag(), p, u"New"); }},
      {"id3v1 removed", ape, [](const std::string& p) { return NewID3v1Tag()->RemoveFromFile(p); }},
      {"lyrics3 added", ape, [](const std::string& p) { return SetTitle(NewLyrics3Tag(), p, WString(200, u'l')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File("song.mp3");
    c.prepare(path);
    const std::string before = ReadAll(path);
    // A second name makes an ID3v2 rewrite go in place; try both ways.
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(linked ? "hard-linked" : "one name");
      WriteAll(path, before);
      if (linked) {
        ASSERT_EQ(::link(path.c_str(), File("link.mp3").c_str()), 0);
      }
      {
        TJournalBatch batch(c.name);
        ASSERT_TRUE(c.change(path)) << WideToUtf8(LastErrorText());
      }
      ASSERT_NE(ReadAll(path), before);
      const std::string after = ReadAll(path);
      const auto outcomes = journal->Undo({journal->LastUndoableBatch()}, false);
      EXPECT_EQ(Messages(outcomes), std::vector<std::string>{"restored"});
      EXPECT_EQ(ReadAll(path), before);
      // The undo is a batch of its own: taking it back brings the change again.
      const auto entries = journal->Entries(1);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(Messages(journal->Undo({entries[0].batch}, false)), std::vector<std::string>{"restored"});
      EXPECT_EQ(ReadAll(path), after);
      EXPECT_EQ(Messages(journal->Undo({journal->LastUndoableBatch()}, false)), std::vector<std::string>{"restored"});
      EXPECT_EQ(ReadAll(path), before);
      if (linked) {
        EXPECT_EQ(ReadAll(File("link.mp3")), before);
        ::unlink(File("link.mp3").c_str());
      }
    }
  }
}

TEST_F(Journal, RenamesAndNameConversionsAreTakenBack) {
  WriteAll(File("a.mp3"), "a");
  WriteAll(File("\xEF\xBC\xA1\xEF\xBC\xA2.mp3"), "full");  // "ＡＢ.mp3"
  auto list = NewTagList();
  TLog log;
  OpenFolder(*list, dir.File(""));
  ASSERT_EQ(list->Count(), 2);
  {
    TJournalBatch batch("Rename");
    EXPECT_TRUE(EditFilename(*list, 0, u"b.mp3"));
    FullToHalfRows(*list, {1});
    RenameFiles(*list, {1}, log);
  }
  EXPECT_EQ(ReadAll(File("b.mp3")), "a");
  EXPECT_EQ(ReadAll(File("AB.mp3")), "full");
  const auto entries = journal->Entries(10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, TChangeAction::Rename);
  EXPECT_EQ(entries[0].oldName, "\xEF\xBC\xA1\xEF\xBC\xA2.mp3");
  EXPECT_EQ(entries[0].newName, "AB.mp3");
  EXPECT_EQ(entries[0].batch, entries[1].batch);

  // A file now under the old name is never replaced: that rename is
  // reported, the other taken back.
  WriteAll(File("a.mp3"), "someone else's");
  const auto outcomes = journal->Undo({entries[0].batch}, false);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].ok);
  EXPECT_EQ(outcomes[0].path, File("\xEF\xBC\xA1\xEF\xBC\xA2.mp3"));
  EXPECT_EQ(outcomes[0].was, File("AB.mp3"));
  EXPECT_FALSE(outcomes[1].ok);
  EXPECT_EQ(ReadAll(File("\xEF\xBC\xA1\xEF\xBC\xA2.mp3")), "full");
  EXPECT_EQ(ReadAll(File("a.mp3")), "someone else's");
  EXPECT_EQ(ReadAll(File("b.mp3")), "a");
}

TEST_F(Journal, AFileChangedSinceIsLeftAloneAndADryRunChangesNothing) {
  for (const char* name : {"1.mp3", "2.mp3", "3.mp3"}) {
    WriteAll(File(name), Audio());
  }
  const std::string original = ReadAll(File("1.mp3"));
  {
    TJournalBatch batch("Save Tag");
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3"}) ASSERT_TRUE(SetTitle(NewAPETag(), File(name), u"Batch"));
  }
  const std::int64_t batch = journal->LastUndoableBatch();
  // Another program (or a later save) changed file 2 since.
  ASSERT_TRUE(SetTitle(NewID3v1Tag(), File("2.mp3"), u"Later"));
  const std::string changed = ReadAll(File("2.mp3"));
  const std::string saved = ReadAll(File("3.mp3"));

  const auto dry = journal->Undo({batch}, true);
  EXPECT_EQ(Messages(dry), (std::vector<std::string>{"would be restored", "changed since; not restored",
                                                     "would be restored"}));
  EXPECT_EQ(ReadAll(File("3.mp3")), saved);

  const auto outcomes = journal->Undo({batch}, false);
  EXPECT_EQ(Messages(outcomes),
            (std::vector<std::string>{"restored", "changed since; not restored", "restored"}));
  EXPECT_EQ(ReadAll(File("1.mp3")), original);
  EXPECT_EQ(ReadAll(File("3.mp3")), original);
  EXPECT_EQ(ReadAll(File("2.mp3")), changed);
  // Newest first, and the states say what happened.
  const auto entries = journal->Entries(0, batch);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].state, TEntryState::Undone);
  EXPECT_EQ(entries[1].state, TEntryState::Done);
  EXPECT_EQ(entries[1].kind, "ape");
  EXPECT_EQ(entries[2].state, TEntryState::Undone);
}

TEST_F(Journal, AFailedChangeIsFiledAsFailedAndNotUndone) {
  WriteAll(File("a.mp3"), Audio());
  const std::string before = ReadAll(File("a.mp3"));
  InjectFault(1, ENOSPC, static_cast<unsigned>(IoOp::Write));
  EXPECT_FALSE(SetTitle(NewAPETag(), File("a.mp3"), u"x"));
  ClearFault();
  EXPECT_EQ(ReadAll(File("a.mp3")), before);
  const auto entries = journal->Entries(0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, TEntryState::Failed);
  EXPECT_EQ(journal->LastUndoableBatch(), 0);
}

TEST_F(Journal, LimitsDropTheOldestBatchesAndRefuseWhatCannotBeKept) {
  TJournalLimits limits;
  limits.maxBytes = 6000;
  Open(limits);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f" + std::to_string(i) + ".mp3";
    WriteAll(File(name), Audio());
    TJournalBatch batch(name);
    ASSERT_TRUE(SetId3v2(File(name), tfComment, WString(1500, u'c')));
    ASSERT_TRUE(SetId3v2(File(name), tfTitle, u"second"));  // replaces ~2 KB
  }
  EXPECT_LE(journal->KeptBytes(), limits.maxBytes);
  const auto batches = journal->Batches(0);
  ASSERT_FALSE(batches.empty());
  EXPECT_LT(batches.size(), 4u);
  EXPECT_EQ(batches.front().label, "f3.mp3");

  // A change replacing more than the journal keeps says so first, and is
  // refused when undo is required.
  WriteAll(File("big.mp3"), Audio());
  ASSERT_TRUE(SetId3v2(File("big.mp3"), tfComment, WString(8000, u'c')));
  ASSERT_EQ(warnings.size(), 0u);
  ASSERT_TRUE(SetId3v2(File("big.mp3"), tfTitle, u"x"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(WideToUtf8(warnings[0]).find("cannot be undone"), std::string::npos);
  limits.requireUndo = true;
  Open(limits);
  const std::string before = ReadAll(File("big.mp3"));
  EXPECT_FALSE(SetId3v2(File("big.mp3"), tfTitle, u"y"));
  EXPECT_EQ(LastError(), EFBIG);
  EXPECT_NE(WideToUtf8(LastErrorText()).find("Require undo"), std::string::npos);
  EXPECT_EQ(ReadAll(File("big.mp3")), before);
}

TEST_F(Journal, TwoProcessesWriteTheJournalAtOnce) {
  constexpr int kFiles = 40;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kFiles; ++i) WriteAll(File(std::to_string(p) + "-" + std::to_string(i) + ".mp3"), Audio(1));
  journal.reset();
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    if (children[p] == 0) {
      auto own = TJournal::Open(state.File("journal.sqlite"));
      if (!own) _exit(2);
      InstallChangeJournal(own.get());
      bool ok = true;
      for (int i = 0; i < kFiles; ++i) {
        TJournalBatch batch("process " + std::to_string(p) + " file " + std::to_string(i));
        ok = ok && SetTitle(NewAPETag(), File(std::to_string(p) + "-" + std::to_string(i) + ".mp3"), u"x");
      }
      own.reset();
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Open();
  const auto entries = journal->Entries(0);
  ASSERT_EQ(entries.size(), 2u * kFiles);
  for (const auto& e : entries) EXPECT_EQ(e.state, TEntryState::Done);
  EXPECT_EQ(journal->Batches(0).size(), 2u * kFiles);
}

// A save and a rename of the same file by two processes (two journals
// here): the save's entry follows the file to its new name, whichever of
// the two ended first, and a save a rename made give up is marked failed.
TEST_F(Journal, EntriesFollowTheirFileThroughRenames) {
  const std::string before = test::MpegFrames(4) + "APETAGEX";
  for (const bool renamedWhileSaving : {false, true}) {
    SCOPED_TRACE(renamedWhileSaving ? "renamed before the save's batch ended" : "renamed after the save");
    ::unlink(File("b.mp3").c_str());
    WriteAll(File("a.mp3"), Audio());
    const std::string original = ReadAll(File("a.mp3"));
    auto other = TJournal::Open(state.File("journal.sqlite"));
    ASSERT_TRUE(other);
    std::int64_t saved = 0;
    const auto rename = [&] {
      std::int64_t entry = 0;
      ASSERT_TRUE(other->BeforeRename(dir.Path(), "a.mp3", "b.mp3", entry));
      const bool ok = ::rename(File("a.mp3").c_str(), File("b.mp3").c_str()) == 0;
      other->AfterRename(entry, ok);
      ASSERT_TRUE(ok);
    };
    {
      TJournalBatch batch("Save Tag");
      ASSERT_TRUE(SetTitle(NewAPETag(), File("a.mp3"), u"New"));
      saved = journal->CurrentBatch();
      if (renamedWhileSaving) rename();
    }
    if (!renamedWhileSaving) rename();
    const auto outcomes = journal->Undo({saved}, false);
    EXPECT_EQ(Messages(outcomes), std::vector<std::string>{"restored"});
    EXPECT_EQ(ReadAll(File("b.mp3")), original);
  }

  // A rewrite whose file was renamed under it gives up: nothing changed,
  // and its entry says so instead of waiting for a recovery.
  WriteAll(File("c.mp3"), test::MpegFrames(4));
  ASSERT_TRUE(SetId3v2(File("c.mp3"), tfTitle, u"Old"));
  auto other = TJournal::Open(state.File("journal.sqlite"));
  detail::SetBeforeReplaceHook([&](const std::string&) {
    std::int64_t entry = 0;
    ASSERT_TRUE(other->BeforeRename(dir.Path(), "c.mp3", "d.mp3", entry));
    other->AfterRename(entry, ::rename(File("c.mp3").c_str(), File("d.mp3").c_str()) == 0);
  });
  EXPECT_FALSE(SetId3v2(File("c.mp3"), tfTitle, WString(9000, u'n')));
  detail::SetBeforeReplaceHook(nullptr);
  const auto entries = journal->Entries(0);
  bool found = false;
  for (const auto& e : entries) {
    if (e.action == TChangeAction::Rename || (e.file.find("c.mp3") == std::string::npos && e.file.find("d.mp3") == std::string::npos)) continue;
    if (e.state == TEntryState::Done) continue;  // the save that made "Old"
    found = true;
    EXPECT_EQ(e.state, TEntryState::Failed);
  }
  EXPECT_TRUE(found);
}

// A rewrite puts a copy in the file's place; when that copy is renamed
// away and another file takes the name before the batch is filed, the
// entry follows the copy, and undo gives the copy back its bytes and
// leaves the other file alone.
TEST_F(Journal, ARewritesEntryFollowsItsCopyNotAFileThatTookTheName) {
  WriteAll(File("a.mp3"), Audio());
  ASSERT_TRUE(SetId3v2(File("a.mp3"), tfTitle, u"Old"));
  const std::string original = ReadAll(File("a.mp3"));
  const std::string stranger = test::MpegFrames(6) + "another file";
  auto other = TJournal::Open(state.File("journal.sqlite"));
  ASSERT_TRUE(other);
  std::int64_t saved = 0;
  {
    TJournalBatch batch("Save Tag");
    ASSERT_TRUE(SetId3v2(File("a.mp3"), tfTitle, WString(9000, u'n')));  // past the padding: a copy
    saved = journal->CurrentBatch();
    std::int64_t entry = 0;
    ASSERT_TRUE(other->BeforeRename(dir.Path(), "a.mp3", "moved.mp3", entry));
    const bool ok = ::rename(File("a.mp3").c_str(), File("moved.mp3").c_str()) == 0;
    other->AfterRename(entry, ok);
    ASSERT_TRUE(ok);
    WriteAll(File("a.mp3"), stranger);
  }
  const auto outcomes = journal->Undo({saved}, false);
  EXPECT_EQ(Messages(outcomes), std::vector<std::string>{"restored"});
  EXPECT_TRUE(ReadAll(File("moved.mp3")) == original);
  EXPECT_TRUE(ReadAll(File("a.mp3")) == stranger);
}

// A batch longer than a statement of several rows: completions within
// their files are filed several at a time, a rewrite among them on its own,
// and each file changed twice keeps its changes in the order they were
// made: the history lists every change, newest first, and undo takes them
// back in that order, each file byte for byte.
TEST_F(Journal, ALongBatchIsFiledInTheOrderOfItsChangesAndTakenBackExactly) {
  constexpr int kFiles = 90;
  std::vector<std::string> before;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = File(std::to_string(i) + ".mp3");
    WriteAll(path, Audio());
    auto tag = NewAPETag();
    tag->SetField(tfTitle, u"Old " + Utf8ToWide(std::to_string(i)));
    ASSERT_TRUE(tag->SaveToFile(path));
    before.push_back(ReadAll(path));
  }
  WriteAll(File("grown.mp3"), Audio());
  ASSERT_TRUE(SetId3v2(File("grown.mp3"), tfTitle, u"Old"));
  const std::string grownBefore = ReadAll(File("grown.mp3"));
  std::vector<std::string> order;  // the files as they were changed
  std::int64_t batch = 0;
  {
    TJournalBatch b("Save Tag");
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = File(std::to_string(i) + ".mp3");
      ASSERT_TRUE(SetTitle(NewAPETag(), path, u"New " + WString(i % 7, u'n')));
      order.push_back(path);
      if (i == 40) {
        // Past its padding: a new file in place of the old, filed alone.
        ASSERT_TRUE(SetId3v2(File("grown.mp3"), tfTitle, WString(9000, u'g')));
        order.push_back(File("grown.mp3"));
      }
      if (i % 10 == 3) {
        // The same file again, later in the batch.
        ASSERT_TRUE(SetTitle(NewAPETag(), path, u"Again"));
        order.push_back(path);
      }
    }
    batch = journal->CurrentBatch();
  }
  const auto entries = journal->Entries(0, batch);
  ASSERT_EQ(entries.size(), order.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].file, order[order.size() - 1 - i]) << i;
    EXPECT_EQ(entries[i].state, TEntryState::Done) << i;
  }
  const auto outcomes = journal->Undo({batch}, false);
  ASSERT_EQ(outcomes.size(), order.size());
  for (const auto& o : outcomes) EXPECT_TRUE(o.ok) << o.path << ": " << WideToUtf8(o.message);
  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadAll(File(std::to_string(i) + ".mp3")) == before[i]) << i;
  EXPECT_TRUE(ReadAll(File("grown.mp3")) == grownBefore);
}

// Changes of different files from several threads at once, as a batch with
// several files in flight makes them, filed a few at a time: each is
// journaled once, in its batch, and undo gives every file back.
TEST_F(Journal, ChangesFromSeveralThreadsAtOnceAreEachJournaledAndTakenBack) {
  constexpr int kThreads = 4, kPerThread = 30;
  TJournalLimits limits;
  limits.chunk = 7;
  Open(limits);
  std::vector<std::string> before;
  InstallChangeJournal(nullptr);
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    WriteAll(File(std::to_string(i) + ".mp3"), Audio(1 + i % 3));
    if (i % 2) {
      ASSERT_TRUE(SetId3v2(File(std::to_string(i) + ".mp3"), tfTitle, u"Old"));
    }
    before.push_back(ReadAll(File(std::to_string(i) + ".mp3")));
  }
  InstallChangeJournal(journal.get());
  std::int64_t saved = 0;
  {
    TJournalBatch batch("Save Tag");
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = t; i < kThreads * kPerThread; i += kThreads) {
          const std::string path = File(std::to_string(i) + ".mp3");
          // Two changes of one file, in order: each entry follows the last.
          const bool ok = i % 2 ? SetId3v2(path, tfTitle, u"New " + WString(i, u'n')) &&
                                      SetId3v2(path, tfArtist, u"Someone")
                                : SetTitle(NewAPETag(), path, WString(1 + i, u'a'));
          failed += !ok;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    saved = journal->CurrentBatch();
  }
  const auto entries = journal->Entries(0, saved);
  std::map<std::string, int> perFile;
  for (const auto& e : entries) {
    EXPECT_EQ(e.state, TEntryState::Done);
    ++perFile[e.file];
  }
  ASSERT_EQ(perFile.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (int i = 0; i < kThreads * kPerThread; ++i) EXPECT_EQ(perFile[File(std::to_string(i) + ".mp3")], i % 2 ? 2 : 1);
  EXPECT_EQ(journal->Batches(0).size(), 1u);

  const auto outcomes = journal->Undo({saved}, false);
  EXPECT_EQ(outcomes.size(), entries.size());
  for (const auto& o : outcomes) EXPECT_EQ(WideToUtf8(o.message), "restored");
  for (int i = 0; i < kThreads * kPerThread; ++i)
    EXPECT_TRUE(ReadAll(File(std::to_string(i) + ".mp3")) == before[static_cast<std::size_t>(i)]) << i;
  // And the undo, filed the same way, is taken back in turn.
  const auto undo = journal->Batches(1);
  ASSERT_EQ(undo.size(), 1u);
  EXPECT_EQ(undo[0].files, static_cast<int>(entries.size()));
}

// Undo puts several files back at once; a file's own changes, and renames
// that free a name another rename back takes, still go back in order
// whatever order the files are run in. The outcomes read as those of an
// undo one file after another: newest change first.
TEST_F(Journal, UndoWithSeveralFilesInFlightGivesEveryFileBackInOrder) {
  constexpr int kFiles = 200;
  const auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d.mp3", i);
    return std::string(text);
  };
  using TRun = TJournal::TUndoJobs;
  const std::pair<const char*, TRun> runs[] = {
      {"one after another", {}},
      {"4 in flight",
       [](const std::vector<std::string>& files, const std::function<void(int)>& putBack) {
         TBatchProgress progress;
         progress.jobs = 4;
         EXPECT_EQ(RunJobs(static_cast<int>(files.size()), progress, putBack), static_cast<int>(files.size()));
       }},
      // Any order of files is the runner's to choose.
      {"last file first",
       [](const std::vector<std::string>& files, const std::function<void(int)>& putBack) {
         for (int i = static_cast<int>(files.size()) - 1; i >= 0; --i) putBack(i);
       }},
  };
  std::vector<std::string> first;
  for (const auto& [how, run] : runs) {
    SCOPED_TRACE(how);
    const std::string folder = File(how) + "/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    InstallChangeJournal(nullptr);
    std::vector<std::string> before;
    for (int i = 0; i < kFiles; ++i) {
      WriteAll(folder + name(i), Audio(1 + i % 3));
      ASSERT_TRUE(SetId3v2(folder + name(i), tfTitle, u"Old"));
      before.push_back(ReadAll(folder + name(i)));
    }
    WriteAll(folder + "a.mp3", "a");
    WriteAll(folder + "b.mp3", "b");
    InstallChangeJournal(journal.get());
    std::int64_t saved = 0;
    {
      TJournalBatch batch("Save Tag");
      for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(SetId3v2(folder + name(i), tfTitle, u"New"));
      // Changed twice, the second time past its padding (a new inode).
      ASSERT_TRUE(SetId3v2(folder + name(5), tfTitle, WString(9000, u'n')));
      // b moves aside and a takes its name: a's rename back frees the
      // name that b's needs.
      ASSERT_TRUE(RenameAudioFile(folder, "b.mp3", "aside.mp3"));
      ASSERT_TRUE(RenameAudioFile(folder, "a.mp3", "b.mp3"));
      saved = journal->CurrentBatch();
    }
    // Another program changed 100 since: its bytes, not Quenlar's.
    std::string other = ReadAll(folder + name(100));
    const std::size_t at = other.find("New");
    ASSERT_NE(at, std::string::npos);
    other.replace(at, 3, "Odd");
    WriteAll(folder + name(100), other);

    const auto outcomes = journal->Undo({saved}, false, run);
    std::vector<std::string> said;
    for (const TJournalOutcome& o : outcomes) {
      const std::string file = o.path.substr(o.path.rfind('/') + 1);
      said.push_back(file + ": " + WideToUtf8(o.message));
      EXPECT_EQ(WideToUtf8(o.message), file == name(100) ? "changed since; not restored" : "restored") << file;
    }
    EXPECT_EQ(said.size(), static_cast<std::size_t>(kFiles + 3));
    if (first.empty()) first = said;
    EXPECT_EQ(said, first);
    for (int i = 0; i < kFiles; ++i)
      EXPECT_TRUE(ReadAll(folder + name(i)) == (i == 100 ? other : before[static_cast<std::size_t>(i)])) << i;
    EXPECT_EQ(ReadAll(folder + "a.mp3"), "a");
    EXPECT_EQ(ReadAll(folder + "b.mp3"), "b");
    EXPECT_FALSE(FileExists(folder + "aside.mp3"));
    // The journal marks what was taken back, and only that.
    for (const TJournalEntry& e : journal->Entries(0, saved))
      EXPECT_EQ(e.state, e.file == folder + name(100) ? TEntryState::Done : TEntryState::Undone) << e.file;
  }
}

}  // namespace
}  // namespace quenlar
