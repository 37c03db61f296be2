#pragma once
// The file list view: full-row multiple selection, grid lines, movable
// columns, in-place editing of the name column, and files dropped from the
// desktop.
#include <QTableView>

#include "platform/Types.h"

namespace quenlar {

class TFileView : public QTableView {
  Q_OBJECT

 public:
  explicit TFileView(QWidget* parent = nullptr);

  // Selected rows, ascending.
  std::vector<int> SelectedRows() const;
  int FirstSelectedRow() const;
  void SelectRows(const std::vector<int>& rows);
  // Starts the in-place editor on the name of a row.
  void EditName(int row);
  // The whole text of a cell it shows cut short (or the model's own
  // tooltip); empty when the cell shows all of it.
  QString CellToolTip(const QModelIndex& index) const;
  // The header shows the order of a file list model.
  void setModel(QAbstractItemModel* model) override;

  // The paths of a text/uri-list as the bytes on disk give them, so that
  // names that are not UTF-8 arrive intact.
  static std::vector<std::string> PathsFromUriList(const QByteArray& uriList);

 Q_SIGNALS:
  // A click on a column's caption.
  void sortRequested(int column);
  void filesDropped(const std::vector<std::string>& paths);
  // The selection changed (or the focus moved to a selected row): the tag
  // panel shows the selected rows.
  void selectionSettled();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // Rows are what the list holds: Home and End (with or without Ctrl) go to
  // the first and last row, in the column the cursor is in.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  // Tells the model which rows were just drawn, so that they are read first.
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
};

}  // namespace quenlar
