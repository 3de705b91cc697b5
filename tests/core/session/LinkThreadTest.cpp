#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/screen/PageTable.h"
#include "core/session/LinkThread.h"
#include "core/session/StatusPoller.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

TEST(LinkThreadTest, JobsRunOneAtATimeInTheOrderPosted) {
  LinkThread thread;
  std::vector<int> ran;
  std::atomic<int> running{0}, overlap{0};
  for (int i = 0; i < 5; ++i)
    thread.Post([&, i](std::stop_token) {
      if (running.fetch_add(1) != 0) ++overlap;
      std::this_thread::sleep_for(2ms);
      ran.push_back(i);
      running.fetch_sub(1);
    });
  ASSERT_TRUE(WaitFor([&] { return !thread.Busy(); }, 5s));
  thread.Stop();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(overlap, 0);
  // Nothing is taken once the thread was told to end.
  thread.Post([&](std::stop_token) { ran.push_back(9); });
  EXPECT_FALSE(thread.Busy());
}

// A page's exchange while the poller runs against a slow controller: the
// exchange waits for the status answer still on its way, so it never takes
// that answer for its own, and the poller keeps one request in flight.
struct SlowController : ::testing::TestWithParam<int> {
  SlowController() {
    SimFaults f;
    f.latencyMs = GetParam();
    bench.device.SetFaults(f);
  }
  ExchangeResult ReadControllerGroup() {
    std::atomic<bool> done{false};
    ExchangeResult result;
    bench.ctx.linkThread.Post([&](std::stop_token stop) {
      const ReportBuffer req = BuildRequest(Cmd::ControllerRead);
      std::array<std::uint8_t, kReportDataSize> response{};
      result = bench.link.Exchange(req, RequestFrameLength(Cmd::ControllerRead), response,
                                   ResponseFrameLength(Cmd::ControllerRead), ExchangeMode::Read, kExchangeAttempts,
                                   Supervise::Yes, stop);
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 10s));
    return result;
  }
  test::SimBench bench;
  StatusPoller poller{bench.ctx, [](std::function<void()> drawn) { drawn(); }};
};

TEST_P(SlowController, AnswersNeverCrossBetweenThePollerAndAPage) {
  poller.Start();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    test::ShowPage(bench.ctx, MonitorPageIndex);
    ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }, 5s));
    bench.ctx.telemetry.MarkNoData();
    ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }, 5s));
    test::ShowPage(bench.ctx, ControllerPageIndex);
    const ExchangeResult r = ReadControllerGroup();
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.sawInvalid);  // no status answer was met on the way
  }
}

TEST_P(SlowController, PollerKeepsOneRequestInFlight) {
  poller.Start();
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }, 5s));
  const int before = bench.device.WriteCount();
  std::this_thread::sleep_for(1200ms);
  // One request per answer, so at most one per latency, where re-asking
  // every 20 ms would make about sixty.
  EXPECT_LE(bench.device.WriteCount() - before, 1200 / GetParam() + 2);
}

INSTANTIATE_TEST_SUITE_P(Latency, SlowController, ::testing::Values(150, 600));

}  // namespace
}  // namespace zepra
