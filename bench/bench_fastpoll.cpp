// The link thread's poll interval at the fast pace against the simulator: with the window drawing the Monitor
// page, with nothing drawn, and while the window thread is blocked; and the poller's CPU at the fast paces.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "bench/support/PollTiming.h"
#include "pages/TrendView.h"
#include "core/screen/PageTable.h"
#include "core/session/StatusPoller.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

using Clock = std::chrono::steady_clock;
using bench::CpuSeconds;
using bench::Ms;
using bench::TimedDevice;
using std::chrono::milliseconds;


// p50, p99 and the longest of the intervals between the requests noted, as counters named `prefix`_...
void IntervalCounters(benchmark::State& state, const std::string& prefix, const std::vector<Clock::time_point>& t) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < t.size(); ++i) gaps.push_back(Ms(t[i] - t[i - 1]));
  if (gaps.empty()) {
    state.SkipWithError("no status requests");
    return;
  }
  std::sort(gaps.begin(), gaps.end());
  const auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, std::size_t(q * double(gaps.size())))]; };
  state.counters[prefix + "_p50_ms"] = at(0.50);
  state.counters[prefix + "_p99_ms"] = at(0.99);
  state.counters[prefix + "_max_ms"] = gaps.back();
  state.counters[prefix + "_polls_per_s"] = double(gaps.size()) / (Ms(t.back() - t.front()) / 1000.0);
}

struct Rig {
  Rig() : dir(std::filesystem::temp_directory_path() / ("zepra-bench-fastpoll-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
    // The trend's remembered choices of this run stay in its own folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((dir / "config").string()));
    window = std::make_unique<MainWindow>(ctx, dir / "radio.sav");
    window->resize(1920, 1080);  // a window that cannot grow keeps its size
    window->show();
    window->SelectTab(MonitorPageIndex);
  }
  ~Rig() {
    window.reset();
    std::filesystem::remove_all(dir);
  }
  // An event loop that sleeps between events, as the program's own does.
  static void Serve(milliseconds d) {
    QEventLoop loop;
    QTimer::singleShot(d, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // The requests written while the window serves its events for `d`.
  std::vector<Clock::time_point> Noted(milliseconds d) {
    timed.Note(true);
    Serve(d);
    timed.Note(false);
    return timed.Written();
  }

  std::filesystem::path dir;
  SimulatedController controller;  // moving, so the dashboard has something new to draw
  SimulatedDevice device{controller};
  TimedDevice timed{device};
  HidLink link{timed};
  RecordingNotifier notifier;
  AppContext ctx{link, notifier, dir};
  std::unique_ptr<MainWindow> window;
};

void BM_FastPollInterval200Hz(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    // Chosen as a technician would, in the trend shown below the dashboard.
    auto* trend = rig.window->findChild<TrendView*>();
    if (!trend || !trend->isVisible()) {
      state.SkipWithError("the trend is not shown in a 1920 x 1080 window");
      return;
    }
    trend->SetFast(200);
    Rig::Serve(milliseconds(500));
    state.counters["window_width"] = rig.window->width();
    state.counters["window_height"] = rig.window->height();

    // (a) The window shown on the Monitor page, drawing what comes.
    IntervalCounters(state, "shown", rig.Noted(milliseconds(3000)));

    // (b) Nothing drawn: the window hidden, the pace kept as if it were not.
    rig.window->hide();
    rig.ctx.windowHidden = false;
    rig.ctx.fastPollHz = 200;  // what the hidden trend gave back
    Rig::Serve(milliseconds(300));
    IntervalCounters(state, "undrawn", rig.Noted(milliseconds(3000)));
    // What a hidden window really gets: the normal pace.
    rig.ctx.windowHidden = true;
    Rig::Serve(milliseconds(300));
    const auto hidden = rig.Noted(milliseconds(2000));
    state.counters["hidden_polls_per_s"] = double(hidden.size()) / 2.0;

    // (c) The window thread blocked for 2 s, and the half second after it.
    rig.window->show();
    Rig::Serve(milliseconds(300));
    QTimer::singleShot(0, rig.window.get(), [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    IntervalCounters(state, "blocked", rig.Noted(milliseconds(2500)));
  }
}
BENCHMARK(BM_FastPollInterval200Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The poller alone at a fast pace (no window): its CPU, a share of one core.
void BM_FastPollCpu(benchmark::State& state) {
  const int hz = int(state.range(0));
  for (auto _ : state) {
    SimulatedController controller;
    SimulatedDevice device(controller);
    HidLink link(device);
    RecordingNotifier notifier;
    AppContext ctx(link, notifier, std::filesystem::temp_directory_path());
    ctx.fastPollHz = hz;
    std::atomic<long> draws{0};
    StatusPoller poller(ctx, [&](std::function<void()> drawn) {
      ++draws;
      drawn();
    });
    poller.Start();
    std::this_thread::sleep_for(milliseconds(300));
    const int requests0 = controller.RequestCount(Cmd::StatusRead);
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const int requests = controller.RequestCount(Cmd::StatusRead) - requests0;
    poller.Stop();
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["polls_per_s"] = double(requests) / wall;
    state.counters["trend_samples"] = double(ctx.trend.Size());
  }
}
BENCHMARK(BM_FastPollCpu)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace zepra
