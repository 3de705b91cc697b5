// The poller feeding a long log: samples and gaps as the trend has them, at the log's rate on every page.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "core/logs/LogControl.h"
#include "core/screen/PageTable.h"
#include "core/session/StatusPoller.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

struct LogBench {
  explicit LogBench(int rateHz = 100) : rate(rateHz) {}
  // As the window does it: on the link thread, between page jobs.
  void StartLog() {
    std::atomic<bool> started{false};
    bench.ctx.linkThread.Post([&](std::stop_token stop) {
      bench.ctx.log.Start(store, ReadLogStart(bench.ctx.session, bench.ctx.trendChannels, rate, "", stop));
      started = true;
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }, 5s));
  }
  std::uint64_t Samples() const { return bench.ctx.log.Now().samples; }
  std::vector<TrendSource::Row> StopAndRead() {
    poller.Stop();
    const auto id = bench.ctx.log.Stop();
    EXPECT_TRUE(id);
    return LogReader(store, id.value_or(0)).Rows(-INFINITY, INFINITY);
  }

  int rate;
  test::TempDir logs;
  LogStore store{logs.path()};  // outlives the log that writes to it
  test::SimBench bench;
  StatusPoller poller{bench.ctx, [](std::function<void()> drawn) { drawn(); }};
};

// Each interruption leaves one gap in the log, never the last sample again;
// the samples around it are the controller's answers in order.
TEST(LogPollTest, AnInterruptionIsOneGapBetweenLiveSamples) {
  struct Case {
    const char* name;
    std::function<void(LogBench&)> interrupt;
    bool atSilenceLimit;  // else at once: an unplug is heard
  };
  const Case cases[] = {
      {"unplug",
       [](LogBench& b) {
         b.bench.device.Unplug();
         std::this_thread::sleep_for(600ms);
         b.bench.device.Plug();
       },
       false},
      {"a page exchange longer than the silence limit",
       [](LogBench& b) {
         std::atomic<bool> done{false};
         b.bench.ctx.linkThread.Post([&](std::stop_token) {
           std::this_thread::sleep_for(600ms);
           done = true;
         });
         ASSERT_TRUE(WaitFor([&] { return done.load(); }, 5s));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogBench b;
    b.bench.controller.SetStill(false);  // values that change, so a repeat would show
    b.poller.Start();
    b.StartLog();
    ASSERT_TRUE(WaitFor([&] { return b.Samples() >= 20; }, 5s));
    c.interrupt(b);
    const std::uint64_t after = b.Samples();
    ASSERT_TRUE(WaitFor([&] { return b.Samples() >= after + 20; }, 5s));
    const auto rows = b.StopAndRead();

    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].gap) gaps.push_back(i);
      if (i) {
        EXPECT_GT(rows[i].time, rows[i - 1].time) << i;
      }
    }
    ASSERT_EQ(gaps.size(), 1u) << rows.size() << " rows";
    const std::size_t g = gaps[0];
    ASSERT_GE(g, 20u);
    ASSERT_GE(rows.size() - g, 20u);
    // The gap sits in the hole: no sample within the interruption, none made up after it.
    const double hole = rows[g + 1].time - rows[g - 1].time;
    EXPECT_GE(hole, 0.55);
    if (c.atSilenceLimit) {
      EXPECT_NEAR(rows[g].time - rows[g - 1].time, 0.25, 0.002);
    }
  }
}

// Off the Monitor page the poller keeps the log going between the pages'
// own exchanges, which still come in their turn; the Test page keeps the line
// to itself.
TEST(LogPollTest, LogsOnOtherPagesWhilePageJobsRun) {
  LogBench b(50);
  test::ShowPage(b.bench.ctx, ControllerPageIndex);
  b.poller.Start();
  std::this_thread::sleep_for(100ms);
  const int before = b.bench.controller.RequestCount(Cmd::StatusRead);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(b.bench.controller.RequestCount(Cmd::StatusRead), before) << "polled without a log";

  b.StartLog();
  ASSERT_TRUE(WaitFor([&] { return b.Samples() >= 10; }, 5s));
  std::atomic<int> reads{0}, answered{0};
  const ParamGroup& group = *PageAt(ControllerPageIndex).Group();
  for (int i = 0; i < 5; ++i)
    b.bench.ctx.linkThread.Post([&](std::stop_token stop) {
      answered += b.bench.ctx.session.Read(group, stop).info.has_value();
      ++reads;
    });
  ASSERT_TRUE(WaitFor([&] { return reads == 5; }, 5s));
  EXPECT_EQ(answered, 5);
  const std::uint64_t samples = b.Samples();
  ASSERT_TRUE(WaitFor([&] { return b.Samples() >= samples + 10; }, 5s)) << "the log stopped after the page jobs";

  test::ShowPage(b.bench.ctx, TestPageIndex);
  std::this_thread::sleep_for(100ms);
  const int onTest = b.bench.controller.RequestCount(Cmd::StatusRead);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(b.bench.controller.RequestCount(Cmd::StatusRead), onTest) << "polled on the Test page";

  // A log that ends leaves the other pages to themselves again.
  test::ShowPage(b.bench.ctx, ControllerPageIndex);
  ASSERT_TRUE(WaitFor([&] { return b.Samples() >= samples + 20; }, 5s));
  b.bench.ctx.log.Stop();
  std::this_thread::sleep_for(100ms);
  const int stopped = b.bench.controller.RequestCount(Cmd::StatusRead);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(b.bench.controller.RequestCount(Cmd::StatusRead), stopped) << "polled after the log ended";
}

// The poller asks at the log's rate when nothing faster is wanted, and a
// recording slower than the log keeps its own interval between records.
TEST(LogPollTest, TheLogsRateHoldsBesideASlowRecording) {
  LogBench b(100);
  b.bench.ctx.recording.Begin({4, 150});  // three records 150 ms apart
  b.poller.Start();
  b.StartLog();
  ASSERT_TRUE(WaitFor([&] { return b.bench.ctx.recording.State().done == 1; }, 5s));
  const auto copies = test::DatedFiles(b.bench.dir.path());
  ASSERT_EQ(copies.size(), 1u);
  const Bytes records = test::ReadAll(copies[0]);
  ASSERT_EQ(records.size(), 3 * kSampleRecordSize);
  // 100 samples a second over at least two intervals of 150 ms.
  EXPECT_GE(b.Samples(), 20u);
  const auto ms = [&](int i) {
    const SampleFields r = DecodeSampleRecord(
        std::span<const std::uint8_t, kSampleRecordSize>(records.data() + std::size_t(i) * kSampleRecordSize, kSampleRecordSize));
    return r.second * 1000 + r.millisecond;
  };
  for (int i = 1; i < 3; ++i) EXPECT_GE((ms(i) - ms(i - 1) + 60000) % 60000, 145) << i;
}

}  // namespace
}  // namespace zepra
