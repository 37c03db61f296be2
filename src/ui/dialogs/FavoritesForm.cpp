/*
 * Edits the favorite folders as a one-column table whose rows can be renamed in place, moved and
 * deleted. The move and delete buttons work the same way. Rows() reads each row's text and
 * selection into TFavoriteRow values, a free function rearranges that vector, and SetRows()
 * rebuilds the table with the selection restored. OrganizeFavorites fills the table from the
 * options. It writes the texts back only when exec returns kFavoritesResultOk.
 */
#include "FavoritesForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "FormLanguage.h"
#include "ui/base/QtText.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"

namespace quenlar {

// Trace for [A, B*, C*]: at p=1, B swaps with A to give [B*, A, C*]; at p=2, C swaps with A to
// give [B*, C*, A]. A selected row below another selected row is never swapped with it, so
// selected rows keep their order.
void MoveRowsUp(std::vector<TFavoriteRow>& rows) {
  for (std::size_t p = 1; p < rows.size(); ++p)
    if (rows[p].Selected && !rows[p - 1].Selected) std::swap(rows[p], rows[p - 1]);
}

void MoveRowsDown(std::vector<TFavoriteRow>& rows) {
  // The test decrements before the body, so the first pass has p at size-2 and compares it with
  // the last row. With fewer than two rows the loop does not run.
  for (std::size_t p = rows.size() < 2 ? 0 : rows.size() - 1; p-- > 0;)
    if (rows[p].Selected && !rows[p + 1].Selected) std::swap(rows[p], rows[p + 1]);
}

void DeleteSelectedRows(std::vector<TFavoriteRow>& rows) {
  std::erase_if(rows, [](const TFavoriteRow& row) { return row.Selected; });
}

TfrmFavorites::TfrmFavorites(QWidget* parent, const TResString& strings) : QDialog(parent) {
  setObjectName(QStringLiteral("frmFavorites"));
  setWindowTitle(QStringLiteral("Favorites"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  ListView1 = new QTableWidget(0, 1, this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setHorizontalHeaderLabels({ToQ(strings.Folder)});
  ListView1->horizontalHeader()->resizeSection(0, 450);
  ListView1->horizontalHeader()->setStretchLastSection(true);
  ListView1->verticalHeader()->hide();
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setShowGrid(true);
  ListView1->setWordWrap(false);
  ListView1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);

  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QLatin1String(name));
    // Neither Enter nor Escape belongs to a button here.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setMinimumWidth(75);
    return b;
  };
  OKBtn = button("OKBtn", "&OK");
  CancelBtn = button("CancelBtn", "&Cancel");
  btnMoveUp = button("btnMoveUp", "Up");
  btnMoveDown = button("btnMoveDown", "Down");
  btnDelete = button("btnDelete", "Delete");

  auto* side = new QVBoxLayout;
  side->addSpacing(36);
  side->addWidget(OKBtn);
  side->addWidget(CancelBtn);
  side->addSpacing(30);
  side->addWidget(btnMoveUp);
  side->addWidget(btnMoveDown);
  side->addSpacing(14);
  side->addWidget(btnDelete);
  side->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ListView1, 1);
  layout->addLayout(side);
  resize(555, 338);

  // OK ends the dialog with kFavoritesResultOk and Cancel with 0. Closing the window also yields
  // 0, so only OK keeps the edits.
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(kFavoritesResultOk); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(0); });
  // Each edit goes through a copy: the table is read into a vector, the vector is rearranged, and
  // the table is rebuilt. This lets the three row functions work on plain vectors.
  auto apply = [this](void (*op)(std::vector<TFavoriteRow>&)) {
    std::vector<TFavoriteRow> rows = Rows();
    op(rows);
    SetRows(rows);
  };
  connect(btnMoveUp, &QPushButton::clicked, this, [apply] { apply(MoveRowsUp); });
  connect(btnMoveDown, &QPushButton::clicked, this, [apply] { apply(MoveRowsDown); });
  connect(btnDelete, &QPushButton::clicked, this, [apply] { apply(DeleteSelectedRows); });
}

// Escape is swallowed, so it never closes the dialog; every other key goes to QDialog as usual.
void TfrmFavorites::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

std::vector<TFavoriteRow> TfrmFavorites::Rows() const {
  std::vector<TFavoriteRow> rows;
  for (int r = 0; r < ListView1->rowCount(); ++r) {
    const QTableWidgetItem* item = ListView1->item(r, 0);
    // A row that has no item reads as empty text and unselected.
    rows.push_back({item ? FromQ(item->text()) : WString(), item && item->isSelected()});
  }
  return rows;
}

void TfrmFavorites::SetRows(const std::vector<TFavoriteRow>& rows) {
  // The selection is cleared first so that moved rows keep no stale selection. Each item is
  // selected only after it is set into the table, where its selection can take effect.
  ListView1->clearSelection();
  ListView1->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    auto* item = new QTableWidgetItem(ToQ(rows[static_cast<std::size_t>(r)].Text));
    ListView1->setItem(r, 0, item);
    item->setSelected(rows[static_cast<std::size_t>(r)].Selected);
  }
}

void TfrmFavorites::SetFolders(const std::vector<WString>& folders) {
  std::vector<TFavoriteRow> rows;
  for (const WString& folder : folders) rows.push_back({folder, false});
  SetRows(rows);
}

std::vector<WString> TfrmFavorites::Folders() const {
  std::vector<WString> folders;
  for (const TFavoriteRow& row : Rows()) folders.push_back(row.Text);
  return folders;
}

bool OrganizeFavorites(QWidget* parent, TOptions& options, const TMultiLang& language, const TResString& strings) {
  TfrmFavorites dialog(parent, strings);
  ApplyLanguage(language, &dialog);
  dialog.SetFolders(options.Favorites);
  // Any result other than OK, such as closing the window, leaves the options and the saved
  // favorites unchanged.
  if (dialog.exec() != kFavoritesResultOk) return false;
  options.Favorites = dialog.Folders();
  options.SaveFavorites();
  return true;
}

}  // namespace quenlar
