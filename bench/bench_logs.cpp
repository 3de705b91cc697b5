// Figures of the long log: an 8-hour log at 500 samples a second (14.4 million samples of the
// standard model's trend channels) made once and kept in the temporary folder, then its size, the
// writer's cost, opening and drawing it, zooming and scrolling, the reader's memory, the CSV export,
// and kill -9 while logging.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <streambuf>
#include <thread>

#include "core/logs/LogStore.h"
#include "core/trend/TrendHistory.h"
#include "model/ControllerModel.h"

namespace zepra {
namespace {

using Clock = LogWriter::Clock;
using namespace std::chrono_literals;
constexpr int kRate = 500;
constexpr int kHours = 8;
constexpr int kColumns = 1900;
constexpr double kAll = std::numeric_limits<double>::infinity();

double Now() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double RssMb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

LogStart BenchStart() {
  LogStart s;
  s.firmware = "3.07";
  s.identity = "bench";
  s.note = "8 hours at 500/s";
  s.rateHz = kRate;
  s.channels = TrendChannels(StandardModel());
  for (const StatusFlag& f : StandardModel().Flags()) s.flagLabels.push_back(f.label);
  s.configurationJson = "{}";
  return s;
}

// What a drive gives: values that move slowly at the controller's resolution,
// the vehicle speed made from the motor speed (no resolution of its own), a
// switch now and then, a garbled answer every few seconds and an unplugged
// stretch every twenty minutes.
struct Drive {
  explicit Drive(std::size_t channels) : values(channels) {}
  std::mt19937 rng{7};
  std::normal_distribution<double> noise{0, 1};
  std::vector<float> values;

  // False for a gap.
  bool At(long k, double t, std::uint64_t& flags) {
    const double minuteOfCycle = std::fmod(t, 1200);
    if (minuteOfCycle > 1195) return false;  // unplugged
    if (k % 4001 == 1234) return false;      // garbled
    const double speed =
        std::max(0.0, 2500 + 2000 * std::sin(t / 97) + 300 * std::sin(t / 7.3) + 5 * noise(rng));
    for (std::size_t c = 0; c < values.size(); ++c) {
      const double step = c % 3 == 0 ? 0.1 : (c % 3 == 1 ? 1.0 : 0.5);
      const double v =
          50 * std::sin(t / (40 + 13.0 * double(c))) + 10 * std::sin(t / (3 + double(c))) + noise(rng);
      values[c] = float(std::round(v / step) * step);
    }
    values[0] = float(std::round(speed));
    if (values.size() > 1) values[1] = float(speed / 5 * 60 * 3.1415 * 60 / 100000);
    flags = (std::fmod(t, 300) < 20 ? 0b1 : 0) | (std::fmod(t, 3600) < 2 ? 0b100 : 0);
    return true;
  }
};

const std::filesystem::path& EightHourFolder() {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zepra-bench-logs-8h-v3";
  return dir;
}

// The session of the 8-hour log, made when the folder has none yet.
std::int64_t EightHours() {
  static std::int64_t id = 0;
  if (id) return id;
  LogStore store(EightHourFolder());
  for (const LogSessionInfo& s : store.Sessions())
    if (s.finished && s.note == BenchStart().note) return id = s.id;
  const double began = Now();
  LogWriter w(store, BenchStart());
  Drive drive(BenchStart().channels.size());
  std::mt19937 jitter(3);
  std::uniform_int_distribution<int> us(-100, 100);
  const long total = long(kHours) * 3600 * kRate;
  std::uint64_t kept = 0;
  const auto origin = Clock::now() - std::chrono::microseconds(std::llround(w.SecondsOf(Clock::now()) * 1e6));
  for (long k = 0; k < total; ++k) {
    const double t = double(k) / kRate + us(jitter) * 1e-6 + 0.001;
    const auto at = origin + std::chrono::microseconds(std::llround(t * 1e6));
    std::uint64_t flags = 0;
    if (drive.At(k, t, flags)) {
      w.Append(at, drive.values, flags);
      ++kept;
    } else {
      w.AppendGap(at);
    }
    // The writer takes what came every tenth of a second: ten minutes at a time keeps the hand-over small.
    if (k % (600 * kRate) == 0)
      while (w.Samples() + 600 * kRate < kept) std::this_thread::sleep_for(5ms);
  }
  w.Stop();
  std::fprintf(stderr, "generated %ld samples in %.0f s\n", total, Now() - began);
  return id = w.SessionId();
}

double FolderMb(const std::filesystem::path& dir) {
  double bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) bytes += double(e.file_size());
  return bytes / 1e6;
}

void BM_LogSize8h(benchmark::State& state) {
  const std::int64_t id = EightHours();
  for (auto _ : state) {
  }
  LogStore store(EightHourFolder());
  const auto info = store.Session(id);
  state.counters["samples"] = double(info->samples);
  state.counters["disk_mb"] = FolderMb(EightHourFolder());
  state.counters["bytes_per_sample"] = double(info->bytes) / double(info->samples);
}
BENCHMARK(BM_LogSize8h)->Iterations(1)->Unit(benchmark::kMillisecond);

// Real time at 500 a second for a few seconds: what the writer's thread costs
// (the whole process's CPU less the feeding thread's) and one Append.
void BM_LogWrite500(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("zepra-bench-logs-write-" + std::to_string(::getpid()));
  const double seconds = 5;
  double writerCpu = 0, appendCpu = 0;
  long appended = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    LogStore store(dir);
    LogWriter w(store, BenchStart());
    Drive drive(BenchStart().channels.size());
    const double p0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    for (long k = 0; k < long(seconds * kRate); ++k) {
      const auto at = start + std::chrono::microseconds(k * 1000000 / kRate);
      std::this_thread::sleep_until(at);
      std::uint64_t flags = 0;
      drive.At(k, double(k) / kRate, flags);
      const double a = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      w.Append(Clock::now(), drive.values, flags);
      appendCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - a;
      ++appended;
    }
    w.Stop();
    writerCpu += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0);
  }
  std::filesystem::remove_all(dir);
  const double runs = double(state.iterations());
  state.counters["writer_core_percent"] = 100 * writerCpu / (seconds * runs);
  state.counters["append_us"] = 1e6 * appendCpu / double(appended);
}
BENCHMARK(BM_LogWrite500)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogStoreOpen(benchmark::State& state) {
  EightHours();
  for (auto _ : state) LogStore store(EightHourFolder());
}
BENCHMARK(BM_LogStoreOpen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the view does when a session opens: the whole of it in 1900 columns with its flag marks.
void BM_LogOpenAndDrawAll(benchmark::State& state) {
  const std::int64_t id = EightHours();
  LogStore store(EightHourFolder());
  std::size_t memory = 0;
  for (auto _ : state) {
    LogReader reader(store, id);
    const auto span = reader.Span();
    const double width = (span->second - span->first) / kColumns;
    std::vector<std::vector<TrendSource::Column>> out;
    reader.ReduceGrid(width, (long long)std::floor(span->first / width), kColumns + 1, out);
    benchmark::DoNotOptimize(reader.FlagEdges(span->first, span->second));
    memory = reader.MemoryBytes();
  }
  state.counters["reader_mb"] = double(memory) / 1e6;
}
BENCHMARK(BM_LogOpenAndDrawAll)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Zoomed to a span at random places (nothing of it read before), then scrolled by a tenth of it a few times.
void BM_LogZoomAndScroll(benchmark::State& state) {
  const double spanSeconds = double(state.range(0));
  const std::int64_t id = EightHours();
  LogStore store(EightHourFolder());
  LogReader reader(store, id);
  const double end = reader.Span()->second;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> where(0, end - 2 * spanSeconds);
  const double width = spanSeconds / kColumns;
  std::vector<std::vector<TrendSource::Column>> out;
  double zoomMax = 0, scrollMax = 0, zoomSum = 0, scrollSum = 0;
  int zooms = 0, scrolls = 0;
  const auto draw = [&](double t0) {
    const double a = Now();
    reader.ReduceGrid(width, (long long)std::floor(t0 / width), kColumns + 1, out);
    benchmark::DoNotOptimize(reader.FlagEdges(t0, t0 + spanSeconds));
    benchmark::DoNotOptimize(reader.Count(t0, t0 + spanSeconds));
    return 1000 * (Now() - a);
  };
  for (auto _ : state) {
    double t0 = where(rng);
    const double z = draw(t0);
    zoomMax = std::max(zoomMax, z);
    zoomSum += z;
    ++zooms;
    for (int s = 0; s < 5; ++s) {
      t0 += spanSeconds / 10;
      const double ms = draw(t0);
      scrollMax = std::max(scrollMax, ms);
      scrollSum += ms;
      ++scrolls;
    }
  }
  state.counters["zoom_ms_max"] = zoomMax;
  state.counters["zoom_ms_mean"] = zoomSum / zooms;
  state.counters["scroll_ms_max"] = scrollMax;
  state.counters["scroll_ms_mean"] = scrollSum / scrolls;
  state.counters["reader_mb"] = double(reader.MemoryBytes()) / 1e6;
  state.counters["rss_mb"] = RssMb();
}
// 90 s: about the widest span drawn from the samples themselves.
BENCHMARK(BM_LogZoomAndScroll)
    ->Arg(3600)
    ->Arg(600)
    ->Arg(90)
    ->Arg(60)
    ->Arg(10)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Counts what it is given and keeps nothing, so the export's own pace is measured.
class NullBuf : public std::streambuf {
 public:
  std::uint64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += std::uint64_t(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++bytes;
    return c;
  }
};

void BM_LogExportCsv(benchmark::State& state) {
  const std::int64_t id = EightHours();
  LogStore store(EightHourFolder());
  std::uint64_t rows = 0, bytes = 0;
  double rssGrowth = 0;
  for (auto _ : state) {
    NullBuf buf;
    std::ostream out(&buf);
    const double rss0 = RssMb();
    rows = store.ExportCsv(id, out, [&](double) {
      rssGrowth = std::max(rssGrowth, RssMb() - rss0);
      return true;
    });
    bytes = buf.bytes;
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["csv_mb"] = double(bytes) / 1e6;
  state.counters["rss_growth_mb"] = rssGrowth;
}
BENCHMARK(BM_LogExportCsv)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// kill -9 at random moments while logging at 500 a second: the database opens
// every time and holds every sample appended more than 200 ms before the kill.
void BM_LogKillNine(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("zepra-bench-logs-kill-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  { LogStore create(dir); }
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> after(100, 700);
  int kills = 0, failures = 0;
  double worstLostMs = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      try {
        LogStore store(dir);
        LogWriter w(store, BenchStart());
        const std::int64_t id = w.SessionId();
        if (::write(fds[1], &id, sizeof id) != sizeof id) ::_exit(3);
        std::vector<float> v(BenchStart().channels.size());
        for (std::int64_t i = 0;; ++i) {
          const auto now = Clock::now();
          v[0] = float(i);
          w.Append(now, v, 0);
          const std::int64_t ns =
              std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
          if (::write(fds[1], &ns, sizeof ns) != sizeof ns) ::_exit(3);
          std::this_thread::sleep_until(now + 2ms);
        }
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(after(rng)));
    ::kill(pid, SIGKILL);
    const std::int64_t killed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    ::waitpid(pid, nullptr, 0);
    std::vector<std::int64_t> sent;
    for (std::int64_t x; ::read(fds[0], &x, sizeof x) == sizeof x;) sent.push_back(x);
    ::close(fds[0]);
    ++kills;
    try {
      LogStore store(dir);
      if (sent.empty()) continue;
      const auto rows = LogReader(store, sent[0]).Rows(-kAll, kAll);
      bool ok = true;
      for (std::size_t i = 0; i < rows.size(); ++i) ok = ok && rows[i].values[0] == float(i);
      std::size_t older = 0;
      for (std::size_t k = 1; k < sent.size(); ++k) older += sent[k] < killed - 200'000'000;
      // How far before the kill the newest kept sample was appended.
      if (rows.size() + 1 < sent.size())
        worstLostMs = std::max(worstLostMs, double(killed - sent[rows.size() + 1]) / 1e6);
      if (!ok || rows.size() < older) ++failures;
    } catch (const LogError& e) {
      ++failures;
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  std::filesystem::remove_all(dir);
  state.counters["kills"] = kills;
  state.counters["failures"] = failures;
  state.counters["oldest_lost_ms"] = worstLostMs;
}
BENCHMARK(BM_LogKillNine)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zepra

BENCHMARK_MAIN();
