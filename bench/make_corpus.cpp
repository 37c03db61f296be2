// quenlar-corpus SET FOLDER COUNT: writes COUNT files of a benchmark set.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Corpus.h"

int main(int argc, char** argv) {
  using namespace quenlar::bench;
  CorpusSet set;
  // Too few or too many arguments, or a set name that ParseCorpusSet rejects, ends with the usage
  // line and exit code 2.
  if (argc != 4 || !ParseCorpusSet(argv[1], set)) {
    std::fprintf(stderr, "usage: quenlar-corpus id3v23|id3v24|ape|rewrite|big FOLDER COUNT\n");
    return 2;
  }
  // atoi gives 0 for text that is not a number, so nothing is written and the run still succeeds.
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    std::string bytes = MakeCorpusFile(set, i);
    char name[64];
    // Names are zero-padded to six digits, e.g. i = 42 gives "/000042.mp3", so names sort in index
    // order up to 999999.
    std::snprintf(name, sizeof name, "/%06d.mp3", i);
    std::ofstream out(std::string(argv[2]) + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so both failures are reported here under the
    // folder's name, with exit code 1.
    if (!out) {
      std::perror(argv[2]);
      return 1;
    }
  }
  return 0;
}
