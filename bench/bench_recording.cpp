// Figures of the recording side: loading the working file, drawing the chart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "core/recording/Recording.h"
#include "core/session/AppContext.h"
#include "core/session/StatusPoller.h"
#include "link/HidLink.h"
#include "pages/ChartPage.h"
#include "pages/TablePage.h"
#include "sim/SimulatedController.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

// A private folder for one benchmark, removed afterwards.
struct Folder {
  Folder() {
    path = std::filesystem::temp_directory_path() /
           ("zepra-bench-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The objects the main window would own, on the simulated controller.
struct Bench {
  // Members are built in declaration order, so link and notifier exist before ctx's constructor
  // gets them; moving ctx above them would hand it unbuilt objects.
  explicit Bench(const std::filesystem::path& dir) : ctx(link, notifier, dir) {}
  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link{device};
  RecordingNotifier notifier;
  AppContext ctx;
};

// Writes count records, one a second from 09:05:00, with milliseconds (i*37)%1000, so i=61 gives
// 09:06:01.257. Each value is stored high byte first at its frame offset: 1500 at offset 6 becomes
// bytes 0x05 and 0xDC.
void WriteRecording(const std::filesystem::path& dir, int count) {
  // Truncating makes each call replace the working file rather than add to it.
  std::ofstream out(dir / kWorkingFileName, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i) {
    LocalTimeMs t{2024, 3, 7, 9, 5 + i / 60, i % 60, (i * 37) % 1000};
    std::array<std::uint8_t, 31> frame{};
    const int words[5][2] = {{6, 1500 + 10 * i}, {8, 480 + i % 7}, {10, -100 + i}, {12, 300 + i}, {24, 600 + i / 2}};
    for (const auto& [at, v] : words) {
      frame[std::size_t(at)] = std::uint8_t((v >> 8) & 0xFF);
      frame[std::size_t(at + 1)] = std::uint8_t(v & 0xFF);
    }
    const SampleRecordBytes r = MakeSampleRecord(t, frame);
    out.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
  }
}

void BM_LoadWorkingFile(benchmark::State& state) {
  Folder folder;
  WriteRecording(folder.path, 200);
  ChartHistory chart;
  for (auto _ : state) {
    LoadedRecording loaded = LoadWorkingFile(folder.path, chart);
    benchmark::DoNotOptimize(loaded);
  }
  // The same chart is filled on every pass, so its final count is checked once after the loop.
  if (chart.SampleCount != 200) state.SkipWithError("expected 200 samples");
}
BENCHMARK(BM_LoadWorkingFile)->Unit(benchmark::kMicrosecond);

// The same with the Table page filling its list.
void BM_TableLoadWorkingFile(benchmark::State& state) {
  Folder folder;
  WriteRecording(folder.path, 200);
  Bench bench(folder.path);
  TablePage table(bench.ctx);
  // Each pass reloads the same unchanged file.
  for (auto _ : state) table.LoadWorkingFile();
}
BENCHMARK(BM_TableLoadWorkingFile)->Unit(benchmark::kMicrosecond);

void BM_DrawChart(benchmark::State& state) {
  Folder folder;
  WriteRecording(folder.path, 200);
  Bench bench(folder.path);
  LoadWorkingFile(folder.path, bench.ctx.chart);
  ChartPage chart(bench.ctx);
  QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    // A new painter on each pass, so every draw starts from a fresh painter state on the same
    // image.
    QPainter p(&image);
    chart.DrawChart(p);
  }
}
BENCHMARK(BM_DrawChart)->Unit(benchmark::kMicrosecond);

// One batch of the 20-second choice (2 ms interval) recorded by the real poller
// from the zero-latency simulator; the figures are the gaps between the
// records' own time stamps.
void BM_PollerRecording20s(benchmark::State& state) {
  using namespace std::chrono_literals;
  Folder folder;
  Bench bench(folder.path);
  // Moving values, so the recorded samples change from record to record.
  bench.controller.SetStill(false);
  bench.ctx.linkThread.SetMode(PollMode::Monitor);
  PollerTiming timing;
  timing.datedCopyWait = 0ms;  // the copy after the batch is not what is measured
  StatusPoller poller(bench.ctx, {}, timing);
  poller.Start();
  RecordingControl& rec = bench.ctx.recording;
  // The plan is dereferenced without a check; 20 is expected to be a valid choice.
  const RecordPlan plan = *PlanRecording(20);
  std::vector<int> gaps;
  for (auto _ : state) {
    rec.Begin(plan);
    while (rec.State().done != 1) std::this_thread::sleep_for(100us);
    // Loading the file and collecting the gaps are kept out of the measured time.
    state.PauseTiming();
    ChartHistory chart;
    LoadWorkingFile(folder.path, chart);
    if (chart.SampleCount != plan.remaining - 1) state.SkipWithError("batch incomplete");
    // Gaps are taken only inside one batch, never across two.
    for (int i = 1; i < chart.SampleCount; ++i) {
      gaps.push_back(chart.TimeMs[std::size_t(i)] - chart.TimeMs[std::size_t(i - 1)]);
    }
    state.ResumeTiming();
  }
  poller.Stop();
  if (gaps.empty()) return;
  double sum = 0, squares = 0;
  int lo = gaps.front(), hi = gaps.front();
  for (const int g : gaps) {
    sum += g;
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  const double mean = sum / double(gaps.size());
  for (const int g : gaps) squares += (g - mean) * (g - mean);
  state.counters["mean_ms"] = mean;
  // Population deviation, divided by the count of gaps.
  state.counters["stddev_ms"] = std::sqrt(squares / double(gaps.size()));
  state.counters["min_ms"] = lo;
  state.counters["max_ms"] = hi;
  // A batch of k records gives k-1 gaps, so one is added back per batch: 5 batches of 10 give 45
  // gaps plus 5, making 50.
  state.counters["records"] = double(gaps.size() + std::size_t(state.iterations()));
}
BENCHMARK(BM_PollerRecording20s)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zepra

int main(int argc, char** argv) {
  // Offscreen only when unset, so a platform chosen by the caller is kept; it must be set before
  // QApplication reads it.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication takes its own options out of argc and argv before the benchmark library parses
  // what is left.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Any argument neither Qt nor the library accepted ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
