// The live trend's cost: a 30-frames-a-second frame of 8 channels at 500 samples a second at 1920 x 1080,
// the same lanes drawn with plain QPainter polylines for comparison, and what ten minutes of samples hold.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QSettings>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/MainWindow.h"
#include "core/screen/Notifier.h"
#include "link/HidLink.h"
#include "pages/TrendView.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

using Clock = TrendHistory::Clock;
constexpr int kRate = 500;
constexpr int kPerFrame = kRate / 30 + 1;  // 1/30 s of samples
constexpr int kWidth = 1920, kHeight = 1080;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// Feeds a history as the poller would at 500 a second, with values that move on every channel.
struct Feed {
  explicit Feed(TrendHistory& h) : history(h), at(Clock::now()) {}
  void Add(int samples) {
    std::vector<float> v(history.ChannelCount());
    for (int s = 0; s < samples; ++s, ++n) {
      const double t = n / double(kRate);
      for (std::size_t c = 0; c < v.size(); ++c)
        v[c] = float(100 * std::sin(t / (1 + double(c))) + 10 * std::sin(t * 37 + double(c)) - (c == 3 ? 50 : 0));
      history.Append(at + std::chrono::microseconds(n * 1000000 / kRate), v, (n / 2000) % 3 == 0 ? 0b101 : 0);
    }
  }
  TrendHistory& history;
  Clock::time_point at;
  long n = 0;
};

struct Rig {
  Rig() {
    // The bench picks channels; the user's own settings stay as they are.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((std::filesystem::temp_directory_path() / "zepra-bench-trend").string()));
  }
  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link{device};
  RecordingNotifier notifier;
  AppContext ctx{link, notifier};
};

void Report(benchmark::State& state, double maxMs, double cpu, long frames) {
  const double msPerFrame = frames ? 1000.0 * cpu / double(frames) : 0;
  state.counters["cpu_ms_per_frame"] = msPerFrame;
  state.counters["max_ms_per_frame"] = maxMs;
  state.counters["core_percent_at_30fps"] = msPerFrame * 30 / 10;
}

// Frames of a trend showing every channel over 60 s, after a minute of samples: each
// frame 1/30 s of new samples, the view fetched and replotted, the widget painted.
void RunFrames(benchmark::State& state, AppContext& ctx, TrendView& view) {
  std::vector<std::string> all;
  for (const TrendChannel& c : ctx.trendChannels) all.push_back(c.key);
  view.SetPicked(all);
  view.SetWindow(60);
  Feed feed(ctx.trend);
  feed.Add(60 * kRate);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.Redraw();
  view.render(&image);
  double maxMs = 0;
  long frames = 0;
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    feed.Add(kPerFrame);
    view.OnFrame();
    view.render(&image);
    maxMs = std::max(maxMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  Report(state, maxMs, CpuSeconds() - cpu0, frames);
  state.counters["trend_width"] = view.width();
  state.counters["trend_height"] = view.height();
  benchmark::DoNotOptimize(image.constBits());
}

// The trend alone, its plot the size of the screen.
void BM_TrendFrame(benchmark::State& state) {
  Rig rig;
  TrendView view(rig.ctx);
  view.resize(kWidth, kHeight);
  view.show();
  RunFrames(state, rig.ctx, view);
}
BENCHMARK(BM_TrendFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Where a technician sees it: below the dashboard of a 1920 x 1080 window.
void BM_TrendFrameInWindow(benchmark::State& state) {
  Rig rig;
  const auto dir = std::filesystem::temp_directory_path() / "zepra-bench-trend";
  std::filesystem::create_directories(dir);
  MainWindow window(rig.ctx, dir / "radio.sav");
  window.resize(kWidth, kHeight);
  window.show();
  auto* view = window.findChild<TrendView*>();
  if (!view || !view->isVisible()) {
    state.SkipWithError("the trend is not shown in a 1920 x 1080 window");
    return;
  }
  RunFrames(state, rig.ctx, *view);
}
BENCHMARK(BM_TrendFrameInWindow)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The dearest frame: everything drawn again, as after a change of window (here 60 s and 10 s in turn),
// a resize or a scroll, the trend the size of the screen.
void BM_TrendFrameRedrawnWhole(benchmark::State& state) {
  Rig rig;
  TrendView view(rig.ctx);
  view.resize(kWidth, kHeight);
  view.show();
  std::vector<std::string> all;
  for (const TrendChannel& c : rig.ctx.trendChannels) all.push_back(c.key);
  view.SetPicked(all);
  Feed feed(rig.ctx.trend);
  feed.Add(60 * kRate);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  double maxMs = 0;
  long frames = 0;
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    view.SetWindow(frames % 2 ? 10 : 60);
    view.OnFrame();
    view.render(&image);
    maxMs = std::max(maxMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  Report(state, maxMs, CpuSeconds() - cpu0, frames);
  benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_TrendFrameRedrawnWhole)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same reduced columns as polylines with QPainter, one lane per channel, into an image of the same size:
// what own drawing would cost without axes, ticks and labels.
void BM_PolylineBaselineFrame(benchmark::State& state) {
  TrendHistory history(8, 18);
  Feed feed(history);
  feed.Add(60 * kRate);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const int plotLeft = 60, plotWidth = kWidth - 80, laneHeight = (kHeight - 100) / 8;
  TrendColumns columns;  // the same reduction the view uses
  double maxMs = 0;
  long frames = 0;
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    feed.Add(kPerFrame);
    const double end = history.Span()->second, start = end - 60;
    const TrendColumns::Columns& reduced = columns.Update(history, start, end, plotWidth);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int c = 0; c < 8; ++c) {
      const LanePoints pts = LaneFromColumns(reduced[std::size_t(c)], columns.GridStart(), columns.GridEnd());
      const auto [lo, hi] = NiceRange(pts.range ? pts.range->first : 0, pts.range ? pts.range->second : 1);
      const QRect lane(plotLeft, 40 + c * laneHeight, plotWidth, laneHeight - 4);
      p.setPen(QColor(200, 200, 200));
      p.drawRect(lane);
      p.setPen(QPen(QColor(0, 90, 200), 1));
      QPolygonF line;
      const auto flush = [&] {
        if (line.size() > 1) p.drawPolyline(line);
        line.clear();
      };
      for (std::size_t i = 0; i < pts.keys.size(); ++i) {
        if (std::isnan(pts.values[i])) {
          flush();
          continue;
        }
        line << QPointF(lane.left() + (pts.keys[i] - start) / 60 * lane.width(),
                        lane.bottom() - (pts.values[i] - lo) / (hi - lo) * lane.height());
      }
      flush();
    }
    p.end();
    maxMs = std::max(maxMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  Report(state, maxMs, CpuSeconds() - cpu0, frames);
  benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_PolylineBaselineFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Ten minutes at 500 samples a second of the trend's 8 channels.
void BM_HistoryTenMinutes(benchmark::State& state) {
  for (auto _ : state) {
    TrendHistory history(8, 18);
    Feed feed(history);
    feed.Add(600 * kRate);
    state.counters["bytes"] = double(history.MemoryBytes());
    state.counters["samples"] = double(history.Size());
  }
}
BENCHMARK(BM_HistoryTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace zepra
