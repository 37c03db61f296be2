#pragma once
// Reading text the way every text Quenlar reads is read: its encoding from
// its byte order mark or its bytes, then split into lines at CR LF, CR or
// LF; a break at the very end adds no empty line, empty lines inside the
// text are lines.
#include <string_view>
#include <vector>

#include "Types.h"

namespace quenlar {

std::vector<WString> SplitTextLines(WStringView text);

// FF FE: UTF-16LE; EF BB BF: UTF-8. Without a mark, bytes that are valid
// UTF-8 and hold no NUL are UTF-8 (what a terminal, a pipe or an editor
// gives); otherwise an even length is UTF-16LE and an odd one, which cannot
// be UTF-16, is legacy code page text.
WString DecodeText(std::string_view bytes);

}  // namespace quenlar
