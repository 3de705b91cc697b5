// The poller as the live trend sees it: the samples and gaps it leaves in the history, and the fast pace.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "core/screen/PageTable.h"
#include "core/session/StatusDecode.h"
#include "core/session/StatusPoller.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

constexpr double kAll = std::numeric_limits<double>::infinity();

std::vector<TrendHistory::Row> AllRows(const AppContext& ctx) { return ctx.trend.Rows(-kAll, kAll); }

std::size_t Channel(const AppContext& ctx, const std::string& key) {
  for (std::size_t i = 0; i < ctx.trendChannels.size(); ++i)
    if (ctx.trendChannels[i].key == key) return i;
  ADD_FAILURE() << "no trend channel " << key;
  return 0;
}

std::size_t Samples(const AppContext& ctx) {
  std::size_t n = 0;
  for (const auto& r : AllRows(ctx)) n += !r.gap;
  return n;
}

// Status requests the controller receives over `span`.
int RequestsOver(const test::SimBench& bench, std::chrono::milliseconds span) {
  const int before = bench.controller.RequestCount(Cmd::StatusRead);
  std::this_thread::sleep_for(span);
  return bench.controller.RequestCount(Cmd::StatusRead) - before;
}

struct Pace {
  const char* name;
  int fastHz;
  RecordPlan recording;  // remaining 0: none
};

TEST(LiveTrendPollTest, EveryValidAnswerBecomesASampleWithTheVehicleSettings) {
  for (const Pace& pace : {Pace{"normal", 0, {}}, Pace{"fast", 200, {}}, Pace{"recording", 0, {200, 2}},
                           Pace{"recording over fast", 200, {200, 2}}}) {
    SCOPED_TRACE(pace.name);
    test::SimBench bench;  // still: the factory status, 1500 rpm and 50.0 V
    bench.ctx.vehicle.WheelDiameter = 60;
    bench.ctx.vehicle.GearRatio = 5;
    bench.ctx.fastPollHz = pace.fastHz;
    if (pace.recording.remaining) bench.ctx.recording.Begin(pace.recording);
    StatusPoller poller(bench.ctx, [](std::function<void()> drawn) { drawn(); });
    const auto t0 = TrendHistory::Clock::now();
    poller.Start();
    ASSERT_TRUE(WaitFor([&] { return Samples(bench.ctx) >= 6; }, 5s));
    poller.Stop();
    const double until = bench.ctx.trend.SecondsOf(TrendHistory::Clock::now());

    const auto rows = AllRows(bench.ctx);
    // One sample for each answer; a request may still have been on its way at the stop.
    const auto requests = std::size_t(bench.controller.RequestCount(Cmd::StatusRead));
    EXPECT_LE(rows.size(), requests);
    EXPECT_GE(rows.size() + 1, requests);
    const std::uint64_t flags =
        TrendFlags(ReadChannels(bench.link.Model(), SimulatedController::FactoryStatus()).flags);
    double previous = bench.ctx.trend.SecondsOf(t0);
    for (const auto& row : rows) {
      ASSERT_FALSE(row.gap) << row.time;
      EXPECT_GE(row.time, previous);
      EXPECT_LE(row.time, until);
      previous = row.time;
      EXPECT_FLOAT_EQ(row.values[Channel(bench.ctx, "motor_speed")], 1500);
      EXPECT_FLOAT_EQ(row.values[Channel(bench.ctx, "battery_voltage")], 50.0f);
      // 1500 rpm through a 5:1 gear on a 60 cm wheel.
      EXPECT_NEAR(row.values[Channel(bench.ctx, "vehicle_speed")], 33.93, 0.01);
      EXPECT_EQ(row.flags, flags);
    }
  }
}

// What the trend shows around a fault, at both paces: a silence is a gap only
// once it is longer than a slow answer could be.
TEST(LiveTrendPollTest, GapsWhereNoValidAnswerCame) {
  struct Case {
    const char* name;
    std::function<void(test::SimBench&)> fault;
    bool gap;
  };
  const Case cases[] = {
      {"normal answers", [](test::SimBench&) {}, false},
      {"slow answers",
       [](test::SimBench& b) {
         SimFaults f;
         f.latencyMs = 100;
         b.device.SetFaults(f);
       },
       false},
      {"unplug", [](test::SimBench& b) { b.device.Unplug(); }, true},
      {"silent controller",
       [](test::SimBench& b) {
         SimFaults f;
         f.silent = true;
         b.device.SetFaults(f);
       },
       true},
      {"bad checksums",
       [](test::SimBench& b) {
         SimFaults f;
         f.corruptChecksumNext = 1000000;
         b.device.SetFaults(f);
       },
       true},
  };
  for (int hz : {0, 200}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + (hz ? "the fast" : "the normal") + " pace");
      test::SimBench bench;
      bench.ctx.fastPollHz = hz;
      StatusPoller poller(bench.ctx, [](std::function<void()> drawn) { drawn(); });
      poller.Start();
      ASSERT_TRUE(WaitFor([&] { return Samples(bench.ctx) >= 3; }, 5s));
      c.fault(bench);
      std::this_thread::sleep_for(800ms);
      poller.Stop();

      const auto rows = AllRows(bench.ctx);
      std::size_t firstGap = rows.size();
      for (std::size_t i = 0; i < rows.size() && firstGap == rows.size(); ++i)
        if (rows[i].gap) firstGap = i;
      if (!c.gap) {
        EXPECT_EQ(firstGap, rows.size()) << "gap at " << rows[firstGap].time << " of " << rows.size() << " rows";
        EXPECT_GE(rows.size(), 4u);
        continue;
      }
      ASSERT_LT(firstGap, rows.size());
      ASSERT_GE(firstGap, 3u);  // after the samples taken before the fault
      // A silence breaks the line only once it lasted the silence limit.
      if (std::string(c.name) == "silent controller") {
        EXPECT_GE(rows[firstGap].time - rows[firstGap - 1].time, 0.249);
      }
    }
  }
}

TEST(LiveTrendPollTest, SamplesFollowTheGapOnceThePlugIsBack) {
  test::SimBench bench;
  StatusPoller poller(bench.ctx, [](std::function<void()> drawn) { drawn(); });
  poller.Start();
  ASSERT_TRUE(WaitFor([&] { return Samples(bench.ctx) >= 2; }, 5s));
  bench.device.Unplug();
  ASSERT_TRUE(WaitFor([&] { return AllRows(bench.ctx).back().gap; }, 5s));
  const std::size_t before = Samples(bench.ctx);
  bench.device.Plug();
  ASSERT_TRUE(WaitFor([&] { return Samples(bench.ctx) >= before + 2; }, 5s));
  poller.Stop();
  // One gap, between the samples before the unplug and those after it.
  const auto rows = AllRows(bench.ctx);
  int gaps = 0;
  for (const auto& r : rows) gaps += r.gap;
  EXPECT_EQ(gaps, 1);
  EXPECT_FALSE(rows.back().gap);
}

// The fast pace holds only while the Monitor page is shown in a visible window
// and no recording sets its own pace; every way out returns to the normal one.
TEST(LiveTrendPollTest, FastPaceAndItsWaysBackToTheNormalPace) {
  struct Case {
    const char* name;
    std::function<void(AppContext&)> leave;
  };
  const Case cases[] = {
      {"Test page", [](AppContext& ctx) { test::ShowPage(ctx, TestPageIndex); }},
      {"another page", [](AppContext& ctx) { test::ShowPage(ctx, ControllerPageIndex); }},
      {"normal pace chosen", [](AppContext& ctx) { ctx.fastPollHz = 0; }},
      {"window hidden", [](AppContext& ctx) { ctx.windowHidden = true; }},
      {"recording at 100 ms", [](AppContext& ctx) { ctx.recording.Begin({200, 100}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimBench bench;
    std::atomic<int> asked{0};
    StatusPoller poller(bench.ctx, [&](std::function<void()> drawn) {
      ++asked;
      drawn();
    });
    bench.ctx.fastPollHz = 200;
    poller.Start();
    std::this_thread::sleep_for(200ms);
    const int writes = bench.device.WriteCount();
    const int asked0 = asked;
    const int fast = RequestsOver(bench, 1000ms);
    // Today's normal pace is about 9 a second; slow machines only lower the count.
    EXPECT_GT(fast, 60);
    // Nothing but the status request goes out at that pace.
    EXPECT_EQ(bench.device.WriteCount() - writes, fast);
    EXPECT_EQ(bench.device.LastWritten(),
              std::vector<std::uint8_t>(poller.StatusRequest().begin(), poller.StatusRequest().end()));
    // The window is asked to draw, but never more than about 30 times a second.
    EXPECT_GT(asked - asked0, 0);
    EXPECT_LE(asked - asked0, 35);

    c.leave(bench.ctx);
    std::this_thread::sleep_for(150ms);
    EXPECT_LT(RequestsOver(bench, 1000ms), 20);
  }
}

TEST(LiveTrendPollTest, FastPaceKeepsGoingWhileTheWindowDrawsNothing) {
  test::SimBench bench;
  std::atomic<int> asked{0};
  // A window thread that never gets to draw.
  StatusPoller poller(bench.ctx, [&](std::function<void()>) { ++asked; });
  bench.ctx.fastPollHz = 200;
  poller.Start();
  std::this_thread::sleep_for(200ms);
  EXPECT_GT(RequestsOver(bench, 1000ms), 60);
  // One draw pending is enough: the rest would only pile up in its queue.
  EXPECT_EQ(asked, 1);
  EXPECT_GT(Samples(bench.ctx), 60u);
}

TEST(LiveTrendPollTest, FastPaceStaysWithinItsRange) {
  // Asked for less than 50 or more than 500 a second, the poller keeps to the range.
  const struct {
    int asked;
    int atLeast, atMost;
  } cases[] = {{10, 25, 55}, {100000, 60, 520}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    test::SimBench bench;
    bench.ctx.fastPollHz = c.asked;
    StatusPoller poller(bench.ctx);
    poller.Start();
    std::this_thread::sleep_for(200ms);
    const int requests = RequestsOver(bench, 1000ms);
    EXPECT_GE(requests, c.atLeast);
    EXPECT_LE(requests, c.atMost);
  }
}

}  // namespace
}  // namespace zepra
