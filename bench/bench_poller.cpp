// CPU the status poller takes with the Monitor page current and no recording, against the moving simulator,
// and the start-up time of `zepra --simulate` to its first shown window.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/session/StatusPoller.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

// Sums user and system CPU time of the whole process, every thread included, so the poller's own
// thread is counted while the main thread sleeps; 2 s plus 500000 µs gives 2.5.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

void BM_PollerCpu10s(benchmark::State& state) {
  for (auto _ : state) {
    SimulatedController controller;
    SimulatedDevice device(controller);
    HidLink link(device);
    RecordingNotifier notifier;
    AppContext ctx(link, notifier, std::filesystem::temp_directory_path());
    std::atomic<long> draws{0};
    // The draw callback counts one poll and runs the passed function at once, standing in for the
    // window thread.
    StatusPoller poller(ctx, [&](std::function<void()> drawn) {
      ++draws;
      drawn();
    });
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    poller.Start();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    poller.Stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    // CPU over wall time: 0.3 s of CPU across 10.0 s is 3 percent of one core.
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["polls_per_s"] = double(draws) / wall;
  }
}
BENCHMARK(BM_PollerCpu10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Runs the program with ZEPRA_STARTUP_REPORT set: it prints the monotonic
// clock when its window is first painted, and exits.
void BM_StartupToFirstWindow(benchmark::State& state) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  // The program is found from this benchmark's own executable: up two folders, then app/zepra.
  const std::filesystem::path zepra = self.parent_path().parent_path() / "app" / "zepra";
  if (!std::filesystem::exists(zepra)) {
    state.SkipWithError("build the zepra target first");
    return;
  }
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) break;
    timespec start{};
    // The start is read before the fork on the same monotonic clock the child reports, so the two
    // can be subtracted.
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
      // In the child, standard output goes into the pipe; _exit(127) is reached only if execl
      // fails.
      dup2(fds[1], 1);
      close(fds[0]);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("ZEPRA_STARTUP_REPORT", "1", 1);
      setenv("XDG_CONFIG_HOME", std::filesystem::temp_directory_path().c_str(), 1);
      execl(zepra.c_str(), "zepra", "--simulate", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent closes its write end, so the read sees end of file if the child exits without
    // printing instead of blocking.
    close(fds[1]);
    char buf[64] = {};
    // One read of at most 63 bytes; the zeroed buffer keeps the text terminated for strtod.
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= 0) {
      state.SkipWithError("no start-up report");
      return;
    }
    const double shownNs = std::strtod(buf, nullptr);
    // Nanoseconds to milliseconds: a start of 5.0e9 ns and a report of 5.8e9 ns give 800 ms.
    const double ms = (shownNs - (double(start.tv_sec) * 1e9 + double(start.tv_nsec))) / 1e6;
    state.SetIterationTime(ms / 1000.0);
    total += ms;
    ++runs;
  }
  // The mean covers only runs that produced a report.
  if (runs) state.counters["startup_ms"] = total / runs;
}
BENCHMARK(BM_StartupToFirstWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zepra

BENCHMARK_MAIN();
