#pragma once
// Which legacy code page garbled text was written in: ranks the sources the
// conversion page converts from for a set of tag values or file names.
//
// Tag values are short (a title, an artist), so a general detector sees too
// little of each. The ranking weighs, for every candidate source, whether it
// can produce the bytes at all, how plausible the text it decodes is in the
// languages written in that code page (character and pair statistics learnt
// from message translations), and what uchardet and ICU's detector make of the
// same bytes; the evidence of all rows is pooled, since the files of one folder
// usually share one source.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CodePageTable.h"
#include "DetectSource.h"
#include "platform/Types.h"

namespace quenlar {


// One value as the detector sees it.
struct TDetectValue {
  WString text;       // as shown
  std::string bytes;  // the bytes it had: the shown text through the reader's code page
  bool carried = true;   // the reader's code page holds the text, so `bytes` are its bytes
  bool unicode = false;  // read from a UTF-8 or UTF-16 field
};

// A value shown through the reader's code page (the legacy code page).
TDetectValue MakeDetectValue(WStringView text, bool unicode, int readerCodePage);
// A value whose bytes are known; its text is their reading.
TDetectValue MakeDetectValueFromBytes(std::string bytes, int readerCodePage);

using TDetectRow = std::vector<TDetectValue>;  // the values of one file

struct TDetectCandidate {
  TDetectSource source;
  // 0..1; the candidates of one ranking add up to 1. On the development
  // corpus a top candidate of 0.8 or more was right 999 times in 1000.
  double confidence = 0;
  double score = 0;       // log-likelihood, for comparing within one ranking
  // Rows this source cannot produce, or that read much better another way.
  std::vector<int> implausible;
  // Rows that read right as shown beside the others of a pooled ranking
  // (an album re-tagged in part): converting with the source leaves them.
  std::vector<int> asShown;
};

struct TDetectOptions {
  bool own = true;       // the language model and script checks
  bool uchardet = true;  // uchardet's guess
  bool icu = true;       // ICU's charset detector
  // Weights, in nats per value: how much more a reading must explain before
  // text that may already be right is converted, and what the libraries'
  // guesses count.
  double noneBonus = 3;
  double unicodeNoneBonus = 2;
  double uchardetWeight = 3;
  double icuWeight = 3;
  // A single short value tells the libraries little: their guess for one
  // row counts this much of what it counts per row of a pool.
  double singleRowLibraryScale = 0.5;
  // What each valid multi-byte UTF-8 sequence counts for the UTF-8 source:
  // legacy text rarely forms one by chance.
  double utf8Sequence = 2;
  // What it costs a pooled source to leave a row as shown, and the prior
  // against a code page the text went through other than the reader's own
  // (1252 the least, as most garbling went through it).
  double asShownCost = 8;
  double through1252 = 2;
  double throughOther = 4;
  // What it costs legacy text taken as already right to read as a language
  // not written in the reader's code page.
  double otherLanguageCost = 2;
  // What a control character costs text taken as already right.
  double controlCost = 15;
  bool throughs = true;  // other code pages than the reader's for Unicode fields
};

// Holds its converters and the two library detectors: one detector serves
// one thread at a time.
class TSourceDetector {
 public:
  // `readerCodePage`: the code page the values were shown through; the
  // source equal to it is "none".
  explicit TSourceDetector(int readerCodePage, TDetectOptions options = {});
  ~TSourceDetector();
  TSourceDetector(const TSourceDetector&) = delete;
  TSourceDetector& operator=(const TSourceDetector&) = delete;

  // The candidates for all rows together, best first; sources that cannot
  // produce the bytes of any row are left out.
  std::vector<TDetectCandidate> RankPooled(const std::vector<TDetectRow>& rows) const;
  // One ranking per row.
  std::vector<std::vector<TDetectCandidate>> RankEach(const std::vector<TDetectRow>& rows) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace quenlar
