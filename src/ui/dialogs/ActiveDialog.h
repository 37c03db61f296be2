#pragma once
// The modal dialog that Escape closes (the About, Options and Macro
// dialogs), and the application-wide filter that does it: Escape closes that
// dialog with "nothing chosen" wherever the focus is inside it.
#include <QObject>
#include <QPointer>

class QDialog;

namespace quenlar {

class TActiveDialog : public QObject {
  Q_OBJECT

 public:
  // Watches every event of the application from now on.
  explicit TActiveDialog(QObject* parent = nullptr);
  ~TActiveDialog() override;

  void Set(QDialog* dialog) { dialog_ = dialog; }
  void Clear() { dialog_.clear(); }
  QDialog* Dialog() const { return dialog_.data(); }

 protected:
  // Never consumes an event: the key goes on to the focus widget as usual.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QDialog> dialog_;
};

// Makes a dialog the active one for its lifetime in a scope, so that it is
// cleared on every way out.
class TActiveDialogScope {
 public:
  TActiveDialogScope(TActiveDialog* active, QDialog* dialog);
  ~TActiveDialogScope();
  TActiveDialogScope(const TActiveDialogScope&) = delete;
  TActiveDialogScope& operator=(const TActiveDialogScope&) = delete;

 private:
  TActiveDialog* active_;
};

}  // namespace quenlar
