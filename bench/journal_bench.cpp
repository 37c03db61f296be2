// What the change journal adds to a batch save: the window's Save Tag over
// a list of rows read beforehand (untimed), with and without the journal.
//   quenlar-journal-bench KIND LIST              the save alone
//   quenlar-journal-bench KIND LIST JOURNAL      the same, journaled in one batch
// Besides the time until the batch ended, the processor time the process
// spent meanwhile (all its threads: the journal files its chunks on a
// thread of its own), which a loaded machine disturbs less.
#include <time.h>

#include <cstdio>

#include "BenchUtil.h"
#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "records/Editing.h"
#include "records/Loading.h"

using namespace quenlar;
using namespace quenlar::bench;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quenlar-journal-bench id3v2|ape LIST [JOURNAL]\n");
    return 2;
  }
  SetLegacyCodePage(1252);
  const std::uint8_t kind = std::string(argv[1]) == "ape" ? tkAPE : tkID3v2;
  auto list = NewTagList();
  AddPaths(*list, ReadFileList(argv[2]));
  std::vector<int> rows;
  for (int i = 0; i < list->Count(); ++i) rows.push_back(i);
  TLog log;
  ReadRows(*list, rows, kind, true, log);
  ApplyField(*list, rows, RecordField(tfTitle).column, u"Title number new", kind);

  std::unique_ptr<TJournal> journal;
  if (argc > 3) {
    journal = TJournal::Open(argv[3]);
    if (!journal) {
      std::fprintf(stderr, "cannot open the journal %s\n", argv[3]);
      return 1;
    }
    InstallChangeJournal(journal.get());
  }
  const TTagSettings settings{.kind = kind, .id3v2Version = 3, .id3v2Encoding = 0};
  const auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  };
  const double cpuStart = cpu();
  Stopwatch clock;
  std::size_t failures = 0;
  {
    std::unique_ptr<TJournalBatch> batch;
    if (journal) batch = std::make_unique<TJournalBatch>("Save Tag");
    for (const TRowOutcome& o : SaveTags(*list, rows, settings, log)) failures += !o.ok();
  }
  const double wall = clock.Microseconds();
  const double used = cpu() - cpuStart;
  Report(journal ? "quenlar-save-journaled" : "quenlar-save-batch", wall, rows.size(), failures);
  std::printf("cpu_us=%.0f\n", used);
  if (journal && journal->Entries(1).empty()) std::printf("warning: nothing was journaled\n");
  return failures ? 1 : 0;
}
