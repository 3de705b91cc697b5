/*
 * Drives a StatusPoller against the simulated controller in a SimBench and checks what reaches the
 * telemetry, the link supervision, the working recording file and its dated copies. Each fixture
 * test starts the poller's thread, then uses WaitFor or fixed sleeps to wait for effects seen from
 * outside: draw requests, device write counts, file sizes and RecordingControl state. The draw
 * callback given to the poller counts each request and runs the completion at once, so the poller
 * never waits on a screen. A separate test checks that Stop returns quickly from each kind of wait
 * the poller can be in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/recording/Recording.h"
#include "core/screen/PageTable.h"
#include "core/session/StatusPoller.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using test::ReadAll;
using test::DatedFiles;

using namespace std::chrono_literals;
using test::WaitFor;
using Clock = std::chrono::steady_clock;

// Shortens only the wait before the dated copy, to 10 ms, so batch tests see the copy soon after
// the last record; every other timing keeps its default.
PollerTiming Quick() {
  PollerTiming t;
  t.datedCopyWait = 10ms;
  return t;
}

// Builds the complete response frame that the simulator's factory status would produce, the
// expected result of the frame search below.
StatusFrame ReferenceFrame() {
  StatusFrame f{};
  const Bytes info = SimulatedController::FactoryStatus();
  BuildResponseFrame(CommandInfo(Cmd::StatusRead).cid1, info, f);
  return f;
}

TEST(FindStatusFrameTest, SearchesReportBytesOneTo34) {
  const StatusFrame frame = ReferenceFrame();
  // Offsets up to 33 must be found, and at 34 the expected result is an empty StatusFrame; the
  // copy is clipped at the report's end so a late offset never writes past it.
  for (std::size_t at : {0u, 2u, 33u, 34u}) {
    std::array<std::uint8_t, kReportDataSize> received{};
    received[0] = 0x7E;  // a lone SOI before the frame must not confuse the search
    std::copy_n(frame.begin(), std::min<std::size_t>(kStatusFrameSize, kReportDataSize - at), received.begin() + at);
    const StatusFrame found = FindStatusFrame(received);
    EXPECT_EQ(found, at <= 33 ? frame : StatusFrame{}) << at;
  }
}

class StatusPollerTest : public ::testing::Test {
 protected:
  std::filesystem::path WorkingFile() const { return bench.dir.path() / kWorkingFileName; }
  void Begin(int count, int intervalMs) { bench.ctx.recording.Begin({count, intervalMs}); }
  void Stop() { bench.ctx.recording.Stop(); }
  RecordingState State() const { return bench.ctx.recording.State(); }
  // Counts whole records from the working file's size; a missing file sets the error code and
  // gives 0, and a partly written record is not counted.
  std::size_t Records() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(WorkingFile(), ec);
    return ec ? 0 : std::size_t(size) / kSampleRecordSize;
  }

  test::SimBench bench;
  std::atomic<int> draws{0};
  // Declared after bench, so it is built from an existing context and destroyed before it; the
  // callback counts each draw request and completes it at once.
  StatusPoller poller{bench.ctx, [this](std::function<void()> drawn) { ++draws; drawn(); }, Quick()};
};

TEST_F(StatusPollerTest, DecodesLiveStatusAndAsksForDraws) {
  const ReportBuffer& req = poller.StatusRequest();
  // Only the first 11 bytes of the request report are compared.
  EXPECT_EQ(Bytes(req.begin(), req.begin() + 11),
            (Bytes{0x00, 0x81, 0x7E, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFC, 0x0D}));
  poller.Start();
  // Two draws mean at least two answers were decoded; a supervision count of 3 after a valid
  // answer is what the other tests here expect too.
  ASSERT_TRUE(WaitFor([&] { return draws >= 2; }, 5s));
  const TelemetrySample s = bench.ctx.telemetry.Snapshot();
  EXPECT_EQ(s.NoData, 0);
  EXPECT_EQ(s.RpmText, "1500");
  EXPECT_EQ(s.SpeedText, "13.8");
  EXPECT_EQ(bench.link.Supervision().Count(), 3);
}

TEST_F(StatusPollerTest, FindsFrameLaterInTheReport) {
  SimFaults f;
  f.frameOffset = 2;  // the frame begins at report byte 3
  bench.device.SetFaults(f);
  poller.Start();
  ASSERT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }, 5s));
  EXPECT_EQ(bench.ctx.telemetry.Snapshot().VoltageText, "50.0");
}

TEST_F(StatusPollerTest, BadFramesChangeNothing) {
  SimFaults f;
  // 1000 corrupted answers outlast the test, so no answer during it is valid.
  f.corruptChecksumNext = 1000;
  bench.device.SetFaults(f);
  poller.Start();
  // The answers arrive but none is valid: nothing is decoded and the link
  // does not count as up.
  ASSERT_TRUE(WaitFor([&] { return bench.device.WriteCount() >= 3; }, 5s));
  // After three requests have gone out, the extra 200 ms lets any late answer be handled before
  // the checks; NoData stays at its starting 1.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(bench.ctx.telemetry.NoData(), 1);
  EXPECT_EQ(draws, 0);
  EXPECT_EQ(bench.link.Supervision().Count(), 0);
}

TEST_F(StatusPollerTest, IdleWhileAnotherPageIsShown) {
  test::ShowPage(bench.ctx, TablePageIndex);
  poller.Start();
  // The first 150 ms let any start-up exchange finish; after that the write count must not move
  // while the Table page is shown.
  std::this_thread::sleep_for(150ms);
  const int writes = bench.device.WriteCount();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(bench.device.WriteCount(), writes);
  EXPECT_EQ(bench.ctx.telemetry.NoData(), 1);
}

TEST_F(StatusPollerTest, BatchOfFiveWritesFourRecordsThenOneDatedCopy) {
  bench.controller.SetStill(false);
  // Count 5, interval 2 ms: the batch leaves four records in the working file, followed by one
  // dated copy of it.
  Begin(5, 2);
  poller.Start();
  const RecordingControl& rc = bench.ctx.recording;
  // done == 1 marks a batch that ran to its end; the control is then ready again, with remaining
  // back at the count and a new open pending.
  ASSERT_TRUE(WaitFor([&] { return State().done == 1; }, 5s));
  const Bytes working = ReadAll(WorkingFile());
  ASSERT_EQ(working.size(), 4 * kSampleRecordSize);
  const auto dated = DatedFiles(bench.dir.path());
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(ReadAll(dated[0]), working);
  EXPECT_FALSE(State().active);
  EXPECT_EQ(State().remaining, 5);
  EXPECT_TRUE(State().openPending);
  const SampleRecordBytes last = rc.LastRecord();
  // The last record held by the control equals the final record in the file.
  EXPECT_TRUE(std::equal(last.begin(), last.end(), working.end() - kSampleRecordSize));
  // Status words land in the record unchanged; the 1500 rpm word is not there in a moving simulator,
  // but the voltage word is never 0.
  EXPECT_NE(DecodeSampleRecord(last).voltage, 0);
}

TEST_F(StatusPollerTest, StopMidBatchClosesAndCopies) {
  Begin(200, 20);
  poller.Start();
  const RecordingControl& rc = bench.ctx.recording;
  // remaining at 196 or below means at least four of the 200 records were written before STOP.
  ASSERT_TRUE(WaitFor([&] { return State().remaining <= 196; }, 5s));
  Stop();
  ASSERT_TRUE(WaitFor([&] { return !rc.Busy(); }, 5s));
  const Bytes working = ReadAll(WorkingFile());
  EXPECT_GE(working.size(), 4 * kSampleRecordSize);
  // Stopping between records leaves only whole records in the file.
  EXPECT_EQ(working.size() % kSampleRecordSize, 0u);
  ASSERT_EQ(DatedFiles(bench.dir.path()).size(), 1u);
  EXPECT_EQ(ReadAll(DatedFiles(bench.dir.path())[0]), working);
  EXPECT_FALSE(State().stopRequested);
  EXPECT_EQ(State().remaining, 0);
  EXPECT_FALSE(State().openPending);
  EXPECT_EQ(State().done, 2);  // the page's to clear
}

TEST_F(StatusPollerTest, BeginBeforeStopWasCarriedOutKeepsTheOldBatch) {
  Begin(200, 5);
  poller.Start();
  ASSERT_TRUE(WaitFor([&] { return State().remaining <= 195; }, 5s));
  // The Table page is shown: STOP and BEGIN again while the poller is idle.
  test::ShowPage(bench.ctx, TablePageIndex);
  // The pause lets the poller settle idle on the Table page before STOP and BEGIN are both queued.
  std::this_thread::sleep_for(100ms);
  Stop();
  Begin(5, 300);  // slow enough that its own copy comes seconds later, under another name
  // Read while the poller is idle, so this is still the old batch before the pending STOP is
  // handled.
  const Bytes oldBatch = ReadAll(WorkingFile());
  ASSERT_GE(oldBatch.size(), 5 * kSampleRecordSize);
  // Back on the Monitor page, the poller handles the STOP first and copies the old batch, and only
  // then starts the new one.
  test::ShowPage(bench.ctx, MonitorPageIndex);
  // The dated file appears when it is created; its bytes follow while the copy runs.
  EXPECT_TRUE(WaitFor([&] {
    const auto dated = DatedFiles(bench.dir.path());
    return dated.size() == 1u && ReadAll(dated[0]) == oldBatch;
  }, 5s));
  ASSERT_TRUE(WaitFor([&] { return State().done == 1; }, 5s));
  // The new batch of five leaves four records, as a completed batch does.
  EXPECT_EQ(ReadAll(WorkingFile()).size(), 4 * kSampleRecordSize);
}

TEST_F(StatusPollerTest, AnUnpluggedControllerAddsNoRecords) {
  bench.controller.SetStill(false);
  Begin(200, 20);
  poller.Start();
  ASSERT_TRUE(WaitFor([&] { return Records() >= 3; }, 5s));
  // Unplugging makes every exchange fail, so sampling pauses without ending the batch.
  bench.device.Unplug();
  std::this_thread::sleep_for(100ms);  // a record already under way may still land
  const std::size_t before = Records();
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(Records(), before);
  // remaining counts only records written, so the failed polls during the unplug cost none of the
  // 200.
  EXPECT_EQ(State().remaining, 200 - int(before));
  // Plugged back, the batch goes on with fresh samples, and the gap shows in the time stamps.
  bench.device.Plug();
  ASSERT_TRUE(WaitFor([&] { return Records() >= before + 3; }, 5s));
  Stop();
  ASSERT_TRUE(WaitFor([&] { return !bench.ctx.recording.Busy(); }, 5s));
  ChartHistory chart;
  ASSERT_TRUE(LoadWorkingFile(bench.dir.path(), chart).opened);
  int longest = 0;
  for (int i = 1; i < chart.SampleCount; ++i)
    longest = std::max(longest, chart.TimeMs[std::size_t(i)] - chart.TimeMs[std::size_t(i - 1)]);
  // The second of unplug shows as a step of at least 900 ms between neighbouring time stamps in
  // the loaded chart.
  EXPECT_GE(longest, 900);
}

TEST_F(StatusPollerTest, WorkingFileHeldElsewhereStopsTheRecordingAndSaysWhy) {
  // Holding the working file open for writing elsewhere makes the recording's own open fail.
  LockedFile holder = LockedFile::Open(WorkingFile(), LockedFile::Mode::Write);
  ASSERT_TRUE(holder.IsOpen());
  Begin(4, 2);
  poller.Start();
  // done == 2 is the stopped outcome here; no dated copy is made and exactly one notice tells the
  // user why.
  ASSERT_TRUE(WaitFor([&] { return State().done == 2; }, 5s));
  EXPECT_FALSE(bench.ctx.recording.Busy());
  EXPECT_TRUE(DatedFiles(bench.dir.path()).empty());
  const auto messages = bench.notifier.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("in use"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("has stopped"), std::string::npos) << messages[0];
}

TEST_F(StatusPollerTest, ClosingDuringABatchCopiesIt) {
  Begin(200, 5);
  poller.Start();
  ASSERT_TRUE(WaitFor([&] { return Records() >= 5; }, 5s));
  // The checks follow at once, with no wait: the dated copy already exists when Stop returns.
  poller.Stop();
  const Bytes working = ReadAll(WorkingFile());
  const auto dated = DatedFiles(bench.dir.path());
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(ReadAll(dated[0]), working);
  EXPECT_GE(working.size(), 5 * kSampleRecordSize);
}

// Every wait of the poller ends on a stop request, well inside the 1000 ms the exit allows.
TEST(StatusPollerStopTest, StopIsHonouredInEveryState) {
  // One state for each kind of wait the poller can be in when Stop arrives.
  enum class State { Idle, DrawNeverDone, SampleWait, DatedCopyWait, NoController, SilentController };
  for (State state : {State::Idle, State::DrawNeverDone, State::SampleWait, State::DatedCopyWait,
                      State::NoController, State::SilentController}) {
    test::SimBench bench;
    PollerTiming timing;
    // With draw and dated-copy waits of 60 s, a wait that ignored the stop request would run far
    // past the 300 ms limit checked below.
    timing.drawWait = 60s;
    timing.datedCopyWait = 60s;
    std::atomic<bool> asked{false};
    StatusPoller poller(
        bench.ctx,
        [&](std::function<void()> drawn) {
          asked = true;
          if (state != State::DrawNeverDone) drawn();
        },
        timing);
    RecordingControl& rc = bench.ctx.recording;
    // On the Help page the poller has nothing to poll and idles.
    if (state == State::Idle) test::ShowPage(bench.ctx, HelpPageIndex);
    // A 60 s sample interval keeps the poller in the wait between records.
    if (state == State::SampleWait) rc.Begin({200, 60000});
    if (state == State::DatedCopyWait) rc.Begin({2, 0});  // one record, then the copy's long wait
    if (state == State::NoController) bench.device.Unplug();
    if (state == State::SilentController) {
      SimFaults f;
      f.silent = true;
      bench.device.SetFaults(f);
    }
    poller.Start();
    // Stop is sent only after the poller has asked for a draw that will never complete.
    if (state == State::DrawNeverDone) {
      ASSERT_TRUE(WaitFor([&] { return asked.load(); }, 5s));
    }
    std::this_thread::sleep_for(150ms);
    const auto t0 = Clock::now();
    poller.Stop();
    EXPECT_LT(Clock::now() - t0, 300ms) << int(state);
    if (state == State::DatedCopyWait) {
      // Even when Stop lands during its wait, the dated copy is still made.
      EXPECT_EQ(DatedFiles(bench.dir.path()).size(), 1u);
    }
  }
}

}  // namespace
}  // namespace zepra
