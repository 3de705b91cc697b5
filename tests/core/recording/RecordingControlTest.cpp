// The recording handshake driven step by step, as the Table page and the poller drive it.
#include "core/recording/RecordingControl.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "core/recording/DatedCopy.h"
#include "core/recording/Recording.h"
#include "link/Frame.h"
#include "sim/SimulatedController.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::DatedFiles;
using test::ReadAll;
using test::WriteAll;

class Protocol : public ::testing::Test {
 protected:
  Protocol() {
    const Bytes info = SimulatedController::FactoryStatus();
    BuildResponseFrame(CommandInfo(Cmd::StatusRead).cid1, info, frame);
  }
  std::filesystem::path Working() const { return dir.path() / kWorkingFileName; }
  std::size_t Records() const { return ReadAll(Working()).size() / kSampleRecordSize; }
  // One poller cycle's recording step; `answered` false: no status this cycle.
  bool Step(bool answered = true) {
    return rec.PollerStep(stop.get_token(), answered ? std::span<const std::uint8_t>(frame) : std::span<const std::uint8_t>(),
                          site);
  }
  void StepUntilDone(int limit = 1000) {
    for (int i = 0; i < limit && rec.State().done == 0; ++i) Step();
  }

  test::TempDir dir;
  RecordingNotifier notifier;
  RecordingControl rec;
  RecordingSite site{dir.path(), notifier, 0ms};
  std::stop_source stop;
  std::array<std::uint8_t, 31> frame{};
};

TEST_F(Protocol, BatchesRestartUntilStopAndEachLandsInItsOwnDatedFile) {
  EXPECT_FALSE(Step());  // nothing armed: the poller paces itself
  rec.Begin({5, 0});
  EXPECT_TRUE(rec.Busy());
  StepUntilDone();
  EXPECT_EQ(Records(), 4u);  // a batch of 5 writes 4 records
  ASSERT_EQ(DatedFiles(dir.path()).size(), 1u);
  EXPECT_EQ(ReadAll(DatedFiles(dir.path())[0]), ReadAll(Working()));
  EXPECT_EQ(rec.Tick(), TableTick::Restarted);
  EXPECT_EQ(rec.Tick(), TableTick::Sample);

  Step();  // opens the next batch and writes its first record
  EXPECT_EQ(Records(), 1u);
  Step();
  rec.Stop();
  EXPECT_TRUE(rec.Busy());
  Step();  // carries out the stop
  EXPECT_FALSE(rec.Busy());
  EXPECT_EQ(rec.Tick(), TableTick::Stopped);
  EXPECT_EQ(Records(), 2u);
  EXPECT_EQ(DatedFiles(dir.path()).size(), 2u);
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(Protocol, ACycleWithoutAnAnswerWritesNothing) {
  rec.Begin({50, 0});
  for (int i = 0; i < 10; ++i) Step(false);
  EXPECT_EQ(Records(), 0u);
  EXPECT_EQ(rec.State().remaining, 50);
  Step();
  EXPECT_EQ(Records(), 1u);
  EXPECT_EQ(rec.State().remaining, 49);
}

TEST_F(Protocol, StopWithNothingToCarryOutEndsAtOnce) {
  // Idle, and between two batches: nothing for the poller to do, so SAVE-DATA stays usable.
  rec.Stop();
  EXPECT_FALSE(rec.Busy());
  rec.Begin({3, 0});
  StepUntilDone();
  EXPECT_EQ(rec.State().done, 1);
  rec.Stop();
  EXPECT_FALSE(rec.Busy());
  EXPECT_EQ(rec.Tick(), TableTick::Stopped);
  EXPECT_FALSE(Step());
}

// BEGIN, STOP before the first record, SAVE-DATA: the list, file.mot and the
// saved copy must all be the last real recording, and no empty copy appears.
TEST_F(Protocol, ABatchStoppedBeforeItsFirstRecordLeavesTheLastRecordingInPlace) {
  rec.Begin({4, 0});
  StepUntilDone();
  const Bytes batch = ReadAll(Working());
  ASSERT_EQ(batch.size(), 3 * kSampleRecordSize);
  ASSERT_EQ(rec.Tick(), TableTick::Restarted);
  rec.Stop();  // the poller holds nothing yet: ended here
  EXPECT_FALSE(rec.Busy());

  rec.Begin({4, 0});
  Step(false);  // opens the batch, no answer yet
  rec.Stop();
  Step();
  EXPECT_FALSE(rec.Busy());
  EXPECT_EQ(ReadAll(Working()), batch);
  EXPECT_EQ(DatedFiles(dir.path()).size(), 1u);

  ChartHistory chart;
  EXPECT_EQ(LoadWorkingFile(dir.path(), chart).rows.size(), 3u);
  auto source = PrepareSave(rec, dir.path(), notifier);
  ASSERT_TRUE(source);
  ASSERT_TRUE(FinishSave(*source, dir.path(), notifier));
  for (const auto& d : DatedFiles(dir.path())) EXPECT_EQ(ReadAll(d), batch) << d;
}

TEST_F(Protocol, ClosingTheProgramCopiesTheRunningBatch) {
  rec.Begin({200, 0});
  for (int i = 0; i < 5; ++i) Step();
  rec.PollerFinish(site);
  ASSERT_EQ(DatedFiles(dir.path()).size(), 1u);
  EXPECT_EQ(ReadAll(DatedFiles(dir.path())[0]).size(), 5 * kSampleRecordSize);
  EXPECT_FALSE(rec.Busy());
}

TEST_F(Protocol, AWorkingFileThatIsNoRegularFileIsNeverWrittenThrough) {
  WriteAll(dir.path() / "precious", Bytes{1, 2, 3});
  std::filesystem::create_symlink(dir.path() / "precious", Working());
  rec.Begin({5, 0});
  Step();
  EXPECT_EQ(ReadAll(dir.path() / "precious"), (Bytes{1, 2, 3}));
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.LastMessage().find("symbolic link"), std::string::npos) << notifier.LastMessage();
  EXPECT_EQ(rec.Tick(), TableTick::Stopped);
  EXPECT_FALSE(rec.Busy());

  std::filesystem::remove(Working());
  ASSERT_EQ(::mkfifo(Working().c_str(), 0644), 0);
  notifier.Clear();
  rec.Begin({5, 0});
  Step();  // returns: a FIFO never holds the poller
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_NE(notifier.LastMessage().find("not a regular file"), std::string::npos);
}

// A full disk, made with the file size limit: told once, with the reason; the
// records written so far go to a dated copy; the recording stops.
TEST_F(Protocol, ARecordThatCannotBeWrittenStopsTheRecordingAndSaysWhy) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 3 * kSampleRecordSize + 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  rec.Begin({200, 0});
  for (int i = 0; i < 10; ++i) Step();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_EQ(notifier.Messages().size(), 1u);
  const std::string told = notifier.LastMessage();
  EXPECT_NE(told.find("File too large"), std::string::npos) << told;
  EXPECT_NE(told.find("has stopped"), std::string::npos) << told;
  EXPECT_EQ(rec.Tick(), TableTick::Stopped);
  EXPECT_FALSE(rec.Busy());
  const auto dated = DatedFiles(dir.path());
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(ReadAll(dated[0]).size() % kSampleRecordSize, 0u);
  EXPECT_EQ(ReadAll(dated[0]).size(), 3 * kSampleRecordSize);
}

// A batch cut off by a kill (no PollerFinish, the file simply stays) is saved
// at the next start; a batch that ended, or a recording loaded, is not saved twice.
TEST_F(Protocol, ABatchCutOffByAKillIsSavedAtTheNextStart) {
  {
    RecordingControl killed;
    killed.Begin({50, 0});
    for (int i = 0; i < 4; ++i)
      killed.PollerStep(stop.get_token(), std::span<const std::uint8_t>(frame), site);
  }  // the program is gone: no copy was made
  const Bytes batch = ReadAll(Working());
  ASSERT_EQ(batch.size(), 4 * kSampleRecordSize);
  ASSERT_TRUE(DatedFiles(dir.path()).empty());

  const DatedCopyResult r = RescueUnfinishedBatch(dir.path());
  ASSERT_EQ(r.outcome, CopyOutcome::Copied) << r.failure;
  EXPECT_EQ(ReadAll(r.path), batch);
  EXPECT_EQ(ReadAll(Working()), batch) << "the working file stays as it was";
  EXPECT_EQ(RescueNote(r), "The recording cut off when ZEPRA last ended was saved to " + r.path.string() + ".");
  // Saved once: the next start finds nothing to do.
  EXPECT_EQ(RescueUnfinishedBatch(dir.path()).outcome, CopyOutcome::NoWorkingFile);
  EXPECT_EQ(DatedFiles(dir.path()).size(), 1u);

  // Batches that ended (complete, stopped, or closed with the program) leave nothing to rescue.
  rec.Begin({3, 0});
  StepUntilDone();
  EXPECT_EQ(rec.Tick(), TableTick::Restarted);
  Step();
  rec.Stop();
  Step();
  rec.Begin({50, 0});
  Step();
  Step();
  rec.PollerFinish(site);
  const std::size_t copies = DatedFiles(dir.path()).size();
  EXPECT_EQ(copies, 4u);
  EXPECT_EQ(RescueUnfinishedBatch(dir.path()).outcome, CopyOutcome::NoWorkingFile);
  EXPECT_TRUE(RescueNote(RescueUnfinishedBatch(dir.path())).empty());
  EXPECT_EQ(DatedFiles(dir.path()).size(), copies);
}

}  // namespace
}  // namespace zepra
