#pragma once
// A folder of small tagged MP3 files for the benchmarks on a slow disk:
// made once (a file "ready" marks it), then reused run after run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "tags/TagID3v1.h"

namespace quenlar::bench {

inline void MakeFolder(const std::string& folder, int files) {
  if (FileExists(folder + "/ready")) return;
  CreateFolders(folder);
  std::string frames(4 * 417, '\0');
  for (std::size_t at = 0; at < frames.size(); at += 417) {
    frames[at] = '\xFF';
    frames[at + 1] = '\xFB';
    frames[at + 2] = '\x90';
  }
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "/%06d.mp3", i);
    const std::string path = folder + name;
    auto out = TFileStream::CreateReadWrite(path);
    if (!out || !out->Write(frames)) std::exit(1);
    out.reset();
    auto tag = NewID3v1Tag();
    tag->SetField(tfTitle, u"Title " + AnsiToWide(std::to_string(i)));
    tag->SetField(tfArtist, u"Artist");
    tag->SetField(tfTrack, AnsiToWide(std::to_string(i % 20 + 1)));
    if (!tag->SaveToFile(path)) std::exit(1);
  }
  TFileStream::CreateReadWrite(folder + "/ready");
}

}  // namespace quenlar::bench
