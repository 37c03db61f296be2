#include "ActiveDialog.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWindow>

namespace quenlar {

TActiveDialog::TActiveDialog(QObject* parent) : QObject(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TActiveDialog::~TActiveDialog() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

namespace {

// Whether a key sent to `watched` is typed into `dialog` itself, not into a
// dialog opened over it (the folder chooser), which Escape closes alone.
bool TypedInto(QObject* watched, QDialog* dialog) {
  if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == dialog;
  if (auto* window = qobject_cast<QWindow*>(watched)) return window == dialog->windowHandle();
  return false;
}

}  // namespace

bool TActiveDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && dialog_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      // Escape in an open drop-down list closes the list, not the dialog.
      !QApplication::activePopupWidget() && TypedInto(watched, dialog_)) {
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
