// The window's part in the fast pace: it says when nobody can see it, and the link never waits for it.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

#include "app/MainWindow.h"
#include "core/screen/PageTable.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::WaitFor;

struct FastPaceWindow : ::testing::Test {
  void Open() {
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "radio.sav");
    window->show();
  }
  // Status requests the controller receives while the window serves its events for `ms`.
  int RequestsServing(int ms) {
    const int before = bench.controller.RequestCount(Cmd::StatusRead);
    QTest::qWait(ms);
    return bench.controller.RequestCount(Cmd::StatusRead) - before;
  }

  test::SimBench bench;
  std::unique_ptr<MainWindow> window;
};

TEST_F(FastPaceWindow, HiddenWhileHiddenOrMinimised) {
  Open();
  EXPECT_FALSE(bench.ctx.windowHidden);
  window->hide();
  EXPECT_TRUE(bench.ctx.windowHidden);
  window->show();
  EXPECT_FALSE(bench.ctx.windowHidden);
  window->showMinimized();
  EXPECT_TRUE(bench.ctx.windowHidden);
  window->showNormal();
  EXPECT_FALSE(bench.ctx.windowHidden);
}

TEST_F(FastPaceWindow, FastWhileShownNormalOnceMinimisedAndNeverWaitingForTheScreen) {
  bench.ctx.fastPollHz = 200;
  Open();
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }));
  // Today's normal pace is about 9 a second; slow machines only lower these counts.
  EXPECT_GT(RequestsServing(1000), 60);

  // The window thread serves nothing for a second: the link keeps its pace.
  const int before = bench.controller.RequestCount(Cmd::StatusRead);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_GT(bench.controller.RequestCount(Cmd::StatusRead) - before, 60);
  QTest::qWait(50);

  window->showMinimized();
  QTest::qWait(150);
  EXPECT_LT(RequestsServing(1000), 20);
  window->showNormal();
  QTest::qWait(150);
  EXPECT_GT(RequestsServing(1000), 60);
}

}  // namespace
}  // namespace zepra
