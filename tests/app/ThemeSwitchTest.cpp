/*
 * Checks that switching colour schemes at run time repaints the main window without a restart. The
 * fixture opens a MainWindow on a simulator bench and stops its two timers, so the only repaints
 * come from page reads and scheme changes. Show selects a page and waits until it is no longer
 * busy; Still takes a grab only once two grabs in a row agree. The tests compare pixels before and
 * after, mean lightness against thresholds, and palette contrast per widget. TearDown puts back
 * the process-wide palette and cursor flash time, so the next test starts from the same state.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/ColourScheme.h"
#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/screen/PageTable.h"
#include "pages/PageWindow.h"
#include "pages/TrendCanvas.h"
#include "pages/TrendView.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// How light a picture is on the whole, 0 to 255.
double MeanLightness(const QImage& image) {
  // Sums qGray over every pixel and divides by the pixel count; a 2×1 image of one black and one
  // white pixel gives (0 + 255) / 2 = 127.5.
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
  return sum / (double(image.width()) * image.height());
}

class ThemeSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QApplication::setCursorFlashTime(0);  // a caret that does not blink between two pictures
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "zepra.sav");
    // A still picture: no poll, no lamp, no turning fault bar.
    window->findChild<QTimer*>("timer1")->stop();
    window->findChild<QTimer*>("timer2")->stop();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // The window is destroyed first; then the application palette and flash time saved at
    // construction are restored.
    window.reset();
    QApplication::setPalette(before);
    QApplication::setCursorFlashTime(flashTime);
  }
  PageWindow* Show(int index) {
    window->SelectTab(index);
    PageWindow* page = window->findChild<TabSheet*>()->Page(index);
    EXPECT_TRUE(test::WaitFor([&] { return !page->Busy(); }));
    // A short wait after the page stops being busy lets the repaints queued by its answer run.
    QTest::qWait(20);
    return page;
  }
  // A picture once two taken a while apart agree: some pages fill in from answers still coming.
  template <class Grab>
  QImage Still(Grab grab) {
    QImage last = grab();
    // Up to 50 rounds of 60 ms, about three seconds, returning the first grab that equals the one
    // before it.
    for (int i = 0; i < 50; ++i) {
      QTest::qWait(60);
      QImage now = grab();
      if (now == last) return now;
      last = now;
    }
    // The test still gets the last grab, so the comparisons that follow report what was drawn.
    ADD_FAILURE() << "the picture never came to rest";
    return last;
  }
  // The new palette reaches the widgets through the event loop.
  static void Switch(ColourScheme scheme) {
    ApplyScheme(scheme);
    // Processing events delivers the palette-change events, so the widgets repaint before the next
    // grab.
    QCoreApplication::processEvents();
  }
  QImage Shot() {
    return Still([&] { return window->grab().toImage(); });
  }

  // These members are initialised when the fixture is constructed, before SetUp changes anything.
  const QPalette before = QApplication::palette();
  const int flashTime = QApplication::cursorFlashTime();
  test::SimBench bench;
  std::unique_ptr<MainWindow> window;
};

TEST_F(ThemeSwitchTest, EveryPageTurnsDarkWithoutARestartAndBackToTheSamePixels) {
  for (const PageInfo& p : Pages()) {
    SCOPED_TRACE(p.title);
    PageWindow* page = Show(p.index);
    const QImage untouched = Shot();
    // The program always sets its scheme at start; light is what it drew before there were schemes.
    Switch(ColourScheme::Light);
    const QImage light = Shot();
    // An equal picture shows that the Light scheme reproduces what the window drew before any
    // scheme was applied.
    EXPECT_EQ(light, untouched);
    const QImage lightPage = page->grab().toImage();

    Switch(ColourScheme::Dark);
    const QImage dark = Shot();
    const QImage darkPage = page->grab().toImage();
    if (p.index == MonitorPageIndex) {
      EXPECT_EQ(darkPage, lightPage) << "the dashboard keeps its own look";
    } else {
      // A light page must average above 170 and the same page in dark below 90.
      EXPECT_GT(MeanLightness(lightPage), 170);
      EXPECT_LT(MeanLightness(darkPage), 90);
    }
    const QRect toolbar(0, 0, light.width(), 60);
    // The top 60 rows of the whole window must be more than 100 levels darker in the dark scheme.
    EXPECT_LT(MeanLightness(dark.copy(toolbar)), MeanLightness(light.copy(toolbar)) - 100) << "the toolbar too";
    // Every text on the page stands out from its own ground.
    for (QWidget* w : page->findChildren<QWidget*>()) {
      // Only visible labels and line edits are checked, in the dark scheme, by the lightness of
      // their foreground role against their background role.
      if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w))) continue;
      const QPalette& pal = w->palette();
      const int text = pal.color(w->foregroundRole()).lightness(), ground = pal.color(w->backgroundRole()).lightness();
      EXPECT_GT(text - ground, 100) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }

    Switch(ColourScheme::Light);
    EXPECT_EQ(Shot(), light) << "back in the light scheme, pixel for pixel";
  }
}

TEST_F(ThemeSwitchTest, TheTintOfAnUnsentFieldAndTheGreyOfAReadOnlyOneFollowTheScheme) {
  PageWindow* page = Show(ControllerPageIndex);
  // Typing into this enabled field sets its unsent property; the assert waits until it is set.
  auto* edit = page->findChild<QLineEdit*>("edit1002");
  ASSERT_TRUE(edit && edit->isEnabled());
  edit->setFocus();
  QTest::keyClicks(edit, "5");
  ASSERT_TRUE(test::WaitFor([&] { return edit->property("unsent").toBool(); }));
  const QColor lightTint = edit->palette().color(QPalette::Base);
  PageWindow* revise = window->findChild<TabSheet*>()->Page(RevisePageIndex);
  auto* readOnly = revise->findChild<QLineEdit*>("edit1045");
  ASSERT_TRUE(readOnly && readOnly->isReadOnly());

  Switch(ColourScheme::Dark);
  const QColor darkTint = edit->palette().color(QPalette::Base);
  EXPECT_LT(darkTint.lightness(), 110);
  EXPECT_NE(darkTint, page->palette().color(QPalette::Base)) << "still marked";
  // The read-only field's base colour follows the revise page's window colour in both schemes.
  EXPECT_EQ(readOnly->palette().color(QPalette::Base), revise->palette().color(QPalette::Window));

  Switch(ColourScheme::Light);
  EXPECT_EQ(edit->palette().color(QPalette::Base), lightTint);
  EXPECT_EQ(readOnly->palette().color(QPalette::Base), revise->palette().color(QPalette::Window));
}

TEST_F(ThemeSwitchTest, TheTrendOfAGrownDashboardTurnsDarkWhileTheDashboardStaysAsItWas) {
  // The enlarged window is what makes the trend view visible on the monitor page, as the next
  // assert requires.
  window->resize(1400, 900);
  Show(MonitorPageIndex);
  auto* trend = window->findChild<TrendView*>();
  ASSERT_TRUE(trend && trend->isVisible());
  TrendCanvas* canvas = trend->Canvas();
  // The panels filled in once, above the trend.
  ASSERT_TRUE(test::WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }));
  // With the timers stopped, one manual tick fills the dashboard panels once the telemetry has
  // data.
  window->TimerTick();
  // This region covers the dashboard panels only, leaving out the trend view.
  const QRect dashboard(0, 0, 480, 300);
  const auto panels = [&] { return window->findChild<TabSheet*>()->Page(MonitorPageIndex)->grab().toImage().copy(dashboard); };
  const QImage light = Still(panels);

  Switch(ColourScheme::Dark);
  // The dashboard grab is unchanged, while the trend canvas and its view both fall below their
  // lightness limits.
  EXPECT_EQ(Still(panels), light);
  EXPECT_LT(MeanLightness(canvas->grab().toImage()), 70);
  EXPECT_LT(MeanLightness(trend->grab().toImage()), 80);
}

}  // namespace
}  // namespace zepra
