#pragma once
// Splitting text into lines the way every text Quenlar reads is split:
// at CR LF, CR or LF; a break at the very end adds no empty line, empty lines
// inside the text are lines.
#include <vector>

#include "Types.h"

namespace quenlar {

std::vector<WString> SplitTextLines(WStringView text);

}  // namespace quenlar
