#pragma once
// Copying tag values from one kind of tag to another in the same files (an
// ID3v1 tag into ID3v2, whose text is not bound to a code page), and saving
// values worked out on one kind, such as repaired text, into another. Each
// save is an ordinary save of the destination kind: safe, journaled, one
// open of the file.
#include <functional>

#include "Editing.h"

namespace quenlar {

// For each row of `dest` (a list whose records are of `to.kind`), the
// record holding the values to store, or null to leave the row alone.
using TValuesOf = std::function<const TTagRec*(int row)>;

// Stores the fields of each row's source record (see SaveValuesAs in
// CopyTag.cpp for which) in the row's
// tag of `to.kind` and saves it. A row left alone gets no outcome.
TBatchResult SaveValuesAs(TTagList& dest, const std::vector<int>& rows, const TValuesOf& valuesOf,
                          const TTagSettings& to, TLog& log, const TBatchProgress& progress = {});

// Copy tag to another kind: reads each row's tag of `fromKind` and stores
// its values in the tag of `to.kind`, for the rows of `dest` (records of
// `to.kind`). A file without a tag of `fromKind` is left alone, with the
// outcome Failed and a message that says so; one that cannot be read is
// logged.
TBatchResult CopyTagKind(TTagList& dest, const std::vector<int>& rows, std::uint8_t fromKind,
                         const TTagSettings& to, TLog& log, const TBatchProgress& progress = {});

}  // namespace quenlar
