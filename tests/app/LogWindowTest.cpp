// A long log started from the Monitor page's trend against the simulator: shown on every page while it runs,
// listed when it stops.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/logs/LogStore.h"
#include "core/screen/PageTable.h"
#include "pages/DashboardPage.h"
#include "pages/LogButton.h"
#include "pages/LogsPage.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::WaitFor;

struct LogWindowTest : ::testing::Test {
  LogWindowTest() {
    bench.ctx.logDir = logs.path();
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "radio.sav");
    window->show();
  }
  LogButton& Button() { return *dynamic_cast<DashboardPage&>(*window->Tabs().Page(MonitorPageIndex)).Log(); }
  QString StatusLine() { return window->findChild<QLabel*>("staticRecording")->text(); }

  test::TempDir logs;
  test::SimBench bench;
  std::unique_ptr<MainWindow> window;
};

TEST_F(LogWindowTest, LogButtonStartsALogShownOnEveryPageAndStopsIt) {
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }));
  EXPECT_EQ(Button().text(), "Log");
  EXPECT_FALSE(StatusLine().contains("Log"));

  // Out of range: told, nothing started.
  EXPECT_FALSE(Button().Start(5, "too slow"));
  ASSERT_EQ(bench.notifier.Messages().size(), 1u);
  EXPECT_FALSE(RunningLog(bench.ctx));

  ASSERT_TRUE(Button().Start(100, "road test"));
  ASSERT_TRUE(WaitFor([&] { return RunningLog(bench.ctx).has_value(); }));
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.log.Now().samples > 20; }));
  Button().Refresh();
  EXPECT_TRUE(Button().text().startsWith("Stop log")) << Button().text().toStdString();

  // Another page shows it too, with its time and size; the Logs page lists it as running.
  window->SelectTab(LogsPageIndex);
  ASSERT_TRUE(WaitFor([&] { return StatusLine().contains("Log 0:00:"); })) << StatusLine().toStdString();
  EXPECT_TRUE(StatusLine().contains("B")) << StatusLine().toStdString();
  auto& page = dynamic_cast<LogsPage&>(*window->Tabs().Page(LogsPageIndex));
  ASSERT_EQ(page.List()->topLevelItemCount(), 1);
  EXPECT_TRUE(page.List()->topLevelItem(0)->text(LogsPage::DurationColumn).contains("running"));

  // The Logs page has a button of its own, for a window too small to show the trend.
  auto* pageButton = page.findChild<LogButton*>("logsStartLog");
  ASSERT_TRUE(pageButton);
  pageButton->Refresh();
  EXPECT_TRUE(pageButton->text().startsWith("Stop log")) << pageButton->text().toStdString();
  const std::int64_t id = *RunningLog(bench.ctx);
  pageButton->click();
  EXPECT_FALSE(RunningLog(bench.ctx));
  EXPECT_EQ(pageButton->text(), "Start &log...");
  ASSERT_TRUE(WaitFor([&] { return Button().text() == "Log"; }));
  // The page sees the log end and lists it finished, with its samples.
  ASSERT_TRUE(WaitFor(
      [&] { return !page.List()->topLevelItem(0)->text(LogsPage::DurationColumn).contains("running"); }));
  ASSERT_TRUE(WaitFor([&] { return !StatusLine().contains("Log"); }));
  const auto info = LogStore(logs.path()).Session(id);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->finished);
  EXPECT_GT(info->samples, 20u);
  EXPECT_EQ(info->note, "road test");
  EXPECT_EQ(info->rateHz, 100);
  EXPECT_FALSE(LogStore(logs.path()).ConfigurationJson(id).empty());
  EXPECT_EQ(bench.notifier.Messages().size(), 1u) << bench.notifier.Messages().back();
}

TEST_F(LogWindowTest, ALogThatStopsByItselfIsToldOnce) {
  ASSERT_TRUE(Button().Start(50, ""));
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.log.Now().samples > 5; }));
  // The session taken away under the writer (as by zepractl): its next write fails.
  LogStore(logs.path()).Delete(*RunningLog(bench.ctx));
  const auto told = [&] {
    int n = 0;
    for (const std::string& m : bench.notifier.Messages())
      n += m.rfind("The log stopped by itself: ", 0) == 0;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return told() == 1; }, 5000))
      << ::testing::PrintToString(bench.notifier.Messages());
  QTest::qWait(1200);  // a few more refreshes of the button
  EXPECT_EQ(told(), 1);
  EXPECT_FALSE(RunningLog(bench.ctx));
  EXPECT_EQ(Button().text(), "Log");
  ASSERT_TRUE(WaitFor([&] { return !StatusLine().contains("Log"); }));
}

}  // namespace
}  // namespace zepra
