#pragma once
// The file list's columns as the user arranges them: which fields show,
// the widths and the order, kept with the window's place in the options;
// and the chooser the header offers on a right click, which lists every
// field of the table.
#include <QObject>

class QMenu;
class QWidget;

namespace quenlar {

class TFileListModel;
class TFileView;
struct TWindowPlace;

class TListColumns : public QObject {
  Q_OBJECT

 public:
  TListColumns(TFileView& view, TFileListModel& model, QWidget& window);

  // The columns as stored: a list of widths counts only when it has one per
  // column, and a width of 0 stands for a column hidden; without one the
  // fields the table marks as shown are, at the built-in widths. The order
  // counts only as a whole permutation of the columns.
  void Restore(const TWindowPlace& place);
  void Store(TWindowPlace& place) const;
  // Widens each column that clips its caption (the built-in widths are
  // narrower than some captions in most languages and fonts).
  void FitCaptions();
  void SetShown(int column, bool shown);
  bool Shown(int column) const;
  // The chooser as it opens: a check mark per field of the table, by the
  // caption its column has now.
  QMenu* Chooser() const { return chooser_; }
  void PrepareChooser();

 private:
  int BuiltInWidth(int column) const;

  TFileView& view_;
  TFileListModel& model_;
  QWidget& window_;
  QMenu* chooser_;
};

}  // namespace quenlar
