#include "pages/ChartPage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "core/recording/ChartMath.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

class ChartPageTest : public testing::Test {
 protected:
  QImage Render() {
    QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));  // stands for "not drawn"
    QPainter p(&image);
    chart.DrawChart(p);
    return image;
  }
  // Pixels of exactly `colour` inside `frame`.
  static int Count(const QImage& image, const QRect& frame, const QColor& colour) {
    int n = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
      for (int x = frame.left(); x <= frame.right(); ++x) n += image.pixelColor(x, y) == colour;
    }
    return n;
  }
  // Dark pixels inside `frame`: text drawn in black, whatever font and smoothing drew it.
  static int CountDark(const QImage& image, const QRect& frame) {
    int n = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
      for (int x = frame.left(); x <= frame.right(); ++x) n += qGray(image.pixel(x, y)) < 96;
    }
    return n;
  }
  void MoveMouse(int x, int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
  }
  // Flat series at different heights, each reaching its maximum in slot 0.
  void Fill(int count) {
    ChartHistory& c = sim.ctx.chart;
    c.SampleCount = count;
    for (int i = 0; i < count; ++i) {
      const auto s = std::size_t(i);
      c.TimeMs[s] = i * 500;
      c.Rpm[s] = i == 0 ? 3000 : 1500;
      c.Volts[s] = i == 0 ? 60 : 15;
      c.Amps[s] = i == 0 ? 40 : (i == count - 1 ? -20 : 30);
      c.CtDeg[s] = 45;
      c.MtDeg[s] = 80;
    }
  }

  test::SimBench sim;
  ChartPage chart{sim.ctx};
};

TEST_F(ChartPageTest, EmptyHistoryDrawsOnlyTheGrid) {
  const QImage image = Render();
  const QRect plot = chart.PlotFrame();
  EXPECT_EQ(image.pixelColor(plot.left() + 3, plot.top() + 3), QColor(Qt::white));
  // A dotted grid line: black dots with grey gaps.
  const int y = plot.top() + plot.height() / 10;
  int black = 0, grey = 0;
  for (int x = plot.left() + 2; x < plot.left() + plot.width() / 10 - 2; ++x) {
    black += image.pixelColor(x, y) == QColor(Qt::black);
    grey += image.pixelColor(x, y) == QColor(212, 212, 212);
  }
  EXPECT_GT(black, 10);
  EXPECT_GT(grey, 10);
  for (const QRect& frame : {chart.ScaleFrame(), chart.LegendFrame(), chart.TimeFrame()}) {
    EXPECT_EQ(image.pixelColor(frame.center()), QColor(1, 2, 3));
  }
}

TEST_F(ChartPageTest, EveryCurveShowsInItsColourAndTemperaturesShareTheScale) {
  Fill(200);
  const QImage image = Render();
  const QRect plot = chart.PlotFrame();
  for (const QColor& colour : {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(0, 255, 255),
                               QColor(255, 0, 255)}) {
    EXPECT_GT(Count(image, plot, colour), 200) << colour.name().toStdString();
  }
  // Motor temperature 80 is the shared top; controller temperature 45 sits at 45/80 of it.
  const int H = plot.height();
  const int x = plot.left() + plot.width() / 2 + 3;
  const auto rowHas = [&](int y, const QColor& colour) {
    return image.pixelColor(x, plot.top() + y) == colour || image.pixelColor(x, plot.top() + y + 1) == colour ||
           image.pixelColor(x, plot.top() + y - 1) == colour;
  };
  EXPECT_TRUE(rowHas(CurveY(H, 80, 80), QColor(255, 0, 255)));
  EXPECT_TRUE(rowHas(CurveY(H, 45, 80), QColor(0, 255, 255)));
  EXPECT_TRUE(rowHas(CurveY(H, 1500, 3000), QColor(255, 0, 0)));

  // Legend lines, strip grey, white scale panel and time strip.
  const QRect legend = chart.LegendFrame();
  EXPECT_EQ(image.pixelColor(legend.left() + 60, legend.top() + 10), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(legend.left() + 333, legend.top() + 10), QColor(255, 0, 255));
  EXPECT_EQ(image.pixelColor(legend.right() - 5, legend.top() + 5), QColor(220, 220, 220));
  EXPECT_EQ(image.pixelColor(chart.ScaleFrame().left() + 2, chart.ScaleFrame().bottom() - 30),
            QColor(Qt::white));
  EXPECT_GT(Count(image, chart.TimeFrame(), QColor(Qt::white)), 1000);
}

TEST_F(ChartPageTest, OnADarkPaletteTheChartIsDarkWithLightTextAndCurvesThatStandOut) {
  Fill(200);
  const QImage light = Render();
  QPalette dark(QColor(58, 58, 58), QColor(50, 50, 50));
  dark.setColor(QPalette::Base, QColor(32, 32, 32));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  chart.setPalette(dark);
  const QImage image = Render();
  if (const char* keep = std::getenv("ZEPRA_KEEP_CHART")) image.save(keep);
  for (const QRect& frame : {chart.PlotFrame(), chart.ScaleFrame(), chart.TimeFrame(), chart.LegendFrame()}) {
    EXPECT_EQ(Count(image, frame & image.rect(), QColor(Qt::white)), 0);
    EXPECT_EQ(Count(image, frame & image.rect(), QColor(Qt::black)), 0);
  }
  EXPECT_EQ(image.pixelColor(chart.ScaleFrame().left() + 2, chart.ScaleFrame().bottom() - 30), QColor(32, 32, 32));
  // The scale's numbers are light.
  int lightText = 0;
  const QRect scale = chart.ScaleFrame();
  for (int y = scale.top(); y <= scale.bottom(); ++y)
    for (int x = scale.left(); x <= scale.right(); ++x) lightText += qGray(image.pixel(x, y)) > 160;
  EXPECT_GT(lightText, 300);
  // Each curve keeps its hue and is bright enough on the dark ground.
  const QRect plot = chart.PlotFrame();
  for (const QColor& hue : {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(0, 255, 255),
                            QColor(255, 0, 255)}) {
    SCOPED_TRACE(hue.name().toStdString());
    int found = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
      for (int x = plot.left(); x <= plot.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        found += c.hslSaturation() > 100 && std::abs(c.hslHue() - hue.hslHue()) < 10 && qGray(c.rgb()) > 120;
      }
    EXPECT_GT(found, 200);
  }
  chart.setPalette(QPalette());
  EXPECT_EQ(Render(), light);
}

TEST_F(ChartPageTest, LegendStripStaysWholeOnAShorterPage) {
  EXPECT_EQ(chart.LegendFrame(), DuRect(3, 248, 478, 27));
  chart.resize(kPageWidth, kPageHeight - 6);
  EXPECT_EQ(chart.LegendFrame(), DuRect(3, 248, 478, 27).translated(0, -6));
  EXPECT_GT(chart.LegendFrame().top(), chart.TimeFrame().top() + chart.TimeFrame().height() / 2);
  // Drawn whole, its top rows not covered by the time strip: outline, then
  // grey right of the legend's texts (the time strip would leave white there).
  Fill(200);
  const QImage image = Render();
  const QRect legend = chart.LegendFrame();
  EXPECT_EQ(image.pixelColor(legend.left() + 400, legend.top()), QColor(Qt::black));
  for (int y = legend.top() + 1; y < legend.top() + 3; ++y) {
    for (int x = legend.left() + 360; x < legend.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      ASSERT_NE(c, QColor(Qt::white)) << x << "," << y;
    }
  }
}

TEST_F(ChartPageTest, StepUsesTwoHundredthsFrom199Samples) {
  const QRect plot = chart.PlotFrame();
  for (const int count : {198, 199, 200}) {
    SCOPED_TRACE(count);
    sim.ctx.chart = ChartHistory{};
    sim.ctx.chart.SampleCount = count;
    sim.ctx.chart.Rpm[std::size_t(count - 1)] = 100;  // one spike at the last slot
    const QImage image = Render();
    const int expected = plot.left() + int(ChartStep(plot.width(), count) * (count - 1));
    const int top = plot.top() + CurveY(plot.height(), 100, 100);
    EXPECT_EQ(image.pixelColor(expected, top + 1), QColor(255, 0, 0));
    if (count == 200) continue;  // both rules agree there
    // The other rule would put the spike elsewhere.
    const double otherStep = count >= 199 ? double(plot.width()) / count : plot.width() / 200.0;
    const int other = plot.left() + int(otherStep * (count - 1));
    ASSERT_GT(std::abs(other - expected), 2);
    EXPECT_NE(image.pixelColor(other, top + 1), QColor(255, 0, 0));
  }
}

TEST_F(ChartPageTest, MouseReadoutFollowsTheActiveArea) {
  Fill(100);
  sim.ctx.chart.Amps[0] = -12;
  MoveMouse(6, 100);
  EXPECT_FALSE(chart.Readout());
  MoveMouse(100, 12);
  EXPECT_FALSE(chart.Readout());
  MoveMouse(7, 100);
  ASSERT_TRUE(chart.Readout());
  EXPECT_EQ(chart.Readout()->toStdString(), "time=0:0:0 rpm=3000 V=60 A=-12 C/T=45 M/T=80");
  MoveMouse(529, 317);
  ASSERT_TRUE(chart.Readout());
  EXPECT_EQ(chart.Readout()->toStdString(), ReadoutText(sim.ctx.chart, 99));

  // The read-out appears on the strip when the page paints.
  const QImage shown = chart.grab().toImage();
  const QRect legend = chart.LegendFrame();
  EXPECT_EQ(shown.pixelColor(legend.left() + 281, legend.top() + 19), QColor(220, 220, 220));
  EXPECT_GT(CountDark(shown, QRect(legend.left() + 284, legend.top() + 22, 200, 10)), 20);

  sim.ctx.chart.SampleCount = 0;
  chart.hide();
  chart.show();
  MoveMouse(100, 100);
  EXPECT_FALSE(chart.Readout());
}

// A saved chart is named after its recording, carries its name and date in
// the picture, and the program says where it went.
TEST_F(ChartPageTest, SavedPictureCarriesTheRecordingsNameAndDate) {
  EXPECT_EQ(ChartPage::PictureCaption("2026-3-7-9-5-30"), "Recording 2026-3-7-9-5-30, 2026-03-07 09:05:30");
  EXPECT_EQ(ChartPage::PictureCaption("run7"), "Recording run7");
  Fill(50);
  sim.ctx.chart.Name = "2026-3-7-9-5-30";
  const auto png = sim.dir.path() / "picked.png";
  sim.notifier.SetSaveFileAnswer(png.string());
  chart.SaveChartAs();
  ASSERT_EQ(sim.notifier.SaveSuggestions(), std::vector<std::string>{(sim.dir.path() / "2026-3-7-9-5-30.png").string()});
  EXPECT_TRUE(sim.notifier.Messages().empty());
  EXPECT_EQ(sim.ctx.recording.Note(), "Saved chart " + png.string());
  // The caption sits where the page shows its mouse read-out, which the page itself leaves blank.
  const QImage saved(QString::fromStdString(png.string()));
  ASSERT_FALSE(saved.isNull());
  const QRect caption = chart.LegendFrame().adjusted(284, 20, 0, 0);
  const QImage page = Render();
  int differing = 0;
  for (int y = caption.top(); y <= caption.bottom(); ++y)
    for (int x = caption.left(); x <= caption.right(); ++x) differing += saved.pixel(x, y) != page.pixel(x, y);
  EXPECT_GT(differing, 30);
  EXPECT_GT(CountDark(saved, caption), 30);

  // A picture that cannot be written says why, and nothing claims it was saved.
  const auto nowhere = sim.dir.path() / "missing" / "picked.png";
  sim.notifier.SetSaveFileAnswer(nowhere.string());
  chart.SaveChartAs();
  EXPECT_EQ(sim.notifier.Messages(), std::vector<std::string>{"The chart was not saved.\n" + nowhere.string() +
                                                              ": cannot be written: No such file or directory"});
  EXPECT_EQ(sim.ctx.recording.Note(), "Saved chart " + png.string());
}

}  // namespace
}  // namespace zepra
