// The crash-safe rewrite as the platform layer makes it, apart from any tag.
#include <gtest/gtest.h>

#include <cerrno>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// The new file is in place when the flush of its folder fails: the change is
// made, so it reports success (a retry would change the file twice) and
// leaves a note that says what happened.
TEST(SafeWrite, AFolderThatCannotBeFlushedAfterTheRenameIsASaveWithANote) {
  TempDir dir;
  WriteAll(dir.NativeFile("a.mp3"), "OLDHEADaudio");
  TakeSaveNotes();
  auto change = TFileChange::Open(dir.File("a.mp3"));
  ASSERT_TRUE(change);
  // The rewrite flushes the new file, then the folder after the rename.
  InjectFault(2, EIO, static_cast<unsigned>(IoOp::Fsync));
  const Bytes head{'N', 'E', 'W'};
  const bool ok = change->Rewrite(7, &head);
  const int calls = FaultCallsSeen();
  ClearFault();
  change.reset();
  ASSERT_EQ(calls, 2) << "the folder's flush is not the second flush any more";
  EXPECT_TRUE(ok) << WideToUtf8(LastErrorText());
  EXPECT_EQ(ReadAll(dir.NativeFile("a.mp3")), "NEWaudio");
  const std::vector<TSaveNote> notes = TakeSaveNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].path, dir.File("a.mp3"));
  EXPECT_EQ(notes[0].text, u"saved; the folder could not be flushed: " + SysErrorMessage(EIO));
  EXPECT_TRUE(TakeSaveNotes().empty());

  // Any earlier failure is still a failed save that leaves the file alone.
  change = TFileChange::Open(dir.File("a.mp3"));
  ASSERT_TRUE(change);
  InjectFault(1, EIO, static_cast<unsigned>(IoOp::Fsync));
  EXPECT_FALSE(change->Rewrite(3, &head));
  ClearFault();
  change.reset();
  EXPECT_EQ(ReadAll(dir.NativeFile("a.mp3")), "NEWaudio");
  EXPECT_TRUE(TakeSaveNotes().empty());
}

}  // namespace
}  // namespace quenlar
