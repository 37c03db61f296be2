/*
 * Puts one typed value into one field of every listed row's record, reading each row first; files
 * change only on a later save.
 */
#include "FieldEdit.h"

#include "Loading.h"

namespace quenlar {

TBatchResult ApplyFieldValue(TTagList& list, const std::vector<int>& rows, int field, const WString& text,
                             std::uint8_t kind, const TBatchProgress& progress) {
  // A field outside the table returns a default result and touches no row.
  if (field < 0 || field >= FieldCount()) return {};
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    EnsureLoaded(rec, kind);
    rec.SetTagValue(static_cast<std::uint8_t>(field), text);
    rec.HasTag = true;
    return TRowOutcome{r};
  });
}

}  // namespace quenlar
