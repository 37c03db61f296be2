#pragma once
// The picture area of the Tag page: the picture the selected rows show,
// scaled into a square, with its size, type, description and place among
// the row's pictures, and the buttons that change it. It only shows what it
// is given and says what the user asked (MainPictures does the work);
// images dropped on it, or pasted while it has the focus, are handed on as
// they came.
#include <QImage>
#include <QMimeData>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quenlar {

struct TPictureShown {
  enum class TState {
    NoRows,   // nothing selected: nothing to show or change
    None,     // the rows hold no picture
    Shown,    // one picture: the row's, or the one every row holds alike
    Differs,  // the rows hold different pictures (or some none)
  };
  TState state = TState::NoRows;
  QImage image;    // null: `note` says why (unknown image, too large)
  QString note;
  QString facts;   // "600 × 600 px, 45 KB"
  int index = 0;   // the picture's place among the row's, from 0
  int count = 0;   // the row's pictures; 0 for several rows (no stepping)
  int type = -1;   // -1: the rows' types differ
  std::optional<QString> description;  // none: the rows' descriptions differ
};

class TPicturePanel : public QWidget {
  Q_OBJECT

 public:
  explicit TPicturePanel(QWidget* parent);

  void Show(const TPictureShown& shown);
  const TPictureShown& Shown() const { return shown_; }
  // The window's texts: type names, "<differs>", "No picture", "%1 of %2".
  void SetTexts(const std::vector<QString>& types, const QString& differs, const QString& none,
                const QString& countText, const QString& descriptionHint);
  // The image area takes the focus on a click, so that a paste reaches it.
  QWidget* ImageArea() const;

 Q_SIGNALS:
  void addRequested();
  void replaceRequested();
  void removeRequested();
  void saveRequested();
  void pasteRequested();
  void stepRequested(int delta);
  void typeChosen(int type);
  void descriptionEntered(const QString& text);
  // Image files or image data dropped on the area; handled before the
  // call returns.
  void mimeDropped(const QMimeData* data);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowImage();

  TPictureShown shown_;
  QString differs_ = QStringLiteral("<differs>");
  QString none_ = QStringLiteral("No picture");
  QString countText_ = QStringLiteral("%1 of %2");
  QString descriptionHint_ = QStringLiteral("Description");
  QLabel* lblPictureImage = nullptr;
  QToolButton* btnPicturePrev = nullptr;
  QToolButton* btnPictureNext = nullptr;
  QLabel* lblPictureCount = nullptr;
  QLabel* lblPictureFacts = nullptr;
  QComboBox* cbPictureType = nullptr;
  QLineEdit* edtPictureDescription = nullptr;
  QPushButton* btnPictureAdd = nullptr;
  QPushButton* btnPictureReplace = nullptr;
  QPushButton* btnPictureRemove = nullptr;
  QPushButton* btnPictureSave = nullptr;
  QPushButton* btnPicturePaste = nullptr;
};

}  // namespace quenlar
