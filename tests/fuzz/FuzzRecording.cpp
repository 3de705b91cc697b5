// Fuzz target: the recording loaders, on a working file and a chosen file of any content.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core/recording/ChartMath.h"
#include "core/recording/Recording.h"
#include "tests/fuzz/FuzzFolder.h"

using namespace zepra;

namespace {

// Drops every message, answers every question with yes and names path_ for every file dialog, so
// LoadData reads the fuzzer's file without a user.
class Chosen final : public Notifier {
 public:
  explicit Chosen(std::string path) : path_(std::move(path)) {}
  void Message(const std::string&) override {}
  bool Question(const std::string&, const std::string&, Answer) override { return true; }
  std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the folder is made once and the file is overwritten on each run.
  static fuzz::Folder folder;
  const auto chosen = folder.path / "chosen.dat";
  std::ofstream(chosen, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  Chosen notifier(chosen.string());
  // A file the loader refuses ends the run here.
  if (!LoadData(folder.path, notifier)) return 0;
  ChartHistory chart;
  const LoadedRecording loaded = LoadWorkingFile(folder.path, chart);
  // A positive SampleCount is needed because the steps below index TimeMs[SampleCount - 1] and
  // Rpm[0].
  if (loaded.opened && chart.SampleCount > 0) {
    // What the chart computes from the history: maxima, scales, labels, read-outs.
    const ChartMaxima m = ComputeMaxima(chart);
    MaxText(m);
    // Eleven labels, k from 0 to 10, on the scale derived from the rpm maximum.
    for (int k = 0; k <= 10; ++k) ScaleLabel(ScaleTop(m.rpm), k);
    for (int i = 0; i < 10; ++i) TimeLabel(chart.TimeMs[std::size_t(chart.SampleCount - 1)], i);
    // Every seventh sample, starting at 0, so long histories still get read-outs without one for
    // each sample.
    for (int n = 0; n < chart.SampleCount; n += 7) ReadoutText(chart, n);
    if (m.rpm > 0) CurveY(300, chart.Rpm[0], m.rpm);
  }
  return 0;
}
