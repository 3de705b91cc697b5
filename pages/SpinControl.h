// Up-down control with horizontal arrows that keeps its own position, range and step notifications.
#pragma once

#include <QTimer>
#include <QWidget>

namespace zepra {

// The position moves only by the user's steps (arrow clicks, Up/Down keys
// here or in the buddy edit, the wheel) and by SetPosition; text typed into
// the buddy leaves it where it was, so the next click continues from it.
class SpinControl : public QWidget {
  Q_OBJECT
 public:
  explicit SpinControl(QWidget* parent = nullptr);

  void SetRange(int low, int high);
  int Low() const { return low_; }
  int High() const { return high_; }
  // Moves to p, held inside the range; sends no notification.
  void SetPosition(int p);
  int Position() const { return position_; }
  // Up and Down keys pressed in the buddy step this control.
  void SetBuddy(QWidget* buddy);
  QWidget* Buddy() const { return buddy_; }
  // One user step of `delta` positions, held inside the range, then Scrolled.
  void Step(int delta);

  QSize sizeHint() const override;

 signals:
  // A user step has ended at `position` (sent at a range end too).
  void Scrolled(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Repeat();

  int low_ = 0;
  int high_ = 100;
  int position_ = 0;
  int pressed_ = 0;  // -1 left arrow held, +1 right arrow held
  int wheelRest_ = 0;
  QWidget* buddy_ = nullptr;
  QTimer repeat_;
};

}  // namespace zepra
