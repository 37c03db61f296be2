#pragma once
// Every frame or item of one file's tag as key/value rows: text frames,
// user text (TXXX), comments and lyrics of any description and language,
// APE text items. Values can be edited, rows added and removed; a binary
// frame or item is listed, read only, and kept as it is.
#include <QDialog>
#include <string>
#include <vector>

#include "tags/FieldTable.h"

class QPushButton;
class QTableWidget;

namespace quenlar {

class TMultiLang;
struct TResString;

// A change the user made: the key and its new values; no values removes it.
struct TItemChange {
  std::string key;
  std::vector<WString> values;
};

class TfrmAllFields : public QDialog {
  Q_OBJECT

 public:
  TfrmAllFields(QWidget* parent, const QString& fileName, std::vector<TTagItem> items);

  // Removals first, then the values changed, then the rows added; a row
  // added without a key or a value, or changed back to what it was, is no
  // change.
  std::vector<TItemChange> Changes() const;
  // A new row, its key cell open for typing.
  void AddRow();
  void RemoveSelectedRows();

  QTableWidget* lvItems;
  QPushButton* btnAdd;
  QPushButton* btnRemove;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void EnableRemove();

  std::vector<TTagItem> items_;  // as the tag held them
};

// Shows the dialog for one file; true with the changes when closed with the
// save button.
bool ExecuteAllFields(QWidget* parent, const TMultiLang& language, const TResString& strings, const QString& fileName,
                      std::vector<TTagItem> items, std::vector<TItemChange>& changes);

}  // namespace quenlar
