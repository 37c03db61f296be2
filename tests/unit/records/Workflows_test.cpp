/*
 * Runs the record workflows on real files in a temporary folder: scanning folders into rows,
 * reading tags for display, applying and saving values, removing and reloading tags, proposing and
 * performing file and folder renames, exporting and importing text lines, and stopping batches
 * through progress. The Workflows fixture sets the legacy code page to 1252 around each test and
 * gives it a TempDir, an empty TTagList and a TLog that gathers failure lines. Tests make files
 * with MakeTagged or WriteAll, put them in the list with AddPaths, OpenFolder or ScanFolder, and
 * then act on row indices. Batch calls return a TBatchResult with one TRowOutcome per row they
 * reported, and failures also show in the row's SaveState or RenameState text and in the log.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/Files.h"
#include "records/Converting.h"
#include "records/Editing.h"
#include "records/ImportExport.h"
#include "records/Loading.h"
#include "records/Renaming.h"
#include "tags/TagID3v1.h"

namespace quenlar {
namespace {

// Flattens a batch result into one bool per reported row, in the order reported, so a whole batch
// compares in one EXPECT_EQ; two renames where the second hits an existing name give {true,
// false}.
std::vector<bool> Oks(const TBatchResult& result) {
  std::vector<bool> oks;
  for (const TRowOutcome& o : result) oks.push_back(o.ok());
  return oks;
}

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

class Workflows : public ::testing::Test {
 protected:
  // TearDown puts the code page back to 0, so a test that switches it (936 in NamesThatLookAlike)
  // does not carry that into the next test.
  void SetUp() override { SetLegacyCodePage(1252); }
  void TearDown() override { SetLegacyCodePage(0); }

  // An audio file with an ID3v1 tag holding title and track.
  void MakeTagged(const std::string& name, const std::u16string& title, const std::u16string& track) {
    // Two frames give the tag an audio body; RemoveTag later checks that the file shrinks back to
    // exactly this many bytes.
    WriteAll(dir.NativeFile(name), test::MpegFrames(2));
    auto tag = NewID3v1Tag();
    tag->SetField(tfTitle, title);
    tag->SetField(tfTrack, track);
    // The artist is fixed so that export lines have a known third column, "Artist" in
    // ExportImportRoundTrip.
    tag->SetField(tfArtist, u"Artist");
    // An ASSERT inside a void helper only returns from the helper, so the calling test goes on
    // after a failed save.
    ASSERT_TRUE(tag->SaveToFile(dir.File(name)));
  }
  // Gives the shown names (FileName) in row order, which differ from the names on disk once a new
  // name is proposed.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < list->Count(); ++i) names.push_back(WideToUtf8(list->Items(i).FileName));
    return names;
  }

  TempDir dir;
  std::unique_ptr<TTagList> list = NewTagList();
  TLog log;
};

TEST_F(Workflows, FolderScanTakesExtensionsInAnyCaseDepthFirst) {
  // The extensions differ only in case, and "noext" has none, so five of the six files should
  // count.
  for (const char* n : {"a.mp3", "b.MP3", "c.Mp3", "d.ape", "e.APE", "noext"}) WriteAll(dir.NativeFile(n), "");
  mkdir(dir.NativeFile("sub").c_str(), 0755);
  mkdir(dir.NativeFile("sub/deeper").c_str(), 0755);
  WriteAll(dir.NativeFile("sub/s.mp3"), "");
  WriteAll(dir.NativeFile("sub/deeper/t.ape"), "");

  // OpenFolder does not descend, so the files under "sub" are missing and the count is 5.
  EXPECT_EQ(OpenFolder(*list, dir.File("")), 5);
  auto names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.MP3", "c.Mp3", "d.ape", "e.APE"}));
  // The same folder given without a trailing "/" is accepted and its five rows are added after the
  // first five, which makes 10.
  ScanFolder(*list, dir.File("").substr(0, dir.File("").size() - 1), false);  // no trailing "/"
  EXPECT_EQ(list->Count(), 10);

  list->Clear();
  // A recursive scan adds the two files from the subfolders: 5 + 2 = 7.
  EXPECT_EQ(ScanFolder(*list, dir.File(""), true), 7);
  // Each subfolder's files stand where the subfolder stands in its parent.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.MP3", "c.Mp3", "d.ape", "e.APE", "t.ape", "s.mp3"}));
  // Row 5 is t.ape, so its Folder is the nested path with a trailing "/".
  EXPECT_EQ(WideToUtf8(list->Items(5).Folder), dir.Path() + "sub/deeper/");

  // A missing folder gives 0 rows and also empties the list, which held 7 rows before: OpenFolder
  // replaces the contents.
  EXPECT_EQ(OpenFolder(*list, dir.File("missing")), 0);
  EXPECT_EQ(list->Count(), 0);
}

TEST_F(Workflows, RowsAreReadOnceAndReloadReadsAgainWithTheNewKind) {
  MakeTagged("a.mp3", u"Title", u"3");
  AddPaths(*list, {dir.File("a.mp3"), dir.File("missing.mp3")});
  // The counters start from zero so that the opens checked below come only from the two
  // preparations.
  ResetIoCounters();
  PrepareRowForDisplay(list->Items(0), tkID3v1);
  PrepareRowForDisplay(list->Items(0), tkID3v1);
  // The second preparation of the same row and kind finds it read already, so there is a single
  // open.
  EXPECT_EQ(IoCounters().opens, 1u);
  EXPECT_EQ(list->Items(0).Title, u"Title");
  EXPECT_EQ(list->Items(0).VersionText, u"v1.1");
  // A missing file does not fail the row; it just shows no tag.
  PrepareRowForDisplay(list->Items(1), tkID3v1);
  EXPECT_FALSE(list->Items(1).HasTag);

  list->Items(0).FileName = u"pending.mp3";
  // Reload drops the pending name and restores the name on disk.
  Reload(*list);
  EXPECT_EQ(list->Items(0).FileName, u"a.mp3");
  // Kind 2 has no tag object, so the read finds no tag and the ID3v1 title read earlier is
  // emptied.
  PrepareRowForDisplay(list->Items(0), 2);  // a kind without tag objects
  EXPECT_FALSE(list->Items(0).HasTag);
  EXPECT_EQ(list->Items(0).Title, u"");
}

TEST_F(Workflows, FolderRowsFollowTheFileManagersOrder) {
  for (const char* n : {"t10.mp3", "t2.mp3", "b.mp3", "t1.mp3", "A.mp3", "a.ape", "t02x.mp3"})
    WriteAll(dir.NativeFile(n), "");
  mkdir(dir.NativeFile("m").c_str(), 0755);
  WriteAll(dir.NativeFile("m/s.mp3"), "");
  OpenFolder(*list, dir.File(""));
  // Case does not decide the order ("a.ape" comes before "A.mp3"), and digits compare by value, so
  // t1, t2, t02x, t10.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.ape", "A.mp3", "b.mp3", "t1.mp3", "t2.mp3", "t02x.mp3", "t10.mp3"}));
  // A subfolder's files come where the subfolder stands in that order.
  list->Clear();
  // The folder "m" sorts between b and t, so its s.mp3 is placed there.
  ScanFolder(*list, dir.File(""), true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.ape", "A.mp3", "b.mp3", "s.mp3", "t1.mp3", "t2.mp3", "t02x.mp3",
                                               "t10.mp3"}));
}

TEST_F(Workflows, ReadingAnotherKindEmptiesTheValuesOfTheKindBefore) {
  MakeTagged("a.mp3", u"Title", u"3");
  AddPaths(*list, {dir.File("a.mp3")});
  PrepareRowForDisplay(list->Items(0), tkID3v1);
  ASSERT_EQ(list->Items(0).Title, u"Title");
  // Switching the kind: the next read (by any workflow, not only drawing)
  // finds no APE tag, so the ID3v1 values must not travel into one.
  Reload(*list);
  // EnsureLoaded reports a completed read, not a tag found, so it returns true while HasTag is
  // false.
  EXPECT_TRUE(EnsureLoaded(list->Items(0), tkAPE));
  EXPECT_FALSE(list->Items(0).HasTag);
  EXPECT_EQ(list->Items(0).Title, u"");
  EXPECT_EQ(list->Items(0).Track, u"");
  EXPECT_EQ(list->Items(0).VersionText, u"");

  Reload(*list);
  // The reloaded row is unread; the save reads it as APE first and finds it empty, so the APE tag
  // written carries no ID3v1 values.
  SaveTags(*list, {0}, {tkAPE, 4, 3}, log);
  auto ape = NewTagObject(tkAPE);
  ape->ReadFromFile(dir.File("a.mp3"));
  EXPECT_EQ(ape->GetField(tfTitle), u"");
  EXPECT_EQ(ape->GetField(tfArtist), u"");
}

TEST_F(Workflows, ApplyFieldSaveAndLogOnlyTouchTargetRows) {
  MakeTagged("a.mp3", u"A", u"1");
  MakeTagged("b.mp3", u"B", u"2");
  MakeTagged("c.mp3", u"C", u"3");
  OpenFolder(*list, dir.File(""));
  // Two of the three rows are targeted; the later check that there are exactly two outcomes relies
  // on this.
  std::vector<int> rows = TargetRows(list->Count(), {0, 2});
  ApplyField(*list, rows, 6, u"New title", tkID3v1);
  EXPECT_EQ(list->Items(0).Title, u"New title");
  EXPECT_NE(list->Items(1).Title, u"New title");  // read from the file, untouched
  EXPECT_EQ(list->Items(2).Title, u"New title");

  // A pending new name is only a proposal: the save goes to the row's own
  // file, never to another file that happens to bear that name.
  const std::string other = ReadAll(list->Items(1).DiskPath());
  // Row 2's proposed name is row 1's file name. The save must still write row 2's DiskPath, so row
  // 1's bytes captured in `other` stay the same.
  list->Items(2).FileName = list->Items(1).DiskName;
  auto outcomes = SaveTags(*list, rows, {tkID3v1, 4, 3}, log);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].ok());
  EXPECT_TRUE(outcomes[1].ok());
  EXPECT_EQ(ReadAll(list->Items(1).DiskPath()), other);
  auto check = NewID3v1Tag();
  for (int r : rows) {
    ASSERT_TRUE(check->ReadFromFile(list->Items(r).DiskPath()));
    EXPECT_EQ(check->GetField(tfTitle), u"New title") << r;
  }
  // Successful rows write nothing to the log.
  EXPECT_TRUE(log.Lines.empty());

  // A row whose file is gone fails and is logged under the name it shows.
  std::remove(list->Items(2).DiskPath().c_str());
  // Row 2's file is now gone, so only the second outcome fails and its SaveState becomes "x".
  outcomes = SaveTags(*list, rows, {tkID3v1, 4, 3}, log);
  EXPECT_TRUE(outcomes[0].ok());
  EXPECT_FALSE(outcomes[1].ok());
  EXPECT_EQ(list->Items(0).SaveState, u"OK");
  EXPECT_EQ(list->Items(2).SaveState, u"x");
  ASSERT_EQ(log.Lines.size(), 1u);
  // The log line is the row's shown Path(), which uses the pending name, followed by ": " and the
  // system error text.
  EXPECT_EQ(log.Lines[0], list->Items(2).Path() + u": " + SysErrorMessage(ENOENT));
  EXPECT_EQ(list->Items(2).Path(), W(list->Items(1).DiskPath()));
}

TEST_F(Workflows, SavingARowNeverShownReadsItFirst) {
  MakeTagged("a.mp3", u"Kept", u"5");
  AddPaths(*list, {dir.File("a.mp3")});
  // The row was never shown. Saving reads it first, so the file's title and track are written back
  // instead of blanks.
  SaveTags(*list, {0}, {tkID3v1, 4, 3}, log);
  EXPECT_EQ(list->Items(0).SaveState, u"OK");
  auto check = NewID3v1Tag();
  ASSERT_TRUE(check->ReadFromFile(dir.File("a.mp3")));
  EXPECT_EQ(check->GetField(tfTitle), u"Kept");
  EXPECT_EQ(check->GetField(tfTrack), u"5");
}

TEST_F(Workflows, RemoveTagActsOnSelectedRowsOnlyAndReloadTagBringsValuesBack) {
  MakeTagged("a.mp3", u"A", u"1");
  MakeTagged("b.mp3", u"B", u"2");
  AddPaths(*list, {dir.File("a.mp3"), dir.File("b.mp3")});
  for (int i = 0; i < 2; ++i) PrepareRowForDisplay(list->Items(i), tkID3v1);
  // An empty selection does nothing and reports no rows; it does not mean every row.
  EXPECT_TRUE(RemoveTags(*list, {}, tkID3v1).empty());
  auto outcomes = RemoveTags(*list, {1}, tkID3v1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].ok());
  EXPECT_EQ(list->Items(1).Title, u"");
  EXPECT_EQ(list->Items(0).Title, u"A");
  // The file is back to the bare frames, so the whole ID3v1 tag was removed.
  EXPECT_EQ(ReadAll(dir.NativeFile("b.mp3")).size(), test::MpegFrames(2).size());
  // The file has no tag now, yet ReloadTags gives back the title the row held before the removal.
  ReloadTags(*list, {1}, tkID3v1);
  EXPECT_EQ(list->Items(1).Title, u"B");
}

TEST_F(Workflows, GuessTagFromFilenameAndProposeAndRename) {
  WriteAll(dir.NativeFile("7 - Song.mp3"), test::MpegFrames(1));
  WriteAll(dir.NativeFile("7 - Other.mp3"), test::MpegFrames(1));
  AddPaths(*list, {dir.File("7 - Song.mp3"), dir.File("7 - Other.mp3")});
  // The pattern splits "7 - Song" into track and title, and guessing marks the row as having a
  // tag.
  GuessTagFromFilename(*list, {0, 1}, u"/n - /t.mp3", tkID3v1);
  EXPECT_EQ(list->Items(0).Track, u"7");
  EXPECT_EQ(list->Items(0).Title, u"Song");
  EXPECT_TRUE(list->Items(0).HasTag);

  // The width 2 pads track 7 to "07"; the extension is kept.
  ProposeNames(*list, {0, 1}, u"/n - /t", 2, tkID3v1);
  EXPECT_EQ(list->Items(0).FileName, u"07 - Song.mp3");
  ProposeOneName(*list, 0, u"same");
  ProposeOneName(*list, 1, u"same");
  // Both rows propose "same.mp3". The first rename takes the name, and the second fails with
  // EEXIST and goes back to its name on disk.
  auto done = RenameFiles(*list, {0, 1}, log);
  EXPECT_EQ(Oks(done), (std::vector<bool>{true, false}));
  EXPECT_EQ(done[1].message, SysErrorMessage(EEXIST));
  EXPECT_EQ(list->Items(0).RenameState, u"OK");
  EXPECT_EQ(list->Items(0).DiskName, u"same.mp3");
  EXPECT_EQ(list->Items(1).RenameState, SysErrorMessage(EEXIST));
  EXPECT_EQ(list->Items(1).FileName, u"7 - Other.mp3");
  EXPECT_EQ(ReadAll(dir.NativeFile("same.mp3")).size(), test::MpegFrames(1).size());
  ASSERT_EQ(log.Lines.size(), 1u);
  // The failure is logged under the target path, not the row's old one.
  EXPECT_EQ(log.Lines[0], W(dir.File("same.mp3")) + u": " + SysErrorMessage(EEXIST));

  // A title with "/" never moves the file out of its folder: the name
  // takes "-" in its place. A "/" of the pattern itself is refused in the
  // preview, and the row keeps its name.
  list->Items(1).Title = u"AC/DC";
  // A "/" that comes from tag text turns into "-".
  ProposeNames(*list, {1}, u"/t", 0, tkID3v1);
  EXPECT_EQ(list->Items(1).FileName, u"AC-DC.mp3");
  // A "/" in the pattern itself is refused. The row keeps its disk name, and the refusal message
  // goes into RenameState.
  const TBatchResult refused = ProposeNames(*list, {1}, u"/t/x", 0, tkID3v1);
  EXPECT_EQ(Oks(refused), (std::vector<bool>{false}));
  EXPECT_EQ(list->Items(1).FileName, u"7 - Other.mp3");
  EXPECT_EQ(list->Items(1).RenameState, refused[0].message);
  EXPECT_FALSE(refused[0].message.empty());
  // Patterns that leave the name empty are refused, and the name stays as it was.
  for (const char16_t* empty : {u"/?", u"/c"}) {
    EXPECT_EQ(Oks(ProposeNames(*list, {1}, empty, 0, tkID3v1)), (std::vector<bool>{false})) << WideToUtf8(empty);
    EXPECT_EQ(list->Items(1).FileName, u"7 - Other.mp3");
  }
  // A 300-character name is refused too.
  EXPECT_EQ(Oks(ProposeNames(*list, {1}, WString(300, u'x'), 0, tkID3v1)), (std::vector<bool>{false}));
  ProposeOneName(*list, 1, u"a/b");
  EXPECT_EQ(list->Items(1).FileName, u"7 - Other.mp3");
  EXPECT_FALSE(list->Items(1).RenameState.empty());
  // Rename File tells of the refusal instead of an "OK" for the name kept.
  log.Clear();
  // The refused row fails again at rename time and logs a line instead of reporting "OK".
  EXPECT_EQ(Oks(RenameFiles(*list, {1}, log)), (std::vector<bool>{false}));
  EXPECT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(list->Items(1).DiskName, u"7 - Other.mp3");

  // Editing to a name another file holds fails. A free name renames at once and updates DiskName.
  EXPECT_FALSE(EditFilename(*list, 1, u"same.mp3"));
  EXPECT_TRUE(EditFilename(*list, 1, u"edited.mp3"));
  EXPECT_EQ(list->Items(1).DiskName, u"edited.mp3");
}

// Two names that show as the same text are still two files: each row reads,
// saves, renames and removes its own.
TEST_F(Workflows, NamesThatLookAlikeStayBoundToTheirOwnFiles) {
  struct Case {
    const char* what;
    int codePage;
    std::string first, second;
  };
  // In each case the two byte names differ, but under that code page they show as the same text.
  const Case cases[] = {
      {"UTF-8 and Latin-1 seen through 1252", 1252, "caf\xC3\xA9.mp3", "caf\xE9.mp3"},
      {"two names GBK cannot decode", 936, "\x81\x30.mp3", "\xFE\x30.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLegacyCodePage(c.codePage);
    test::TempDir folder;
    for (const std::string* name : {&c.first, &c.second}) {
      WriteAll(folder.File(*name), test::MpegFrames(2));
      auto tag = NewID3v1Tag();
      tag->SetField(tfTitle, W(*name == c.first ? "one" : "two"));
      ASSERT_TRUE(tag->SaveToFile(folder.File(*name)));
    }
    // A local list is used here so that each case starts empty.
    TTagList rows;
    OpenFolder(rows, folder.Path());
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows.Items(0).FileName, rows.Items(1).FileName);  // they look alike
    for (int r = 0; r < 2; ++r) {
      TTagRec& rec = rows.Items(r);
      PrepareRowForDisplay(rec, tkID3v1);
      EXPECT_EQ(rec.Title, rec.NativeName == c.first ? u"one" : u"two");
      rec.Title = rec.NativeName == c.first ? u"first" : u"second";
      // HasTag is set so the save writes the edited titles.
      rec.HasTag = true;
    }
    TLog failures;
    SaveTags(rows, {0, 1}, {tkID3v1, 4, 3}, failures);
    EXPECT_TRUE(failures.Lines.empty());
    for (const std::string* name : {&c.first, &c.second}) {
      auto tag = NewID3v1Tag();
      ASSERT_TRUE(tag->ReadFromFile(folder.File(*name)));
      EXPECT_EQ(tag->GetField(tfTitle), *name == c.first ? u"first" : u"second");
    }
    // A removal takes the tag of one file only.
    RemoveTags(rows, {rows.Items(0).NativeName == c.second ? 0 : 1}, tkID3v1);
    auto kept = NewID3v1Tag();
    ASSERT_TRUE(kept->ReadFromFile(folder.File(c.first)));
    EXPECT_TRUE(kept->Exists);
    ASSERT_TRUE(kept->ReadFromFile(folder.File(c.second)));
    EXPECT_FALSE(kept->Exists);
    // A new name is written as UTF-8 and moves only the row's own file.
    const int row = rows.Items(0).NativeName == c.second ? 0 : 1;
    // Only the second name's file moves; the first stays where it was.
    ASSERT_TRUE(EditFilename(rows, row, u"renamed.mp3"));
    EXPECT_TRUE(FileExists(folder.File(c.first)));
    EXPECT_FALSE(PathExists(folder.File(c.second)));
    EXPECT_TRUE(FileExists(folder.File("renamed.mp3")));
  }
}

TEST_F(Workflows, AProposalEqualToTheNameOnDiskSucceedsWithoutTouchingTheFile) {
  MakeTagged("Song.mp3", u"Song", u"1");
  WriteAll(dir.NativeFile("x.mp3"), "x");
  AddPaths(*list, {dir.File("Song.mp3"), dir.File("gone.mp3"), dir.File("x.mp3")});
  struct stat before {};
  // The inode and ctime are taken so that any rename or rewrite of Song.mp3 would show a change.
  ASSERT_EQ(stat(dir.NativeFile("Song.mp3").c_str(), &before), 0);
  // Row 0 proposes its own name from its tag; rows 1 and 2 propose nothing,
  // row 1's file is missing.
  ProposeNames(*list, {0}, u"/t", 0, tkID3v1);
  ASSERT_EQ(list->Items(0).FileName, u"Song.mp3");
  // Row 1's file is missing, so it fails with ENOENT. Row 2 proposes nothing and succeeds without
  // a rename.
  EXPECT_EQ(Oks(RenameFiles(*list, {0, 1, 2}, log)), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(list->Items(0).RenameState, u"OK");
  EXPECT_EQ(list->Items(2).RenameState, u"OK");
  EXPECT_EQ(list->Items(1).RenameState, SysErrorMessage(ENOENT));
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0], W(dir.File("gone.mp3")) + u": " + SysErrorMessage(ENOENT));
  struct stat after {};
  ASSERT_EQ(stat(dir.NativeFile("Song.mp3").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);

  // The in-place edit ending on the same name, and Full to Half on a name
  // that has no full-width characters, are successes too.
  EXPECT_TRUE(EditFilename(*list, 2, u"x.mp3"));
  FullToHalfRows(*list, {2});
  EXPECT_EQ(Oks(RenameFiles(*list, {2}, log)), (std::vector<bool>{true}));
  EXPECT_EQ(ReadAll(dir.NativeFile("x.mp3")), "x");
  // Editing the name of a missing file fails.
  EXPECT_FALSE(EditFilename(*list, 1, u"gone.mp3"));
}

TEST_F(Workflows, NamesThatAreNotUtf8AreRenamedAndRepairedAsUtf8) {
  WriteAll(dir.NativeFile("\xC4\xE3\xBA\xC3.mp3"), "x");  // GBK bytes
  OpenFolder(*list, dir.File(""));
  ASSERT_EQ(list->Count(), 1);
  EXPECT_TRUE(EditFilename(*list, 0, u"\u4F60\u597D.mp3"));
  // The file now sits under the UTF-8 spelling of the edited name.
  EXPECT_EQ(ReadAll(dir.NativeFile("\xE4\xBD\xA0\xE5\xA5\xBD.mp3")), "x");
}

TEST_F(Workflows, FolderRenameRetargetsOnlyThatFolderAndNeverClobbers) {
  mkdir(dir.NativeFile("Old").c_str(), 0755);
  mkdir(dir.NativeFile("Old/Sub").c_str(), 0755);
  mkdir(dir.NativeFile("Taken").c_str(), 0755);
  WriteAll(dir.NativeFile("Old/a.mp3"), "");
  WriteAll(dir.NativeFile("Old/Sub/b.mp3"), "");
  // A recursive scan of Old, given without a trailing "/", gives one row in Old and one in
  // Old/Sub.
  ScanFolder(*list, dir.File("Old"), true);
  ASSERT_EQ(list->Count(), 2);
  std::string newFolder;
  // A target that already exists is refused; either error code is accepted.
  EXPECT_FALSE(RenameFolder(*list, dir.File("Old/"), u"Taken", newFolder));
  EXPECT_EQ(LastError() == EEXIST || LastError() == ENOTEMPTY, true);
  ASSERT_TRUE(RenameFolder(*list, dir.File("Old/"), u"New", newFolder));
  EXPECT_EQ(newFolder, dir.File("New/"));
  int inNew = 0, inOldSub = 0;
  for (int i = 0; i < list->Count(); ++i) {
    // Only the row directly in Old moves, with both its native and shown folders changed; the Sub
    // row still points under Old.
    inNew += list->Items(i).NativeFolder == dir.File("New/") && list->Items(i).Folder == W(dir.File("New/"));
    inOldSub += list->Items(i).NativeFolder == dir.File("Old/Sub/");
  }
  EXPECT_EQ(inNew, 1);
  EXPECT_EQ(inOldSub, 1);
}

TEST_F(Workflows, ExportImportRoundTripAndApplyFromFirstSelectedRow) {
  MakeTagged("a.mp3", u"Song", u"7");
  AddPaths(*list, {dir.File("a.mp3")});
  const std::u16string macro = u"/n|/t|/a|/b|/y|/g|/c";
  // Placeholders with no value give empty columns between the "|" separators.
  auto lines = ExportLines(*list, {0}, macro, 2, false, tkID3v1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"07|Song|Artist||||");
  // A file named like a backup already exists; writing the export must leave it alone.
  WriteAll(dir.NativeFile("list.txt~"), "mine");  // the user's own backup stays
  ASSERT_TRUE(WriteExportFile(dir.File("list.txt"), lines));
  EXPECT_EQ(ReadAll(dir.NativeFile("list.txt~")), "mine");
  // The export starts with the UTF-16LE byte order mark, then "07" as two-byte units.
  EXPECT_EQ(ReadAll(dir.NativeFile("list.txt")).substr(0, 6), std::string("\xFF\xFE" "0\0" "7\0", 6));

  std::vector<WString> back;
  ASSERT_TRUE(ReadImportFile(dir.File("list.txt"), back));
  EXPECT_EQ(back, lines);

  // Nine rows without files are added, so the list has 10.
  for (int i = 0; i < 9; ++i) list->Add(NewTagRec(dir.File(""), "none" + std::to_string(i) + ".mp3"));
  // Lines are applied from the first selected row (3) to the rows that follow, one line per row,
  // so the four lines reach rows 3 to 6 and row 7 is left alone.
  auto changed = ApplyLines(*list, {3, 5}, {u"1|a", u"", u"3|c", u"4|d"}, macro, tkID3v1);
  EXPECT_EQ(RowsWith(changed, TOutcome::Done), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(list->Items(3).Track, u"1");
  EXPECT_EQ(list->Items(4).Title, u"");
  // The empty line clears row 4's values but still marks it as having a tag.
  EXPECT_TRUE(list->Items(4).HasTag);
  EXPECT_FALSE(list->Items(7).HasTag);
  // With no selection the lines start at row 0, and the 12 lines stop at the 10 rows.
  EXPECT_EQ(ApplyLines(*list, {}, std::vector<WString>(12, u"x"), macro, tkID3v1).size(), 10u);

  // Cut empties the rows after taking their lines.
  // A line without "|" leaves every placeholder but the last empty.
  auto cut = ExportLines(*list, {3}, macro, 0, true, tkID3v1);
  EXPECT_EQ(cut[0], u"||||||x");
  EXPECT_EQ(list->Items(3).Comment, u"");
  EXPECT_TRUE(list->Items(3).HasTag);
}

TEST(ImportText, ByteOrderMarksLineBreaksAndOddLengths) {
  SetLegacyCodePage(1252);
  struct Case {
    std::string bytes;
    std::vector<std::u16string> lines;
  } cases[] = {
      {std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10), {u"a", u"b"}},
      {"\xEF\xBB\xBF\xE4\xBD\xA0\r\rx\n", {u"\u4F60", u"", u"x"}},
      {std::string("a\0\n\0", 4), {u"a"}},
      {"\xE4\xBD\xA0", {u"\u4F60"}},           // odd length, valid UTF-8
      {"\xE4\xBD\xA0x\n\xE4\xBD\xA0", {u"\u4F60x", u"\u4F60"}},  // even length, UTF-8 without mark
      {"caf\xE9\n", {u"caf\u00E9"}},           // odd length, legacy code page
      {"", {}},
  };
  for (const Case& c : cases) {
    // Decoding looks for a byte order mark first. Without one, valid UTF-8 is used, then
    // even-length text is read as UTF-16LE, and odd-length text that is not UTF-8 falls back to
    // the code page. CR, LF and CRLF all end a line, a final break adds no empty line, and empty
    // input gives no lines.
    auto got = SplitLines(DecodeImportText(c.bytes));
    EXPECT_EQ(std::vector<std::u16string>(got.begin(), got.end()), c.lines);
  }
  // Every line is ended with CRLF, the last one included.
  EXPECT_EQ(JoinLines({u"a", u"b"}), u"a\r\nb\r\n");
  SetLegacyCodePage(0);
}

// Every batch reports each row it finished; a progress callable that says
// stop ends the batch there, and the rows after it stay as they were.
TEST(Batch, ProgressSeesEachRowAndCanStop) {
  auto list = NewTagList();
  // Each name starts with a full-width character, which FullToHalfRows turns into a plain "A".
  for (int i = 0; i < 3; ++i) list->Add(NewTagRec("/nowhere/", "\xEF\xBC\xA1" + std::to_string(i) + ".mp3"));
  std::vector<std::pair<int, int>> calls;
  // The callable gets (done, total) after each row. Returning false after the second row stops the
  // batch, so there are two outcomes and row 2 keeps its name.
  const TBatchResult result = FullToHalfRows(*list, {0, 1, 2}, [&](int done, int total) {
    calls.emplace_back(done, total);
    return done < 2;
  });
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[1].row, 1);
  EXPECT_EQ(list->Items(1).FileName, u"A1.mp3");
  EXPECT_EQ(list->Items(2).FileName, u"\uFF212.mp3");
}

}  // namespace
}  // namespace quenlar
