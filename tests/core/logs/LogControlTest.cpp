// The log that runs now: what a session starts with, and starting and stopping it.
#include "core/logs/LogControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/config/ConfigFile.h"
#include "core/trend/TrendHistory.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;

// ReadLogStart gathers from the live session everything a log starts with: firmware, identity, the
// caller's note and rate, the channels, the flag labels and a configuration snapshot.
TEST(ReadLogStartTest, TakesFirmwareIdentityAndEveryGroupAsTheBackupPageSavesThem) {
  test::SimBench bench;
  const auto channels = TrendChannels(bench.link.Model());
  const LogStart s = ReadLogStart(bench.ctx.session, channels, 200, "van 12, cold start");
  EXPECT_EQ(s.firmware, "3.07");
  EXPECT_EQ(s.identity, bench.link.OpenNode());
  EXPECT_FALSE(s.identity.empty());
  EXPECT_EQ(s.note, "van 12, cold start");
  EXPECT_EQ(s.rateHz, 200);
  ASSERT_EQ(s.channels.size(), channels.size());
  EXPECT_EQ(s.flagLabels.size(), bench.link.Model().Flags().size());
  EXPECT_EQ(s.flagLabels[0], bench.link.Model().Flags()[0].label);
  // The snapshot is a configuration file of what the controller holds now.
  const ConfigLoad load = ParseConfiguration(s.configurationJson, bench.link.Model());
  ASSERT_TRUE(load.config) << load.error;
  EXPECT_EQ(load.config->firmware, "3.07");
  const auto all = bench.ctx.session.ReadAll();
  ASSERT_TRUE(all.infos);
  ASSERT_EQ(load.config->groups.size(), all.infos->size());
  // Group by group, the snapshot must hold the same info the session reads now.
  for (std::size_t g = 0; g < all.infos->size(); ++g) EXPECT_EQ(load.config->groups[g].info, (*all.infos)[g]) << g;
}

TEST(ReadLogStartTest, RefusesWhatCannotStartALog) {
  struct Case {
    const char* name;
    int rateHz;
    bool silent;
    const char* said;
  };
  // Rates just outside kLogMinHz to kLogMaxHz are refused with a message naming the range; a
  // controller that does not answer is refused with a message naming its Controller group.
  for (const Case& c : {Case{"rate too low", kLogMinHz - 1, false, "from 10 to 500"},
                        Case{"rate too high", kLogMaxHz + 1, false, "from 10 to 500"},
                        Case{"silent controller", 100, true, "Controller group"}}) {
    SCOPED_TRACE(c.name);
    test::SimBench bench(5);
    if (c.silent) {
      SimFaults f;
      f.silent = true;
      bench.device.SetFaults(f);
    }
    try {
      ReadLogStart(bench.ctx.session, bench.ctx.trendChannels, c.rateHz, "");
      // Reached only when ReadLogStart did not throw.
      ADD_FAILURE() << "no LogError";
    } catch (const LogError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
}

TEST(LogControlTest, StartsStopsAndRefusesASecondLog) {
  test::TempDir dir;
  LogStore store(dir.path());
  test::SimBench bench;
  LogControl log;
  // Before any Start, Stop returns nothing and the rate reads 0.
  EXPECT_FALSE(log.Stop());
  EXPECT_EQ(log.RateHz(), 0);
  EXPECT_FALSE(log.Now().running);
  // Without a log the poller's samples go nowhere.
  const std::vector<float> values(bench.ctx.trendChannels.size(), 1.0f);
  log.Append(LogControl::Clock::now(), values, 0);

  LogStart start = ReadLogStart(bench.ctx.session, bench.ctx.trendChannels, 100, "first");
  log.Start(store, start);
  EXPECT_EQ(log.RateHz(), 100);
  const LogControl::Status first = log.Now();
  EXPECT_TRUE(first.running);
  EXPECT_GT(first.session, 0);
  EXPECT_THROW(log.Start(store, start), LogError);
  EXPECT_EQ(log.Now().session, first.session);  // the running log goes on

  auto at = LogControl::Clock::now();
  // Ten samples 10 ms apart, then a gap, then five more; the gap counts as no sample, so the total
  // is 15.
  for (int i = 0; i < 10; ++i, at += 10ms) log.Append(at, values, 1);
  log.AppendGap(at);
  for (int i = 0; i < 5; ++i) log.Append(at += 10ms, values, 0);
  // Stop returns the id of the session it closed.
  EXPECT_EQ(log.Stop(), first.session);
  EXPECT_EQ(log.RateHz(), 0);
  const LogControl::Status stopped = log.Now();
  EXPECT_FALSE(stopped.running);
  // After stopping, Now still reports the last session and its sample count.
  EXPECT_EQ(stopped.session, first.session);
  EXPECT_EQ(stopped.samples, 15u);
  EXPECT_TRUE(stopped.error.empty());
  // A second Stop has nothing left to close.
  EXPECT_FALSE(log.Stop());

  const auto info = store.Session(first.session);
  ASSERT_TRUE(info);
  // The store marks the session finished and keeps the note and firmware taken from the LogStart.
  EXPECT_TRUE(info->finished);
  EXPECT_EQ(info->samples, 15u);
  EXPECT_EQ(info->note, "first");
  EXPECT_EQ(info->firmware, "3.07");

  start.note = "second";
  // The same LogStart with a new note opens a new session.
  log.Start(store, start);
  EXPECT_NE(log.Now().session, first.session);
  EXPECT_TRUE(log.Stop());
  EXPECT_EQ(store.Sessions().size(), 2u);
}

// Samples from before the log began (a gap the poller closes late) are no part of it.
TEST(LogControlTest, KeepsNothingFromBeforeItsStart) {
  test::TempDir dir;
  LogStore store(dir.path());
  test::SimBench bench;
  LogControl log;
  const auto before = LogControl::Clock::now() - 5s;
  log.Start(store, ReadLogStart(bench.ctx.session, bench.ctx.trendChannels, 100, ""));
  const std::vector<float> values(bench.ctx.trendChannels.size(), 2.0f);
  // Both the gap and the sample from before the start are dropped; only the sample taken now is
  // counted.
  log.AppendGap(before);
  log.Append(before + 1s, values, 0);
  log.Append(LogControl::Clock::now(), values, 0);
  const std::int64_t id = *log.Stop();
  EXPECT_EQ(log.Now().samples, 1u);
  const LogReader reader(store, id);
  const auto rows = reader.Rows(-INFINITY, INFINITY);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].gap);
  // The one row is a sample and not the gap, and its time is not before the log's start.
  EXPECT_GE(rows[0].time, 0.0);
}

// The poller's appends race the window's start and stop without harm.
TEST(LogControlTest, AppendsFromAnotherThreadWhileStartingAndStopping) {
  test::TempDir dir;
  LogStore store(dir.path());
  test::SimBench bench;
  const LogStart start = ReadLogStart(bench.ctx.session, bench.ctx.trendChannels, 500, "");
  LogControl log;
  // Atomic, because the poller thread reads it while the main thread sets it.
  std::atomic<bool> done{false};
  std::thread poller([&] {
    const std::vector<float> values(bench.ctx.trendChannels.size(), 3.0f);
    while (!done) {
      log.Append(LogControl::Clock::now(), values, 0);
      (void)log.RateHz();
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 5; ++i) {
    log.Start(store, start);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(log.Stop());
  }
  done = true;
  // Joined before counting, so no append is still running against the store.
  poller.join();
  // Each Start made exactly one session.
  EXPECT_EQ(store.Sessions().size(), 5u);
}

}  // namespace
}  // namespace zepra
