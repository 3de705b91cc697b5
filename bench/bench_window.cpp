// The window never waits for the controller: longest window-thread stall per action with a silent controller,
// window close to the end of the link thread in each state, and how far the dashboard lags a slow controller.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStyleFactory>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/recording/Recording.h"
#include "pages/PageWindow.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A simulated device that notes when each status request was written and
// which one the last answer read belongs to (answers come in order), so the
// age of the sample the dashboard draws can be told.
class TimedDevice final : public ReportDevice {
 public:
  explicit TimedDevice(SimulatedDevice& d) : d_(d) {}
  std::vector<DeviceEntry> Enumerate(std::uint16_t v, std::uint16_t p) override { return d_.Enumerate(v, p); }
  bool Open(const std::string& path) override { return d_.Open(path); }
  bool IsOpen() const override { return d_.IsOpen(); }
  std::optional<DeviceAttributes> Attributes() override { return d_.Attributes(); }
  ReportLengths Lengths() override { return d_.Lengths(); }
  bool Write(std::span<const std::uint8_t> report) override {
    if (report.size() > kFrameOffset + CID1 && report[kFrameOffset + CID1] == CommandInfo(Cmd::StatusRead).cid1) {
      std::lock_guard lock(m_);
      asked_.push_back(Clock::now());
    }
    return d_.Write(report);
  }
  int Read(std::span<std::uint8_t> report, int timeoutMs) override {
    const int n = d_.Read(report, timeoutMs);
    std::lock_guard lock(m_);
    if (n > 0 && !asked_.empty()) {
      answered_ = asked_.front();
      asked_.pop_front();
    }
    return n;
  }
  void Close() override {
    d_.Close();
    std::lock_guard lock(m_);
    asked_.clear();  // answers still on their way are dropped with the handle
  }
  // When the request answered last was written.
  Clock::time_point Answered() const {
    std::lock_guard lock(m_);
    return answered_;
  }

 private:
  SimulatedDevice& d_;
  mutable std::mutex m_;
  std::deque<Clock::time_point> asked_;
  Clock::time_point answered_{};
};

struct Rig {
  Rig() : dir(std::filesystem::temp_directory_path() / ("zepra-bench-window-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
    controller.SetStill(true);
    window = std::make_unique<MainWindow>(ctx, dir / "radio.sav");
    window->show();
  }
  ~Rig() {
    window.reset();
    std::filesystem::remove_all(dir);
  }
  void Silent(bool on) {
    SimFaults f = device.Faults();
    f.silent = on;
    device.SetFaults(f);
  }
  PageWindow& Page(int index) { return *window->Tabs().Page(index); }
  // Runs the event loop until `done`, and returns the longest gap between two
  // turns of it: how long the window could not answer the user.
  static double LongestStall(const std::function<void()>& action, const std::function<bool()>& done,
                             milliseconds limit = milliseconds(10000)) {
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
    });
    beat.start();
    const auto t0 = Clock::now();
    action();
    longest = std::max(longest, Clock::now() - t0);
    last = Clock::now();
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return Ms(longest);
  }
  void Settle(milliseconds d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  std::filesystem::path dir;
  SimulatedController controller;
  SimulatedDevice device{controller};
  TimedDevice timed{device};
  HidLink link{timed};
  RecordingNotifier notifier;
  AppContext ctx{link, notifier, dir};
  std::unique_ptr<MainWindow> window;
};

void BM_WindowStallSilentController(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    rig.Settle(milliseconds(300));
    // What the machine itself costs: the same watch over a second of nothing.
    const auto quiet = Clock::now() + milliseconds(1000);
    state.counters["idle_baseline_ms"] = Rig::LongestStall([] {}, [&] { return Clock::now() >= quiet; });
    // Tab change: the Controller page reads its group.
    rig.Silent(true);
    PageWindow& controller = rig.Page(ControllerPageIndex);
    state.counters["tab_change_ms"] = Rig::LongestStall([&] { rig.window->SelectTab(ControllerPageIndex); },
                                                        [&] { return !controller.Busy(); });
    // Update and Restore need a valid read first.
    rig.Silent(false);
    controller.OnUserMessage(UM_CONTROLLER_READ);
    Rig::LongestStall([] {}, [&] { return !controller.Busy(); });
    rig.Settle(milliseconds(50));
    rig.Silent(true);
    QPushButton* update = controller.findChild<QPushButton*>("button1017");
    state.counters["update_ms"] = Rig::LongestStall([&] { update->click(); }, [&] { return !controller.Busy(); });
    rig.Settle(milliseconds(50));
    QPushButton* restore = controller.findChild<QPushButton*>("button1026");
    state.counters["restore_ms"] = Rig::LongestStall([&] { restore->click(); }, [&] { return !controller.Busy(); });
    // The Test page polls every 20 ms for two seconds.
    rig.window->SelectTab(TestPageIndex);
    const auto until = Clock::now() + milliseconds(2000);
    state.counters["test_ticks_ms"] = Rig::LongestStall([] {}, [&] { return Clock::now() >= until; });
  }
}
BENCHMARK(BM_WindowStallSilentController)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class ExitState { Monitor, Recording, TestPage, Silent, StalledWrite };

void BM_CloseToEnd(benchmark::State& state) {
  const auto which = ExitState(state.range(0));
  for (auto _ : state) {
    auto rig = std::make_unique<Rig>();
    rig->controller.SetStill(false);
    rig->Settle(milliseconds(300));
    switch (which) {
      case ExitState::Monitor: break;
      case ExitState::Recording: rig->ctx.recording.Begin(*PlanRecording(20)); break;
      case ExitState::TestPage: rig->window->SelectTab(TestPageIndex); break;
      case ExitState::Silent: rig->Silent(true); break;
      case ExitState::StalledWrite: {
        SimFaults f = rig->device.Faults();
        f.writeStallMs = 1500;
        rig->device.SetFaults(f);
        break;
      }
    }
    rig->Settle(milliseconds(400));
    const auto t0 = Clock::now();
    rig->window->close();
    const auto hidden = Clock::now();
    rig.reset();  // the window's destruction joins the link thread
    const auto end = Clock::now();
    state.counters["close_to_hidden_ms"] = Ms(hidden - t0);
    state.counters["close_to_end_ms"] = Ms(end - t0);
  }
}
BENCHMARK(BM_CloseToEnd)
    ->ArgName("0monitor_1recording_2test_3silent_4stalled")
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Age of each sample the dashboard draws, at 150 ms answer latency: from the
// request whose answer it shows to the draw.
void BM_DashboardLagAt150ms(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    SimFaults f;
    f.latencyMs = 150;
    rig.device.SetFaults(f);
    rig.controller.SetStill(false);
    double sum = 0, worst = 0, late = 0;
    int n = 0;
    PageWindow& monitor = rig.Page(MonitorPageIndex);
    struct Filter : QObject {
      std::function<void()> onPaint;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) onPaint();
        return false;
      }
    } filter;
    Clock::time_point lastSeen{};
    filter.onPaint = [&] {
      const auto asked = rig.timed.Answered();
      if (asked == lastSeen || asked == Clock::time_point{}) return;
      lastSeen = asked;
      const double lag = Ms(Clock::now() - asked);
      sum += lag;
      worst = std::max(worst, lag);
      if (++n > 40) late = std::max(late, lag);  // after the first few seconds
    };
    monitor.installEventFilter(&filter);
    rig.Settle(milliseconds(10000));
    monitor.removeEventFilter(&filter);
    state.counters["mean_lag_ms"] = n ? sum / n : 0;
    state.counters["max_lag_ms"] = worst;
    state.counters["max_lag_after_4s_ms"] = late;
    state.counters["samples_per_s"] = n / 10.0;
  }
}
BENCHMARK(BM_DashboardLagAt150ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace zepra
