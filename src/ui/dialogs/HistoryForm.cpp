/*
 * Shows the change journal as two tables: batches on top, and below them the file entries of every
 * selected batch. A change in the batch selection runs ShowEntries through the selection signal.
 * Undo Selected passes the selected batch ids to the undo callback, stores each returned outcome
 * by file path in outcomes_, and then refreshes. Refresh rebuilds the batch table from the journal
 * and keeps the same batches selected by id. The outcome column therefore stays until the next
 * undo replaces it. Every shown text goes through the language file, with English fallbacks.
 */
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
// Cap on the entries read for one selected batch when listing them.
constexpr int kEntryLimit = 100000;
// The files of a batch read to name its folder.
constexpr int kFolderProbe = 200;

// Builds a read-only table with whole-row selection and one column per header. The header strings
// are only read while the labels are built.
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
  // Rows are slightly taller than one line of the table's font.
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
  // Milliseconds since the epoch, shown as local date and time.
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

TfrmHistory::TfrmHistory(QWidget* parent, const TMultiLang& language, const TResString& strings, TJournal& journal,
                         THistoryUndo undo)
    : QDialog(parent), language_(language), journal_(journal), undo_(std::move(undo)) {
  setObjectName(QStringLiteral("frmHistory"));
  setWindowTitle(QStringLiteral("History"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  lblHelp = new QLabel(Text(u"HistoryHelp",
                            u"Each batch is one command that changed files, newest first; its number is the one "
                            u"\"quenlar-cli undo\" takes. Choose batches and Undo Selected to take them back: "
                            u"a file changed since is left as it is."),
                       this);
  lblHelp->setObjectName(QStringLiteral("lblHelp"));
  lblHelp->setWordWrap(true);

  auto* split = new QSplitter(Qt::Vertical, this);
  const WString batch = FromQ(Text(u"HistoryBatch", u"Batch"));
  const WString folder = FromQ(Text(u"Folder", u"Folder"));
  lvBatches = NewTable(split, "lvBatches",
                       {&batch, &strings.HistoryTime, &strings.HistoryChange, &folder, &strings.HistoryFiles,
                        &strings.HistoryUndone});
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
  layout->addWidget(lblHelp);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
  resize(820, 500);
  lvBatches->setColumnWidth(bcBatch, 50);
  lvBatches->setColumnWidth(bcTime, 140);
  lvBatches->setColumnWidth(bcChange, 260);
  lvBatches->setColumnWidth(bcFolder, 200);
  lvBatches->setColumnWidth(bcFiles, 50);
  lvEntries->setColumnWidth(ecFile, 360);
  lvEntries->setColumnWidth(ecAction, 110);
  lvEntries->setColumnWidth(ecKind, 60);
  lvEntries->setColumnWidth(ecState, 150);

  // Every selection change, by mouse or by code, reloads the entry list and the Undo button's
  // state.
  connect(lvBatches, &QTableWidget::itemSelectionChanged, this, [this] {
    ShowEntries();
    btnUndoSelected->setEnabled(!SelectedBatches().empty());
  });
  connect(btnUndoSelected, &QPushButton::clicked, this, [this] { UndoSelected(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  Refresh();
  // Selecting the first row emits the selection signal, so the first batch's entries show when the
  // dialog opens.
  if (lvBatches->rowCount() > 0) lvBatches->selectRow(0);
  // Repeated here for an empty journal, where no row can be selected and no signal fires.
  btnUndoSelected->setEnabled(!SelectedBatches().empty());
}

QString TfrmHistory::Text(const char16_t* key, const char16_t* english) const {
  return LangText(language_, key, english);
}

QString TfrmHistory::ChangeText(const TJournalBatchInfo& batch) const {
  // The window files a batch as its command's English caption, then ": "
  // and the fields or the pattern; an undo as "Undo" and the batches it
  // took back; the command line as the command typed.
  const QString label = QString::fromStdString(batch.label);
  // For "Save Tag: Title, Artist", command becomes "Save Tag" and detail becomes "Title, Artist".
  // The detail keeps any later ": " in it.
  QString command = label.section(QStringLiteral(": "), 0, 0);
  QString detail = label.section(QStringLiteral(": "), 1);
  struct TCommand {
    const char16_t* english;
    const char16_t* key;
  };
  static constexpr TCommand kCommands[] = {
      {u"Save Tag", u"SaveTag"},   {u"Remove Tag", u"RemoveTag"}, {u"Rename File", u"RenameFile"},
      {u"Convert", u"HistoryConvert"}, {u"Full to Half", u"HistoryFullToHalf"}, {u"Undo", u"Undo"},
  };
  // An undo label such as "Undo 3 5" becomes the command "Undo" with the detail "3, 5".
  if (batch.undoes != 0 && command.startsWith(QStringLiteral("Undo "))) {
    detail = command.mid(5).split(QLatin1Char(' ')).join(QStringLiteral(", "));
    command = QStringLiteral("Undo");
  }
  for (const TCommand& c : kCommands) {
    if (command != ToQ(c.english)) continue;
    // A translated caption may carry tab-separated shortcut text and an accelerator ampersand;
    // both are dropped. A command not in the table, such as a typed command line, stays as it
    // came.
    command = Text(c.key, c.english);
    command = command.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    // Field names are the list's column captions.
    if (ToQ(c.english) == QStringLiteral("Save Tag") && !detail.isEmpty()) {
      QStringList fields;
      for (const QString& field : detail.split(QStringLiteral(", "))) {
        const WString key = FromQ(field);
        // Each field name is looked up as its own key. It stays unchanged when the file has no
        // text for it.
        fields << Text(key.c_str(), key.c_str());
      }
      detail = fields.join(QStringLiteral(", "));
    }
    break;
  }
  return detail.isEmpty() ? command : command + QStringLiteral(": ") + detail;
}

QString TfrmHistory::FolderText(std::int64_t batch) const {
  // A few files tell the folder; a batch spread over folders shows the one
  // they share.
  std::string common;
  bool first = true;
  // Each file's folder is its path up to and including the last slash. A path without a slash
  // gives an empty folder, which empties the shared part.
  for (const TJournalEntry& e : journal_.Entries(kFolderProbe, batch)) {
    const std::string folder = e.file.substr(0, e.file.rfind('/') + 1);
    if (first) {
      common = folder;
      first = false;
    }
    // Whole folders only: "/a/bc/" and "/a/b/" share "/a/".
    while (!common.empty() && folder.compare(0, common.size(), common) != 0) {
      common.pop_back();
      const std::size_t slash = common.rfind('/');
      common.resize(slash == std::string::npos ? 0 : slash + 1);
    }
  }
  return ToQ(PathFromNative(common));
}

void TfrmHistory::Refresh() {
  // The selection is read before the rows are rewritten. It is then restored by batch id rather
  // than by row number.
  const std::vector<std::int64_t> chosen = SelectedBatches();
  // Signals stay blocked until this function returns, so clearing and reselecting do not run
  // ShowEntries on each change. It runs once at the end instead.
  const QSignalBlocker quiet(lvBatches);
  lvBatches->clearSelection();
  const std::vector<TJournalBatchInfo> batches = journal_.Batches(kBatchLimit);
  lvBatches->setRowCount(static_cast<int>(batches.size()));
  for (int r = 0; r < static_cast<int>(batches.size()); ++r) {
    const TJournalBatchInfo& b = batches[static_cast<std::size_t>(r)];
    SetCell(lvBatches, r, bcBatch, QString::number(b.id));
    SetCell(lvBatches, r, bcTime, TimeText(b.timeMs));
    SetCell(lvBatches, r, bcChange, ChangeText(b));
    SetCell(lvBatches, r, bcFolder, FolderText(b.id));
    SetCell(lvBatches, r, bcFiles, QString::number(b.files));
    SetCell(lvBatches, r, bcUndone, QString::number(b.undone));
    // The batch id is kept on the first cell; SelectedBatches and SelectBatches both read it from
    // there.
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
    // Every cell of the row is selected, because selecting one item selects only that cell.
    for (int c = 0; c < lvBatches->columnCount(); ++c) lvBatches->item(r, c)->setSelected(true);
  }
}

void TfrmHistory::ShowEntries() {
  std::vector<TJournalEntry> entries;
  // Entries are listed batch after batch, in the top-to-bottom order of the selected rows.
  for (const std::int64_t batch : SelectedBatches()) {
    std::vector<TJournalEntry> more = journal_.Entries(kEntryLimit, batch);
    entries.insert(entries.end(), more.begin(), more.end());
  }
  lvEntries->setRowCount(static_cast<int>(entries.size()));
  for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
    const TJournalEntry& e = entries[static_cast<std::size_t>(r)];
    QString file = ToQ(PathFromNative(e.file));
    // A rename shows the old path followed by the new name.
    if (e.action == TChangeAction::Rename) file += QStringLiteral(" -> ") + ToQ(NameFromNative(e.newName));
    SetCell(lvEntries, r, ecFile, file);
    SetCell(lvEntries, r, ecAction, ActionText(e.action));
    SetCell(lvEntries, r, ecKind, QString::fromStdString(e.kind));
    SetCell(lvEntries, r, ecState, StateText(e.state));
    // An undone file is where the entry says it was: a rename taken back
    // is at its old name again.
    const auto outcome = outcomes_.find(e.file);
    // Outcomes are looked up by the entry's path and stay across refreshes until the next undo
    // replaces them.
    SetCell(lvEntries, r, ecOutcome, outcome == outcomes_.end() ? QString() : OutcomeText(outcome->second));
  }
}

QString TfrmHistory::ActionText(TChangeAction action) const {
  switch (action) {
    case TChangeAction::Save: return Text(u"HistorySaved", u"tag saved");
    case TChangeAction::Remove: return Text(u"HistoryRemoved", u"tag removed");
    case TChangeAction::Rename: return Text(u"HistoryRenamed", u"renamed");
  }
  // A value outside the listed cases shows as empty text.
  return {};
}

QString TfrmHistory::StateText(TEntryState state) const {
  switch (state) {
    case TEntryState::Done: return Text(u"HistoryDone", u"done");
    case TEntryState::Failed: return Text(u"HistoryFailed", u"failed");
    case TEntryState::Incomplete: return Text(u"HistoryIncomplete", u"cut short, not finished");
    case TEntryState::Undone: return Text(u"HistoryStateUndone", u"undone");
  }
  return {};
}

// The journal's words for an outcome the dialog knows; any other (a system
// error) as it comes.
QString TfrmHistory::OutcomeText(const WString& message) const {
  if (message == u"restored") return Text(u"HistoryRestored", u"restored");
  if (message == u"changed since; not restored") return Text(u"HistoryChangedSince", u"changed since, not restored");
  return ToQ(message);
}

void TfrmHistory::UndoSelected() {
  const std::vector<std::int64_t> batches = SelectedBatches();
  // With no selection or no undo callback nothing happens, and the earlier outcomes stay shown.
  if (batches.empty() || !undo_) return;
  const std::vector<TJournalOutcome> outcomes = undo_(batches);
  // Only the latest undo's outcomes are kept; those of an earlier undo are dropped.
  outcomes_.clear();
  int restored = 0, failed = 0;
  for (const TJournalOutcome& o : outcomes) {
    outcomes_[o.path] = o.message;
    // Each outcome adds one to either the restored count or the failed count, through a reference
    // to that counter.
    ++(o.ok ? restored : failed);
  }
  // Three restored and one failed reads "3 restored, 1 not restored". With no failure, only the
  // restored count shows.
  lblOutcome->setText(failed ? Text(u"HistorySomeRestored", u"%1 restored, %2 not restored").arg(restored).arg(failed)
                             : Text(u"HistoryAllRestored", u"%1 restored").arg(restored));
  // The batch table is reread so the undone counts reflect this undo.
  Refresh();
}

void ShowHistory(QWidget* parent, const TMultiLang& language, const TResString& strings, TJournal& journal,
                 THistoryUndo undo) {
  // The language is applied after the dialog is built, so its named controls already exist. exec
  // blocks until the dialog closes.
  TfrmHistory dialog(parent, language, strings, journal, std::move(undo));
  ApplyLanguage(language, &dialog);
  dialog.exec();
}

}  // namespace quenlar
