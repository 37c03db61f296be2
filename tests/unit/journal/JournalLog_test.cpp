// The write-ahead log of one process: records stored through its mapping
// and written past it read back whole and in order, outlive a kill of the
// process that stored them, and a record that could not be written ends
// the log where it would have begun.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "journal/JournalLog.h"

namespace quenlar::journal {
namespace {

using test::ReadAll;
using test::TempDir;

class JournalLog : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.File("log");
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    map = MapLog(fd);
    // Every file system the journal lives on here reserves and maps; one
    // that cannot is written by plain writes, which the rest still tests.
    if (!map) GTEST_SKIP() << "the test folder's file system cannot map the log";
  }
  void TearDown() override {
    UnmapLog(map);
    if (fd >= 0) ::close(fd);
  }
  static std::string Payload(std::size_t n, char c) { return BatchPayload(7, std::string(n, c), 0); }
  // The records the file holds, as a recovery reads them.
  std::vector<TLogged> Records() { return ReadLog(ReadAll(path)); }

  TempDir dir;
  std::string path;
  int fd = -1;
  char* map = nullptr;
};

TEST_F(JournalLog, RecordsInTheMappingAndPastItReadBackInOrder) {
  // The first fills the mapping but for a little, the second straddles its
  // end and the third lies past it: both written by plain writes.
  const std::int64_t head = 48;
  const std::string big = Payload(static_cast<std::size_t>(kMappedLogBytes - 100 - 3 * 8 - 2 * head), 'a');
  const std::string straddling = Payload(500, 'b');
  const std::string past = Payload(20, 'c');
  std::int64_t offset = 0;
  ASSERT_TRUE(AppendRecord(fd, map, offset, TLogKind::Batch, 1, 11, big));
  ASSERT_LT(offset, kMappedLogBytes);
  ASSERT_TRUE(AppendRecord(fd, map, offset, TLogKind::Batch, 2, 12, straddling));
  ASSERT_GT(offset, kMappedLogBytes);
  ASSERT_TRUE(AppendRecord(fd, map, offset, TLogKind::Batch, 3, 13, past));
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  const std::size_t lengths[] = {big.size() - 3 * 8, 500, 20};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].seq, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(records[i].batch, static_cast<std::int64_t>(i + 11));
    EXPECT_EQ(records[i].label.size(), lengths[i]);
  }
  EXPECT_EQ(records[1].label, std::string(500, 'b'));
}

TEST_F(JournalLog, ARecordStoredInTheMappingOutlivesAKillOfItsProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::int64_t offset = 0;
    AppendRecord(fd, map, offset, TLogKind::Batch, 1, 5, Payload(300, 'k'));
    // No unmapping, no flush: the store is all there is.
    ::raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].label, std::string(300, 'k'));
}

TEST_F(JournalLog, ARecordThatCouldNotBeWrittenEndsTheLogWhereItWouldHaveBegun) {
  // A log written again from its start, as after a chunk was filed, over
  // records of the round before: a record that fails to be written must
  // not leave those to be read after the new ones.
  std::int64_t offset = 0;
  ASSERT_TRUE(AppendRecord(fd, map, offset, TLogKind::Batch, 1, 5, Payload(100, 'n')));
  const std::int64_t second = offset;
  ASSERT_TRUE(AppendRecord(fd, map, offset, TLogKind::Batch, 2, 5, Payload(100, 'o')));
  ASSERT_EQ(Records().size(), 2u);
  // Too long for the mapping, so written by a write, which a descriptor
  // open only for reading refuses.
  const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  offset = second;
  EXPECT_FALSE(AppendRecord(readOnly, map, offset, TLogKind::Batch, 3, 5,
                            Payload(static_cast<std::size_t>(kMappedLogBytes), 'x')));
  ::close(readOnly);
  EXPECT_EQ(offset, second);
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].seq, 1);
}

}  // namespace
}  // namespace quenlar::journal
