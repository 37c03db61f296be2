/*
 * Two stacked arrow buttons that only report a step direction through clicked, +1 for up and -1
 * for down. Applying the step is left to the caller, which can use Stepped to stay within the
 * range.
 */
#include "UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quenlar {

TUpDown::TUpDown(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), min_(minimum), max_(maximum), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QToolButton* b : {up_, down_}) {
    // Holding a button down repeats clicked, and NoFocus keeps the keyboard focus in the number
    // box.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setFixedWidth(fontMetrics().height() + 4);
    layout->addWidget(b);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Q_EMIT clicked(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Q_EMIT clicked(-1); });
}

// With a range of 1 to 4, Stepped(4, +1) gives 4 and Stepped(2, -1) gives 1.
int TUpDown::Stepped(int value, int delta) const { return std::clamp(value + delta, min_, max_); }

}  // namespace quenlar
