// Quenlar's side of the comparison, through the same tag objects the window
// and quenlar-cli use.
//   quenlar-bench read id3v1|id3v2|ape LIST      read the seven fields of each file
//   quenlar-bench settitle id3v2|ape LIST        read, set a title that fits and save, through
//                                                one open per file as quenlar-cli set does
//   quenlar-bench save id3v2|ape LIST            the same on tags read beforehand (untimed), as
//                                                a save of rows already shown
//   quenlar-bench rewrite LIST                   grow an ID3v2 tag past its padding and save
//   quenlar-bench list FOLDER                    open a folder: records only, no tag read
#include <malloc.h>

#include <cstring>

#include "BenchUtil.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "records/Loading.h"
#include "tags/ATLCommon.h"
#include "tags/TagFile.h"

using namespace quenlar;
using namespace quenlar::bench;

namespace {

std::uint8_t KindOf(const std::string& name) {
  return name == "id3v2" ? tkID3v2 : name == "ape" ? tkAPE : tkID3v1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quenlar-bench read KIND LIST | settitle|save KIND LIST | rewrite LIST | list FOLDER\n");
    return 2;
  }
  SetLegacyCodePage(1252);
  const std::string mode = argv[1];
  {
    // The code page tables are built once per process, on first use; the
    // window program pays this at start. Reported apart, not per file.
    Stopwatch warm;
    WideToAnsi(AnsiToWide("warm"));
    std::printf("code_page_tables_us=%.0f\n", warm.Microseconds());
  }

  if (mode == "list") {
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    auto list = NewTagList();
    Stopwatch clock;
    OpenFolder(*list, argv[2]);
    const double micros = clock.Microseconds();
    const std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    Report("quenlar-list", micros, static_cast<std::size_t>(list->Count()), 0);
    std::printf("bytes_per_record=%.0f\n", list->Count() ? double(after - before) / list->Count() : 0.0);
    return 0;
  }

  const bool rewrite = mode == "rewrite";
  const std::uint8_t kind = rewrite ? std::uint8_t{tkID3v2} : KindOf(argv[2]);
  auto files = ReadFileList(argv[rewrite ? 2 : 3]);
  const std::vector<std::string>& paths = files;

  std::size_t failures = 0;
  std::size_t checksum = 0;
  if (mode == "save") {
    std::vector<std::unique_ptr<TTagObject>> tags;
    tags.reserve(paths.size());
    for (const std::string& path : paths) {
      tags.push_back(NewTagObject(kind));
      failures += !tags.back()->ReadFromFile(path);
    }
    Stopwatch clock;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      tags[i]->SetVersion(3);
      tags[i]->Encoding = 0;
      tags[i]->SetField(tfTitle, u"Title number new");
      failures += !tags[i]->SaveToFile(paths[i]);
    }
    Report("quenlar-save", clock.Microseconds(), paths.size(), failures);
    return failures ? 1 : 0;
  }
  Stopwatch clock;
  for (const std::string& path : paths) {
    auto tag = NewTagObject(kind);
    std::unique_ptr<TTagFile> open;
    if (mode == "settitle") open = TTagFile::Open(path);
    if (open ? !tag->ReadFromFile(*open) : !tag->ReadFromFile(path)) {
      ++failures;
      continue;
    }
    if (mode == "read") {
      for (std::uint8_t f = 0; f <= tfGenre; ++f) checksum += tag->GetField(f).size();
      continue;
    }
    tag->SetVersion(3);
    tag->Encoding = 0;
    if (rewrite) {
      tag->SetField(tfComment, WString(2000, u'c'));
    } else {
      tag->SetField(tfTitle, u"Title number new");
    }
    if (open ? !tag->SaveToFile(*open) : !tag->SaveToFile(path)) ++failures;
  }
  Report(("quenlar-" + mode).c_str(), clock.Microseconds(), paths.size(), failures);
  if (checksum == 0 && mode == "read") std::printf("warning: no field text read\n");
  return failures ? 1 : 0;
}
