#pragma once
// The frames and items of a record's tag as the command line and the All
// fields view list them: TagItems, with the size of each binary one, which
// is listed and kept but has no text to show.
#include <cstddef>
#include <vector>

#include "AudioTag.h"

namespace quenlar {

struct TListedItem {
  TTagItem item;
  std::size_t size = 0;  // the bytes of a binary frame or item as stored; 0 for text
};

// Empty before the row is read.
std::vector<TListedItem> ListTagItems(TTagRec& rec);

}  // namespace quenlar
