// Plug to first valid answer (the link alone, and the status poller as the window runs it), apply --all per
// controller, and a whole `zepractl list` process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "cli/Zepractl.h"
#include "core/session/StatusPoller.h"
#include "sim/SimulatedFleet.h"

namespace zepra {
namespace {

using Clock = std::chrono::steady_clock;

// The path a plug takes without the window: the event, FollowAttached (what
// the window posts to the link thread), one status exchange.
void BM_PlugToFirstAnswer(benchmark::State& state) {
  SimulatedFleet fleet(1);
  fleet.Controller(0).SetStill(true);
  HidLink link(fleet);
  link.Watch(&fleet);
  const ReportBuffer req = BuildRequest(Cmd::StatusRead, Bytes(CommandInfo(Cmd::StatusRead).requestInfo, 0x01));
  std::array<std::uint8_t, kReportDataSize> response{};
  for (auto _ : state) {
    state.PauseTiming();
    fleet.Unplug(0);
    state.ResumeTiming();
    fleet.Plug(0);
    link.FollowAttached();
    const bool ok = link.Exchange(req, RequestFrameLength(Cmd::StatusRead), response,
                                  ResponseFrameLength(Cmd::StatusRead), ExchangeMode::Read)
                        .ok;
    if (!ok) state.SkipWithError("no answer after the plug");
  }
}
BENCHMARK(BM_PlugToFirstAnswer)->Unit(benchmark::kMicrosecond);

// The Monitor page's path: the poller runs, the plug event posts
// FollowAttached to the link thread, and the time ends at the first valid
// status answer (link supervision up), with the simulator answering 5 ms late.
void BM_PlugToPollerAnswer(benchmark::State& state) {
  SimulatedFleet fleet(1);
  SimFaults late;
  late.latencyMs = 5;
  fleet.Device(0).SetFaults(late);
  HidLink link(fleet);
  link.Watch(&fleet);
  RecordingNotifier notifier;
  AppContext ctx(link, notifier, std::filesystem::temp_directory_path());
  StatusPoller poller(ctx, [](std::function<void()> drawn) { drawn(); });
  fleet.Listen([&](const DeviceEvent&) { ctx.linkThread.Post([&link](std::stop_token) { link.FollowAttached(); }); });
  poller.Start();
  double worst = 0;
  for (auto _ : state) {
    fleet.Unplug(0);
    while (!link.Supervision().Down()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(37));  // any phase of the poller's cycle
    const auto t0 = Clock::now();
    fleet.Plug(0);
    while (link.Supervision().Down()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    worst = std::max(worst, s);
    state.SetIterationTime(s);
  }
  poller.Stop();
  state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_PlugToPollerAnswer)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Three units, each differing in one group from the file: read all, write,
// read back, read all again. The simulator answers 5 ms late, as a real
// controller over USB roughly does.
void BM_ApplyAllPerUnit(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "zepra-bench-apply.json";
  SimulatedFleet fleet(3);
  SimFaults late;
  late.latencyMs = 5;
  for (int i = 0; i < 3; ++i) {
    fleet.Controller(i).SetStill(true);
    fleet.Device(i).SetFaults(late);
  }
  std::ostringstream out, err;
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "zepractl");
    return ZepractlMain(args, out, err, &fleet, StandardModel(), &fleet);
  };
  if (run({"backup", file.string(), "--force", "--device", "ZS0001"}) != kExitOk) state.SkipWithError("backup");
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 3; ++i) fleet.Controller(i).SetGroupWord(Cmd::ControllerRead, 16, std::uint16_t(2500 + i));
    state.ResumeTiming();
    if (run({"apply", file.string(), "--all"}) != kExitOk) state.SkipWithError("apply --all failed");
  }
  state.counters["s_per_unit"] = benchmark::Counter(3.0 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  std::filesystem::remove(file);
}
BENCHMARK(BM_ApplyAllPerUnit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zepra

BENCHMARK_MAIN();
