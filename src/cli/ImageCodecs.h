#pragma once
// Qt's image codecs for the command line, which links no Qt: the window's
// package installs them as a library (src/imaging) that the command line
// loads when a command needs to decode images.
#include <string>

#include "records/Pictures.h"

namespace quenlar::cli {

// The shrink of the imaging library, loaded on first use; empty when no
// library is found or it cannot be loaded, with `why` saying where it was
// looked for and what went wrong.
TImageShrink LoadImageShrink(std::string& why);

}  // namespace quenlar::cli
