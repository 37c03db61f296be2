#pragma once
// A pair of arrow buttons beside a number box ("Track Digits"). It reports
// each click with its direction before the box changes, because the rename
// preview uses the value the box showed when the click came.
#include <QWidget>

class QToolButton;

namespace quenlar {

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  TUpDown(int minimum, int maximum, QWidget* parent = nullptr);
  int Minimum() const { return min_; }
  int Maximum() const { return max_; }
  // The value one step from `value`, kept within the range.
  int Stepped(int value, int delta) const;
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 Q_SIGNALS:
  void clicked(int delta);

 private:
  int min_;
  int max_;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace quenlar
