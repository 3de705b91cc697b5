// Figures of configuration files and exports: a backup against the zero-latency simulator, CSV of a recording.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

#include "cli/Zepractl.h"
#include "core/recording/RecordingCsv.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

std::filesystem::path Scratch(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zepra-bench-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

// A whole "zepractl backup" in-process: six group reads, the JSON text, the
// file written and renamed. Process start-up is measured outside (README).
void BM_Backup(benchmark::State& state) {
  SimulatedController controller;
  controller.SetStill(true);
  SimulatedDevice device(controller);
  const auto file = Scratch("backup.json");
  for (auto _ : state) {
    std::ostringstream out, err;
    if (ZepractlMain({"zepractl", "backup", file.string()}, out, err, &device) != 0) state.SkipWithError("backup failed");
  }
  std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> Records(int count) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const int ms = i * 300;
    const std::uint8_t r[kSampleRecordSize] = {std::uint8_t(23), std::uint8_t(59 - (ms / 60000) % 60),
                                               std::uint8_t((ms / 1000) % 60), std::uint8_t((ms % 1000) >> 8),
                                               std::uint8_t(ms % 1000), 0x05, 0xDC, 0x01, 0xF4, 0xFF, 0x9C,
                                               0x01, 0x2C, 0x02, 0x58};
    out.insert(out.end(), r, r + kSampleRecordSize);
  }
  return out;
}

// CSV text of a 200-record recording.
void BM_CsvText200(benchmark::State& state) {
  const auto records = Records(200);
  const LocalTimeMs finished{2026, 12, 12, 23, 59, 59, 0};
  for (auto _ : state) benchmark::DoNotOptimize(RecordingCsv(records, finished));
}
BENCHMARK(BM_CsvText200)->Unit(benchmark::kMicrosecond);

// The whole export: read the recording file, write the CSV file.
void BM_CsvExport200(benchmark::State& state) {
  const auto dat = Scratch("2026-12-12-23-59-59.dat");
  {
    const auto records = Records(200);
    std::FILE* f = std::fopen(dat.c_str(), "wb");
    std::fwrite(records.data(), 1, records.size(), f);
    std::fclose(f);
  }
  const auto csv = dat.parent_path() / "out.csv";
  for (auto _ : state)
    if (!ExportRecordingCsv(dat, csv).empty()) state.SkipWithError("export failed");
  std::filesystem::remove_all(dat.parent_path());
}
BENCHMARK(BM_CsvExport200)->Unit(benchmark::kMicrosecond);

// A recording of state.range(0) MiB (a day-long log stitched from dated files):
// the export streams, so the process's peak memory grows by a fixed amount
// ("peak_growth_MiB"), whatever the size.
void BM_CsvExportLarge(benchmark::State& state) {
  const auto dat = Scratch("2026-12-12-23-59-59.dat");
  const std::size_t bytes = std::size_t(state.range(0)) << 20;
  {
    const auto records = Records(4000);  // about 20 minutes; repeated, each copy is whole records
    std::FILE* f = std::fopen(dat.c_str(), "wb");
    for (std::size_t put = 0; put + records.size() <= bytes; put += records.size())
      std::fwrite(records.data(), 1, records.size(), f);
    std::fclose(f);
  }
  const auto csv = dat.parent_path() / "out.csv";
  const auto peakKiB = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss);
  };
  const double before = peakKiB();
  for (auto _ : state)
    if (!ExportRecordingCsv(dat, csv).empty()) state.SkipWithError("export failed");
  state.counters["peak_growth_MiB"] = (peakKiB() - before) / 1024.0;
  state.counters["peak_rss_MiB"] = peakKiB() / 1024.0;
  state.counters["input_MiB"] = double(state.range(0));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(std::filesystem::file_size(dat)));
  std::filesystem::remove_all(dat.parent_path());
}
BENCHMARK(BM_CsvExportLarge)->Arg(1)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zepra

BENCHMARK_MAIN();
