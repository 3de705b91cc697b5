/*
 * Exercises the trend view against the shared trend history of a simulated bench. Tests append
 * samples, gaps and flag bits straight into ctx.trend, then call Redraw or OnFrame and check the
 * canvas's points, ranges, spans and grabbed pixels. The fixture sizes the view to 1000 by 500 and
 * redirects QSettings into a temporary folder before the view is built, so remembered choices are
 * saved to and loaded from that folder. Test seconds are mapped onto the history's clock with At.
 * Fill writes a ramp whose values can be worked out for any time, and the readout, CSV, scroll and
 * colour checks rely on that.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <fstream>
#include <sstream>

#include "pages/DashboardPage.h"
#include "pages/TrendView.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using Clock = TrendHistory::Clock;

// The user's settings stay untouched: QSettings writes into a fresh folder while a test runs.
struct SettingsInTemp {
  // setPath changes where every QSettings in the process keeps user-scope native settings. The
  // destructor points it back at the standard config location, not at whatever was set before.
  explicit SettingsInTemp(const std::filesystem::path& dir) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.string()));
  }
  ~SettingsInTemp() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }
};

std::vector<std::pair<double, double>> Points(const TrendView& view, const std::string& key) {
  // Pairs the canvas's keys, in seconds, with the values for one lane; a NaN value is how a break
  // in the line shows, as the gap test counts.
  const LanePoints pts = view.Canvas()->Points(key);
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i < pts.keys.size(); ++i) out.emplace_back(pts.keys[i], pts.values[i]);
  return out;
}

// The rows of pixel column `x` inside `area` that have `colour`.
std::vector<int> RowsIn(const QImage& image, const QRect& area, int x, const QColor& colour) {
  std::vector<int> rows;
  // Alpha is masked off on both sides, so only the RGB has to match.
  for (int y = area.top(); y <= area.bottom(); ++y)
    if ((image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF)) rows.push_back(y);
  return rows;
}

class TrendViewTest : public ::testing::Test {
 protected:
  // A fixed size, so XOf, YOf and the plot rectangles come out the same on every run.
  TrendViewTest() { view.resize(1000, 500); }

  // Index of a channel in ctx.trendChannels, which is also its slot in each sample vector; -1 when
  // no channel has that key.
  int Channel(const std::string& key) const {
    for (std::size_t i = 0; i < bench.ctx.trendChannels.size(); ++i)
      if (bench.ctx.trendChannels[i].key == key) return int(i);
    return -1;
  }
  // The position of a flag in the link model's flag list, used as the bit number in a sample's
  // 64-bit flags.
  int Flag(const std::string& key) const {
    const auto flags = bench.ctx.link.Model().Flags();
    for (std::size_t i = 0; i < flags.size(); ++i)
      if (std::string_view(flags[i].key) == key) return int(i);
    return -1;
  }
  Clock::time_point At(double seconds) const {
    const TrendHistory& h = bench.ctx.trend;
    // Start plus the difference between the wanted seconds and the seconds start itself maps to,
    // so At(t) lands at t whatever SecondsOf gives for start.
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds - h.SecondsOf(start)));
  }
  // A steady run: the motor speed climbs 10 rpm a sample from 1000, the
  // battery current from -30 A by 1 A; 100 samples a second.
  void Fill(double from, double to, std::uint64_t flags = 0) {
    // The 1e-9 margin keeps a t that drifts just under `to` from adding one sample too many, and
    // rounding t * 100 recovers the sample number despite the drift: Fill(0, 1) writes 100
    // samples, the last at 0.99 s with 1990 rpm and 69 A.
    for (double t = from; t < to - 1e-9; t += 0.01) {
      // Every other channel reads 50, which is why the cursor readout shows 50 km/h and 50 A of
      // phase current.
      std::vector<float> v(bench.ctx.trendChannels.size(), 50.0f);
      const double i = std::round(t * 100);
      v[std::size_t(Channel("motor_speed"))] = float(1000 + 10 * i);
      v[std::size_t(Channel("battery_current"))] = float(-30 + i);
      bench.ctx.trend.Append(At(t), v, flags);
    }
  }

  // Members are built in declaration order: the settings folder is redirected before the bench and
  // the view exist, and the view reads its remembered choices when it is constructed.
  test::TempDir settingsDir;
  SettingsInTemp settings{settingsDir.path()};
  test::SimBench bench;
  // start is taken before the view is built, and At measures every sample from it.
  Clock::time_point start = Clock::now();
  TrendView view{bench.ctx};
};

TEST_F(TrendViewTest, PickedChannelsShowTheirSamplesWithTheirScaleAndUnit) {
  // Picked in the reverse of the lane order checked below.
  view.SetPicked({"battery_current", "motor_speed"});
  Fill(0, 1);
  view.show();
  view.Redraw();
  const TrendCanvas& canvas = *view.Canvas();
  EXPECT_EQ(canvas.LaneIndex("battery_voltage"), -1);
  EXPECT_EQ(view.LaneTitle("motor_speed"), "Motor speed (rpm)");
  EXPECT_EQ(view.LaneTitle("battery_current"), "Battery current (A)");
  // Lanes in the channels' order, whatever order they were picked in.
  EXPECT_EQ(canvas.LaneIndex("motor_speed"), 0);
  EXPECT_EQ(canvas.LaneIndex("battery_current"), 1);
  EXPECT_LT(canvas.PlotRect("motor_speed").bottom(), canvas.PlotRect("battery_current").top());

  const auto [t0, t1] = view.ViewRange();
  EXPECT_DOUBLE_EQ(t1 - t0, 60);  // the first window
  // The bounds come from Fill's ramp over 0 to 0.99 s, and the automatic range must lie strictly
  // outside them.
  for (const auto& [key, lo, hi] : {std::tuple{"motor_speed", 1000.0, 1990.0}, std::tuple{"battery_current", -30.0, 69.0}}) {
    const auto pts = Points(view, key);
    ASSERT_FALSE(pts.empty()) << key;
    double mn = INFINITY, mx = -INFINITY;
    for (const auto& [x, y] : pts) {
      EXPECT_TRUE(x >= 0 && x <= 1.01) << key << " at " << x;
      mn = std::min(mn, y);
      mx = std::max(mx, y);
    }
    EXPECT_DOUBLE_EQ(mn, lo) << key;
    EXPECT_DOUBLE_EQ(mx, hi) << key;
    const auto [rlo, rhi] = canvas.Range(key);
    EXPECT_TRUE(rlo < lo && rhi > hi) << key << " " << rlo << ".." << rhi;
  }
  // Regenerative current is drawn below the zero line, which stays in view.
  const auto [clo, chi] = canvas.Range("battery_current");
  EXPECT_TRUE(clo < 0 && chi > 0);
  // Screen y grows downward, so -30 A sits at a larger y than the zero line.
  const int zero = canvas.YOf("battery_current", 0);
  EXPECT_GT(canvas.YOf("battery_current", -30), zero);
  const QImage shot = view.Canvas()->grab().toImage();
  const QRect area = canvas.PlotRect("battery_current");
  const QColor colour = canvas.LaneColour("battery_current");
  const std::vector<int> negative = RowsIn(shot, area, canvas.XOf(0.1), colour);  // -20 A
  const std::vector<int> positive = RowsIn(shot, area, canvas.XOf(0.9), colour);  // 60 A
  ASSERT_FALSE(negative.empty());
  ASSERT_FALSE(positive.empty());
  EXPECT_GT(negative.front(), zero);
  EXPECT_LT(positive.back(), zero);
  // The column's span holds the sample of that time.
  EXPECT_LE(negative.front(), canvas.YOf("battery_current", -20));
  EXPECT_GE(negative.back(), canvas.YOf("battery_current", -20));
}

TEST_F(TrendViewTest, AGapBreaksTheLine) {
  view.SetPicked({"motor_speed"});
  // Samples up to 1.99 s, two gap marks, then samples from 3 s. The two gaps must yield one NaN
  // break, not two.
  Fill(0, 2);
  bench.ctx.trend.AppendGap(At(2.0));  // unplugged
  bench.ctx.trend.AppendGap(At(2.5));
  Fill(3, 4);
  view.SetWindow(10);
  view.show();
  view.Redraw();
  const auto pts = Points(view, "motor_speed");
  int breaks = 0;
  // With a 10 s window the whole 4 s fits, so no two real points on either side of the gap may be
  // joined.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    if (std::isnan(pts[i].second)) ++breaks;
    if (!std::isnan(pts[i].second) && !std::isnan(pts[i + 1].second)) {
      EXPECT_FALSE(pts[i].first < 2.0 && pts[i + 1].first > 2.99) << "joined across the gap";
    }
  }
  EXPECT_EQ(breaks, 1);

  // On screen: the line on both sides, nothing drawn across the gap.
  const TrendCanvas& canvas = *view.Canvas();
  const QImage shot = view.Canvas()->grab().toImage();
  const QRect area = canvas.PlotRect("motor_speed");
  const QColor colour = canvas.LaneColour("motor_speed");
  EXPECT_FALSE(RowsIn(shot, area, canvas.XOf(1.5), colour).empty());
  EXPECT_FALSE(RowsIn(shot, area, canvas.XOf(3.5), colour).empty());
  // The hole must be wide enough in pixels for the empty-column scan below to mean anything.
  ASSERT_GT(canvas.XOf(2.99) - canvas.XOf(2.0), 20);
  for (int x = canvas.XOf(2.0) + 1; x < canvas.XOf(2.99); ++x)
    EXPECT_TRUE(RowsIn(shot, area, x, colour).empty()) << "drawn across the gap at " << canvas.TimeAt(x) << " s";
}

// Live frames draw only the columns that came; what they leave on screen must be what drawing it all at once gives,
// across the ring's wrap, a gap and a stretch of sparse samples joined by lines.
TEST_F(TrendViewTest, FramesDrawnColumnByColumnMatchAWholeRedraw) {
  view.SetPicked({"motor_speed", "battery_current"});
  view.SetWindow(10);
  view.show();
  int step = 0;
  // Steps of 0.01 s over 14 s. From 5 to 7 s only every 25th step adds a sample, one each 0.25 s.
  // Only the first step at 9 s adds a gap, and the rest of 9 to 9.5 s adds nothing. A frame is
  // drawn every third step, so frames see partial batches.
  for (double t = 0; t < 14; t += 0.01, ++step) {
    const bool sparse = t >= 5 && t < 7;
    if (t >= 9 && t < 9.5) {
      if (t < 9.005) bench.ctx.trend.AppendGap(At(t));
    } else if (!sparse || step % 25 == 0) {
      std::vector<float> v(bench.ctx.trendChannels.size(), 50.0f);
      v[std::size_t(Channel("motor_speed"))] = float(3000 + 1000 * std::sin(t));
      v[std::size_t(Channel("battery_current"))] = float(-30 + 60 * std::sin(3 * t));
      bench.ctx.trend.Append(At(t), v, 0);
    }
    if (step % 3 == 0) view.OnFrame();
  }
  // A last frame draws whatever came after the final third step.
  view.OnFrame();
  const QImage live = view.Canvas()->grab().toImage();
  view.SetPicked({"motor_speed", "battery_current"});  // the lanes made anew: every column drawn again
  view.Redraw();
  const QImage whole = view.Canvas()->grab().toImage();
  ASSERT_EQ(live.size(), whole.size());
  for (const char* key : {"motor_speed", "battery_current"}) {
    const QRect area = view.Canvas()->PlotRect(key);
    int differ = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) differ += live.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differ, 0) << key;
  }
  // Beyond the plot areas, the whole images must match as well.
  EXPECT_TRUE(live == whole) << "the axes, titles or event lane differ";
}

TEST_F(TrendViewTest, PauseAndScrollKeepTheDataWhileTheViewStops) {
  view.SetPicked({"motor_speed"});
  view.SetWindow(10);
  view.show();
  // 3000 samples from 0 to 29.99 s; the window's end follows the newest.
  Fill(0, 30);
  view.Redraw();
  EXPECT_NEAR(view.ViewRange().second, 29.99, 1e-6);  // following the newest
  view.Pause();
  // While paused, another 1000 samples arrive, 4000 in all, but the view stays put.
  Fill(30, 40);
  view.OnFrame();
  EXPECT_NEAR(view.ViewRange().second, 29.99, 1e-6);
  EXPECT_EQ(bench.ctx.trend.Size(), 4000u);  // still recorded while paused

  // ScrollTo takes the window's end: 15 s gives 5 to 15 s, whose first and last samples are about
  // 1000 + 10·500 and 1000 + 10·1500 rpm.
  view.ScrollTo(15);
  view.OnFrame();
  EXPECT_EQ(view.ViewRange(), std::make_pair(5.0, 15.0));
  const auto pts = Points(view, "motor_speed");
  ASSERT_FALSE(pts.empty());
  EXPECT_NEAR(pts.front().second, 1000 + 10 * 500, 10);
  EXPECT_NEAR(pts.back().second, 1000 + 10 * 1500, 10);
  auto* scroll = view.findChild<QScrollBar*>("trendScroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->isEnabled());
  // A value of 15000 goes with an end of 15 s here, and setValue(20000) below gives 10 to 20 s.
  EXPECT_EQ(scroll->value(), 15000);
  view.ScrollTo(-100);  // never before what the history holds (its first sample, at 0 to the clock's tick)
  EXPECT_NEAR(view.ViewRange().first, 0.0, 1e-6);
  EXPECT_NEAR(view.ViewRange().second, 10.0, 1e-6);

  // GoLive jumps to the newest sample at 39.99 s and hides the bar; pausing again shows it.
  view.GoLive();
  view.OnFrame();
  EXPECT_FALSE(view.Paused());
  EXPECT_NEAR(view.ViewRange().second, 39.99, 1e-6);
  EXPECT_FALSE(scroll->isVisible());  // nothing to scroll while following
  view.Pause();
  view.OnFrame();
  ASSERT_TRUE(scroll->isVisible());
  scroll->setValue(20000);  // the technician drags the bar back
  EXPECT_EQ(view.ViewRange(), std::make_pair(10.0, 20.0));
}

TEST_F(TrendViewTest, MarksEndWithTheNewestSampleAndAtAGap) {
  view.SetPicked({"motor_speed"});
  view.SetWindow(60);  // a window that has not filled yet reaches past the newest sample
  const int brake = Flag("brake"), cruise = Flag("cruise");
  // Brake and cruise are set from 0 to 1.99 s, then a gap at 2.5 s, then cruise alone from 4 to
  // 5.99 s.
  Fill(0, 2, (std::uint64_t(1) << brake) | (std::uint64_t(1) << cruise));
  bench.ctx.trend.AppendGap(At(2.5));  // unplugged
  Fill(4, 6, std::uint64_t(1) << cruise);
  view.show();
  view.Redraw();
  std::vector<std::pair<double, double>> brakeSpans, cruiseSpans;
  // Spans of any other flag are put with brake's, so a stray flag would spoil brake's count of
  // one.
  for (const FlagSpan& s : view.Canvas()->Spans())
    (s.flag == brake ? brakeSpans : s.flag == cruise ? cruiseSpans : brakeSpans).emplace_back(s.from, s.to);
  // Neither mark goes on through the gap, and none reaches into the time nothing has come yet.
  ASSERT_EQ(brakeSpans.size(), 1u);
  // The mark runs on to the gap at 2.5 s, not just to the last sample at 1.99 s.
  EXPECT_NEAR(brakeSpans[0].second, 2.5, 0.05);
  ASSERT_EQ(cruiseSpans.size(), 2u);
  EXPECT_NEAR(cruiseSpans[0].second, 2.5, 0.05);
  EXPECT_NEAR(cruiseSpans[1].first, 4.0, 0.05);
  // The last span stops at the newest sample, 5.99 s, although the 60 s window reaches further.
  EXPECT_NEAR(cruiseSpans[1].second, 5.99, 0.05);
}

// What the dark scheme gives the trend: a dark ground with light text.
QPalette DarkPalette() {
  // Window and button colours come from the two-colour constructor, followed by a dark base and
  // light text roles.
  QPalette p(QColor(58, 58, 58), QColor(50, 50, 50));
  p.setColor(QPalette::Base, QColor(32, 32, 32));
  p.setColor(QPalette::Text, QColor(230, 230, 230));
  p.setColor(QPalette::WindowText, QColor(230, 230, 230));
  return p;
}

TEST_F(TrendViewTest, ANewPaletteRedrawsAPausedTrendAtOnceAndItsLinesReadOnTheDarkGround) {
  view.SetPicked({"motor_speed", "battery_current"});
  Fill(0, 2, std::uint64_t(1) << Flag("brake"));
  view.show();
  view.Redraw();
  view.SetCursorAt(1.0);
  view.Redraw();
  // Pausing means no OnFrame follows the palette change, so only the canvas repainting itself on
  // that change can make grab() show the dark scheme.
  view.Pause();  // no frame comes after the switch: the canvas itself must draw again
  TrendCanvas& canvas = *view.Canvas();
  const QImage light = canvas.grab().toImage();

  view.setPalette(DarkPalette());
  const QImage dark = canvas.grab().toImage();
  const QColor ground(32, 32, 32);
  for (const char* key : {"motor_speed", "battery_current"}) {
    SCOPED_TRACE(key);
    const QRect area = canvas.PlotRect(key);
    int white = 0, grounded = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb px = dark.pixel(x, y) & 0xFFFFFF;
        // Pure white is counted with alpha masked. None may be left, and the base colour must
        // cover more than half of each plot.
        white += px == 0xFFFFFF;
        grounded += px == (ground.rgb() & 0xFFFFFF);
      }
    EXPECT_EQ(white, 0);
    EXPECT_GT(grounded, area.width() * area.height() / 2);
    // The line is there, in its channel's hue made bright enough for the dark ground.
    const QColor line = dark.pixel(canvas.XOf(0.5), canvas.YOf(key, key == std::string("motor_speed") ? 1500 : 20));
    EXPECT_GT(line.lightness() - ground.lightness(), 90) << line.name().toStdString();
    // Hue is compared in 20-degree buckets, so the brightened line must keep its channel's hue.
    EXPECT_EQ(line.hslHue() / 20, canvas.LaneColour(key).hslHue() / 20) << line.name().toStdString();
  }
  // The event lane, the axis and the lane titles left no white behind either.
  int white = 0;
  for (int y = 0; y < dark.height(); ++y)
    for (int x = 0; x < dark.width(); ++x) white += (dark.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_EQ(white, 0);

  // The default palette must give back the light image exactly, so nothing from the dark drawing
  // lingers.
  view.setPalette(QPalette());
  EXPECT_EQ(canvas.grab().toImage(), light) << "back in the light scheme, pixel for pixel";
}

TEST_F(TrendViewTest, CursorReadsOutEveryChannelAndTheSetFlags) {
  view.SetPicked({"motor_speed", "battery_current"});
  view.SetWindow(10);
  const std::uint64_t brakeAndHall = (std::uint64_t(1) << Flag("brake")) | (std::uint64_t(1) << Flag("hall_error"));
  Fill(0, 2);
  // The brake and hall_error bits are set only from 2 to 3.99 s.
  Fill(2, 4, brakeAndHall);
  Fill(4, 5);
  view.show();
  view.Redraw();
  EXPECT_EQ(view.ShownFlags(), (std::vector<std::string>{"Motor Hall Error", "Brake"}));

  // At 3.0 s the sample number is 300: 1000 + 3000 = 4000 rpm and -30 + 300 = 270 A, while the
  // untouched channels show 50.
  view.SetCursorAt(3.0);
  view.Redraw();
  const std::string text = view.ReadoutText().toStdString();
  for (const char* part : {"3.000 s", "Motor speed 4000 rpm", "Vehicle speed 50 km/h", "Battery current 270 A",
                           "Phase current 50 A", "Flags: Motor Hall Error, Brake"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

  // A click puts it where the mouse is.
  const TrendCanvas* canvas = view.Canvas();
  // A point at 1.0 s in the middle of the first lane. The click must move the cursor to the
  // history's row nearest the time under that pixel, and that row has no flags because Fill(0, 2)
  // set none.
  const QPoint at(canvas->XOf(1.0), canvas->PlotRect("motor_speed").center().y());
  QTest::mouseClick(view.Canvas(), Qt::LeftButton, {}, at);
  const auto row = bench.ctx.trend.Nearest(canvas->TimeAt(at.x()));
  ASSERT_TRUE(row);
  EXPECT_NEAR(row->time, 1.0, 0.05);
  // Only the first seven characters of the readout expected for that row are compared.
  EXPECT_TRUE(view.ReadoutText().contains(QString::fromStdString(TrendReadout(bench.ctx.trendChannels, {}, *row).substr(0, 7))));
  EXPECT_TRUE(view.ReadoutText().endsWith("Flags: none"));
}

TEST_F(TrendViewTest, SavesTheVisiblePartAsCsvOrPictureAndTellsAFailedWrite) {
  view.SetPicked({"motor_speed", "battery_current"});
  view.SetWindow(10);
  // 15 s of samples in a 10 s window: the CSV holds 4.99 to 14.99 s. Its last row is sample 1499,
  // giving 15990 rpm and 1469 A.
  Fill(0, 15);
  view.show();
  view.Redraw();
  auto& notifier = bench.notifier;

  const std::filesystem::path csv = bench.dir.path() / "trend.csv";
  // The notifier answers the save-file question with this path.
  notifier.SetSaveFileAnswer(csv.string());
  ASSERT_TRUE(view.SaveCsv());
  std::ifstream in(csv);
  std::string header, line;
  std::getline(in, header);
  EXPECT_EQ(header, "Time (s),Local time,Motor speed (rpm),Battery current (A),Flags");
  std::vector<std::string> rows;
  while (std::getline(in, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 1001u);  // 4.99 s to 14.99 s at 100 a second, both ends
  EXPECT_EQ(rows.front().substr(0, 6), "4.990,");
  EXPECT_NE(rows.back().find(",15990,1469,"), std::string::npos) << rows.back();

  const std::filesystem::path png = bench.dir.path() / "trend.png";
  notifier.SetSaveFileAnswer(png.string());
  ASSERT_TRUE(view.SavePng());
  const QImage image(QString::fromStdString(png.string()));
  // The saved picture has the canvas's size and at least one pixel in motor speed's lane colour.
  EXPECT_EQ(image.size(), view.Canvas()->size());
  const QColor pen = view.Canvas()->LaneColour("motor_speed");
  bool drawn = false;  // the picture holds the lines, not just the frame
  for (int y = 0; y < image.height() && !drawn; ++y)
    for (int x = 0; x < image.width() && !drawn; ++x) drawn = (image.pixel(x, y) & 0xFFFFFF) == (pen.rgb() & 0xFFFFFF);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(notifier.Messages().empty());

  // Paths inside a folder that does not exist: each save must fail, warn, and name the path in its
  // message.
  for (const auto& bad : {bench.dir.path() / "missing" / "trend.csv", bench.dir.path() / "missing" / "trend.png"}) {
    notifier.SetSaveFileAnswer(bad.string());
    EXPECT_FALSE(bad.extension() == ".csv" ? view.SaveCsv() : view.SavePng());
    EXPECT_TRUE(notifier.LastWasWarning());
    EXPECT_NE(notifier.LastMessage().find(bad.string()), std::string::npos) << notifier.LastMessage();
  }
  notifier.Clear();
  // No path means the user cancelled: the save returns false and shows no message.
  notifier.SetSaveFileAnswer(std::nullopt);  // cancelled
  EXPECT_FALSE(view.SaveCsv());
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(TrendViewTest, FastChoiceSetsThePaceWhileTheTrendIsShown) {
  auto* fast = view.findChild<QComboBox*>("trendFast");
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->currentText(), "Normal");
  // The pace reaches ctx.fastPollHz only while the view is shown. Hiding sets it to 0, and showing
  // again restores the chosen rate.
  view.SetFast(200);
  EXPECT_EQ(bench.ctx.fastPollHz, 0);  // not shown yet
  view.show();
  EXPECT_EQ(bench.ctx.fastPollHz, 200);
  const int index = fast->findText("500 Hz");
  ASSERT_GE(index, 0);
  fast->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's pick
  // would emit it.
  emit fast->activated(index);
  EXPECT_EQ(bench.ctx.fastPollHz, 500);
  view.hide();
  EXPECT_EQ(bench.ctx.fastPollHz, 0);
  view.show();
  EXPECT_EQ(bench.ctx.fastPollHz, 500);
  view.SetFast(0);
  EXPECT_EQ(bench.ctx.fastPollHz, 0);
}

TEST_F(TrendViewTest, ChoicesAreRememberedByTheNextTrend) {
  // Choices made on this view are saved in the temporary settings, so a new TrendView on the same
  // context starts with them.
  view.SetPicked({"phase_current", "motor_temperature"});
  view.SetWindow(600);
  view.SetFast(100);
  view.SetManualScale("phase_current", -100, 400);
  Fill(0, 1);
  {
    TrendView next(bench.ctx);
    // The picked channels come back in channel order, not in the order they were given.
    EXPECT_EQ(next.Choices().picked, (std::vector<std::string>{"motor_temperature", "phase_current"}));
    EXPECT_EQ(next.Choices().windowSeconds, 600);
    EXPECT_EQ(next.Choices().fastHz, 100);
    next.resize(800, 400);
    next.Redraw();
    EXPECT_EQ(next.Canvas()->Range("phase_current"), std::make_pair(-100.0, 400.0));
    EXPECT_EQ(next.findChild<QComboBox*>("trendFast")->currentText(), "100 Hz");
    // Switching phase_current back to automatic is saved too, which is why the third view finds no
    // manual scale.
    next.SetAutoScale("phase_current");  // the samples hold 50 A
    next.Redraw();
    const auto [lo, hi] = next.Canvas()->Range("phase_current");
    EXPECT_LT(hi - lo, 50);
    EXPECT_TRUE(lo < 50 && hi > 50);
  }
  TrendView third(bench.ctx);
  EXPECT_TRUE(third.Choices().manual.empty());
  // Nothing reached the user's own settings: they live in the test's folder.
  bool kept = false;
  // A .conf file under the temporary folder shows that the settings were written there.
  for (const auto& f : std::filesystem::recursive_directory_iterator(settingsDir.path()))
    kept = kept || f.path().extension() == ".conf";
  EXPECT_TRUE(kept);
}

TEST_F(TrendViewTest, DashboardPageGivesTheTrendTheRoomItHas) {
  DashboardPage page(bench.ctx);
  page.show();
  // Each page size with the trend's expected geometry; an empty rectangle means the trend is
  // hidden.
  const struct {
    QSize size;
    QRect trend;  // empty: hidden
  } cases[] = {
      {{kPageWidth, kPageHeight}, {}},                        // the window's own size: as before
      {{kPageWidth, kDashboardHeight + 100}, {}},             // too little room
      {{1200, 800}, {0, kDashboardHeight, 1200, 800 - kDashboardHeight}},
      {{1600, kPageHeight}, {kDashboardWidth, 0, 1600 - kDashboardWidth, kPageHeight}},  // wide: beside
      {{1920, 1040}, {0, kDashboardHeight, 1920, 1040 - kDashboardHeight}},
  };
  for (const auto& c : cases) {
    page.resize(c.size);
    EXPECT_EQ(page.Trend()->isVisible(), !c.trend.isEmpty()) << c.size.width() << "x" << c.size.height();
    if (!c.trend.isEmpty()) {
      EXPECT_EQ(page.Trend()->geometry(), c.trend);
    }
  }
  // The panel keeps its pixels above the trend.
  page.resize(1200, 800);
  page.DrawDashboard();
  const QImage shot = page.grab().toImage();
  EXPECT_EQ(shot.copy(0, 0, kDashboardWidth, kDashboardHeight), page.BackBuffer().copy(0, 0, kDashboardWidth, kDashboardHeight).convertToFormat(shot.format()));
}

}  // namespace
}  // namespace zepra
