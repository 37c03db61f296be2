#pragma once
// A value typed for one field of the table, by the field's row, into the
// records of the rows concerned: the tag panel's edits for every field the
// table holds, not only the seven a list column used to name.
#include <vector>

#include "AudioTag.h"
#include "Batch.h"

namespace quenlar {

// Sets field `field` (a row of the field table) of every row's record to
// `text`; the row is read first, so that showing it later does not read the
// file over the edit. Only the records change: a save writes them. Nothing
// for a row the table does not have.
TBatchResult ApplyFieldValue(TTagList& list, const std::vector<int>& rows, int field, const WString& text,
                             std::uint8_t kind, const TBatchProgress& progress = {});

}  // namespace quenlar
