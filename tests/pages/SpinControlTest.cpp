/*
 * SpinControl is tested on its own, with range 1 to 5, position 3 and a line edit as its buddy,
 * and every Scrolled signal is recorded in `seen`. Clicks on either half, arrow keys sent to the
 * spin or to the buddy, and the wheel each report the new position, clamped to the range. Typed
 * text and SetPosition report nothing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

#include "pages/SpinControl.h"

namespace zepra {
namespace {

struct Spin : ::testing::Test {
  Spin() {
    // At 74 px wide, x = 10 falls on the left arrow and x = 60 on the right arrow.
    spin.setGeometry(0, 0, 74, 28);
    spin.SetRange(1, 5);
    spin.SetPosition(3);
    spin.SetBuddy(&edit);
    QObject::connect(&spin, &SpinControl::Scrolled, [this](int p) { seen.push_back(p); });
  }
  void Click(int x) {
    const QPointF at(x, 14);
    QMouseEvent press(QEvent::MouseButtonPress, at, spin.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, spin.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&spin, &press);
    QApplication::sendEvent(&spin, &release);
  }
  void Key(QWidget* to, int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
  }
  // A delta of 120 is one wheel notch, so 240 moves two positions.
  void Wheel(int delta) {
    QWheelEvent e(QPointF(10, 10), spin.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&spin, &e);
  }
  QLineEdit edit;
  SpinControl spin;
  std::vector<int> seen;
};

TEST_F(Spin, ArrowsKeysAndWheelStepWithinTheRange) {
  Click(60);  // right arrow
  Click(10);  // left arrow
  Click(10);
  Key(&spin, Qt::Key_Right);
  Key(&edit, Qt::Key_Up);
  Key(&edit, Qt::Key_Down);
  Wheel(240);
  Wheel(120);  // held at 5, still reported
  // From 3: right 4, left 3, left 2, Right key 3, Up on the buddy 4, Down 3, two notches 5, then
  // one more notch held at 5.
  EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 3, 4, 3, 5, 5}));
  Key(&spin, Qt::Key_Left);
  Click(10), Click(10), Click(10), Click(10);
  // Left key from 5 gives 4, and four left clicks give 3, 2, 1, then 1 again at the lower end.
  EXPECT_EQ(spin.Position(), 1);
}

TEST_F(Spin, TypedTextAndSetPositionSendNothing) {
  edit.setText("9999");
  Key(&edit, Qt::Key_A);
  // Clamped to 5 without a Scrolled signal.
  spin.SetPosition(100);
  EXPECT_EQ(spin.Position(), 5);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace zepra
