/*
 * Builds the About dialog and its link labels. The picture is drawn from an embedded SVG resource
 * at the screen's pixel ratio. TLinkLabel changes colour on hover and, on a left-button release
 * inside it, calls OpenWebAddress, which hands only http or https addresses with a host to the
 * desktop's browser. ExecuteAbout shows the dialog modally while it is registered as the active
 * dialog, so Escape can close it.
 */
#include "AboutForm.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include "ActiveDialog.h"
#include "ui/base/QtText.h"

// The picture is compiled into this library; a static library's resources
// must be registered by hand, from outside any namespace.
static void InitAboutResources() { Q_INIT_RESOURCE(about); }

namespace quenlar {

namespace {

constexpr int kPictureSize = 64;
const QColor kLinkColor(0, 0, 255);
const QColor kHoverColor(255, 0, 0);

QPixmap AboutPicture(qreal pixelRatio) {
  // The resource must be registered before the ":/about/" path can be found; without it the
  // renderer is invalid and the picture stays transparent.
  InitAboutResources();
  QSvgRenderer renderer(QStringLiteral(":/about/quenlar-about.svg"));
  // The pixmap is sized in device pixels: at ratio 2 it is 128 by 128, then marked with that ratio
  // so it lays out as 64 by 64.
  QPixmap pixmap(QSize(kPictureSize, kPictureSize) * pixelRatio);
  pixmap.fill(Qt::transparent);
  // A missing or unreadable SVG leaves the pixmap fully transparent rather than failing.
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(pixelRatio);
  return pixmap;
}

}  // namespace

bool OpenWebAddress(const QString& address) {
  // StrictMode rejects a malformed address instead of correcting it.
  const QUrl url(address, QUrl::StrictMode);
  // An address with no host or with any other scheme, such as file or mailto, returns false and
  // opens nothing.
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
    return false;
  return QDesktopServices::openUrl(url);
}

TLinkLabel::TLinkLabel(const QString& address, QWidget* parent) : QLabel(address, parent) {
  setCursor(Qt::PointingHandCursor);
  SetTextColor(kLinkColor);
}

QColor TLinkLabel::TextColor() const { return palette().color(QPalette::WindowText); }

void TLinkLabel::SetTextColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
  SetTextColor(kHoverColor);
  QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
  SetTextColor(kLinkColor);
  QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A failure to start the browser is not worth a message.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) OpenWebAddress(text());
  QLabel::mouseReleaseEvent(event);
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  // The title bar keeps only a close button; the minimize, maximize and context help hints are
  // removed.
  setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) &
                 ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));

  ImageShow1 = new QLabel(this);
  ImageShow1->setObjectName(QStringLiteral("ImageShow1"));
  ImageShow1->setPixmap(AboutPicture(devicePixelRatioF()));
  ImageShow1->setFixedSize(kPictureSize, kPictureSize);

  // The version text starts with " V", so the caption reads as the name, a space, V and the
  // version.
  Label3 = new QLabel(ToQ(kAboutProgramName) + ToQ(kAboutVersionText), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  QFont big = Label3->font();
  big.setPointSizeF(big.pointSizeF() * 1.75);
  big.setBold(true);
  Label3->setFont(big);

  Label2 = new QLabel(QString::fromUtf8(kNoticeLine), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setCursor(Qt::PointingHandCursor);

  lblWeb = new QLabel(QStringLiteral("Web:"), this);
  lblWeb->setObjectName(QStringLiteral("lblWeb"));
  lblWeb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LabelW = new TLinkLabel(QString::fromLatin1(kWebsiteAddress), this);
  LabelW->setObjectName(QStringLiteral("LabelW"));
  lblForums = new QLabel(QStringLiteral("Forums:"), this);
  lblForums->setObjectName(QStringLiteral("lblForums"));
  lblForums->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LabelF = new TLinkLabel(QString::fromLatin1(kForumsAddress), this);
  LabelF->setObjectName(QStringLiteral("LabelF"));

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnOK->setMinimumSize(89, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* head = new QHBoxLayout;
  head->addSpacing(30);
  head->addWidget(ImageShow1);
  head->addSpacing(20);
  head->addWidget(Label3, 1);
  auto* links = new QGridLayout;
  // Column 0 holds the right-aligned captions and is at least 80 pixels wide; column 1, with the
  // addresses, takes all the extra width.
  links->setColumnMinimumWidth(0, 80);
  // The notice goes in column 1, so it lines up with the addresses below it.
  links->addWidget(Label2, 0, 1);
  links->addWidget(lblWeb, 1, 0);
  links->addWidget(LabelW, 1, 1);
  links->addWidget(lblForums, 2, 0);
  links->addWidget(LabelF, 2, 1);
  links->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  // The stretches on both sides centre the OK button.
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addLayout(links);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(454, 209);
}

void ExecuteAbout(QWidget* parent, TActiveDialog* active) {
  // The scope is declared after the dialog, so it is destroyed first and clears the active dialog
  // before the dialog goes away. With a null `active`, the scope does nothing.
  TfrmAbout dialog(parent);
  TActiveDialogScope scope(active, &dialog);
  dialog.exec();
}

}  // namespace quenlar
