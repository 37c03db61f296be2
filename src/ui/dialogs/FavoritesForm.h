#pragma once
// The favorites organiser: the favorite folders as editable rows that can be
// moved up and down and deleted. Only OK keeps the changes; Escape does not
// close it, so an in-place edit can be cancelled without losing the rest.
#include <QDialog>
#include <vector>

#include "platform/Types.h"

class QPushButton;
class QTableWidget;

namespace quenlar {

class TOptions;
class TMultiLang;
struct TResString;

inline constexpr int kFavoritesResultOk = 1;

struct TFavoriteRow {
  WString Text;
  bool Selected = false;
};

// Every selected row that has an unselected row above it moves up one
// place, top to bottom, so a block of selected rows moves as a whole and
// rows already at the top stay.
void MoveRowsUp(std::vector<TFavoriteRow>& rows);
// The same downwards, bottom to top.
void MoveRowsDown(std::vector<TFavoriteRow>& rows);
void DeleteSelectedRows(std::vector<TFavoriteRow>& rows);

class TfrmFavorites : public QDialog {
  Q_OBJECT

 public:
  TfrmFavorites(QWidget* parent, const TResString& strings);

  void SetFolders(const std::vector<WString>& folders);
  std::vector<WString> Folders() const;
  std::vector<TFavoriteRow> Rows() const;
  void SetRows(const std::vector<TFavoriteRow>& rows);

  QTableWidget* ListView1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* btnMoveUp;
  QPushButton* btnMoveDown;
  QPushButton* btnDelete;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Shows the organiser with the favorites; on OK the list becomes the rows'
// texts and goes into the in-memory INI. True when it was closed with OK, so
// the caller rebuilds the favorites menu.
bool OrganizeFavorites(QWidget* parent, TOptions& options, const TMultiLang& language, const TResString& strings);

}  // namespace quenlar
