// TagLib's side of the comparison: FileRef without audio properties, as most
// Linux tag editors use it, and MPEG::File for saving.
//   taglib-bench read LIST | settitle id3v2|ape LIST | rewrite LIST
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include "BenchUtil.h"

using namespace quenlar::bench;

// Runs one mode over every listed file and reports the time of the whole loop, the file count and
// the failures; a file that cannot be opened is counted and skipped.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: taglib-bench read LIST | settitle KIND LIST | rewrite LIST\n");
    return 2;
  }
  const std::string mode = argv[1];
  const bool withKind = mode == "settitle";
  // For settitle the tag kind sits in argv[2] and the list in argv[3]; the other modes take the
  // list from argv[2].
  auto files = ReadFileList(argv[withKind ? 3 : 2]);
  const std::string kind = withKind ? argv[2] : "";
  std::size_t failures = 0, checksum = 0;
  Stopwatch clock;
  for (const auto& path : files) {
    if (mode == "read") {
      // false asks TagLib not to read audio properties, so only tag parsing is timed.
      TagLib::FileRef ref(path.c_str(), false);
      if (ref.isNull() || !ref.tag()) {
        ++failures;
        continue;
      }
      TagLib::Tag* t = ref.tag();
      // The sum keeps the reads from being optimised away and lets the check after the loop warn
      // when nothing was read.
      checksum += t->title().size() + t->artist().size() + t->album().size() + t->comment().size() +
                  t->genre().size() + t->year() + t->track();
      continue;
    }
    TagLib::MPEG::File f(path.c_str(), false);
    if (!f.isValid()) {
      ++failures;
      continue;
    }
    bool ok;
    // Any kind other than ape, and the rewrite mode, take the ID3v2 branch.
    if (mode == "settitle" && kind == "ape") {
      f.APETag(true)->setTitle("Title number new");
      ok = f.save(TagLib::MPEG::File::APE, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
    } else {
      // A 2000-character comment makes the tag larger than a title change does.
      if (mode == "rewrite") f.ID3v2Tag(true)->setComment(TagLib::String(std::string(2000, 'c')));
      else f.ID3v2Tag(true)->setTitle("Title number new");
      ok = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
    }
    failures += !ok;
  }
  Report(("taglib-" + mode).c_str(), clock.Microseconds(), files.size(), failures);
  if (checksum == 0 && mode == "read") std::printf("warning: no field text read\n");
  return failures ? 1 : 0;
}
