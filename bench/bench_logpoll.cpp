// The link thread's poll interval at 200 and 500 Hz against the simulator, without and with a long log
// running into a real database, and the CPU the poller and the log take.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/PollTiming.h"
#include "core/logs/LogControl.h"
#include "core/session/StatusPoller.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

using Clock = std::chrono::steady_clock;
using bench::CpuSeconds;
using bench::Ms;
using bench::TimedDevice;


// Gaps in milliseconds between consecutive timestamps: n points give n - 1 gaps, and fewer than
// two give none.
std::vector<double> Intervals(const std::vector<Clock::time_point>& t) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < t.size(); ++i) gaps.push_back(Ms(t[i] - t[i - 1]));
  return gaps;
}

// Sorts its own copy and takes index floor(q * n), clamped to the last element; for example, 200
// gaps at q = 0.99 give index 198. An empty vector gives 0.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// Alternates spans without and with a log at the poll rate, so drift on a
// shared machine falls on both alike; each kind's intervals are pooled.
void BM_PollIntervalWithLog(benchmark::State& state) {
  const int hz = int(state.range(0));
  const auto span = std::chrono::milliseconds(2000);
  for (auto _ : state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zepra-bench-logpoll-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
      SimulatedController controller;
      SimulatedDevice device(controller);
      TimedDevice timed(device);
      HidLink link(timed);
      RecordingNotifier notifier;
      AppContext ctx(link, notifier, dir);
      ctx.fastPollHz = hz;
      LogStore store(dir);
      // One LogStart is read up front and reused for each of the three logs.
      const LogStart start = ReadLogStart(ctx.session, ctx.trendChannels, hz, "bench");
      StatusPoller poller(ctx, [](std::function<void()> drawn) { drawn(); });
      poller.Start();
      // Lets the poller reach its pace before any span is measured.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::vector<double> plain, logged;
      double plainCpu = 0, loggedCpu = 0, plainWall = 0, loggedWall = 0;
      std::uint64_t samples = 0, bytes = 0;
      double logSeconds = 0;
      for (int round = 0; round < 3; ++round) {
        for (const bool log : {false, true}) {
          // The log starts before the 100 ms settle, so the logged span begins with the writer
          // already running.
          if (log) ctx.log.Start(store, start);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          const double cpu0 = CpuSeconds();
          const auto t0 = Clock::now();
          // Note brackets the span, so Written returns only the requests made during these 2 s.
          timed.Note(true);
          std::this_thread::sleep_for(span);
          timed.Note(false);
          const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
          const double cpu = CpuSeconds() - cpu0;
          const auto gaps = Intervals(timed.Written());
          (log ? logged : plain).insert((log ? logged : plain).end(), gaps.begin(), gaps.end());
          (log ? loggedCpu : plainCpu) += cpu;
          (log ? loggedWall : plainWall) += wall;
          if (log) {
            // Stopped before Now is read, so each log's samples, bytes and elapsed time are summed
            // as final figures.
            ctx.log.Stop();
            const LogControl::Status s = ctx.log.Now();
            samples += s.samples;
            bytes += s.bytes;
            logSeconds += std::chrono::duration<double>(s.elapsed).count();
          }
        }
      }
      poller.Stop();
      state.counters["plain_p50_ms"] = Quantile(plain, 0.50);
      state.counters["plain_p99_ms"] = Quantile(plain, 0.99);
      state.counters["logged_p50_ms"] = Quantile(logged, 0.50);
      state.counters["logged_p99_ms"] = Quantile(logged, 0.99);
      // Positive when logging raises the 99th-percentile interval.
      state.counters["p99_diff_ms"] = Quantile(logged, 0.99) - Quantile(plain, 0.99);
      // The whole process: poller, simulator and, when logging, the writer.
      state.counters["plain_cpu_percent"] = 100.0 * plainCpu / plainWall;
      state.counters["logged_cpu_percent"] = 100.0 * loggedCpu / loggedWall;
      state.counters["logged_samples_per_s"] = double(samples) / logSeconds;
      // Guards against dividing by zero when no sample was logged.
      state.counters["logged_bytes_per_sample"] = samples ? double(bytes) / double(samples) : 0;
    }
    std::filesystem::remove_all(dir);
  }
}
// Both rates, one iteration each, since every iteration already runs three rounds of both kinds.
BENCHMARK(BM_PollIntervalWithLog)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace zepra
BENCHMARK_MAIN();
