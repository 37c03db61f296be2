/*
 * Turns the code-page page's choices into batches on the shared context. Convert and Restore run
 * as batches labelled "Convert" and FullToHalf as one labelled "Full to Half". Convert and Restore
 * first read the target rows through TMainContext's reader path, so the work sees loaded values,
 * and give up if the user stops that read. Convert keeps the converter of its last successful run
 * in converter_.
 */
#include "MainConvert.h"

#include "MainContext.h"
#include "MainPages.h"
#include "records/Converting.h"

namespace quenlar {

TConvertCommands::TConvertCommands(TMainContext& context, TCodePagePage& page) : context_(context), page_(page) {}

TConvertCommands::~TConvertCommands() = default;

void TConvertCommands::Convert() {
  const TConvertRequest request = page_.Request();
  // Set only inside the work, from the outcome of ConvertRows.
  std::unique_ptr<TCodePageConvert> converter;
  // Values the conversion had to leave as they were are named in the log.
  context_.RunBatch("Convert", context_.Targets(), [&](const TBatchProgress& p) {
    TConvertOutcome outcome =
        ConvertRows(context_.List(), context_.Targets(), request, context_.TagKind(), context_.Log(), p);
    converter = std::move(outcome.converter);
    return std::move(outcome.rows);
  });
  // An unsupported pair changes nothing and says nothing.
  if (converter) converter_ = std::move(converter);
}

void TConvertCommands::Restore() {
  // Only the target of the page's request is used for Restore.
  const TConvertTarget target = page_.Request().target;
  context_.RunBatch("Convert", context_.Targets(), [&](const TBatchProgress& p) {
    return RestoreStoredValues(context_.List(), context_.Targets(), target, context_.TagKind(), p);
  });
}

void TConvertCommands::FullToHalf() {
  // No rows are read first, unlike Convert and Restore.
  context_.RunBatch("Full to Half",
                    [&](const TBatchProgress& p) { return FullToHalfRows(context_.List(), context_.Targets(), p); });
}

}  // namespace quenlar
