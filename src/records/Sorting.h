#pragma once
// The list's order by one of the things it shows: names and folders as the
// file manager orders them, the fields the table marks as numbers (track,
// disc, year, BPM ...) by number, every other text by
// the user's collation. Sorting reorders the records themselves, so that
// every rule that walks rows "in order" walks the order shown.
#include <cstdint>
#include <vector>

#include "AudioTag.h"

namespace quenlar {

enum class TSortBy : std::uint8_t { Name, Folder, RenameState, SaveState, Version, Field };

struct TSortOrder {
  TSortBy by = TSortBy::Name;
  std::uint8_t field = 0;  // for TSortBy::Field: the field's row in the field table
  bool descending = false;
};

// Whether the order depends on tag values (the rows must be read first).
bool SortNeedsTags(const TSortOrder& how);
// The new order as a permutation for TTagList::Reorder. Rows that compare
// equal keep their present order; descending is the ascending order turned
// round except for such rows.
std::vector<int> SortedOrder(const TTagList& list, const TSortOrder& how);

}  // namespace quenlar
