// The reader threads: each record read once per generation whoever asks,
// nothing started for an old generation, the shown queue ahead of the
// needed one; and the list's orders by column.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "records/Loading.h"
#include "records/ReadPool.h"
#include "records/Sorting.h"
#include "tags/TagID3v1.h"

namespace quenlar {
namespace {

using test::TempDir;
using test::WriteAll;

class ReadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLegacyCodePage(1252);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".mp3";
      WriteAll(dir.NativeFile(name), test::MpegFrames(1));
      auto tag = NewID3v1Tag();
      tag->SetField(tfTitle, Utf8ToWide("T" + std::to_string(i)));
      ASSERT_TRUE(tag->SaveToFile(dir.File(name)));
    }
  }
  void TearDown() override {
    SetOpenLatency(0);
    SetLegacyCodePage(0);
  }
  TReadPool::TJob Job(int i, std::uint64_t generation = 1) {
    return {static_cast<std::uintptr_t>(i + 1), generation, i, dir.File("f" + std::to_string(i) + ".mp3"), tkID3v1};
  }
  static constexpr int kFiles = 12;
  TempDir dir;
  std::mutex mutex;
  std::map<std::pair<std::uintptr_t, std::uint64_t>, int> answers;  // (key, generation) -> times
  std::vector<std::uintptr_t> order;
  std::unique_ptr<TReadPool> pool = std::make_unique<TReadPool>([this](TReadPool::TDone&& done) {
    EXPECT_TRUE(done.read.ok);
    EXPECT_TRUE(done.read.tag && done.read.tag->Exists);
    std::lock_guard lock(mutex);
    ++answers[{done.job.key, done.job.generation}];
    order.push_back(done.job.key);
  });
  void Wait(std::size_t count) {
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard lock(mutex);
        if (order.size() >= count && pool->Idle()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the readers did not answer";
  }
};

TEST_F(ReadPoolTest, EachKeyIsReadOncePerGenerationHoweverOftenAsked) {
  pool->SetGeneration(1);
  SetOpenLatency(2000);
  std::vector<TReadPool::TJob> all;
  for (int i = 0; i < kFiles; ++i) all.push_back(Job(i));
  // Asked from both queues and again while the first reads run.
  pool->Want(all);
  pool->Need(all);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  pool->Want(all);
  Wait(kFiles);
  EXPECT_EQ(answers.size(), std::size_t(kFiles));
  for (const auto& [key, times] : answers) EXPECT_EQ(times, 1) << key.first;
  EXPECT_EQ(pool->Reads(), std::uint64_t(kFiles));
  EXPECT_EQ(pool->Opens(), std::uint64_t(kFiles));
  // A new generation may read them again, once more.
  pool->SetGeneration(2);
  std::vector<TReadPool::TJob> again;
  for (int i = 0; i < kFiles; ++i) again.push_back(Job(i, 2));
  pool->Want(again);
  pool->Want(again);
  Wait(2 * kFiles);
  EXPECT_EQ(answers.size(), std::size_t(2 * kFiles));
  for (const auto& [key, times] : answers) EXPECT_EQ(times, 1) << key.first;
}

TEST_F(ReadPoolTest, JobsOfAnOldGenerationAreNotStarted) {
  pool->SetGeneration(1);
  SetOpenLatency(20000);
  std::vector<TReadPool::TJob> all;
  for (int i = 0; i < kFiles; ++i) all.push_back(Job(i));
  pool->Need(all);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pool->SetGeneration(2);
  // Old jobs handed in late are refused too.
  pool->Want(all);
  pool->Settle();
  EXPECT_LE(pool->Reads(), std::uint64_t(pool->Threads()));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order.size(), pool->Reads());
}

TEST_F(ReadPoolTest, ShownRowsGoBeforeNeededOnesAndAReplacedShownQueueIsForgotten) {
  pool->SetGeneration(1);
  SetOpenLatency(20000);
  // Occupy every reader, then queue.
  std::vector<TReadPool::TJob> busy;
  for (int i = 0; i < pool->Threads(); ++i) busy.push_back(Job(i));
  pool->Want(busy);
  for (int i = 0; i < 5000 && pool->Waiting() > 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_EQ(pool->Waiting(), 0u);
  const int first = pool->Threads();
  std::vector<TReadPool::TJob> needed;
  for (int i = first; i < kFiles - 3; ++i) needed.push_back(Job(i));
  pool->Need(needed);
  pool->Want({Job(kFiles - 3), Job(kFiles - 2)});
  // Scrolled on: those shown rows are not wanted any more.
  pool->Want({Job(kFiles - 1)});
  SetOpenLatency(0);
  Wait(static_cast<std::size_t>(kFiles - 2));
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), std::size_t(kFiles - 2));
  // Started first once a reader was free (answers may pass each other).
  const auto shown = std::find(order.begin(), order.end(), std::uintptr_t(kFiles));
  ASSERT_NE(shown, order.end());
  EXPECT_LT(shown - order.begin(), 2 * first);
  EXPECT_EQ(answers.count({kFiles - 2, 1}), 0u);
  EXPECT_EQ(answers.count({kFiles - 1, 1}), 0u);
}

TEST(Listing, AFolderListsSlotsAndMakesEachRecordWhenFirstAsked) {
  SetLegacyCodePage(1252);
  TempDir dir;
  for (const char* name : {"b10.mp3", "b9.mp3", "Caf\xC3\xA9.mp3", "cafe.mp3", "a.MP3", "x.ape", "notes.txt"})
    WriteAll(dir.NativeFile(name), "");
  auto list = NewTagList();
  ASSERT_EQ(OpenFolder(*list, dir.File("")), 6);
  for (int r = 0; r < list->Count(); ++r) EXPECT_EQ(list->Made(r), nullptr);
  // The file manager's order, fast path and ICU mixed.
  std::string names;
  for (int r = 0; r < list->Count(); ++r) names += std::string(list->ListedName(r)) + " ";
  EXPECT_EQ(names, "a.MP3 b9.mp3 b10.mp3 cafe.mp3 Caf\xC3\xA9.mp3 x.ape ");
  EXPECT_EQ(list->Made(4), nullptr);
  const TTagRec& rec = list->Items(4);
  EXPECT_EQ(list->Made(4), &rec);
  EXPECT_EQ(rec.DiskPath(), dir.File("Caf\xC3\xA9.mp3"));
  EXPECT_EQ(rec.FileName, u"Caf\u00e9.mp3");
  EXPECT_EQ(rec.Folder, W(dir.File("")));
  EXPECT_EQ(rec.Ext, ".mp3");
  EXPECT_EQ(&list->Items(4), &rec);  // made once
  EXPECT_EQ(list->FolderText(0), W(dir.File("")));
  // Reload leaves the rows never made alone.
  Reload(*list);
  EXPECT_EQ(list->Made(0), nullptr);
  SetLegacyCodePage(0);
}

TEST(Sorting, EveryColumnOrdersItsOwnWayAndDescendingTurnsItRound) {
  SetLegacyCodePage(1252);
  auto list = NewTagList();
  struct Row {
    const char* name;
    const char16_t* title;
    const char16_t* track;
    const char16_t* year;
  };
  const Row rows[] = {{"b10.mp3", u"beta", u"10", u"1999"},
                      {"b2.mp3", u"Alpha", u"2/12", u""},
                      {"a.mp3", u"gamma", u"", u"2001"},
                      {"c.mp3", u"Äpfel", u"7", u"1985"}};
  for (const Row& r : rows) {
    auto rec = NewTagRec("/music/", r.name);
    rec->Title = r.title;
    rec->Track = r.track;
    rec->Year = r.year;
    list->Add(std::move(rec));
  }
  auto names = [&](const TSortOrder& how) {
    std::string out;
    for (int r : SortedOrder(*list, how)) out += std::string(rows[r].name) + " ";
    return out;
  };
  // Names by the file manager's order: numbers by value.
  EXPECT_EQ(names({TSortBy::Name}), "a.mp3 b2.mp3 b10.mp3 c.mp3 ");
  EXPECT_EQ(names({TSortBy::Name, 0, true}), "c.mp3 b10.mp3 b2.mp3 a.mp3 ");
  // Tag text by collation: case and accents do not come first.
  EXPECT_EQ(names({TSortBy::Field, tfTitle}), "b2.mp3 c.mp3 b10.mp3 a.mp3 ");
  // Track and year by number; rows without one last.
  EXPECT_EQ(names({TSortBy::Field, tfTrack}), "b2.mp3 c.mp3 b10.mp3 a.mp3 ");
  EXPECT_EQ(names({TSortBy::Field, tfYear}), "c.mp3 b10.mp3 a.mp3 b2.mp3 ");
  EXPECT_EQ(names({TSortBy::Field, tfYear, true}), "b2.mp3 a.mp3 b10.mp3 c.mp3 ");
  // Equal keys keep their places, in either direction.
  EXPECT_EQ(names({TSortBy::Folder}), "a.mp3 b2.mp3 b10.mp3 c.mp3 ");  // then by name
  EXPECT_EQ(names({TSortBy::SaveState, 0, true}), "b10.mp3 b2.mp3 a.mp3 c.mp3 ");
  EXPECT_TRUE(SortNeedsTags({TSortBy::Field, tfTitle}));
  EXPECT_FALSE(SortNeedsTags({TSortBy::Name}));

  list->Reorder(SortedOrder(*list, {TSortBy::Name}));
  EXPECT_EQ(list->Items(0).NativeName, "a.mp3");
  EXPECT_EQ(list->Items(3).NativeName, "c.mp3");
  SetLegacyCodePage(0);
}

}  // namespace
}  // namespace quenlar
