#pragma once
// Which source the conversion page should convert the target rows from:
// the detector's ranking for their tag values or file names, each candidate
// with a preview of what converting with it gives.
#include <optional>
#include <vector>

#include "Converting.h"
#include "text/Detect.h"

namespace quenlar {

struct TDetectPreview {
  int row = 0;
  WString field;  // the field's caption ("Artist", "Album Artist", ...) or "Filename"
  WString before;
  WString after;  // what converting with the candidate gives
};

struct TDetectedSource {
  TDetectSource source;
  double confidence = 0;
  std::vector<int> implausible;  // list rows the candidate leaves unexplained
  std::vector<int> asShown;      // list rows that read right as they are, beside the others
  std::vector<TDetectPreview> preview;
};

struct TDetectOutcome {
  int row = -1;  // the row of a per-file ranking; -1 for a pooled one
  std::vector<TDetectedSource> candidates;  // best first
};

// The conversion request that converts from a detected source: Big5 to
// Unicode in Traditional forms, GBK to Unicode as the forms are, the others
// to Unicode, through the code page and as many times as the text was
// garbled. Not meaningful for "none".
TConvertRequest ConvertRequestFor(const TDetectSource& source, TConvertTarget target);

// Ranks the sources of the rows' values: the text fields of the table that
// hold words (not numbers, dates or ids), as stored in the file, or the
// names on disk. Pooled over all rows
// (one outcome), or one outcome per row with `perFile`. The preview shows the
// values of the first `previewRows` rows, converted exactly as a conversion
// with the candidate would.
std::vector<TDetectOutcome> DetectSource(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                                         std::uint8_t kind, bool perFile, int previewRows = 3);

// The least confidence with which a top candidate converts unasked: on the
// development corpus a top candidate of 0.8 or more was right 999 times in
// 1000, and a wrong conversion garbles text a second time.
inline constexpr double kAutoConvertConfidence = 0.8;

// What "convert from the detected source" does with the rows: the request of
// the pooled top candidate, or why nothing should be converted (the text
// already reads right, or no candidate is sure enough). The request is for
// `rows`, the rows the candidate explains; `left` are those it leaves byte
// for byte (they read right as they are, or it cannot explain them), and
// `note` says so.
struct TAutoSource {
  std::optional<TConvertRequest> request;
  std::vector<int> rows;
  std::vector<int> left;
  WString note;
  std::optional<TDetectedSource> top;
  WString refusal;
};
TAutoSource AutoConvertSource(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                              std::uint8_t kind);

}  // namespace quenlar
