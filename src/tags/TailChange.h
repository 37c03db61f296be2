#pragma once
// The one sequence by which the tags at the end of a file (ID3v1, Lyrics3,
// APE) change it: a plan that reads the trailer and builds the new tail,
// and one replacement of the tail under the file's lock.
#include <cstdint>
#include <functional>
#include <string>

#include "TagFile.h"
#include "platform/Stream.h"
#include "platform/Types.h"

namespace quenlar {

// What one change of the end of a file does: everything from `cutAt` on
// becomes `tail`. A negative `cutAt` means there is nothing to change.
struct TTailEdit {
  std::int64_t cutAt = -1;
  Bytes tail;
};
// Reads the layout it needs from the file (seen through its last page) and
// fills the edit; false with the last error refuses the change.
using TTailPlan = std::function<bool(TStream& file, TTailEdit& edit)>;
enum class TTailProbe {
  None,        // a save: the file is opened for the change at once
  ReadFirst,   // a removal: `plan` first runs on the file opened for reading
               // only, so a file with nothing to remove is left alone, even
               // one we may not write
};
// The one sequence by which the ID3v1, Lyrics3 and APE tags change a file:
// open the change (lock, journal), load the last page, let `plan` read the
// trailer layout and build the new tail, replace the tail in one step, finish
// the change. True when the file was changed as planned or needed no change.
bool ChangeFileTail(const std::string& fileName, const TChangeContext& context, const TTailPlan& plan,
                    TTailProbe probe = TTailProbe::None);
// The same change through a file opened for a read and a save: `plan` runs
// on the last page that read loaded, once the file is known unchanged since.
bool ChangeFileTail(TTagFile& file, const TTailPlan& plan);

}  // namespace quenlar
