#include "FileListModel.h"

#include <QColor>
#include <QFileIconProvider>
#include <QFont>
#include <QLocale>
#include <QMetaObject>
#include <QMimeDatabase>
#include <algorithm>

#include "ui/base/QtText.h"
#include "platform/CodePage.h"
#include "records/Editing.h"
#include "records/Loading.h"
#include "records/Pictures.h"
#include "records/Renaming.h"

namespace quenlar {

namespace {
// Before a proposed name in the Rename column.
const QString kProposedMark = QStringLiteral("\u2192 ");
// Before a name whose bytes are not UTF-8: it shows decoded through the
// legacy code page and must not pass for the UTF-8 name it looks like.
const QString kNotUtf8Mark = QStringLiteral("\u26A0 ");

// Every tag kind's version written one way: "ID3v1.1", "ID3v2.3", "APEv2".
QString VersionShown(const WString& text) {
  const QString v = ToQ(text);
  if (v.startsWith(QStringLiteral("v1."))) return QStringLiteral("ID3") + v;
  if (v.startsWith(QStringLiteral("V2."))) return QStringLiteral("ID3v") + v.mid(1);
  return v;
}

// The bytes of a name, those outside printable ASCII as \xNN.
QString EscapedBytes(const std::string& bytes) {
  QString out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') out += QLatin1Char(static_cast<char>(c));
    else out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
  }
  return out;
}
constexpr const char16_t* kFixedHeaders[kFixedColumns] = {u"Filename", u"Folder", u"Rename", u"State", u"Version"};
constexpr const char16_t* kPictureHeaders[kPictureColumns] = {u"Pictures", u"Cover Size", u"Picture Bytes"};
}  // namespace

TFileListModel::TFileListModel(TTagList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
  for (const char16_t* header : kFixedHeaders) headers_.push_back(ToQ(header));
  for (const TFieldDef& f : FieldTable()) headers_.push_back(ToQ(f.caption));
  for (const char16_t* header : kPictureHeaders) headers_.push_back(ToQ(header));
  shownCount_ = list_.Count();
  listGeneration_ = list_.Generation();
  pool_ = std::make_unique<TReadPool>([this](TReadPool::TDone&& done) { Arrived(std::move(done)); });
  pool_->SetGeneration(generation_);
}

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownCount_; }

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  if (role == Qt::FontRole) {
    // A row whose values its file does not hold yet stands out, and a value
    // only proposed stands out from both.
    TTagRec* made = list_.Made(index.row());
    const bool pending = IsPending(index.row(), index.column());
    if (!pending && (!made || !HasUnsavedValues(*made))) return {};
    QFont font;
    font.setBold(made && HasUnsavedValues(*made));
    font.setItalic(pending);
    return font;
  }
  if (role == Qt::TextAlignmentRole) {
    if (PictureOfColumn(index.column()) < 0) return {};
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role == Qt::ForegroundRole) {
    if (!IsPending(index.row(), index.column())) return {};
    return QColor(Qt::darkCyan);
  }
  if (role == Qt::ToolTipRole) {
    if (index.column() != lcFileName) return {};
    const TTagRec& rec = list_.Items(index.row());
    if (IsValidUtf8(rec.NativeName)) return {};
    return notUtf8Text_.arg(ToQ(rec.DiskName), EscapedBytes(rec.NativeName));
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::DecorationRole) return {};
  TTagRec& rec = list_.Items(index.row());
  if (role == Qt::DecorationRole) {
    if (index.column() != lcFileName || !showIcons_) return {};
    return IconFor(rec);
  }
  // The name column shows the file as it is on disk; a name proposed and
  // not applied yet shows in the Rename column beside it.
  if (role == Qt::EditRole) return index.column() == lcFileName ? ToQ(rec.DiskName) : QVariant();
  if (!rec.Loaded) Ask(index.row());
  switch (index.column()) {
    case lcFileName:
      if (!IsValidUtf8(rec.NativeName)) return kNotUtf8Mark + ToQ(rec.DiskName);
      return ToQ(rec.DiskName);
    case lcFolder: return ToQ(rec.Folder);
    case lcRename:
      if (rec.RenameState.empty() && rec.FileName != rec.DiskName) return kProposedMark + ToQ(rec.FileName);
      return ToQ(rec.RenameState);
    case lcState:
      // "*": values not saved yet. A failed save ("x") says so already.
      if (rec.SaveState != u"x" && HasUnsavedValues(rec)) return QStringLiteral("*");
      return ToQ(rec.SaveState);
    case lcVersion: return VersionShown(rec.VersionText);
    default: break;
  }
  if (const int field = FieldOfColumnShown(index.column()); field >= 0) {
    if (!preview_.empty())
      if (auto it = preview_.find(&rec); it != preview_.end() && it->second[static_cast<std::size_t>(field)])
        return ToQ(*it->second[static_cast<std::size_t>(field)]);
    return ToQ(rec.TagValue(static_cast<std::uint8_t>(field)));
  }
  if (const int which = PictureOfColumn(index.column()); which >= 0) return PictureCell(rec, which);
  return {};
}

// From the picture list the read brought (types, sizes, where the bytes
// lie): no picture's bytes are copied for a row, except the first ones of
// the shown picture while the size column is shown.
QVariant TFileListModel::PictureCell(TTagRec& rec, int which) const {
  if (!rec.Loaded) return {};
  const std::vector<TPictureInfo> pictures = RowPictures(rec);
  if (which == pcCount) return pictures.empty() ? QVariant() : QVariant(static_cast<qulonglong>(pictures.size()));
  if (which == pcBytes) {
    std::uint64_t bytes = 0;
    for (const TPictureInfo& p : pictures) bytes += p.size;
    return pictures.empty() ? QVariant() : QVariant(QLocale().toString(static_cast<qulonglong>(bytes)));
  }
  const int shown = ShownPicture(pictures);
  if (shown < 0) return {};
  const TPictureInfo& p = pictures[static_cast<std::size_t>(shown)];
  auto it = coverSizes_.find(&rec);
  if (it == coverSizes_.end() || it->second.fileAt != p.fileAt || it->second.size != p.size) {
    const TImageFacts facts = PictureFacts(rec, static_cast<std::size_t>(shown));
    it = coverSizes_.insert_or_assign(&rec, TCoverSize{p.fileAt, p.size, facts.width, facts.height}).first;
  }
  if (it->second.width == 0) return {};
  return QStringLiteral("%1 \u00D7 %2").arg(it->second.width).arg(it->second.height);
}

void TFileListModel::SetGuessPreview(const std::vector<int>& rows, const WString& pattern) {
  if (rows.empty() && preview_.empty()) return;
  preview_.clear();
  for (int r : rows) {
    if (r < 0 || r >= list_.Count()) continue;
    const TTagRec& rec = list_.Items(r);
    auto& values = preview_[&rec];
    values.resize(static_cast<std::size_t>(FieldCount()));
    // As Guess applies them: a later placeholder of the same field wins.
    for (const TExprItem& item : ParseNameMacro(rec.FileName, pattern))
      if (item.Kind < FieldCount()) values[item.Kind] = item.Text;
  }
  Redraw();
}

bool TFileListModel::IsPending(int row, int column) const {
  if (preview_.empty() || row < 0 || row >= list_.Count()) return false;
  const int field = FieldOfColumnShown(column);
  const TTagRec* made = list_.Made(row);
  if (field < 0 || !made) return false;
  auto it = preview_.find(made);
  return it != preview_.end() && static_cast<std::size_t>(field) < it->second.size() &&
         it->second[static_cast<std::size_t>(field)].has_value();
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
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
  // A read of the old name must not be under way or waiting.
  SettleReads();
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
  if (column < 0 || column >= columnCount()) return;
  headers_[static_cast<std::size_t>(column)] = text;
  Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void TFileListModel::Reset() {
  beginResetModel();
  preview_.clear();
  shownCount_ = list_.Count();
  NewGeneration();
  bool orderDropped = false;
  if (sortColumn_ >= 0) {
    const TSortOrder how = SortOrderOf(sortColumn_, sortDescending_);
    if (SortNeedsTags(how)) {
      sortColumn_ = -1;
      orderDropped = true;
    } else if (shownCount_ > 1) {
      list_.Reorder(SortedOrder(list_, how));
    }
  }
  endResetModel();
  if (orderDropped) Q_EMIT sortChanged(-1, false);
  // A view shows a new list from the top.
  firstShown_ = -1;
  lastShown_ = -1;
  movingUp_ = false;
  if (pageRows_ > 0 && shownCount_ > 0) {
    firstShown_ = 0;
    lastShown_ = std::min(pageRows_, shownCount_) - 1;
    Dispatch();
  }
}

void TFileListModel::SetSortOrder(int column, bool descending) {
  sortColumn_ = column >= 0 && column < columnCount() ? column : -1;
  sortDescending_ = descending;
  Q_EMIT sortChanged(sortColumn_, sortDescending_);
}

void TFileListModel::Appended(int oldCount) {
  if (oldCount != shownCount_ || list_.Count() < oldCount || listGeneration_ != list_.Generation()) {
    Reset();
    return;
  }
  if (list_.Count() == oldCount) return;
  beginInsertRows({}, oldCount, list_.Count() - 1);
  shownCount_ = list_.Count();
  endInsertRows();
}

void TFileListModel::Redraw() {
  if (shownCount_ != list_.Count() || listGeneration_ != list_.Generation()) {
    Reset();
    return;
  }
  if (shownCount_ > 0) Q_EMIT dataChanged(index(0, 0), index(shownCount_ - 1, columnCount() - 1));
}

void TFileListModel::RedrawRow(int row) {
  if (row < 0 || row >= shownCount_) return;
  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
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

void TFileListModel::SetTagKind(std::uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  NewGeneration();
}

void TFileListModel::NewGeneration() {
  ++generation_;
  listGeneration_ = list_.Generation();
  pool_->SetGeneration(generation_);
  asked_.clear();
  needed_.clear();
  coverSizes_.clear();
}

void TFileListModel::ReadAgain() {
  NewGeneration();
  Redraw();
}

void TFileListModel::Ask(int row) const {
  if (asked_.empty() || asked_.back() != row) asked_.push_back(row);
  ScheduleDispatch();
}

void TFileListModel::ScheduleDispatch() const {
  if (dispatchPending_) return;
  dispatchPending_ = true;
  auto* self = const_cast<TFileListModel*>(this);
  QMetaObject::invokeMethod(self, [self] { self->Dispatch(); }, Qt::QueuedConnection);
}

TReadPool::TJob TFileListModel::JobFor(int row) const {
  const TTagRec& rec = list_.Items(row);
  return {reinterpret_cast<std::uintptr_t>(&rec), generation_, row, rec.DiskPath(), kind_};
}

void TFileListModel::ShowingRows(int first, int last) {
  if (first == firstShown_ && last == lastShown_) return;
  if (firstShown_ >= 0 && first != firstShown_) movingUp_ = first < firstShown_;
  firstShown_ = first;
  lastShown_ = last;
  ScheduleDispatch();
}

// What is shown goes first, in the order drawn; then as many rows again
// in the direction the view last moved, so that a scroll finds them read.
void TFileListModel::Dispatch() {
  dispatchPending_ = false;
  if (listGeneration_ != list_.Generation()) return;
  const int count = std::min(shownCount_, list_.Count());
  std::vector<TReadPool::TJob> jobs;
  std::vector<char> queued;
  auto add = [&](int row) {
    if (row < 0 || row >= count || list_.Items(row).Loaded) return;
    jobs.push_back(JobFor(row));
  };
  for (int row : asked_) add(row);
  asked_.clear();
  if (firstShown_ >= 0 && firstShown_ < count) {
    const int last = std::clamp(lastShown_, firstShown_, count - 1);
    for (int row = firstShown_; row <= last; ++row) add(row);
    const int page = last - firstShown_ + 1;
    if (movingUp_)
      for (int row = firstShown_ - 1; row >= firstShown_ - page; --row) add(row);
    else
      for (int row = last + 1; row <= last + page; ++row) add(row);
  }
  pool_->Want(std::move(jobs));
}

// On a reader thread: the answer waits for the window's thread, which is
// woken once for all answers that come before it drains them.
void TFileListModel::Arrived(TReadPool::TDone&& done) {
  std::lock_guard lock(arrivedMutex_);
  arrived_.push_back(std::move(done));
  if (drainPosted_) return;
  drainPosted_ = true;
  QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
}

int TFileListModel::RowOf(const TTagRec* rec, int hint) const {
  const int count = std::min(shownCount_, list_.Count());
  if (hint >= 0 && hint < count && list_.Made(hint) == rec) return hint;
  // The list was sorted since the job was made.
  for (int r = 0; r < count; ++r)
    if (list_.Made(r) == rec) return r;
  return -1;
}

void TFileListModel::Drain() {
  std::vector<TReadPool::TDone> answers;
  {
    std::lock_guard lock(arrivedMutex_);
    answers.swap(arrived_);
    drainPosted_ = false;
  }
  std::vector<int> rows;
  for (TReadPool::TDone& done : answers) {
    // An answer of an earlier generation names a record that may be gone.
    if (done.job.generation != generation_ || listGeneration_ != list_.Generation()) continue;
    auto* rec = reinterpret_cast<TTagRec*>(done.job.key);
    needed_.erase(rec);
    const int row = RowOf(rec, done.job.row);
    if (row < 0 || rec->Loaded) continue;
    InstallRead(*rec, std::move(done.read));
    rows.push_back(row);
  }
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  // One signal per run of neighbouring rows.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1) ++j;
    Q_EMIT dataChanged(index(rows[i], 0), index(rows[j], columnCount() - 1));
    i = j + 1;
  }
  Q_EMIT rowsRead(rows);
}

bool TFileListModel::ReadRows(const std::vector<int>& rows, const TWait& wait) {
  needed_.clear();
  std::vector<TReadPool::TJob> jobs;
  const int count = std::min(shownCount_, list_.Count());
  for (int r : rows) {
    if (r < 0 || r >= count || list_.Items(r).Loaded) continue;
    if (needed_.insert(&list_.Items(r)).second) jobs.push_back(JobFor(r));
  }
  const int total = static_cast<int>(needed_.size());
  if (total == 0) return true;
  pool_->Need(std::move(jobs));
  const std::uint64_t generation = generation_;
  while (!needed_.empty()) {
    if (!wait(total - static_cast<int>(needed_.size()), total) || generation != generation_) {
      needed_.clear();
      pool_->Need({});
      return false;
    }
    // Readers idle with rows still missing (their answers were dropped):
    // no reader holds those records, so they are read here.
    if (pool_->Idle()) {
      Drain();
      for (const TTagRec* rec : std::vector<const TTagRec*>(needed_.begin(), needed_.end()))
        EnsureLoaded(*const_cast<TTagRec*>(rec), kind_);
      if (!needed_.empty()) {
        needed_.clear();
        Redraw();
      }
    }
  }
  return true;
}

void TFileListModel::SettleReads() {
  pool_->Settle();
  // What the readers finished is installed now, so that nothing of theirs
  // lands on a record the caller is about to change.
  Drain();
}

TSortOrder TFileListModel::SortOrderOf(int column, bool descending) {
  TSortOrder how;
  how.descending = descending;
  switch (column) {
    case lcFileName: how.by = TSortBy::Name; break;
    case lcFolder: how.by = TSortBy::Folder; break;
    case lcRename: how.by = TSortBy::RenameState; break;
    case lcState: how.by = TSortBy::SaveState; break;
    case lcVersion: how.by = TSortBy::Version; break;
    default:
      if (const int field = FieldOfColumnShown(column); field >= 0) {
        how.by = TSortBy::Field;
        how.field = static_cast<std::uint8_t>(field);
      }
      break;
  }
  return how;
}

void TFileListModel::SortBy(int column, bool descending) {
  if (column < 0 || column >= columnCount()) return;
  // The picture columns give no order: the indicator stays where it was.
  if (PictureOfColumn(column) >= 0) {
    Q_EMIT sortChanged(sortColumn_, sortDescending_);
    return;
  }
  sortColumn_ = column;
  sortDescending_ = descending;
  Q_EMIT sortChanged(column, descending);
  const int count = list_.Count();
  if (count != shownCount_ || count < 2) return;
  const std::vector<int> order = SortedOrder(list_, SortOrderOf(column, descending));
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRow(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) newRow[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before)
    after.push_back(index(newRow[static_cast<std::size_t>(i.row())], i.column()));
  list_.Reorder(order);
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  // Rows waiting to be read were named by their old places.
  asked_.clear();
  ScheduleDispatch();
}

}  // namespace quenlar
