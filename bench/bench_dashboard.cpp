// Dashboard drawing cost on the offscreen platform: one refresh, and the first draw with its picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStyleFactory>

#include <cstdlib>

#include "core/screen/Notifier.h"
#include "link/HidLink.h"
#include "pages/DashboardPage.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

struct Rig {
  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link{device};
  RecordingNotifier notifier;
  AppContext ctx{link, notifier};
  Rig() {
    ctx.telemetry.Update([](TelemetrySample& s) {
      s.NoData = 0;
      s.RpmText = "2449";
      s.SpeedText = "22.5";
      s.VoltageText = "71.1";
      s.CurrentText = "-10.7";
      s.ControllerTempText = "25";
      s.MotorTempText = "30";
      s.MotorTemp = 30;
      s.TotalDuration = 1200;
      s.PhaseCurrent = 5210;
      s.Cruise = s.Brake = s.MixDrive = 1;
      s.Faults = {"Voltage low limited speed 50%", "Temperature High of Controller Current Limited"};
    });
  }
};

// What a refresh costs: the boxes redrawn into the back buffer and the page repainted from it.
void BM_DrawDashboard(benchmark::State& state) {
  Rig rig;
  DashboardPage page(rig.ctx);
  page.resize(kDashboardWidth, kDashboardHeight);
  page.show();
  page.DrawDashboard();
  for (auto _ : state) {
    page.OnFaultTimer();
    page.DrawDashboard();
    page.repaint();
  }
}
BENCHMARK(BM_DrawDashboard)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The first draw also paints the instrument panel into a new back buffer.
void BM_FirstDraw(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    DashboardPage page(rig.ctx);
    page.resize(kDashboardWidth, kDashboardHeight);
    page.DrawDashboard();
    benchmark::DoNotOptimize(page.BackBuffer().constBits());
  }
}
BENCHMARK(BM_FirstDraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace zepra
