// Fuzz target: a recording of any content and date exported as CSV.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/recording/RecordingCsv.h"
#include "core/recording/SampleRecord.h"
#include "tests/fuzz/FuzzFolder.h"

using namespace zepra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Folder folder;
  FuzzedDataProvider in(data, size);
  // The working file takes its date from the file's time, a dated copy from its name (odd dates included).
  std::string name = kWorkingFileName;
  if (in.ConsumeBool()) {
    LocalTimeMs t;
    t.year = in.ConsumeIntegralInRange(-40000, 40000);
    t.month = in.ConsumeIntegralInRange(0, 13);
    t.day = in.ConsumeIntegralInRange(0, 32);
    t.hour = in.ConsumeIntegralInRange(0, 24);
    t.minute = in.ConsumeIntegralInRange(0, 60);
    t.second = in.ConsumeIntegralInRange(0, 61);
    name = DatedFileName(t);
  }
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  std::error_code ec;
  std::filesystem::remove_all(folder.path, ec);
  std::filesystem::create_directory(folder.path);
  const auto recording = folder.path / name;
  const auto csv = folder.path / "out.csv";
  std::ofstream(recording, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));

  const std::string error = ExportRecordingCsv(recording, csv);
  if (!error.empty()) {
    // A refused recording leaves no CSV behind, half-written or not.
    if (std::filesystem::exists(csv, ec)) __builtin_trap();
    return 0;
  }
  std::ifstream f(csv, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A header, then one line of seven columns for every whole record.
  if (text.empty() || text.back() != '\n') __builtin_trap();
  const auto lines = std::size_t(std::count(text.begin(), text.end(), '\n'));
  if (lines != 1 + bytes.size() / kSampleRecordSize) __builtin_trap();
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; begin = end + 1, end = text.find('\n', begin)) {
    const auto line = std::string_view(text).substr(begin, end - begin);
    if (std::count(line.begin(), line.end(), ',') != 6) __builtin_trap();
    if (line.find('\r') != std::string_view::npos || line.find('"') != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
