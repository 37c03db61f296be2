#include "FileListModel.h"

#include <QFileIconProvider>
#include <QMimeDatabase>

#include "ui/base/QtText.h"
#include "records/Loading.h"
#include "records/Renaming.h"

namespace quenlar {

namespace {
constexpr const char16_t* kDefaultHeaders[kColumnCount] = {
    u"Filename", u"Folder", u"Rename", u"State", u"Version", u"Artist",
    u"Title",    u"Track",  u"Album",  u"Genre", u"Year",    u"Comment"};
}  // namespace

TFileListModel::TFileListModel(TTagList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
  for (int c = 0; c < kColumnCount; ++c) headers_[static_cast<std::size_t>(c)] = ToQ(kDefaultHeaders[c]);
  shownCount_ = list_.Count();
}

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownCount_; }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::DecorationRole) return {};
  TTagRec& rec = list_.Items(index.row());
  if (role == Qt::DecorationRole) {
    if (index.column() != lcFileName || !showIcons_) return {};
    return IconFor(rec);
  }
  if (role == Qt::EditRole) return index.column() == lcFileName ? ToQ(rec.FileName) : QVariant();
  // The first text request for any cell of a row reads the row's tag.
  PrepareRowForDisplay(rec, kind_);
  switch (index.column()) {
    case lcFileName: return ToQ(rec.FileName);
    case lcFolder: return ToQ(rec.Folder);
    case lcRename: return ToQ(rec.RenameState);
    case lcState: return ToQ(rec.SaveState);
    case lcVersion: return ToQ(rec.VersionText);
    default: break;
  }
  if (const TRecordField* f = FieldOfListColumn(index.column())) return ToQ(rec.TagValue(f->index));
  return {};
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
    return QAbstractTableModel::headerData(section, orientation, role);
  return headers_[static_cast<std::size_t>(section)];
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == lcFileName) f |= Qt::ItemIsEditable;
  return f;
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != lcFileName || index.row() >= list_.Count())
    return false;
  // A failed rename changes nothing and says nothing: the row keeps its name.
  if (!EditFilename(list_, index.row(), FromQ(value.toString()))) return false;
  RedrawRow(index.row());
  return true;
}

void TFileListModel::ShowIcons() {
  if (showIcons_) return;
  showIcons_ = true;
  Redraw();
}

void TFileListModel::SetHeader(int column, const QString& text) {
  if (column < 0 || column >= kColumnCount) return;
  headers_[static_cast<std::size_t>(column)] = text;
  Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void TFileListModel::Reset() {
  beginResetModel();
  shownCount_ = list_.Count();
  endResetModel();
}

void TFileListModel::Appended(int oldCount) {
  if (oldCount != shownCount_ || list_.Count() < oldCount) {
    Reset();
    return;
  }
  if (list_.Count() == oldCount) return;
  beginInsertRows({}, oldCount, list_.Count() - 1);
  shownCount_ = list_.Count();
  endInsertRows();
}

void TFileListModel::Redraw() {
  if (shownCount_ != list_.Count()) {
    Reset();
    return;
  }
  if (shownCount_ > 0) Q_EMIT dataChanged(index(0, 0), index(shownCount_ - 1, kColumnCount - 1));
}

void TFileListModel::RedrawRow(int row) {
  if (row < 0 || row >= shownCount_) return;
  Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

QIcon TFileListModel::IconFor(const TTagRec& rec) const {
  // Decided by the name alone, so drawing a row does not touch the file.
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(ToQ(rec.FileName), QMimeDatabase::MatchExtension);
  auto it = iconCache_.constFind(type.name());
  if (it != iconCache_.constEnd()) return *it;
  static const QFileIconProvider provider;
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(),
                                                                  provider.icon(QFileIconProvider::File)));
  iconCache_.insert(type.name(), icon);
  return icon;
}

}  // namespace quenlar
