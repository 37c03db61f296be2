/*
 * Builds the picture area and turns user actions into signals, without changing any file itself.
 * Show stores a TPictureShown in shown_ and refreshes every control from it. ShowImage redraws
 * only the image label from shown_, so a resize can call it alone. SetTexts replaces the window's
 * words and re-runs Show with the stored state, so the new words appear. Drags are accepted only
 * while shown_ has rows, and the dropped data goes out through mimeDropped.
 */
#include "PicturePanel.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "FormBuild.h"

namespace quenlar {

using namespace form;

namespace {

// The side of the square the picture is scaled into, in pixels of an
// 11-pixel font: as tall as the Tag page's fields.
constexpr int kImageSide = 112;

// What a drop may bring: files (a file manager), image data (a browser's
// image), or a web address alone, which is refused in words rather than
// by a drop that silently does nothing.
bool MayDrop(const QMimeData* data) {
  // A URL list or a decoded image is enough. Otherwise any format under image/ (e.g. "image/png")
  // counts, so raw image bytes are still offered to mimeDropped.
  if (data->hasUrls() || data->hasImage()) return true;
  for (const QString& format : data->formats())
    if (format.startsWith(QStringLiteral("image/"))) return true;
  return false;
}

// An auto-raised arrow tool button for stepping through the pictures; the object name lets it be
// found by name.
QToolButton* NewArrow(QWidget* parent, const char* name, Qt::ArrowType arrow) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setArrowType(arrow);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TPicturePanel::TPicturePanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnlPicture");
  // Drops are taken on the whole panel, not just the image label; dragEnterEvent decides for each
  // drag whether to accept it.
  setAcceptDrops(true);

  lblPictureImage = new QLabel(this);
  lblPictureImage->setObjectName("lblPictureImage");
  // The fixed square keeps the layout steady whatever picture is shown. ShowImage scales into the
  // label's contentsRect, which is smaller by the frame.
  lblPictureImage->setFixedSize(Px(this, kImageSide), Px(this, kImageSide));
  lblPictureImage->setAlignment(Qt::AlignCenter);
  lblPictureImage->setWordWrap(true);
  lblPictureImage->setFrameShape(QFrame::StyledPanel);
  // StrongFocus lets both Tab and a click give this label the focus.
  lblPictureImage->setFocusPolicy(Qt::StrongFocus);
  lblPictureImage->setAutoFillBackground(true);
  // With the Base role the square is filled like an input field rather than with the panel's
  // background.
  lblPictureImage->setBackgroundRole(QPalette::Base);

  btnPicturePrev = NewArrow(this, "btnPicturePrev", Qt::LeftArrow);
  btnPictureNext = NewArrow(this, "btnPictureNext", Qt::RightArrow);
  lblPictureCount = new QLabel(this);
  lblPictureCount->setObjectName("lblPictureCount");
  lblPictureCount->setAlignment(Qt::AlignCenter);
  auto* stepRow = new QHBoxLayout;
  stepRow->setSpacing(0);
  stepRow->addWidget(btnPicturePrev);
  // Stretch factor 1 gives the count label all spare width, which pins the arrows to the square's
  // two edges.
  stepRow->addWidget(lblPictureCount, 1);
  stepRow->addWidget(btnPictureNext);

  auto* left = new QVBoxLayout;
  left->setSpacing(Px(this, 2));
  left->addWidget(lblPictureImage);
  left->addLayout(stepRow);
  // The stretch keeps the image and the arrows at the top when the panel is taller.
  left->addStretch(1);

  lblPictureFacts = new QLabel(this);
  lblPictureFacts->setObjectName("lblPictureFacts");
  cbPictureType = new QComboBox(this);
  cbPictureType->setObjectName("cbPictureType");
  // The combo is sized for about ten characters plus an icon, not for the longest type name, so a
  // long name does not widen the panel.
  cbPictureType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbPictureType->setMinimumContentsLength(10);
  edtPictureDescription = NewEdit(this, "edtPictureDescription", 80);
  btnPictureAdd = NewButton(this, "btnPictureAdd", u"Add...", 70);
  btnPictureReplace = NewButton(this, "btnPictureReplace", u"Replace...", 70);
  btnPictureRemove = NewButton(this, "btnPictureRemove", u"Remove", 70);
  btnPictureSave = NewButton(this, "btnPictureSave", u"Save as...", 70);
  btnPicturePaste = NewButton(this, "btnPicturePaste", u"Paste", 70);
  auto* buttons = new QGridLayout;
  buttons->setSpacing(Px(this, 2));
  buttons->addWidget(btnPictureAdd, 0, 0);
  buttons->addWidget(btnPictureReplace, 0, 1);
  buttons->addWidget(btnPictureRemove, 1, 0);
  buttons->addWidget(btnPictureSave, 1, 1);
  buttons->addWidget(btnPicturePaste, 2, 0);

  auto* right = new QVBoxLayout;
  right->setSpacing(Px(this, 3));
  right->addWidget(lblPictureFacts);
  right->addWidget(cbPictureType);
  right->addWidget(edtPictureDescription);
  right->addLayout(buttons);
  right->addStretch(1);

  // The outer layout is set on the panel itself; zero margins let the panel sit flush in the Tag
  // page.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(Px(this, 6));
  row->addLayout(left);
  row->addLayout(right);

  // A type chosen, or a description entered, changes the picture shown;
  // filling the controls to show the rows does not.
  connect(cbPictureType, &QComboBox::activated, this, [this](int type) {
    // activated fires only for a user choice, and comparing with shown_.type means that re-picking
    // the current type emits nothing.
    if (type != shown_.type) Q_EMIT typeChosen(type);
  });
  connect(edtPictureDescription, &QLineEdit::returnPressed, this, [this] {
    // Enter in a box that shows "<differs>" with nothing typed leaves the
    // rows as they are, as the field boxes do.
    if (!shown_.description && edtPictureDescription->text().isEmpty()) return;
    // With one description shown, Enter on unchanged text emits nothing.
    if (shown_.description && *shown_.description == edtPictureDescription->text()) return;
    Q_EMIT descriptionEntered(edtPictureDescription->text());
  });
  // The panel sends only -1 or +1; the receiver works out the new index, and Show enables the
  // arrows from index and count.
  connect(btnPicturePrev, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(-1); });
  connect(btnPictureNext, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(1); });
  connect(btnPictureAdd, &QPushButton::clicked, this, &TPicturePanel::addRequested);
  connect(btnPictureReplace, &QPushButton::clicked, this, &TPicturePanel::replaceRequested);
  connect(btnPictureRemove, &QPushButton::clicked, this, &TPicturePanel::removeRequested);
  connect(btnPictureSave, &QPushButton::clicked, this, &TPicturePanel::saveRequested);
  connect(btnPicturePaste, &QPushButton::clicked, this, &TPicturePanel::pasteRequested);
  // A default TPictureShown has state NoRows, so every control starts empty and disabled before
  // any data arrives.
  Show({});
}

QWidget* TPicturePanel::ImageArea() const { return lblPictureImage; }

void TPicturePanel::SetTexts(const std::vector<QString>& types, const QString& differs, const QString& none,
                             const QString& countText, const QString& descriptionHint) {
  // Clearing and refilling the combo loses its current index; the Show call below restores it from
  // shown_.
  cbPictureType->clear();
  for (const QString& type : types) cbPictureType->addItem(type);
  differs_ = differs;
  none_ = none;
  countText_ = countText;
  descriptionHint_ = descriptionHint;
  // Re-runs Show with a copy of the current state, so the new texts reach the controls without the
  // caller sending the state again.
  Show(TPictureShown(shown_));
}

void TPicturePanel::Show(const TPictureShown& shown) {
  using TState = TPictureShown::TState;
  shown_ = shown;
  // rows means something is selected. one means a single picture with facts. some means one
  // picture or differing ones, which is when type, description, Replace and Remove apply. For
  // state None: rows is true and some is false, so only Add and Paste are enabled.
  const bool rows = shown.state != TState::NoRows;
  const bool one = shown.state == TState::Shown;
  const bool some = one || shown.state == TState::Differs;
  ShowImage();
  lblPictureFacts->setText(one ? shown.facts : QString());
  // count is 0 for several rows, so the counter and arrows show only when one row has two or more
  // pictures. Index 1 of 3 reads "2 of 3" with "%1 of %2".
  lblPictureCount->setText(shown.count > 1 ? countText_.arg(shown.index + 1).arg(shown.count) : QString());
  btnPicturePrev->setVisible(shown.count > 1);
  btnPictureNext->setVisible(shown.count > 1);
  // With index 0 and count 3, Prev is disabled and Next is enabled; at index 2 it is the other way
  // round.
  btnPicturePrev->setEnabled(shown.index > 0);
  btnPictureNext->setEnabled(shown.index + 1 < shown.count);
  // The placeholder appears only while no item is current. It reads "<differs>" for differing
  // pictures, or for one picture whose rows' types differ (type -1).
  cbPictureType->setPlaceholderText(shown.state == TState::Differs || (one && shown.type < 0) ? differs_ : QString());
  cbPictureType->setCurrentIndex(some ? shown.type : -1);
  cbPictureType->setEnabled(some);
  // "<differs>" where the rows' descriptions differ; nothing typed is lost
  // to a refresh of the same picture.
  const QString description = shown.description.value_or(QString());
  // When the descriptions differ (empty optional), the text is empty and the placeholder says
  // "<differs>". Otherwise the hint shows only while the box is empty.
  edtPictureDescription->setPlaceholderText(some && !shown.description ? differs_ : descriptionHint_);
  edtPictureDescription->setText(some ? description : QString());
  // Cursor at 0 shows the start of a long description.
  edtPictureDescription->setCursorPosition(0);
  edtPictureDescription->setEnabled(some);
  btnPictureAdd->setEnabled(rows);
  btnPicturePaste->setEnabled(rows);
  btnPictureReplace->setEnabled(some);
  btnPictureRemove->setEnabled(some);
  // Save as needs one image to write, so only the Shown state enables it.
  btnPictureSave->setEnabled(one);
}

void TPicturePanel::ShowImage() {
  using TState = TPictureShown::TState;
  // contentsRect leaves out the StyledPanel frame, so the scaled image fits inside the border.
  const QSize room = lblPictureImage->contentsRect().size();
  // A Shown state with a null image falls through to the text branch and displays note.
  if (shown_.state == TState::Shown && !shown_.image.isNull()) {
    // Never scaled up: a small icon shows at its own size.
    const QImage image = shown_.image.width() > room.width() || shown_.image.height() > room.height()
                             ? shown_.image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : shown_.image;
    lblPictureImage->setPixmap(QPixmap::fromImage(image));
    return;
  }
  // The pixmap is cleared before the text is set, so no earlier picture stays behind the message.
  lblPictureImage->setPixmap(QPixmap());
  switch (shown_.state) {
    case TState::NoRows: lblPictureImage->setText(QString()); break;
    case TState::None: lblPictureImage->setText(none_); break;
    case TState::Differs: lblPictureImage->setText(differs_); break;
    case TState::Shown: lblPictureImage->setText(shown_.note); break;
  }
}

void TPicturePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // ShowImage reads contentsRect each time, so running it after the base handler matches the image
  // to the current room.
  ShowImage();
}

void TPicturePanel::dragEnterEvent(QDragEnterEvent* event) {
  // Enter and move must both accept, or the cursor turns to no-drop while moving; with no rows
  // there is nothing to add a picture to.
  if (shown_.state != TPictureShown::TState::NoRows && MayDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TPicturePanel::dragMoveEvent(QDragMoveEvent* event) {
  if (shown_.state != TPictureShown::TState::NoRows && MayDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TPicturePanel::dropEvent(QDropEvent* event) {
  // The same test as during the drag is repeated before anything is emitted.
  if (shown_.state == TPictureShown::TState::NoRows || !MayDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The MIME data belongs to the drop event and lives only while it lasts, which is why it must be
  // handled inside this emit.
  Q_EMIT mimeDropped(event->mimeData());
}

}  // namespace quenlar
