/*
 * Fills a three-column tree with one detection outcome's candidates and keeps a copy of them. Row
 * i always stands for candidates_[i], and that is how a click, MarkApplied and SetCaptions find a
 * line's source. RankTargetSources runs the detection under the busy cursor and keeps only the
 * first outcome.
 */
#include "DetectList.h"

#include <QHeaderView>

#include "BusyCursor.h"
#include "settings/ResString.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {
// The column order of the header labels set in the constructor and in SetCaptions.
enum { kColSource, kColConfidence, kColPreview };
// Enough to recognise the text without making the page taller.
constexpr std::size_t kPreviewLines = 4;
}  // namespace

TDetectList::TDetectList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("lvDetect");
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setColumnCount(3);
  setHeaderLabels({ToQ(u"Source"), ToQ(u"Confidence"), ToQ(u"Before -> after")});
  header()->setStretchLastSection(true);
  header()->setSectionResizeMode(kColSource, QHeaderView::ResizeToContents);
  header()->setSectionResizeMode(kColConfidence, QHeaderView::ResizeToContents);
  noneText_ = ToQ(u"Already right");
  // A click chooses, as on the source buttons; a double click must not
  // choose twice, since with Auto Change a choice converts.
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // indexOfTopLevelItem gives -1 for an item that is not a top-level row; in that case, or past
    // the candidates, nothing is emitted.
    const int i = indexOfTopLevelItem(item);
    if (i >= 0 && static_cast<std::size_t>(i) < candidates_.size())
      Q_EMIT chosen(candidates_[static_cast<std::size_t>(i)].source);
  });
}

QString TDetectList::SourceText(const TDetectSource& source) const {
  QString text;
  switch (source.kind) {
    // Returns early, so this caption never gets the through or passes suffix.
    case TSourceKind::None: return noneText_;
    case TSourceKind::Big5: text = QStringLiteral("Big5"); break;
    case TSourceKind::Gbk: text = QStringLiteral("GBK"); break;
    case TSourceKind::ShiftJis: text = QStringLiteral("Shift-JIS"); break;
    case TSourceKind::EucKr: text = QStringLiteral("EUC_KR"); break;
    case TSourceKind::Koi8r: text = QStringLiteral("KOI8-R"); break;
    case TSourceKind::Windows: text = QStringLiteral("Windows %1").arg(source.codePage); break;
    case TSourceKind::Utf8: text = QStringLiteral("UTF-8"); break;
  }
  // "UTF-8 (1252, 2x)": shown through code page 1252 rather than the
  // legacy one, garbled twice.
  QStringList how;
  // A part is added only when it tells something: through 0 and one pass add nothing, so passes 3
  // alone gives "Big5 (3x)".
  if (source.through) how << QString::number(source.through);
  if (source.passes > 1) how << QStringLiteral("%1x").arg(source.passes);
  if (!how.isEmpty()) text += QStringLiteral(" (") + how.join(QStringLiteral(", ")) + QLatin1Char(')');
  return text;
}

void TDetectList::Show(const TDetectOutcome& outcome) {
  clear();
  // Rows are added in this copy's order, which keeps the row-to-candidate match.
  candidates_ = outcome.candidates;
  for (const TDetectedSource& c : candidates_) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(kColSource, SourceText(c.source));
    item->setText(kColConfidence, QString::number(c.confidence, 'f', 2));
    item->setTextAlignment(kColConfidence, Qt::AlignRight | Qt::AlignVCenter);
    QStringList lines;
    for (const TDetectPreview& p : c.preview) {
      // With six previews only the first four show, joined by bars in the cell and one per line in
      // the tooltip.
      if (lines.size() >= static_cast<qsizetype>(kPreviewLines)) break;
      lines << ToQ(p.before) + QStringLiteral(" -> ") + ToQ(p.after);
    }
    item->setText(kColPreview, lines.join(QStringLiteral("  |  ")));
    item->setToolTip(kColPreview, lines.join(QLatin1Char('\n')));
  }
  // The best line becomes current without being selected.
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0), kColSource, QItemSelectionModel::NoUpdate);
}

void TDetectList::MarkApplied(const TDetectSource& source) {
  // Every row is set, so an earlier mark is cleared in the same pass.
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    QTreeWidgetItem* item = topLevelItem(static_cast<int>(i));
    const bool applied = candidates_[i].source == source;
    item->setCheckState(kColSource, applied ? Qt::Checked : Qt::Unchecked);
    for (int c = 0; c < columnCount(); ++c) {
      QFont font = item->font(c);
      font.setBold(applied);
      item->setFont(c, font);
    }
  }
}

int TDetectList::AppliedLine() const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->checkState(kColSource) == Qt::Checked) return i;
  return -1;
}

void TDetectList::SetCaptions(const TResString& s) {
  setHeaderLabels({ToQ(s.DetectSource), ToQ(s.DetectConfidence), ToQ(s.DetectPreview)});
  // Only None rows show noneText_; the other source names are fixed strings.
  noneText_ = ToQ(s.DetectNone);
  for (std::size_t i = 0; i < candidates_.size(); ++i)
    if (candidates_[i].source.kind == TSourceKind::None)
      topLevelItem(static_cast<int>(i))->setText(kColSource, noneText_);
}

TDetectOutcome RankTargetSources(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                                 std::uint8_t kind) {
  // Lives until return, so the wait cursor stays while DetectSource runs.
  TBusyCursor busy;
  std::vector<TDetectOutcome> ranked = DetectSource(list, rows, target, kind, false);
  // No ranking gives an empty outcome; otherwise the first is moved out.
  return ranked.empty() ? TDetectOutcome{} : std::move(ranked.front());
}

}  // namespace quenlar
