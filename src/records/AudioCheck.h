#pragma once
// Whether a file may be given a new tag: one that already holds a tag, or
// starts with MPEG audio frames or an APE audio header. A text file that
// happens to be named "notes.mp3" is none of these, and appending a tag to
// it would damage it for no purpose.
#include <string>

namespace quenlar {

// False with the platform's last error when the file cannot be read.
bool ReadAudioSignature(const std::string& path, bool& isAudio);
// True, with "not an MPEG audio file" as the last error's text, when the
// file can be read and is none of these; a file that cannot be read is left
// to the save, which says why.
bool RefuseNewTag(const std::string& path);

}  // namespace quenlar
