#pragma once
// The file list as Qt sees it: row i is record i of the record list, and
// every cell text is asked of the record when the view draws the cell. A
// row not read yet shows its name at once and asks the reader threads for
// its tag; the cells fill in when the read is back. Rows that never become
// visible (or come near it) are never read.
//
// Who owns what: records belong to the window's thread alone. A reader
// thread gets a copy of the path and the kind, reads into a fresh tag
// object and hands that back; the model installs it here, on the window's
// thread, unless the list was cleared or read again meanwhile (the job's
// generation is old), in which case the answer is dropped unseen.
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "records/AudioTag.h"
#include "records/ReadPool.h"
#include "records/Sorting.h"

namespace quenlar {

// The list's columns that are no field; every row of the field table
// follows them, in table order, as column kFixedColumns + row.
enum TListColumn : int {
  lcFileName = 0,
  lcFolder,
  lcRename,
  lcState,
  lcVersion,
  kFixedColumns,
};

inline int ColumnOfField(int field) { return kFixedColumns + field; }
// The field (a row of the field table) a column shows, or -1.
inline int FieldOfColumnShown(int column) {
  return column >= kFixedColumns && column - kFixedColumns < FieldCount() ? column - kFixedColumns : -1;
}
// After the fields, the columns of a row's pictures, hidden until chosen:
// how many, the shown picture's width and height, the bytes of them all.
enum TPictureColumn : int { pcCount = 0, pcFrontSize, pcBytes, kPictureColumns };
inline int ColumnOfPicture(int which) { return kFixedColumns + FieldCount() + which; }
// The picture column a column is, or -1.
inline int PictureOfColumn(int column) {
  const int which = column - kFixedColumns - FieldCount();
  return which >= 0 && which < kPictureColumns ? which : -1;
}

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TFileListModel(TTagList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  // The fixed columns, one per row of the field table and the picture
  // columns.
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The end of an in-place edit of a name: the file is renamed at once.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Rows are read again with the new kind as they are next shown.
  void SetTagKind(std::uint8_t kind);
  std::uint8_t TagKind() const { return kind_; }
  // Icons are switched on once per run and never off again.
  void ShowIcons();
  bool IconsShown() const { return showIcons_; }
  void SetHeader(int column, const QString& text);
  // The tooltip of a name that is not UTF-8: %1 the name shown, %2 its bytes.
  void SetNotUtf8Text(const QString& text) { notUtf8Text_ = text; }

  // After the list was cleared and refilled.
  void Reset();
  // After records were appended at the end.
  void Appended(int oldCount);
  // After records changed in place: every visible row is drawn again.
  void Redraw();
  void RedrawRow(int row);
  // After every record was marked unread (Reload): answers under way are
  // dropped and shown rows are read again.
  void ReadAgain();

  // The view tells which rows it shows after each paint; the rows ahead
  // in the direction it last moved are read next.
  void ShowingRows(int first, int last);
  // How many rows the view shows at once: a list filled anew has its first
  // page asked for at once, before the view has drawn it.
  void SetPageRows(int rows) { pageRows_ = rows; }
  // A pattern being typed in "Guess Tag from Filename": the tag cells of
  // `rows` show the values it would give, marked as pending; the records
  // are left alone until the pattern is applied. An empty `rows` ends it.
  void SetGuessPreview(const std::vector<int>& rows, const WString& pattern);
  bool IsPending(int row, int column) const;

  // Reads the rows not read yet, ahead of the rest, and waits: `wait` is
  // called with (rows read, rows in all) until all are; it lets events run
  // (the answers come as events) and returns false to give up. True when
  // every row is read.
  using TWait = std::function<bool(int done, int total)>;
  bool ReadRows(const std::vector<int>& rows, const TWait& wait);
  // No read runs when this returns, and none starts until rows are shown or
  // asked for again: the records are the caller's to change.
  void SettleReads();
  TReadPool& Pool() { return *pool_; }
  bool IsRead(int row) const { return row >= 0 && row < list_.Count() && list_.Made(row) && list_.Made(row)->Loaded; }

  // Reorders the records by a column; the selection and the current row
  // follow their records. The rows must be read first for a tag column
  // (SortNeedsTags).
  static TSortOrder SortOrderOf(int column, bool descending);
  void SortBy(int column, bool descending);
  // The column the list is sorted by (-1: the order it was listed in). A
  // list filled anew keeps an order that needs no tags and drops one that
  // does (reading every row of a new folder is not what opening it asks).
  int SortColumn() const { return sortColumn_; }
  bool SortDescending() const { return sortDescending_; }
  // The order to take when the list is next filled (the one remembered).
  void SetSortOrder(int column, bool descending);

 Q_SIGNALS:
  // Rows whose tag was just installed.
  void rowsRead(const std::vector<int>& rows);
  void sortChanged(int column, bool descending);

 private:
  QIcon IconFor(const TTagRec& rec) const;
  QVariant PictureCell(TTagRec& rec, int which) const;
  void Ask(int row) const;
  void ScheduleDispatch() const;
  void Dispatch();
  void Arrived(TReadPool::TDone&& done);
  void Drain();
  int RowOf(const TTagRec* rec, int hint) const;
  TReadPool::TJob JobFor(int row) const;
  void NewGeneration();

  TTagList& list_;
  std::uint8_t kind_ = tkID3v1;
  bool showIcons_ = false;
  int shownCount_ = 0;  // the row count the view was last told
  // One per column, taken from the table in use when the model was made.
  std::vector<QString> headers_;
  QString notUtf8Text_ = QStringLiteral("%1 (the name is not UTF-8: %2)");
  mutable QHash<QString, QIcon> iconCache_;
  // The width and height of each row's shown picture, read from its first
  // bytes once the column shows it, and the picture they were read from.
  struct TCoverSize {
    std::int64_t fileAt;
    std::uint64_t size;
    std::uint32_t width, height;
  };
  mutable std::unordered_map<const TTagRec*, TCoverSize> coverSizes_;

  // Reading. Answers wait in `arrived_` (filled by the readers) until the
  // window's thread drains them.
  int sortColumn_ = -1;
  bool sortDescending_ = false;
  std::uint64_t generation_ = 1;
  std::uint64_t listGeneration_ = 0;
  mutable std::vector<int> asked_;  // unread rows drawn since the last dispatch
  mutable bool dispatchPending_ = false;
  int firstShown_ = -1, lastShown_ = -1;
  int pageRows_ = 0;
  bool movingUp_ = false;
  std::unordered_set<const TTagRec*> needed_;  // unread rows a command waits for
  std::mutex arrivedMutex_;
  std::vector<TReadPool::TDone> arrived_;
  bool drainPosted_ = false;  // guarded by arrivedMutex_
  // The values a pattern being typed would give, by record; none where the
  // pattern does not name the field.
  std::unordered_map<const TTagRec*, std::vector<std::optional<WString>>> preview_;
  std::unique_ptr<TReadPool> pool_;  // last: its threads stop before the rest goes
};

}  // namespace quenlar
