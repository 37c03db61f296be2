#pragma once
// Volume labels for the folder tree's top-level nodes. Linux keeps no label
// in the mount table; udev publishes each labelled block device as a link in
// /dev/disk/by-label, named by the label with unsafe bytes written "\xHH".
#include <string>

#include "Types.h"

namespace quenlar {

// The label of the volume mounted at `mountPoint` (a trailing "/" is
// allowed). Empty when the path is not a mount point, the volume has no
// label, or the system cannot tell (no medium, no udev); never an error.
// The mount point is compared as text and never touched, so a stalled network
// mount cannot hang the caller.
WString VolumeLabel(const std::string& mountPoint);

// The same lookup over a given mount table (the text of
// /proc/self/mountinfo) and folder of label links.
WString VolumeLabelFrom(const std::string& mountPoint, std::string_view mountInfo,
                        const std::string& byLabelFolder);

}  // namespace quenlar
