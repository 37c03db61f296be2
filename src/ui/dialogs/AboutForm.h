#pragma once
// The About dialog: the program's picture, name and version, a notice line
// and the addresses of the web site and the forums, which open in the
// user's browser.
#include <QDialog>
#include <QLabel>

#include "Version.h"

namespace quenlar {

class TActiveDialog;

inline constexpr char16_t kAboutProgramName[] = u"Quenlar";
inline constexpr char16_t kAboutVersionText[] = u" V" QUENLAR_VERSION;
inline constexpr char kWebsiteAddress[] = "https://quenlar.org/";
inline constexpr char kForumsAddress[] = "https://quenlar.org/forums/";
inline constexpr char kNoticeLine[] = "Copyright \u00a9 2026 The Quenlar developers";

// Opens its caption in the browser when clicked; red while the mouse is
// over it, blue otherwise.
class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(const QString& address, QWidget* parent = nullptr);
  QColor TextColor() const;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void SetTextColor(const QColor& color);
};

// Only web addresses are handed to the browser.
bool OpenWebAddress(const QString& address);

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* parent);

  QLabel* ImageShow1;
  QLabel* Label3;
  QLabel* Label2;
  QLabel* lblWeb;
  TLinkLabel* LabelW;
  QLabel* lblForums;
  TLinkLabel* LabelF;
  QPushButton* btnOK;
};

void ExecuteAbout(QWidget* parent, TActiveDialog* active);

}  // namespace quenlar
