#include "ActiveDialog.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

namespace quenlar {

TActiveDialog::TActiveDialog(QObject* parent) : QObject(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TActiveDialog::~TActiveDialog() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool TActiveDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && dialog_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      // Escape in an open drop-down list closes the list, not the dialog.
      !QApplication::activePopupWidget()) {
    QPointer<QDialog> dialog = dialog_;
    dialog_.clear();
    dialog->setResult(0);
    QMetaObject::invokeMethod(
        dialog, [dialog] { if (dialog && dialog->isVisible()) dialog->done(0); }, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

TActiveDialogScope::TActiveDialogScope(TActiveDialog* active, QDialog* dialog) : active_(active) {
  if (active_) active_->Set(dialog);
}

TActiveDialogScope::~TActiveDialogScope() {
  if (active_) active_->Clear();
}

}  // namespace quenlar
