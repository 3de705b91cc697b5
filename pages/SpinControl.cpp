/*
 * A two-half arrow control that steps an integer position within a range. The left half, Left and
 * Down keys, and wheel-down step down; the right half, Right and Up keys, and wheel-up step up.
 * Every change goes through Step, which clamps, repaints and emits Scrolled. A held mouse button
 * repeats steps on a timer, and a buddy widget's Up and Down keys are caught by the event filter.
 */
#include "pages/SpinControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWheelEvent>

#include <algorithm>

namespace zepra {

namespace {
// A held button first repeats after 400 ms, then every 60 ms once Repeat shortens the interval.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 60;
}  // namespace

SpinControl::SpinControl(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  repeat_.setSingleShot(false);
  connect(&repeat_, &QTimer::timeout, this, &SpinControl::Repeat);
}

// Bounds are accepted in either order: SetRange(10, 0) gives 0..10, and the position is pulled
// inside.
void SpinControl::SetRange(int low, int high) {
  low_ = std::min(low, high);
  high_ = std::max(low, high);
  position_ = std::clamp(position_, low_, high_);
  update();
}

void SpinControl::SetPosition(int p) {
  position_ = std::clamp(p, low_, high_);
  update();
}

void SpinControl::SetBuddy(QWidget* buddy) {
  if (buddy_) buddy_->removeEventFilter(this);
  buddy_ = buddy;
  if (buddy_) buddy_->installEventFilter(this);
}

void SpinControl::Step(int delta) {
  // The sum is taken in long long, so a delta near the int limits cannot overflow before the
  // clamp. For example, position 5, delta 10 and range 0..10 give 10.
  const long long p = std::clamp<long long>(static_cast<long long>(position_) + delta, low_, high_);
  position_ = static_cast<int>(p);
  update();
  emit Scrolled(position_);
}

QSize SpinControl::sizeHint() const { return {36, 22}; }

void SpinControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int half = width() / 2;
  const QRect halves[2] = {QRect(0, 0, half, height()), QRect(half, 0, width() - half, height())};
  for (int i = 0; i < 2; ++i) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = halves[i];
    // pressed_ is -1 for the left half, 1 for the right and 0 for none; the held half draws
    // sunken.
    const bool down = pressed_ == (i == 0 ? -1 : 1);
    button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &button, &painter, this);
    QStyleOption arrow;
    arrow.initFrom(this);
    const int side = std::min(halves[i].width(), halves[i].height()) / 2;
    arrow.rect = QRect(0, 0, side, side);
    arrow.rect.moveCenter(halves[i].center());
    // An arrow greys out once its direction can move no further.
    const bool atEnd = i == 0 ? position_ <= low_ : position_ >= high_;
    if (!isEnabled() || atEnd) arrow.state &= ~QStyle::State_Enabled;
    style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight, &arrow,
                           &painter, this);
  }
}

void SpinControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = event->position().x() < width() / 2 ? -1 : 1;
  Step(pressed_);
  repeat_.start(kFirstRepeatMs);
}

void SpinControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  pressed_ = 0;
  repeat_.stop();
  update();
}

void SpinControl::Repeat() {
  // A tick that arrives after release stops the timer instead of stepping.
  if (pressed_ == 0) return repeat_.stop();
  repeat_.setInterval(kRepeatMs);
  Step(pressed_);
}

void SpinControl::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right: Step(1); break;
    case Qt::Key_Down:
    case Qt::Key_Left: Step(-1); break;
    default: QWidget::keyPressEvent(event);
  }
}

void SpinControl::wheelEvent(QWheelEvent* event) {
  wheelRest_ += event->angleDelta().y();
  // Wheel deltas gather until a full 120 notch: a delta of 200 gives one step and keeps 80 for the
  // next event.
  const int steps = wheelRest_ / 120;
  wheelRest_ -= steps * 120;
  if (steps != 0) Step(steps);
  event->accept();
}

bool SpinControl::eventFilter(QObject* watched, QEvent* event) {
  // Only Up and Down are taken from the buddy, and only while this control is enabled; other keys
  // pass through.
  if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zepra
