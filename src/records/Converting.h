#pragma once
// The conversion page's work on the records: converting tag values or file
// names of the target rows with a code page converter, Full to Half on file
// names, and which destinations go with a source.
#include <memory>

#include "AudioTag.h"
#include "Batch.h"
#include "Log.h"
#include "text/CodePageTable.h"
#include "text/CodePages.h"

namespace quenlar {

enum class TConvertTarget { Tag, Filename };

struct TConvertRequest {
  std::uint8_t source = kSourceGbk;
  std::uint8_t dest = kDestBig5;
  WString sourceWinCodePage;  // the texts of the two "Windows" lists
  WString destWinCodePage;
  TConvertTarget target = TConvertTarget::Tag;
  // On: convert what the list shows (conversions compound). Off: start again
  // from the values stored in the file, or the name on disk.
  bool displayValue = false;
  // Text shown through another code page than the legacy one (a Unicode
  // field garbled elsewhere; 0: the legacy one), or garbled `passes` times.
  std::int32_t throughCodePage = 0;
  int passes = 1;
};

// The code page a conversion uses: the source list's number for a
// "Windows" or "UTF-8" source, else the destination list's for a "Windows"
// destination, else 0.
std::int32_t RequestCodePage(const TConvertRequest& request);

// The converter of a request (none for a pair the page does not offer).
std::unique_ptr<TCodePageConvert> MakeConverter(const TConvertRequest& request);

struct TConvertOutcome {
  // The converter made (the window keeps it until the next conversion);
  // none when the pair is not supported and nothing changed.
  std::unique_ptr<TCodePageConvert> converter;
  // One outcome per row reached: Kept for a row with a value the source
  // step could not turn back into bytes (that value is left as it was, and
  // the log says which file and field), Done for the others.
  TBatchResult rows;
  explicit operator bool() const { return converter != nullptr; }
};

TConvertOutcome ConvertRows(TTagList& list, const std::vector<int>& rows, const TConvertRequest& request,
                            std::uint8_t kind, TLog& log, const TBatchProgress& progress = {});
// The values a conversion from stored values starts from, back in the rows:
// the tag's values as read (or last saved), or the name on disk.
TBatchResult RestoreStoredValues(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                                 std::uint8_t kind, const TBatchProgress& progress = {});
// FileName := FullToHalf(FileName) for each row; tags and names on disk stay.
TBatchResult FullToHalfRows(TTagList& list, const std::vector<int>& rows, const TBatchProgress& progress = {});

struct TDestinations {
  std::vector<std::uint8_t> enabled;  // destination codes that pair with the source
  bool windowsList = false;           // whether the destination code page list is enabled
  std::uint8_t fallback = 0;          // turned on when none of the enabled ones is on
};
TDestinations EnableDestinations(std::uint8_t source);
// The destination after choosing `source` while `current` is on: kept when
// it pairs with the source, else the source's default.
std::uint8_t DestinationAfterSource(std::uint8_t source, std::uint8_t current);

}  // namespace quenlar
