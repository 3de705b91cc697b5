// Soak: the poller records and pages exchange while the controller misbehaves in every way we know.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <map>
#include <random>
#include <thread>

#include "core/recording/Recording.h"
#include "core/screen/PageTable.h"
#include "core/session/StatusPoller.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;
using Clock = std::chrono::steady_clock;
using test::DatedFiles;
using test::ReadAll;

// ZEPRA_SOAK_SECONDS makes it longer; the default keeps ./test quick.
int SoakSeconds() {
  // atoi yields 0 for a non-number, so only a positive count replaces the 8-second default.
  const char* s = std::getenv("ZEPRA_SOAK_SECONDS");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 8;
}

// Runs one page exchange straight on the link. In write mode it first reads the controller's
// values and copies them from INFO into the request, so the write changes nothing; if that read
// fails it returns a default ExchangeResult, the same result as a timeout below.
ExchangeResult PageExchange(HidLink& link, Cmd cmd, ExchangeMode mode, int attempts = 3) {
  Bytes info(CommandInfo(cmd).requestInfo, 0);
  if (mode == ExchangeMode::Write) {
    // The values the controller gave, sent back unchanged.
    std::vector<std::uint8_t> read(size_t(ResponseFrameLength(Cmd::ControllerRead)));
    if (!link.Exchange(BuildRequest(Cmd::ControllerRead), RequestFrameLength(Cmd::ControllerRead), read,
                       ResponseFrameLength(Cmd::ControllerRead), ExchangeMode::Read, 3)
             .ok)
      return {};
    std::copy_n(read.begin() + INFO, info.size(), info.begin());
  }
  std::vector<std::uint8_t> response(64);
  // A write's reply is the frame overhead plus one byte; other modes expect the command's own
  // response length.
  return link.Exchange(BuildRequest(cmd, info), RequestFrameLength(cmd), response,
                       mode == ExchangeMode::Write ? int(kFrameOverhead) + 1 : ResponseFrameLength(cmd), mode,
                       attempts);
}

// Runs a page's exchange as the pages do, as a job of the link thread, and waits for it.
ExchangeResult OnLinkThread(AppContext& ctx, Cmd cmd, ExchangeMode mode, int attempts = 3) {
  // The job holds the promise through a shared pointer, so it stays valid if the job runs after
  // this function has given up at the 10-second wait.
  auto done = std::make_shared<std::promise<ExchangeResult>>();
  auto result = done->get_future();
  ctx.linkThread.Post([&ctx, cmd, mode, attempts, done](std::stop_token) {
    done->set_value(PageExchange(ctx.link, cmd, mode, attempts));
  });
  return result.wait_for(10s) == std::future_status::ready ? result.get() : ExchangeResult{};
}

// The draw callback runs at once and datedCopyWait is zero, so batches follow each other without
// delay while faults are injected.
TEST(FaultSoak, RecordsStayWholeAndTheLinkRecoversUnderMixedFaults) {
  test::SimBench bench(20);
  bench.controller.SetStill(false);
  PollerTiming timing;
  timing.datedCopyWait = 0ms;
  StatusPoller poller(bench.ctx, [](std::function<void()> drawn) { drawn(); }, timing);
  RecordingControl& rec = bench.ctx.recording;
  rec.Begin({20, 2});  // batches of 19 records, one after the other
  poller.Start();

  // A fixed seed gives the same fault choices each run; each round picks one of nine cases, and
  // the last leaves the link without faults.
  std::mt19937 rng(20261212);
  std::map<std::string, int> injected;
  int batches = 0, pageOk = 0, pageFailed = 0;
  const auto until = Clock::now() + std::chrono::seconds(SoakSeconds());
  for (int round = 0; Clock::now() < until; ++round) {
    SimFaults f;
    f.seed = rng();
    // Write refusal is cleared each round so only case 3 has it.
    bench.controller.SetRefuseWrites(false);
    switch (rng() % 9) {
      case 0: f.dropRate = 0.3; ++injected["drops"]; break;
      case 1: f.corruptChecksumNext = 5; ++injected["corrupt sums"]; break;
      case 2: f.wrongCommandNext = 5; ++injected["wrong ids"]; break;
      case 3: bench.controller.SetRefuseWrites(true); ++injected["ack 0"]; break;
      case 4: f.silent = true; ++injected["silent"]; break;
      case 5: f.latencyMs = 150; ++injected["latency"]; break;
      case 6: f.garbleRate = 0.5; f.wrongLengthNext = 2; f.badEoiNext = 2; ++injected["garbled"]; break;
      // The device is gone for 100 ms, then plugged back in.
      case 7:
        bench.device.Unplug();
        ++injected["unplug"];
        std::this_thread::sleep_for(100ms);
        bench.device.Plug();
        break;
      default: break;
    }
    bench.device.SetFaults(f);
    // Counts each batch restart, checked against the dated files at the end.
    if (rec.Tick() == TableTick::Restarted) ++batches;
    // Every third round the Controller page reads, writes and restores through the link thread,
    // then the Monitor page is shown again.
    if (round % 3 == 1) {
      // A page is shown and talks to the controller; the poller idles meanwhile.
      test::ShowPage(bench.ctx, ControllerPageIndex);
      for (const auto& [cmd, mode] : {std::pair{Cmd::ControllerRead, ExchangeMode::Read},
                                      std::pair{Cmd::ControllerWrite, ExchangeMode::Write},
                                      std::pair{Cmd::MotorRestore, ExchangeMode::Restore}}) {
        (OnLinkThread(bench.ctx, cmd, mode).ok ? pageOk : pageFailed)++;
      }
      test::ShowPage(bench.ctx, MonitorPageIndex);
    }
    std::this_thread::sleep_for(120ms);
  }

  // Faults off: the link must come back by itself.
  bench.device.SetFaults({});
  bench.controller.SetRefuseWrites(false);
  bench.device.Plug();
  bench.ctx.telemetry.MarkNoData();
  EXPECT_TRUE(WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }, 5s)) << "the poller did not recover";
  rec.Stop();
  // Waiting until the recording is no longer busy lets the last batch finish before the files are
  // read.
  ASSERT_TRUE(WaitFor([&] { return !rec.Busy(); }, 5s));
  test::ShowPage(bench.ctx, ControllerPageIndex);
  EXPECT_TRUE(OnLinkThread(bench.ctx, Cmd::ControllerRead, ExchangeMode::Read, kExchangeAttempts).ok)
      << "pages did not recover";
  poller.Stop();
  // None of the faults may reach the user as a message.
  EXPECT_TRUE(bench.notifier.Messages().empty());

  // Every record on disk is whole and live; the working file is the last copy.
  const auto dated = DatedFiles(bench.dir.path());
  // Each counted restart must have left at least one dated file.
  EXPECT_GE(int(dated.size()), batches);
  std::size_t records = 0;
  bool workingCopied = false;
  const Bytes working = ReadAll(bench.dir.path() / kWorkingFileName);
  for (const auto& d : dated) {
    const Bytes bytes = ReadAll(d);
    ASSERT_FALSE(bytes.empty()) << d;
    // Each dated file holds whole records only, and no more than the 19 of one batch.
    ASSERT_EQ(bytes.size() % kSampleRecordSize, 0u) << d;
    ASSERT_LE(bytes.size(), 19 * kSampleRecordSize) << d;
    // One dated file must match the working file, showing the last batch was copied.
    workingCopied |= bytes == working;
    for (std::size_t at = 0; at < bytes.size(); at += kSampleRecordSize, ++records) {
      const SampleFields f = DecodeSampleRecord(std::span<const std::uint8_t, kSampleRecordSize>(bytes.data() + at, kSampleRecordSize));
      // Each record must hold a valid time of day and a nonzero voltage; a zero voltage would mean
      // a record written without a status answer.
      ASSERT_TRUE(f.hour < 24 && f.minute < 60 && f.second < 60 && f.millisecond < 1000) << d << " @" << at;
      ASSERT_NE(f.voltage, 0) << d << " @" << at << ": a record without a status answer";
    }
  }
  EXPECT_TRUE(workingCopied);
  std::string faults;
  int total = 0;
  for (const auto& [kind, n] : injected) {
    faults += " " + kind + "=" + std::to_string(n);
    total += n;
  }
  // Prints the run's totals so a long soak shows what it covered.
  std::printf("soak: %d s, %d fault periods:%s; %d batches, %zu dated files, %zu records; page exchanges %d ok, %d failed\n",
              SoakSeconds(), total, faults.c_str(), batches, dated.size(), records, pageOk, pageFailed);
}

}  // namespace
}  // namespace zepra
