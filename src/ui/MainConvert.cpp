// The "Code Page" page: the choice of a conversion pair, made by releasing a
// mouse button over a source or destination button, and the two commands.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <algorithm>

#include "FileView.h"
#include "MainForm.h"
#include "QtText.h"
#include "records/Converting.h"

namespace quenlar {

namespace {
std::uint8_t CodeOf(const QRadioButton* b) { return static_cast<std::uint8_t>(b->property("code").toInt()); }
}  // namespace

void frmMain::ChooseSource(QRadioButton* button) {
  SourceCode_ = CodeOf(button);
  EnableDestinationsFor(SourceCode_);
  for (QRadioButton* d : destButtons_)
    if (d->isChecked()) DestCode_ = CodeOf(d);
  if (chkAutoChange->isChecked()) ConvertCmd();
}

void frmMain::ChooseDest(QRadioButton* button) {
  DestCode_ = CodeOf(button);
  if (chkAutoChange->isChecked()) ConvertCmd();
}

void frmMain::EnableDestinationsFor(std::uint8_t source) {
  const TDestinations allowed = EnableDestinations(source);
  bool onIsEnabled = false;
  QRadioButton* fallback = nullptr;
  for (QRadioButton* d : destButtons_) {
    const std::uint8_t code = CodeOf(d);
    const bool enabled = std::find(allowed.enabled.begin(), allowed.enabled.end(), code) != allowed.enabled.end();
    d->setEnabled(enabled);
    if (enabled && d->isChecked()) onIsEnabled = true;
    if (code == allowed.fallback) fallback = d;
  }
  cbtWinCP->setEnabled(allowed.windowsList);
  // Turning the default on is not a choice of its own: the caller reads
  // which destination is on afterwards.
  if (!onIsEnabled && fallback) fallback->setChecked(true);
}

void frmMain::ConvertCmd() {
  TConvertRequest request;
  request.source = SourceCode_;
  request.dest = DestCode_;
  request.sourceWinCodePage = FromQ(cbfWinCP->currentText());
  request.destWinCodePage = FromQ(cbtWinCP->currentText());
  request.target = rdFilename->isChecked() ? TConvertTarget::Filename : TConvertTarget::Tag;
  request.displayValue = chkDisplayValue->isChecked();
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
