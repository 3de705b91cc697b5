#include "core/recording/Recording.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <algorithm>

#include "core/recording/DatedCopy.h"
#include "core/recording/RecordingControl.h"
#include "core/recording/RecordingCsv.h"
#include "core/screen/Format.h"

#include "model/ControllerModel.h"

namespace zepra {

namespace {

constexpr int kDayMs = 24 * 60 * 60 * 1000;

// Counts per unit of a recorded channel: the record keeps the status words as they came.
int PerUnit(const char* key) { return StandardModel().Channel(key)->perUnit; }

RowTexts RowFromFields(const SampleFields& f, const char* flag) {
  return {Format("%02d:%02d:%02d.%03d", f.hour, f.minute, f.second, f.millisecond),
          Format("%4d", f.rpm / PerUnit("motor_speed")),
          Format("%.1f", f.voltage / double(PerUnit("battery_voltage"))),
          Format("%.1f", f.current / double(PerUnit("battery_current"))),
          Format("%d", f.controllerTemp / PerUnit("controller_temperature")),
          Format("%d", f.motorTemp / PerUnit("motor_temperature")),
          flag};
}

}  // namespace

long ParseDurationSeconds(const std::wstring& text) {
  errno = 0;
  const long n = std::wcstol(text.c_str(), nullptr, 0);
  // A negative or huge duration would wrap the millisecond count into a nonsense plan.
  if (errno == ERANGE || n <= 0 || n > INT_MAX / 1000) return 0;
  return n;
}

std::optional<RecordPlan> PlanRecording(long seconds) {
  if (seconds <= 0 || seconds > INT_MAX / 1000) return std::nullopt;
  const int ms = int(seconds) * 1000;
  if (ms > 20000) return RecordPlan{200, (ms - 20000) / 200};
  return RecordPlan{ms / 100, 2};
}

RowTexts LiveRowTexts(const SampleRecordBytes& record) { return RowFromFields(DecodeSampleRecord(record), "1"); }

RowTexts LoadedRowTexts(const SampleFields& fields) { return RowFromFields(fields, "   1"); }

int TimeOfDayMs(const SampleFields& f) { return ((f.hour * 60 + f.minute) * 60 + f.second) * 1000 + f.millisecond; }

long long ContinuousTime::Next(const SampleFields& f) {
  long long t = TimeOfDayMs(f) + dayOffset_;
  // A step back of more than half a day is the clock passing midnight, not a jitter.
  if (!first_ && t < previous_ - kDayMs / 2) {
    dayOffset_ += kDayMs;
    t += kDayMs;
  }
  first_ = false;
  previous_ = t;
  return t;
}

LoadedRecording LoadWorkingFile(const std::filesystem::path& dir, ChartHistory& chart) {
  LoadedRecording out;
  LockedFile file = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read);
  if (!file.IsOpen()) return out;
  out.opened = true;

  std::array<std::uint8_t, ChartHistory::kMaxSamples * kSampleRecordSize> bytes{};
  const long got = file.Read(bytes);
  file.Close();
  const int count = got > 0 ? int(got / long(kSampleRecordSize)) : 0;  // a partial tail is ignored
  // Junk left by an older program is not drawn as if it were samples.
  out.problem = RecordingProblem(std::span(bytes.data(), std::size_t(std::max(0L, got))));
  if (!out.problem.empty()) {
    chart.SampleCount = 0;
    return out;
  }

  out.rows.reserve(std::size_t(count));
  long long start = 0;
  ContinuousTime clock;
  for (int i = 0; i < count; ++i) {
    const SampleFields f = DecodeSampleRecord(
        std::span<const std::uint8_t, kSampleRecordSize>(bytes.data() + std::size_t(i) * kSampleRecordSize,
                                                          kSampleRecordSize));
    out.rows.push_back(LoadedRowTexts(f));
    const long long t = clock.Next(f);
    if (i == 0) start = t;
    const auto slot = std::size_t(i);
    chart.TimeMs[slot] = int(std::clamp<long long>(t - start, INT_MIN, INT_MAX));
    chart.Rpm[slot] = f.rpm / PerUnit("motor_speed");
    chart.Volts[slot] = f.voltage / PerUnit("battery_voltage");
    chart.Amps[slot] = f.current / PerUnit("battery_current");
    chart.CtDeg[slot] = f.controllerTemp / PerUnit("controller_temperature");
    chart.MtDeg[slot] = f.motorTemp / PerUnit("motor_temperature");
  }
  chart.SampleCount = count;
  // Until told otherwise the recording is named after when file.mot was last written.
  struct stat st {};
  if (::stat((dir / kWorkingFileName).c_str(), &st) == 0) {
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    const std::string name = DatedFileName({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                            tm.tm_sec, 0});
    chart.Name = name.substr(0, name.size() - 4);
  }
  return out;
}

std::optional<LockedFile> PrepareSave(const RecordingControl& rec, const std::filesystem::path& dir,
                                      Notifier& notifier) {
  if (rec.Busy()) {
    notifier.Message("Wait For !");
    return std::nullopt;
  }
  LockedFile source = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read);
  if (!source.IsOpen()) {
    notifier.Message("Not File !\n" + (dir / kWorkingFileName).string() + ": " + source.Reason() + ".");
    return std::nullopt;
  }
  if (source.Size() == 0) {
    notifier.Message(std::string(kWorkingFileName) + " holds no records: there is nothing to save.");
    return std::nullopt;
  }
  if (!notifier.Question("Save File ?", kAppCaption, Notifier::Answer::Yes)) return std::nullopt;
  source.Rewind();
  return source;
}

bool FinishSave(LockedFile& source, const std::filesystem::path& dir, Notifier& notifier,
                std::filesystem::path* made) {
  const DatedCopyResult r = CopyToNewDatedFile(source, dir);
  if (r.outcome == CopyOutcome::Failed) notifier.Message(r.failure);
  if (made && r.outcome == CopyOutcome::Copied) *made = r.path;
  return r.outcome == CopyOutcome::Copied;
}

bool LoadData(const std::filesystem::path& dir, Notifier& notifier, std::string* loaded) {
  const std::optional<std::string> chosen = notifier.OpenFile(kRecordingFilter, kRecordingExtension);
  if (!chosen) return false;
  // Only a regular file: a folder would open and fail on the first read,
  // after the working file was emptied; a FIFO would never end.
  LockedFile source = LockedFile::Open(*chosen, LockedFile::Mode::Read);
  if (!source.IsOpen()) {
    notifier.Message("Not File !\n" + *chosen + ": " + source.Reason() + ".");
    return false;
  }
  if (const long long size = source.Size(); size > kMaxRecordingBytes) {
    notifier.Message(*chosen + " is " + std::to_string(size) + " bytes, far more than any recording (" +
                     std::to_string(kMaxRecordingBytes) + " bytes, 1 MiB, at most).\nIt was not loaded.");
    return false;
  }
  // Read and checked whole before the working file is touched, so a file
  // that is no recording leaves it as it was.
  std::vector<std::uint8_t> bytes(std::size_t(kMaxRecordingBytes) + 1);
  const long got = source.Read(bytes);
  source.Close();
  if (got < 0 || got > kMaxRecordingBytes) {
    notifier.Message(*chosen + " cannot be read: " + (got < 0 ? source.Reason() : "it grew while it was read") +
                     ".\nIt was not loaded.");
    return false;
  }
  bytes.resize(std::size_t(got));
  if (const std::string why = RecordingProblem(bytes); !why.empty()) {
    notifier.Message(*chosen + " is not a recording: " + why + ".\nIt was not loaded.");
    return false;
  }
  const std::filesystem::path working = dir / kWorkingFileName;
  LockedFile target = LockedFile::Open(working, LockedFile::Mode::Write);
  if (!target.IsOpen()) {
    notifier.Message("Not Open File !\n" + working.string() + " cannot be written: " + target.Reason() + ".");
    return false;
  }
  if (!target.Write(bytes)) {
    notifier.Message("Not Open File !\n" + working.string() + " cannot be written: " + target.Reason() + ".");
  }
  // The working file now holds a finished recording, not a batch cut off.
  ClearUnfinishedBatch(dir);
  if (loaded) *loaded = *chosen;
  return true;
}

}  // namespace zepra
