/*
 * The file list's table view. It selects whole rows and edits names in place through a delegate
 * that preselects the part before the extension. It turns text/uri-list drops into local byte
 * paths sent with filesDropped. Header clicks only emit sortRequested; when the model is a
 * TFileListModel, its sortChanged signal drives the header's sort indicator, and each paint tells
 * it the page size and the rows on screen. Selection changes, and moves of the current cell onto a
 * selected row, emit selectionSettled. Tooltips show a cell's whole text only when its column is
 * too narrow for it.
 */
#include "FileView.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "FileListModel.h"

namespace quenlar {

namespace {
// Drag enter and move accept only this format, and a drop reads its data from it.
constexpr const char* kUriListMime = "text/uri-list";

// The name editor starts with the name selected up to its extension, so
// that typing replaces the name and keeps the kind of file.
class TNameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    QStyledItemDelegate::setEditorData(editor, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    // The view selects the whole text once the editor is set up: the
    // selection is made after it.
    QPointer<QLineEdit> guarded(line);
    QMetaObject::invokeMethod(
        line,
        [guarded] {
          // The editor may be gone before the queued call runs, for example if editing ended at
          // once; the QPointer is null then.
          if (!guarded) return;
          const QString text = guarded->text();
          const int dot = text.lastIndexOf(QLatin1Char('.'));
          // "song.mp3" has its dot at 4, so "song" is selected. ".hidden" (dot at 0) and "readme"
          // (no dot, -1) get their whole text selected.
          guarded->setSelection(0, dot > 0 ? dot : text.size());
        },
        Qt::QueuedConnection);
  }
};
}  // namespace

TFileView::TFileView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(true);
  setWordWrap(false);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // Tab leaves the list for the next control instead of walking its cells.
  setTabKeyNavigation(false);
  // Only column 0, the name, gets this delegate; the other columns keep the default editor.
  setItemDelegateForColumn(0, new TNameDelegate(this));
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  // The view accepts drops but never starts a drag of its own rows.
  setDragDropMode(QAbstractItemView::DropOnly);
  setContextMenuPolicy(Qt::CustomContextMenu);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  // Sorting is the model's (it may read rows first), not the header's.
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { Q_EMIT sortRequested(column); });
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A fixed row height; paintEvent divides the viewport height by it to count the rows of a page.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

std::vector<int> TFileView::SelectedRows() const {
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  // With whole-row selection, selectedRows gives one index per selected row, in selection order;
  // the sort makes FirstSelectedRow the lowest row.
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TFileView::FirstSelectedRow() const {
  const std::vector<int> rows = SelectedRows();
  // -1 when nothing is selected; EditName ignores it.
  return rows.empty() ? -1 : rows.front();
}

void TFileView::SelectRows(const std::vector<int>& rows) {
  if (!model() || !selectionModel()) return;
  QItemSelection sel;
  for (int r : rows)
    if (r >= 0 && r < model()->rowCount()) sel.select(model()->index(r, 0), model()->index(r, model()->columnCount() - 1));
  selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

void TFileView::EditName(int row) {
  if (!model() || row < 0 || row >= model()->rowCount()) return;
  const QModelIndex index = model()->index(row, 0);
  scrollTo(index);
  setCurrentIndex(index);
  // edit starts the editor only when the model's flags make the cell editable.
  edit(index);
}

std::vector<std::string> TFileView::PathsFromUriList(const QByteArray& uriList) {
  std::vector<std::string> paths;
  for (QByteArray line : uriList.split('\n')) {
    // trimmed also drops the carriage return of CRLF line ends; lines starting with '#' are
    // comments in a uri-list.
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QUrl url = QUrl::fromEncoded(line);
    // Only file URLs count; other schemes are skipped.
    if (!url.isLocalFile()) continue;
    // The encoded path carries the name's bytes; decoding them ourselves
    // keeps names that are not UTF-8.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.isEmpty()) paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return paths;
}

void TFileView::dragEnterEvent(QDragEnterEvent* event) {
  // Without accepting here, no move or drop events follow for this drag.
  if (event->mimeData()->hasFormat(kUriListMime)) event->acceptProposedAction();
  else event->ignore();
}

void TFileView::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(kUriListMime)) event->acceptProposedAction();
  else event->ignore();
}

void TFileView::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = PathsFromUriList(event->mimeData()->data(kUriListMime));
  // A drop with no local file is refused, so the source sees it as not taken.
  if (paths.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  Q_EMIT filesDropped(paths);
}

void TFileView::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  // Only a TFileListModel is linked; with any other model the sort indicator stays hidden, as the
  // constructor left it.
  if (auto* list = qobject_cast<TFileListModel*>(model))
    connect(list, &TFileListModel::sortChanged, this, [this](int column, bool descending) {
      // A negative column means no order, so the indicator is hidden.
      horizontalHeader()->setSortIndicatorShown(column >= 0);
      horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

void TFileView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  auto* list = qobject_cast<TFileListModel*>(model());
  if (!list) return;
  // The page size is the visible height in rows plus one for a partly shown row: 400 px with 20 px
  // rows gives 21. max(1, …) keeps a zero row height from dividing.
  list->SetPageRows(viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1);
  if (list->rowCount() == 0) return;
  const int first = rowAt(0);
  if (first < 0) return;
  int last = rowAt(viewport()->height() - 1);
  // Below the last row rowAt gives -1, so the last row ends the range.
  if (last < 0) last = list->rowCount() - 1;
  list->ShowingRows(first, last);
}

void TFileView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  // Also when nothing is selected any more: the tag panel then shows nothing.
  Q_EMIT selectionSettled();
}

QString TFileView::CellToolTip(const QModelIndex& index) const {
  if (!index.isValid() || !model()) return {};
  // The model's own tooltip wins over the clipped-text check.
  const QString own = model()->data(index, Qt::ToolTipRole).toString();
  if (!own.isEmpty()) return own;
  const QString text = model()->data(index, Qt::DisplayRole).toString();
  if (text.isEmpty()) return {};
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  const int needed = itemDelegateForIndex(index)->sizeHint(option, index).width();
  // For example, text needing 180 px in a 150 px column gets its tooltip; text that fits gets
  // none.
  return needed > columnWidth(index.column()) ? text : QString();
}

bool TFileView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = CellToolTip(indexAt(help->pos()));
    // Hiding on an empty result keeps the tip of another cell from lingering.
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(indexAt(help->pos())));
    // Returning true here keeps the base class from showing the model's tooltip by itself.
    return true;
  }
  return QTableView::viewportEvent(event);
}

QModelIndex TFileView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if ((action == MoveHome || action == MoveEnd) && model() && model()->rowCount() > 0) {
    // With no current cell, the move lands in column 0.
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    return model()->index(action == MoveHome ? 0 : model()->rowCount() - 1, column);
  }
  return QTableView::moveCursor(action, modifiers);
}

void TFileView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Moving onto an unselected row emits nothing here; the selection change that usually follows
  // emits through selectionChanged.
  if (current.isValid() && selectionModel() && selectionModel()->isRowSelected(current.row(), {}))
    Q_EMIT selectionSettled();
}

}  // namespace quenlar
