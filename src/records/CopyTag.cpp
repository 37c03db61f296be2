#include "CopyTag.h"

#include "Loading.h"

namespace quenlar {

TBatchResult SaveValuesAs(TTagList& dest, const std::vector<int>& rows, const TValuesOf& valuesOf,
                          const TTagSettings& to, TLog& log, const TBatchProgress& progress) {
  std::vector<int> kept;
  for (int r : rows)
    if (valuesOf(r)) kept.push_back(r);
  // The seven always; another field when the source has a value for it and
  // the destination kind a place: a field the source kind cannot hold (an
  // ID3v1 tag has no album artist) leaves the destination's own value.
  const std::span<const TFieldDef> table = FieldTable();
  std::vector<bool> holds(table.size());
  for (std::size_t row = 0; row < table.size(); ++row) holds[row] = KindHoldsField(to, table[row]);
  return ReadEditSave(dest, kept, to, log, [&](int r) {
    TTagRec& rec = dest.Items(r);
    const TTagRec& from = *valuesOf(r);
    for (std::size_t row = 0; row < table.size(); ++row) {
      const auto code = static_cast<std::uint8_t>(row);
      if (row < kTagFieldCount || (holds[row] && !from.TagValue(code).empty())) rec.SetTagValue(code, from.TagValue(code));
    }
    rec.HasTag = true;
    CopyValuesToTag(rec);
  }, progress);
}

TBatchResult CopyTagKind(TTagList& dest, const std::vector<int>& rows, std::uint8_t fromKind,
                         const TTagSettings& to, TLog& log, const TBatchProgress& progress) {
  // The source tags are read into a list of their own kind, row for row.
  auto source = NewTagList();
  for (int r = 0; r < dest.Count(); ++r) source->Add(NewTagRecFromPath(dest.Items(r).DiskPath()));
  std::vector<int> read = RowsWith(ReadRows(*source, rows, fromKind, true, log), TOutcome::Done);
  TBatchResult result;
  std::vector<int> withTag;
  for (int r : read) {
    if (source->Items(r).HasTag) withTag.push_back(r);
    else result.push_back({r, TOutcome::Failed, u"no tag of the kind to copy from"});
  }
  TBatchResult saved = SaveValuesAs(dest, withTag, [&](int r) { return &source->Items(r); }, to, log, progress);
  result.insert(result.end(), saved.begin(), saved.end());
  return result;
}

}  // namespace quenlar
