// Link costs: response validation and one read-mode exchange against the simulator.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "link/HidLink.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

void BM_ValidateResponse35(benchmark::State& state) {
  const ReportBuffer request = BuildRequest(Cmd::ControllerRead);
  std::vector<std::uint8_t> response(35);
  BuildResponseFrame(CommandInfo(Cmd::ControllerRead).cid1, SimulatedController::Factory(Cmd::ControllerRead),
                     response);
  for (auto _ : state) {
    // Marking the inputs as used stops the compiler from hoisting the unchanged validation out of
    // the loop.
    benchmark::DoNotOptimize(request);
    benchmark::DoNotOptimize(response.data());
    bool ok = ValidateResponse(request, 9, response, 35);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_ValidateResponse35)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ExchangeControllerRead(benchmark::State& state) {
  SimulatedController controller;
  controller.SetStill(true);
  SimulatedDevice device(controller);
  HidLink link(device);
  const ReportBuffer request = BuildRequest(Cmd::ControllerRead);
  std::array<std::uint8_t, 64> response{};
  // Connecting once before the loop keeps the connection cost out of the timed exchanges.
  if (!link.EnsureConnected()) state.SkipWithError("no simulated controller");
  for (auto _ : state) {
    const ExchangeResult r = link.Exchange(request, 9, response, 35, ExchangeMode::Read);
    // A result that needed more than one attempt also fails, so retries never inflate the timed
    // cost.
    if (!r.ok || r.attempts != 1) state.SkipWithError("exchange failed");
    benchmark::DoNotOptimize(response.data());
  }
}
BENCHMARK(BM_ExchangeControllerRead)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
}  // namespace zepra

BENCHMARK_MAIN();
