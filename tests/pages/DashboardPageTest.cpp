/*
 * Tests the motor dashboard in two layers: how one telemetry sample becomes each box's text, and
 * the pixels the page draws into its back buffer. The fixture writes a sample into the bench's
 * shared telemetry and then calls DrawDashboard, so every drawing check depends on that write
 * coming first. One test runs the real StatusPoller against the simulator and posts each draw
 * request to the page through Qt's event queue. The fault-bar tests step the page's fault timer by
 * hand.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <thread>

#include "core/session/StatusPoller.h"
#include "pages/DashboardPage.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// Compares only the low 24 bits, so alpha is ignored. QRect's bottom() and right() are the last
// pixel inside the box, which is why both loops use <=. An empty box returns false.
bool HasColour(const QImage& img, const QRect& box, QRgb colour) {
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  return false;
}

bool AllBlack(const QImage& img, const QRect& box) {
  // The box's 2-pixel black outline reaches one pixel outside; look inside only.
  const QRect in = box.adjusted(1, 1, -1, -1);
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) != 0) return false;
  return true;
}

// A sample with live data. Its texts fill the boxes directly, and the numeric fields feed the
// boxes that are formatted from numbers.
TelemetrySample Sample() {
  TelemetrySample s;
  s.NoData = 0;
  s.RpmText = "1500";
  s.SpeedText = "13.8";
  s.VoltageText = "50.0";
  s.CurrentText = "-10.0";
  s.ControllerTempText = "30";
  s.MotorTempText = "60";
  s.MotorTemp = 60;
  s.TotalDuration = 420;
  s.PhaseCurrent = 1234;
  return s;
}

class DashboardPageTest : public ::testing::Test {
 protected:
  // Sized before the first draw, because the back buffer keeps the size it gets on that draw (see
  // BackBufferKeepsItsFirstSize).
  DashboardPageTest() { page.resize(kDashboardWidth, kDashboardHeight); }
  void Set(const TelemetrySample& s) {
    bench.ctx.telemetry.Update([&](TelemetrySample& t) { t = s; });
  }
  // Returns a deep copy, so a later draw into the same back buffer cannot change an image already
  // taken.
  QImage Draw(const TelemetrySample& s) {
    Set(s);
    page.DrawDashboard();
    return page.BackBuffer().copy();
  }
  test::SimBench bench;
  DashboardPage page{bench.ctx};
};

TEST(DashboardTextTest, Rules) {
  TelemetrySample s = Sample();
  auto t = DashboardTexts(s, 1);
  // 420 is expected as a tenth, 42, zero-padded to five digits.
  EXPECT_EQ(t[BoxTotalDuration], "00042");
  // 1234 is expected as a hundredth with one decimal: 12.34 gives "12.3".
  EXPECT_EQ(t[BoxPhaseCurrent], "12.3");
  EXPECT_EQ(t[BoxMotorTemp], "60");
  // Up to 300 the box shows MotorTempText; at 301 it shows "///".
  s.MotorTemp = 300;
  EXPECT_EQ(DashboardTexts(s, 1)[BoxMotorTemp], "60");
  s.MotorTemp = 301;
  EXPECT_EQ(DashboardTexts(s, 1)[BoxMotorTemp], "///");
  // Direction letter from the switch and the vehicle's sense.
  const struct { int reverse, direction; const char* letter; } dirs[] = {
      {0, 1, "F"}, {0, 2, "R"}, {0, 0, "R"}, {1, 1, "R"}, {1, 2, "F"}};
  // Without reverse, direction 1 gives F and both 2 and 0 give R. Reverse swaps F and R for
  // directions 1 and 2.
  for (auto d : dirs) {
    s.Reverse = d.reverse;
    EXPECT_EQ(DashboardTexts(s, d.direction)[BoxDirection], d.letter) << d.reverse << d.direction;
  }
  s.Brake = s.MixDrive = s.Cruise = 1;
  t = DashboardTexts(s, 1);
  EXPECT_EQ(t[BoxBrake], "BRAKE");
  EXPECT_EQ(t[BoxMixDrive], "MIXDRV");
  EXPECT_EQ(t[BoxCruise], "CRUISE");
  // No data: every value "---", the indicator words blank, cruise still follows its switch;
  // "---" wins over the 300-degree rule.
  s.NoData = 1;
  t = DashboardTexts(s, 1);
  for (DashboardBox b : {BoxMotorSpeed, BoxVehicleSpeed, BoxPhaseCurrent, BoxTotalDuration, BoxVoltage, BoxCurrent,
                         BoxControllerTemp, BoxMotorTemp})
    EXPECT_EQ(t[b], "---") << b;
  EXPECT_EQ(t[BoxDirection], " ");
  EXPECT_EQ(t[BoxBrake], " ");
  EXPECT_EQ(t[BoxMixDrive], " ");
  EXPECT_EQ(t[BoxCruise], "CRUISE");
}

TEST_F(DashboardPageTest, DrawsLiveValuesFromTheSimulator) {
  // The real pipeline: the poller decodes the still simulator and asks this page to draw.
  StatusPoller poller(bench.ctx, [this](std::function<void()> drawn) {
    // Queued, so the redraw runs on the page's thread from the event loop rather than on the
    // poller's thread. drawn() tells the poller the draw has finished.
    QMetaObject::invokeMethod(&page, [this, drawn] {
      page.OnUserMessage(UM_MONITOR_REFRESH);
      drawn();
    }, Qt::QueuedConnection);
  });
  poller.Start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (bench.ctx.telemetry.NoData() != 0 && std::chrono::steady_clock::now() < until) QTest::qWait(10);
  QTest::qWait(150);
  poller.Stop();
  // Checked after Stop so a failure does not leave the poller running.
  ASSERT_EQ(bench.ctx.telemetry.NoData(), 0);
  const QImage& img = page.BackBuffer();
  ASSERT_EQ(img.size(), QSize(kDashboardWidth, kDashboardHeight));
  const QRgb green = qRgb(128, 255, 0);
  for (DashboardBox b : {BoxMotorSpeed, BoxVehicleSpeed, BoxVoltage, BoxCurrent, BoxControllerTemp, BoxMotorTemp,
                         BoxPhaseCurrent, BoxTotalDuration})
    EXPECT_TRUE(HasColour(img, DashboardBoxRect(b), green)) << b;
  // Red counts as present even when no fault is active; the fault text itself is drawn in white,
  // which the check below rules out.
  EXPECT_TRUE(HasColour(img, DashboardBoxRect(BoxFaultBar), qRgb(255, 0, 0)));
  EXPECT_TRUE(HasColour(img, DashboardBoxRect(BoxDirection), qRgb(0, 255, 255)));
  // The simulator's reference status has no switches and no faults.
  EXPECT_TRUE(AllBlack(img, DashboardBoxRect(BoxBrake)));
  EXPECT_FALSE(HasColour(img, DashboardBoxRect(BoxFaultBar), qRgb(255, 255, 255)));
  // The picture around the boxes: caption bars and the dark red band.
  EXPECT_EQ(img.pixel(20, 15) & 0xFFFFFF, qRgb(153, 153, 153) & 0xFFFFFF);
  EXPECT_EQ(img.pixel(90, 200) & 0xFFFFFF, qRgb(102, 102, 102) & 0xFFFFFF);
  EXPECT_EQ(img.pixel(726, 340) & 0xFFFFFF, qRgb(153, 0, 0) & 0xFFFFFF);
}

// Builds the reference image by drawing "---" through the ordinary text fields. The no-data image
// must match it pixel for pixel in those six boxes. Phase current and total duration are left out
// because their texts come from numeric fields that this reference does not set to "---".
TEST_F(DashboardPageTest, NoDataShowsDashesAndCruise) {
  TelemetrySample dashes = Sample();
  for (std::string* t : {&dashes.RpmText, &dashes.SpeedText, &dashes.VoltageText, &dashes.CurrentText,
                         &dashes.ControllerTempText, &dashes.MotorTempText})
    *t = "---";
  const QImage expected = Draw(dashes);
  TelemetrySample none = Sample();
  none.NoData = 1;
  none.Cruise = 1;
  none.Brake = 1;
  none.MixDrive = 1;
  const QImage img = Draw(none);
  for (DashboardBox b : {BoxMotorSpeed, BoxVehicleSpeed, BoxVoltage, BoxCurrent, BoxControllerTemp, BoxMotorTemp}) {
    const QRect r = DashboardBoxRect(b);
    EXPECT_EQ(img.copy(r), expected.copy(r)) << b;
    EXPECT_TRUE(HasColour(img, r, qRgb(128, 255, 0))) << b;
  }
  EXPECT_TRUE(HasColour(img, DashboardBoxRect(BoxCruise), qRgb(0, 255, 0)));
  for (DashboardBox b : {BoxDirection, BoxBrake, BoxMixDrive}) EXPECT_TRUE(AllBlack(img, DashboardBoxRect(b))) << b;
}

TEST_F(DashboardPageTest, IndicatorColours) {
  TelemetrySample s = Sample();
  s.Brake = s.MixDrive = s.Cruise = 1;
  const QImage img = Draw(s);
  EXPECT_TRUE(HasColour(img, DashboardBoxRect(BoxBrake), qRgb(255, 0, 255)));
  EXPECT_TRUE(HasColour(img, DashboardBoxRect(BoxMixDrive), qRgb(0, 0, 255)));
  EXPECT_TRUE(HasColour(img, DashboardBoxRect(BoxCruise), qRgb(0, 255, 0)));
}

TEST_F(DashboardPageTest, FaultBarCyclesEveryFourthTickAndWraps) {
  TelemetrySample s = Sample();
  s.Faults = {"A fault", "B fault", "C fault"};
  Set(s);
  std::vector<std::string> shown;
  // Each tick advances the fault timer and then draws, mirroring the timer and paint order the
  // page sees at run time.
  for (int tick = 0; tick < 30; ++tick) {
    page.OnFaultTimer();
    page.DrawDashboard();
    shown.push_back(page.ShownFault());
  }
  // A text stays until FaultTicks exceeds 3, then the next one is drawn on the following draw.
  EXPECT_EQ(shown[0], "A fault");
  EXPECT_EQ(shown[3], "A fault");
  EXPECT_EQ(shown[4], "B fault");
  EXPECT_EQ(shown[8], "C fault");
  // Three faults at four ticks each wrap back to the first at tick 12.
  EXPECT_EQ(shown[12], "A fault");
  // White in the bar shows that the fault text was drawn.
  EXPECT_TRUE(HasColour(page.BackBuffer(), DashboardBoxRect(BoxFaultBar), qRgb(255, 255, 255)));
}

TEST_F(DashboardPageTest, ShrinkingListRestartsAtTheFirstFault) {
  TelemetrySample s = Sample();
  s.Faults = {"Only fault"};
  Set(s);
  // An index past the one-fault list: the next draw resets it to 0 and shows nothing, and only the
  // draw after that shows the fault.
  page.SetFaultIndex(2);
  page.DrawDashboard();
  EXPECT_EQ(page.ShownFault(), "");
  EXPECT_EQ(page.FaultIndex(), 0);
  EXPECT_FALSE(HasColour(page.BackBuffer(), DashboardBoxRect(BoxFaultBar), qRgb(255, 255, 255)));
  page.DrawDashboard();
  EXPECT_EQ(page.ShownFault(), "Only fault");
  // An empty list leaves the index where it is.
  page.SetFaultIndex(5);
  s.Faults.clear();
  Set(s);
  page.DrawDashboard();
  EXPECT_EQ(page.FaultIndex(), 5);
}

TEST_F(DashboardPageTest, BackBufferKeepsItsFirstSize) {
  page.DrawDashboard();
  // Resizing after the first draw leaves the buffer at the dashboard size.
  page.resize(300, 200);
  page.DrawDashboard();
  EXPECT_EQ(page.BackBuffer().size(), QSize(kDashboardWidth, kDashboardHeight));
}

}  // namespace
}  // namespace zepra
