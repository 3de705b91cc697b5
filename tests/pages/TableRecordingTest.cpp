// End to end: the Table page records through the real status poller against the simulated controller.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/recording/Recording.h"
#include "core/session/StatusPoller.h"
#include "pages/ChartPage.h"
#include "pages/TablePage.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TableRecording, BatchesStopAndLandInTheDatedFileListAndChart) {
  test::SimBench sim;
  sim.controller.SetStill(false);  // values that move, so the rows differ
  test::ShowPage(sim.ctx, MonitorPageIndex);
  TablePage table(sim.ctx);
  ChartPage chart(sim.ctx);
  StatusPoller poller(sim.ctx);
  poller.Start();
  RecordingControl& rec = sim.ctx.recording;

  // 21 s: batches of 200 samples every 5 ms, about one second each.
  table.findChild<QComboBox*>("combo1001")->setEditText("21");
  table.findChild<QPushButton*>("button1003")->click();
  ASSERT_EQ(rec.State().interval, 5);

  // The first batch completes and is copied; the page's tick starts the next one.
  ASSERT_TRUE(WaitFor([&] { return rec.State().done == 1; }, 10s));
  table.OnTick();
  EXPECT_TRUE(rec.State().active);
  ASSERT_TRUE(WaitFor([&] { return rec.State().remaining < 150 && rec.State().remaining > 2; }, 5s));

  table.findChild<QPushButton*>("button1004")->click();
  table.OnTick();
  EXPECT_EQ(table.findChild<QLabel*>("static1006")->text(), "Stop!");
  EXPECT_EQ(table.Running(), 0);
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::processEvents();
    return !table.WaitingForStop();
  }, 5s));
  poller.Stop();

  // The working file holds the stopped batch, and its dated copy is the same bytes.
  const std::string working = ReadFile(sim.dir.path() / kWorkingFileName);
  const int records = int(working.size() / kSampleRecordSize);
  ASSERT_GT(records, 40);
  ASSERT_LT(records, 199);
  EXPECT_EQ(working.size() % kSampleRecordSize, 0u);
  int dated = 0, sameAsWorking = 0, fullBatches = 0;
  for (const auto& e : std::filesystem::directory_iterator(sim.dir.path())) {
    if (e.path().extension() != ".dat") continue;
    ++dated;
    const std::string bytes = ReadFile(e.path());
    sameAsWorking += bytes == working;
    fullBatches += bytes.size() == 199 * kSampleRecordSize;
  }
  EXPECT_EQ(dated, 2);
  EXPECT_EQ(sameAsWorking, 1);
  EXPECT_EQ(fullBatches, 1);

  // The list and the chart show exactly those records.
  auto* list = table.findChild<QTableWidget*>("list1000");
  ASSERT_EQ(list->rowCount(), records);
  ASSERT_EQ(sim.ctx.chart.SampleCount, records);
  int firstMs = 0;
  for (int i = 0; i < records; ++i) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(working.data()) + std::size_t(i) * kSampleRecordSize;
    const SampleFields f = DecodeSampleRecord(std::span<const std::uint8_t, kSampleRecordSize>(at, kSampleRecordSize));
    const RowTexts texts = LoadedRowTexts(f);
    for (int c = 0; c < 7; ++c) ASSERT_EQ(list->item(i, c)->text().toStdString(), texts[std::size_t(c)]) << i;
    const auto slot = std::size_t(i);
    if (i == 0) firstMs = TimeOfDayMs(f);
    EXPECT_EQ(sim.ctx.chart.Rpm[slot], f.rpm);
    EXPECT_EQ(sim.ctx.chart.Volts[slot], f.voltage / 10);
    EXPECT_EQ(sim.ctx.chart.Amps[slot], f.current / 10);
    EXPECT_EQ(sim.ctx.chart.MtDeg[slot], f.motorTemp / 10);
    if (TimeOfDayMs(f) >= firstMs) {
      EXPECT_EQ(sim.ctx.chart.TimeMs[slot], TimeOfDayMs(f) - firstMs);
    }
  }
  EXPECT_GT(sim.ctx.chart.TimeMs[std::size_t(records - 1)], records * 4);  // at least the interval apart

  // And the chart draws them.
  QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
  QPainter p(&image);
  chart.DrawChart(p);
  p.end();
  int red = 0;
  const QRect plot = chart.PlotFrame();
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    for (int x = plot.left(); x <= plot.right(); ++x) red += image.pixelColor(x, y) == QColor(255, 0, 0);
  }
  EXPECT_GT(red, 100);
}

TEST(TableRecording, BeginAfterAStopNotYetCarriedOutKeepsTheOldBatch) {
  test::SimBench sim;
  test::ShowPage(sim.ctx, MonitorPageIndex);
  TablePage table(sim.ctx);
  StatusPoller poller(sim.ctx);
  poller.Start();
  RecordingControl& rec = sim.ctx.recording;
  const auto working = sim.dir.path() / kWorkingFileName;

  table.findChild<QComboBox*>("combo1001")->setEditText("60");  // 200 ms apart: a batch outlasts the test
  table.Begin();
  ASSERT_TRUE(WaitFor([&] { return rec.State().remaining <= 196; }, 5s));

  // The user goes to the Table page and stops there: the poller is idle and keeps the batch open.
  test::ShowPage(sim.ctx, TablePageIndex);
  std::this_thread::sleep_for(700ms);  // the poller finishes its cycle and idles
  table.Stop();
  table.OnTick();
  EXPECT_EQ(table.Running(), 0);
  EXPECT_EQ(table.findChild<QTableWidget*>("list1000")->rowCount(), 0);
  EXPECT_TRUE(rec.State().stopRequested);

  // BEGIN again, then back to the Monitor page.
  table.findChild<QComboBox*>("combo1001")->setEditText("5");
  table.Begin();
  test::ShowPage(sim.ctx, MonitorPageIndex);
  ASSERT_TRUE(WaitFor([&] { return rec.State().done == 1; }, 10s));
  poller.Stop();

  // The unfinished batch went to its own dated file; the new one filled file.mot.
  std::vector<std::size_t> sizes;
  for (const auto& e : std::filesystem::directory_iterator(sim.dir.path())) {
    if (e.path().extension() == ".dat") sizes.push_back(std::filesystem::file_size(e.path()));
  }
  std::sort(sizes.begin(), sizes.end());
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_GE(sizes[0], 3 * kSampleRecordSize);
  EXPECT_LT(sizes[0], 49 * kSampleRecordSize);  // the old 60-s batch, cut short
  EXPECT_EQ(sizes[1], 49 * kSampleRecordSize);  // the new 5-s batch, complete
  EXPECT_EQ(std::filesystem::file_size(working), 49 * kSampleRecordSize);
}

}  // namespace
}  // namespace zepra
