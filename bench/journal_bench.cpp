// What the change journal adds to a batch save: the window's Save Tag over
// a list of rows read beforehand (untimed), with and without the journal.
//   quenlar-journal-bench KIND LIST              the save alone
//   quenlar-journal-bench KIND LIST JOURNAL      the same, journaled in one batch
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
  Stopwatch clock;
  std::size_t failures = 0;
  {
    std::unique_ptr<TJournalBatch> batch;
    if (journal) batch = std::make_unique<TJournalBatch>("Save Tag");
    for (const TRowOutcome& o : SaveTags(*list, rows, settings, log)) failures += !o.ok();
  }
  Report(journal ? "quenlar-save-journaled" : "quenlar-save-batch", clock.Microseconds(), rows.size(), failures);
  if (journal && journal->Entries(1).empty()) std::printf("warning: nothing was journaled\n");
  return failures ? 1 : 0;
}
