/*
 * Arranges the file list header's columns: widths, order and which are hidden. Restore applies a
 * TWindowPlace's stored layout, or built-in widths and the field table's defaults when none fits.
 * Store writes the layout back as one width and one logical index per position. Built-in widths
 * come from fixed tables for the fixed and picture columns and from the field's kind for the
 * others, all scaled to the window's font by Px. A right click on the header rebuilds a checkable
 * menu of every non-fixed column, whose toggles show or hide columns through SetShown.
 */
#include "ListColumns.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <algorithm>

#include "FileListModel.h"
#include "FileView.h"
#include "FormBuild.h"
#include "settings/Options.h"

namespace quenlar {

using namespace form;

namespace {

// The columns that are no field; the Rename column is wide enough for a
// proposed name beside its arrow.
constexpr int kFixedWidths[kFixedColumns] = {215, 188, 150, 30, 60};
// Unscaled widths of the picture columns, in PictureOfColumn order.
constexpr int kPictureWidths[kPictureColumns] = {40, 70, 80};
// The chooser's names of the picture columns.
constexpr const char* kPictureColumnNames[kPictureColumns] = {"colPictureCount", "colPictureSize", "colPictureBytes"};

// Whether a column shows until the user chooses: the fixed ones always,
// a field as the table says, the picture columns not.
bool ShownByDefault(int column) {
  // A negative field means no field column. The picture columns are then hidden by default, and
  // the rest, the fixed ones, are shown.
  const int field = FieldOfColumnShown(column);
  if (field >= 0) return FieldTable()[static_cast<std::size_t>(field)].shown;
  return PictureOfColumn(column) < 0;
}

int KindWidth(TFieldKind kind) {
  switch (kind) {
    case TFieldKind::Number:
    case TFieldKind::NumberOfTotal:
    case TFieldKind::Total: return 40;
    case TFieldKind::Date: return 50;
    case TFieldKind::MultiLine: return 160;
    case TFieldKind::Text:
    case TFieldKind::Several: break;
  }
  // Text, Several and any other kind take 140 px before scaling.
  return 140;
}

}  // namespace

TListColumns::TListColumns(TFileView& view, TFileListModel& model, QWidget& window)
    : QObject(&window), view_(view), model_(model), window_(window), chooser_(new QMenu(&window)) {
  chooser_->setObjectName("mnuColumns");
  QHeaderView* header = view_.horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu is rebuilt on each right click, so its captions and check marks match the header as
  // it is now.
  connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
    PrepareChooser();
    chooser_->popup(header->mapToGlobal(at));
  });
}

int TListColumns::BuiltInWidth(int column) const {
  // Px scales by the font: with a 26 px character height the scale is 2, so column 0 gets 430 px.
  if (column < kFixedColumns) return Px(&window_, kFixedWidths[column]);
  if (const int which = PictureOfColumn(column); which >= 0) return Px(&window_, kPictureWidths[which]);
  return Px(&window_, KindWidth(FieldTable()[static_cast<std::size_t>(FieldOfColumnShown(column))].kind));
}

void TListColumns::Restore(const TWindowPlace& place) {
  QHeaderView* header = view_.horizontalHeader();
  const int count = model_.columnCount();
  // A layout kept before the picture columns came keeps its columns; the
  // picture columns join it at its end, hidden.
  std::vector<int> storedWidths(place.ColumnWidths.begin(), place.ColumnWidths.end());
  std::vector<int> order(place.ColumnOrder.begin(), place.ColumnOrder.end());
  // With 3 picture columns, a stored list of count-3 widths is padded with zeros, which Restore
  // reads as hidden picture columns.
  const auto before = static_cast<std::size_t>(count - kPictureColumns);
  if (storedWidths.size() == before) storedWidths.resize(static_cast<std::size_t>(count), 0);
  if (order.size() == before)
    for (int c = count - kPictureColumns; c < count; ++c) order.push_back(c);
  // The stored widths count only with exactly one per column; otherwise every column takes its
  // default.
  const bool widths = storedWidths.size() == static_cast<std::size_t>(count);
  for (int c = 0; c < count; ++c) {
    const int stored = widths ? storedWidths[static_cast<std::size_t>(c)] : -1;
    // A fixed column is shown even when its stored width is 0.
    const bool shown = widths ? stored > 0 || c < kFixedColumns : ShownByDefault(c);
    // A hidden column keeps its built-in width. A stored width below 8 scaled px is raised to it,
    // so a stored 3 becomes 8 at scale 1.
    view_.setColumnWidth(c, stored > 0 ? std::max(stored, Px(&window_, 8)) : BuiltInWidth(c));
    header->setSectionHidden(c, !shown);
  }
  // Captions are fitted only for the default layout; stored widths stay as the user left them.
  if (!widths) FitCaptions();
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  bool permutation = sorted.size() == static_cast<std::size_t>(count);
  // The order must hold each of 0 to count-1 exactly once; {2, 0, 0} fails, and the header keeps
  // its present order.
  for (int c = 0; permutation && c < count; ++c) permutation = sorted[static_cast<std::size_t>(c)] == c;
  if (permutation)
    for (int visual = 0; visual < count; ++visual)
      header->moveSection(header->visualIndex(order[static_cast<std::size_t>(visual)]), visual);
}

void TListColumns::Store(TWindowPlace& place) const {
  QHeaderView* header = view_.horizontalHeader();
  place.ColumnWidths.clear();
  place.ColumnOrder.clear();
  for (int c = 0; c < model_.columnCount(); ++c) {
    place.ColumnWidths.push_back(header->isSectionHidden(c) ? 0 : header->sectionSize(c));
    // logicalIndex of visual position c, so the list holds logical columns in their shown order,
    // as Restore reads it.
    place.ColumnOrder.push_back(header->logicalIndex(c));
  }
}

void TListColumns::FitCaptions() {
  QHeaderView* header = view_.horizontalHeader();
  for (int c = 0; c < model_.columnCount(); ++c) {
    if (header->isSectionHidden(c)) continue;
    const QString text = model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const int caption = header->fontMetrics().horizontalAdvance(text) +
                        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) + Px(&window_, 8);
    // Only widens: a column already wide enough keeps its width.
    if (header->sectionSize(c) < caption) header->resizeSection(c, caption);
  }
}

bool TListColumns::Shown(int column) const { return !view_.horizontalHeader()->isSectionHidden(column); }

void TListColumns::SetShown(int column, bool shown) {
  // Fixed columns, columns out of range and calls that change nothing are ignored.
  if (column < kFixedColumns || column >= model_.columnCount() || Shown(column) == shown) return;
  QHeaderView* header = view_.horizontalHeader();
  header->setSectionHidden(column, !shown);
  if (!shown) return;
  // A column shown again takes its built-in width, wide enough for its caption.
  header->resizeSection(column, BuiltInWidth(column));
  FitCaptions();
}

void TListColumns::PrepareChooser() {
  chooser_->clear();
  for (int c = kFixedColumns; c < model_.columnCount(); ++c) {
    // A separator sets the picture columns apart from the field columns.
    if (c == ColumnOfPicture(0)) chooser_->addSeparator();
    QAction* a = chooser_->addAction(model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    const int which = PictureOfColumn(c);
    a->setObjectName(which >= 0 ? QString::fromLatin1(kPictureColumnNames[which])
                                : QStringLiteral("col") + QString::fromLatin1(FieldTable()[static_cast<std::size_t>(c - kFixedColumns)].key));
    a->setCheckable(true);
    a->setChecked(Shown(c));
    // clear() deletes the previous items along with these connections, so each rebuild leaves one
    // connection per column.
    connect(a, &QAction::toggled, this, [this, c](bool on) { SetShown(c, on); });
  }
}

}  // namespace quenlar
