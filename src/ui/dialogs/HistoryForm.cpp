#include "HistoryForm.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "FormLanguage.h"
#include "platform/FileNames.h"
#include "settings/MultiLang.h"
#include "settings/ResString.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

// Enough for weeks of work; older batches are in the command line's history.
constexpr int kBatchLimit = 1000;
constexpr int kEntryLimit = 100000;

QTableWidget* NewTable(QWidget* parent, const char* name, const std::vector<const WString*>& headers) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setObjectName(QLatin1String(name));
  QStringList labels;
  for (const WString* h : headers) labels << ToQ(*h);
  table->setHorizontalHeaderLabels(labels);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  return table;
}

// Long labels, paths and messages are cut at the column's edge; the tooltip
// holds them whole.
void SetCell(QTableWidget* table, int row, int column, const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setToolTip(text);
  table->setItem(row, column, item);
}

QString TimeText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

TfrmHistory::TfrmHistory(QWidget* parent, const TResString& strings, TJournal& journal, THistoryUndo undo)
    : QDialog(parent), journal_(journal), undo_(std::move(undo)) {
  setObjectName(QStringLiteral("frmHistory"));
  setWindowTitle(QStringLiteral("History"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* split = new QSplitter(Qt::Vertical, this);
  lvBatches = NewTable(split, "lvBatches",
                       {&strings.HistoryTime, &strings.HistoryChange, &strings.HistoryFiles, &strings.HistoryUndone});
  lvBatches->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvEntries = NewTable(split, "lvEntries",
                       {&strings.HistoryFile, &strings.HistoryAction, &strings.HistoryKind, &strings.HistoryState,
                        &strings.HistoryOutcome});
  lvEntries->setSelectionMode(QAbstractItemView::SingleSelection);
  split->addWidget(lvBatches);
  split->addWidget(lvEntries);

  lblOutcome = new QLabel(this);
  lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
  btnUndoSelected = new QPushButton(QStringLiteral("&Undo Selected"), this);
  btnUndoSelected->setObjectName(QStringLiteral("btnUndoSelected"));
  btnUndoSelected->setAutoDefault(false);
  btnClose = new QPushButton(QStringLiteral("&Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblOutcome, 1);
  buttons->addWidget(btnUndoSelected);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
  resize(760, 480);
  lvBatches->setColumnWidth(0, 150);
  lvBatches->setColumnWidth(1, 360);
  lvBatches->setColumnWidth(2, 60);
  lvEntries->setColumnWidth(0, 360);
  lvEntries->setColumnWidth(1, 70);
  lvEntries->setColumnWidth(2, 60);
  lvEntries->setColumnWidth(3, 80);

  connect(lvBatches, &QTableWidget::itemSelectionChanged, this, [this] {
    ShowEntries();
    btnUndoSelected->setEnabled(!SelectedBatches().empty());
  });
  connect(btnUndoSelected, &QPushButton::clicked, this, [this] { UndoSelected(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  Refresh();
  if (lvBatches->rowCount() > 0) lvBatches->selectRow(0);
  btnUndoSelected->setEnabled(!SelectedBatches().empty());
}

void TfrmHistory::Refresh() {
  const std::vector<std::int64_t> chosen = SelectedBatches();
  const QSignalBlocker quiet(lvBatches);
  lvBatches->clearSelection();
  const std::vector<TJournalBatchInfo> batches = journal_.Batches(kBatchLimit);
  lvBatches->setRowCount(static_cast<int>(batches.size()));
  for (int r = 0; r < static_cast<int>(batches.size()); ++r) {
    const TJournalBatchInfo& b = batches[static_cast<std::size_t>(r)];
    SetCell(lvBatches, r, 0, TimeText(b.timeMs));
    SetCell(lvBatches, r, 1, QString::fromStdString(b.label));
    SetCell(lvBatches, r, 2, QString::number(b.files));
    SetCell(lvBatches, r, 3, QString::number(b.undone));
    lvBatches->item(r, 0)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(b.id));
  }
  SelectBatches(chosen);
  ShowEntries();
}

std::vector<std::int64_t> TfrmHistory::SelectedBatches() const {
  std::vector<std::int64_t> ids;
  for (int r = 0; r < lvBatches->rowCount(); ++r) {
    const QTableWidgetItem* item = lvBatches->item(r, 0);
    if (item && item->isSelected()) ids.push_back(item->data(Qt::UserRole).toLongLong());
  }
  return ids;
}

void TfrmHistory::SelectBatches(const std::vector<std::int64_t>& batches) {
  const std::set<std::int64_t> wanted(batches.begin(), batches.end());
  lvBatches->clearSelection();
  for (int r = 0; r < lvBatches->rowCount(); ++r) {
    if (!wanted.count(lvBatches->item(r, 0)->data(Qt::UserRole).toLongLong())) continue;
    for (int c = 0; c < lvBatches->columnCount(); ++c) lvBatches->item(r, c)->setSelected(true);
  }
}

void TfrmHistory::ShowEntries() {
  std::vector<TJournalEntry> entries;
  for (const std::int64_t batch : SelectedBatches()) {
    std::vector<TJournalEntry> more = journal_.Entries(kEntryLimit, batch);
    entries.insert(entries.end(), more.begin(), more.end());
  }
  lvEntries->setRowCount(static_cast<int>(entries.size()));
  for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
    const TJournalEntry& e = entries[static_cast<std::size_t>(r)];
    QString file = ToQ(PathFromNative(e.file));
    if (e.action == TChangeAction::Rename) file += QStringLiteral(" -> ") + ToQ(NameFromNative(e.newName));
    SetCell(lvEntries, r, 0, file);
    SetCell(lvEntries, r, 1, QString::fromLatin1(ChangeActionName(e.action)));
    SetCell(lvEntries, r, 2, QString::fromStdString(e.kind));
    SetCell(lvEntries, r, 3, QString::fromLatin1(EntryStateName(e.state)));
    // An undone file is where the entry says it was: a rename taken back
    // is at its old name again.
    const auto outcome = outcomes_.find(e.file);
    SetCell(lvEntries, r, 4, outcome == outcomes_.end() ? QString() : ToQ(outcome->second));
  }
}

void TfrmHistory::UndoSelected() {
  const std::vector<std::int64_t> batches = SelectedBatches();
  if (batches.empty() || !undo_) return;
  const std::vector<TJournalOutcome> outcomes = undo_(batches);
  outcomes_.clear();
  int restored = 0, failed = 0;
  for (const TJournalOutcome& o : outcomes) {
    outcomes_[o.path] = o.message;
    ++(o.ok ? restored : failed);
  }
  lblOutcome->setText(failed ? QStringLiteral("%1 restored, %2 not restored").arg(restored).arg(failed)
                             : QStringLiteral("%1 restored").arg(restored));
  Refresh();
}

void ShowHistory(QWidget* parent, const TMultiLang& language, const TResString& strings, TJournal& journal,
                 THistoryUndo undo) {
  TfrmHistory dialog(parent, strings, journal, std::move(undo));
  ApplyLanguage(language, &dialog);
  dialog.exec();
}

}  // namespace quenlar
