// The "Code Page" page: the choice of a conversion pair, made by releasing a
// mouse button over a source or destination button, and the two commands.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <algorithm>

#include "BusyCursor.h"
#include "FileListModel.h"
#include "FileView.h"
#include "MainForm.h"
#include "ui/base/QtText.h"
#include "records/Converting.h"

namespace quenlar {

namespace {
constexpr std::size_t kRowsPerSlice = 256;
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
  TBusyCursor busy;
  const std::vector<int> rows = Targets();
  // Rows are converted a slice at a time so that the window shows the
  // progress; each row's conversion stands on its own, so the outcome is
  // that of one pass.
  std::unique_ptr<TCodePageConvert> converter;
  const std::size_t logged = log_.Lines.size();
  BeginProgress(static_cast<int>(rows.size()));
  std::size_t done = 0;
  do {
    const std::size_t end = std::min(rows.size(), done + kRowsPerSlice);
    const std::vector<int> slice(rows.begin() + static_cast<std::ptrdiff_t>(done),
                                 rows.begin() + static_cast<std::ptrdiff_t>(end));
    converter = ConvertRows(*list_, slice, request, TagKind_, log_).converter;
    // An unsupported pair changes nothing and says nothing.
    if (!converter) break;
    done = end;
    StepProgress(static_cast<int>(done), static_cast<int>(rows.size()));
  } while (done < rows.size());
  EndProgress();
  if (!converter) return;
  // Values the conversion had to leave as they were are named in the log.
  AppendLog(logged);
  Converter_ = std::move(converter);
  model_->Redraw();
}

void frmMain::FullToHalfCmd() {
  TBusyCursor busy;
  const std::vector<int> rows = Targets();
  BeginProgress(static_cast<int>(rows.size()));
  for (std::size_t done = 0; done < rows.size();) {
    const std::size_t end = std::min(rows.size(), done + kRowsPerSlice);
    FullToHalfRows(*list_, std::vector<int>(rows.begin() + static_cast<std::ptrdiff_t>(done),
                                            rows.begin() + static_cast<std::ptrdiff_t>(end)));
    done = end;
    StepProgress(static_cast<int>(done), static_cast<int>(rows.size()));
  }
  EndProgress();
  model_->Redraw();
}

}  // namespace quenlar
