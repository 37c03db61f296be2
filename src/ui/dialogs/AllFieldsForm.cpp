/*
 * Lists one file's tag items in a key/value table and turns the user's edits into a list of
 * changes. Each row's key cell holds the item's index into items_, or kAdded for a row typed in
 * here. That way, rows can be removed and appended without losing which item they stand for.
 * Binary items appear as greyed rows that RemoveSelectedRows leaves in place. After the dialog is
 * accepted, Changes() compares the table with items_ as read. ExecuteAllFields runs the dialog and
 * collects that list only on Save.
 */
#include "AllFieldsForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "FormLanguage.h"
#include "platform/CodePage.h"
#include "settings/ResString.h"
#include "tags/FieldTable.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

enum TItemColumn { icKey = 0, icValue, kItemColumns };
// The row's place in the items as read; none for a row added here.
constexpr int kItemRole = Qt::UserRole;
// The marker is negative, so it can never be mistaken for an index into items_.
constexpr int kAdded = -1;

// The cell can still be selected, but it never opens an editor.
QTableWidgetItem* ReadOnlyCell(const QString& text) {
  auto* cell = new QTableWidgetItem(text);
  cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
  return cell;
}

}  // namespace

TfrmAllFields::TfrmAllFields(QWidget* parent, const QString& fileName, std::vector<TTagItem> items)
    : QDialog(parent), items_(std::move(items)) {
  setObjectName(QStringLiteral("frmAllFields"));
  setWindowTitle(QStringLiteral("All fields"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* lblFile = new QLabel(fileName, this);
  lblFile->setObjectName(QStringLiteral("lblFile"));
  lblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lvItems = new QTableWidget(0, kItemColumns, this);
  lvItems->setObjectName(QStringLiteral("lvItems"));
  lvItems->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
  lvItems->horizontalHeader()->setStretchLastSection(true);
  lvItems->verticalHeader()->hide();
  lvItems->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  lvItems->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvItems->setColumnWidth(icKey, 200);
  // Rows start in item order. The index is still stored on the key cell, because removing rows
  // later shifts row numbers away from item indexes.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TTagItem& item = items_[i];
    const int row = lvItems->rowCount();
    lvItems->insertRow(row);
    // Keys of items read from the tag are read only; a new key can only come in through an added
    // row.
    QTableWidgetItem* key = ReadOnlyCell(ToQ(Utf8ToWide(item.key)));
    key->setData(kItemRole, static_cast<int>(i));
    lvItems->setItem(row, icKey, key);
    if (item.binary) {
      // Kept as it is: neither its bytes nor the row can be changed here.
      QTableWidgetItem* value = ReadOnlyCell(QStringLiteral("(binary)"));
      value->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
      lvItems->setItem(row, icValue, value);
    } else {
      // A text item's values show as one joined, editable text. Changes() compares against the
      // same joining to detect an edit.
      lvItems->setItem(row, icValue, new QTableWidgetItem(ToQ(JoinShownValues(item.values))));
    }
  }

  btnAdd = new QPushButton(QStringLiteral("&Add"), this);
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  // No button becomes the dialog's default, so Enter does not press Save or Cancel.
  btnAdd->setAutoDefault(false);
  btnRemove = new QPushButton(QStringLiteral("&Remove"), this);
  btnRemove->setObjectName(QStringLiteral("btnRemove"));
  btnRemove->setAutoDefault(false);
  btnOK = new QPushButton(QStringLiteral("&Save"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setAutoDefault(false);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setAutoDefault(false);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmAllFields::AddRow);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmAllFields::RemoveSelectedRows);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // A cell still being typed in counts as typed: leaving it commits it.
    lvItems->setCurrentIndex(QModelIndex());
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lvItems, &QTableWidget::itemSelectionChanged, this, &TfrmAllFields::EnableRemove);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnRemove);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblFile);
  layout->addWidget(lvItems, 1);
  layout->addLayout(buttons);
  resize(560, 400);
  EnableRemove();
}

// Appends an empty row whose key cell holds kAdded. Changes() reports it as an addition only once
// both cells have text.
void TfrmAllFields::AddRow() {
  const int row = lvItems->rowCount();
  lvItems->insertRow(row);
  auto* key = new QTableWidgetItem;
  key->setData(kItemRole, kAdded);
  lvItems->setItem(row, icKey, key);
  lvItems->setItem(row, icValue, new QTableWidgetItem);
  lvItems->setCurrentCell(row, icKey);
  lvItems->editItem(key);
}

// Rows go from the bottom up: for rows 2 and 5, row 5 is removed first, so row 2 keeps its number.
// Binary rows in the selection stay.
void TfrmAllFields::RemoveSelectedRows() {
  std::vector<int> rows;
  for (const QModelIndex& i : lvItems->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) {
    const int at = lvItems->item(row, icKey)->data(kItemRole).toInt();
    if (at != kAdded && items_[static_cast<std::size_t>(at)].binary) continue;
    lvItems->removeRow(row);
  }
}

// Remove is enabled when at least one selected row is an added row or a text item. A selection of
// binary rows alone leaves it disabled.
void TfrmAllFields::EnableRemove() {
  bool any = false;
  for (const QModelIndex& i : lvItems->selectionModel()->selectedRows()) {
    const int at = lvItems->item(i.row(), icKey)->data(kItemRole).toInt();
    any = any || at == kAdded || !items_[static_cast<std::size_t>(at)].binary;
  }
  btnRemove->setEnabled(any);
}

// Walks every row once. Added rows become additions. Rows of read items mark their item kept and
// become changes if their text differs. Any item no row marked becomes a removal.
std::vector<TItemChange> TfrmAllFields::Changes() const {
  std::vector<TItemChange> removed, changed, added;
  std::vector<bool> kept(items_.size(), false);
  for (int row = 0; row < lvItems->rowCount(); ++row) {
    const int at = lvItems->item(row, icKey)->data(kItemRole).toInt();
    const WString text = FromQ(lvItems->item(row, icValue)->text());
    if (at == kAdded) {
      // The key is trimmed but the value is not; a new row missing either one is dropped.
      const std::string key = WideToUtf8(FromQ(lvItems->item(row, icKey)->text().trimmed()));
      if (!key.empty() && !text.empty()) added.push_back({key, {text}});
      continue;
    }
    const TTagItem& item = items_[static_cast<std::size_t>(at)];
    kept[static_cast<std::size_t>(at)] = true;
    // The text is compared with the same joined text the row was filled with, so a value edited
    // and then typed back as before is no change.
    if (item.binary || text == JoinShownValues(item.values)) continue;
    // A value of several stays several, split where the list shows them
    // joined; any other is the one text typed.
    changed.push_back({item.key, item.values.size() > 1 ? SplitShownValues(text) : std::vector<WString>{text}});
  }
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!kept[i]) removed.push_back({items_[i].key, {}});
  std::vector<TItemChange> all = std::move(removed);
  all.insert(all.end(), changed.begin(), changed.end());
  all.insert(all.end(), added.begin(), added.end());
  return all;
}

// The language file is applied after the dialog is built, because it finds controls by object
// name. A non-empty Cancel text then overrides that button's caption.
bool ExecuteAllFields(QWidget* parent, const TMultiLang& language, const TResString& strings, const QString& fileName,
                      std::vector<TTagItem> items, std::vector<TItemChange>& changes) {
  TfrmAllFields dialog(parent, fileName, std::move(items));
  ApplyLanguage(language, &dialog);
  if (!strings.Cancel.empty()) dialog.btnCancel->setText(ToQ(strings.Cancel));
  if (dialog.exec() != QDialog::Accepted) return false;
  changes = dialog.Changes();
  return true;
}

}  // namespace quenlar
