#pragma once
// The file list as Qt sees it: row i is record i of the record list, and
// every cell text is asked of the record when the view draws the cell. The
// first such request for a row reads the file's tag (records decide how);
// rows that never become visible are never read.
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <array>

#include "records/AudioTag.h"

namespace quenlar {

inline constexpr int kColumnCount = 12;
// Column numbers of the list; 5..11 are also the tag panel's field numbers.
enum TListColumn : int {
  lcFileName = 0,
  lcFolder,
  lcRename,
  lcState,
  lcVersion,
  lcArtist,
  lcTitle,
  lcTrack,
  lcAlbum,
  lcGenre,
  lcYear,
  lcComment,
};

static_assert(kRecordFields[0].column == lcArtist && kRecordFields[kTagFieldCount - 1].column == lcComment,
              "the record fields fill the list's columns from Artist on");

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TFileListModel(TTagList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The end of an in-place edit of a name: the file is renamed at once.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void SetTagKind(std::uint8_t kind) { kind_ = kind; }
  std::uint8_t TagKind() const { return kind_; }
  // Icons are switched on once per run and never off again.
  void ShowIcons();
  bool IconsShown() const { return showIcons_; }
  void SetHeader(int column, const QString& text);

  // After the list was cleared and refilled.
  void Reset();
  // After records were appended at the end.
  void Appended(int oldCount);
  // After records changed in place: every visible row is drawn again.
  void Redraw();
  void RedrawRow(int row);

 private:
  QIcon IconFor(const TTagRec& rec) const;

  TTagList& list_;
  std::uint8_t kind_ = tkID3v1;
  bool showIcons_ = false;
  int shownCount_ = 0;  // the row count the view was last told
  std::array<QString, kColumnCount> headers_;
  mutable QHash<QString, QIcon> iconCache_;
};

}  // namespace quenlar
