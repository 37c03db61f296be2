// The commands of the "Code Page" page.
#include "FileView.h"
#include "MainForm.h"
#include "MainPages.h"
#include "ui/base/QtText.h"
#include "records/Converting.h"

namespace quenlar {

void frmMain::ConvertCmd() {
  const TConvertRequest request = codePage_->Request();
  std::unique_ptr<TCodePageConvert> converter;
  // Values the conversion had to leave as they were are named in the log.
  RunBatch([&](const TBatchProgress& p) {
    TConvertOutcome outcome = ConvertRows(*list_, Targets(), request, TagKind_, log_, p);
    converter = std::move(outcome.converter);
    return std::move(outcome.rows);
  });
  // An unsupported pair changes nothing and says nothing.
  if (converter) Converter_ = std::move(converter);
}

void frmMain::FullToHalfCmd() {
  RunBatch([&](const TBatchProgress& p) { return FullToHalfRows(*list_, Targets(), p); });
}

}  // namespace quenlar
