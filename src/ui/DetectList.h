#pragma once
// The Code Page page's list of detected sources: one line per candidate
// (source, confidence, what the first values become), best first. Clicking
// a line chooses its source.
#include <QTreeWidget>

#include "records/Detecting.h"

namespace quenlar {

struct TResString;

class TDetectList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TDetectList(QWidget* parent);
  void Show(const TDetectOutcome& outcome);
  void SetCaptions(const TResString& strings);
  const std::vector<TDetectedSource>& Candidates() const { return candidates_; }
  // Shows the line of `source` as the one applied (checked, in bold), and
  // no other.
  void MarkApplied(const TDetectSource& source);
  // The line shown as applied, or -1.
  int AppliedLine() const;

 Q_SIGNALS:
  void chosen(const quenlar::TDetectSource& source);

 private:
  QString SourceText(const TDetectSource& source) const;

  std::vector<TDetectedSource> candidates_;
  QString noneText_;
};

// The pooled ranking of the target rows, under the busy cursor: tag values
// are read from the files that the list has not read yet.
TDetectOutcome RankTargetSources(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                                 std::uint8_t kind);

}  // namespace quenlar
