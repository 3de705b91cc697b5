/*
 * Turns recording samples into table rows and chart series, and plans, starts and stops a
 * recording through the shared RecordingControl fields. It also moves recordings between the
 * working file and the user's or dated files. LoadWorkingFile decodes the working file into rows
 * and chart slots, using a clock that keeps running across midnight. WaitForStoppedBatch lets a
 * caller wait until a stopped batch has been carried out before touching the file. SaveData and
 * LoadData copy files and report through the Notifier's boxes.
 */
#include "core/Recording.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <thread>

#include "core/Format.h"

namespace zepra {

namespace {

// 86,400,000 ms. It is added whole at a midnight wrap, and half of it is the step-back threshold.
constexpr int kDayMs = 24 * 60 * 60 * 1000;

// Voltage and current are in tenths and print with one decimal. Temperatures are tenths printed as
// whole units, truncated by integer division. Live and loaded rows differ only in the padding of
// the flag column.
RowTexts RowFromFields(const SampleFields& f, const char* flag) {
  return {Format("%02d:%02d:%02d.%03d", f.hour, f.minute, f.second, f.millisecond),
          Format("%4d", f.rpm),
          Format("%.1f", f.voltage / 10.0),
          Format("%.1f", f.current / 10.0),
          Format("%d", f.controllerTemp / 10),
          Format("%d", f.motorTemp / 10),
          flag};
}

}  // namespace

long ParseDurationSeconds(const std::wstring& text) {
  errno = 0;
  // Base 0 makes wcstol read "0x" as hex and a leading 0 as octal, so "010" is 8 seconds. Text
  // without digits gives 0, which is refused.
  const long n = std::wcstol(text.c_str(), nullptr, 0);
  // A negative or huge duration would wrap the millisecond count into a nonsense plan.
  if (errno == ERANGE || n <= 0 || n > INT_MAX / 1000) return 0;
  return n;
}

std::optional<RecordPlan> PlanRecording(long seconds) {
  if (seconds <= 0 || seconds > INT_MAX / 1000) return std::nullopt;
  // The upper bound keeps seconds x 1000 within int. Example: 60 s is 60000 ms, above 20000, and
  // gives {200, (60000 - 20000) / 200 = 200}. 10 s gives {10000 / 100 = 100, 2}.
  const int ms = int(seconds) * 1000;
  if (ms > 20000) return RecordPlan{200, (ms - 20000) / 200};
  return RecordPlan{ms / 100, 2};
}

void StartRecording(RecordingControl& rec, const RecordPlan& plan) {
  rec.RecordRemaining = plan.remaining;
  rec.RecordInterval = plan.interval;
  // The count starts equal to remaining. A plan with zero remaining clears RecordActive without
  // setting RecordOpenPending, so nothing is opened.
  rec.RecordCount = plan.remaining;
  rec.RecordStop = 0;
  rec.RecordDone = 0;
  if (plan.remaining != 0) {
    rec.RecordOpenPending = 1;
    rec.RecordActive = 1;
  } else {
    rec.RecordActive = 0;
  }
}

void RequestStop(RecordingControl& rec) {
  // Only writes the fields. WaitForStoppedBatch waits for RecordStop and RecordActive to both
  // return to 0, meaning the stop was carried out.
  rec.RecordRemaining = 2;
  rec.RecordStop = 1;
  rec.RecordDone = 2;
}

RowTexts LiveRowTexts(const SampleRecordBytes& record) { return RowFromFields(DecodeSampleRecord(record), "1"); }

RowTexts LoadedRowTexts(const SampleFields& fields) { return RowFromFields(fields, "   1"); }

// Example: 13:05:07.250 gives ((13 x 60 + 5) x 60 + 7) x 1000 + 250 = 47,107,250.
int TimeOfDayMs(const SampleFields& f) { return ((f.hour * 60 + f.minute) * 60 + f.second) * 1000 + f.millisecond; }

long long ContinuousTime::Next(const SampleFields& f) {
  long long t = TimeOfDayMs(f) + dayOffset_;
  // A step back of more than half a day is the clock passing midnight, not a jitter.
  if (!first_ && t < previous_ - kDayMs / 2) {
    // Example: after 23:59:59.900 (86,399,900), a sample at 00:00:00.100 gives 100. That is more
    // than 43,200,000 below the previous value, so a day is added and it becomes 86,400,100. The
    // first sample has nothing to compare with and never wraps.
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
  // Without the file, opened stays false and the chart is left as it was.
  if (!file.IsOpen()) return out;
  out.opened = true;

  // The buffer holds at most kMaxSamples records. A longer file loads only its first kMaxSamples
  // samples, which keeps every chart slot in range.
  std::array<std::uint8_t, ChartHistory::kMaxSamples * kSampleRecordSize> bytes{};
  const long got = file.Read(bytes);
  file.Close();
  const int count = got > 0 ? int(got / long(kSampleRecordSize)) : 0;  // a partial tail is ignored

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
    // Chart times are relative to the first sample, so slot 0 is 0. Values are stored in whole
    // units by integer division.
    chart.TimeMs[slot] = int(t - start);
    chart.Rpm[slot] = f.rpm;
    chart.Volts[slot] = f.voltage / 10;
    chart.Amps[slot] = f.current / 10;
    chart.CtDeg[slot] = f.controllerTemp / 10;
    chart.MtDeg[slot] = f.motorTemp / 10;
  }
  // SampleCount is set only after every slot up to count is filled.
  chart.SampleCount = count;
  return out;
}

void WaitForStoppedBatch(const RecordingControl& rec, const std::filesystem::path& dir,
                         std::chrono::milliseconds settle, std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  std::this_thread::sleep_for(settle);
  const auto carriedOut = [&] { return rec.RecordStop == 0 && rec.RecordActive == 0; };
  // If the stop has not been carried out by the end of settle, the function returns at once
  // without polling.
  if (!carriedOut()) return;
  // The poller closes the batch and opens it again for its dated copy a
  // moment later; a probe in between would take the file from the copy, so
  // the stop must have been carried out for a while before we probe.
  constexpr auto kQuiet = std::chrono::milliseconds(50);
  constexpr auto kPoll = std::chrono::milliseconds(20);
  const auto deadline = Clock::now() + grace;
  auto quietSince = Clock::now();
  // Polls every 20 ms until the stop has stayed carried out for 50 ms and the working file opens,
  // or until grace runs out. Both endings return the same way. The probe is a temporary, so its
  // file closes at once.
  while (Clock::now() < deadline) {
    if (!carriedOut()) {
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= kQuiet &&
               LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read).IsOpen()) {
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

bool SaveData(const RecordingControl& rec, const std::filesystem::path& dir, Notifier& notifier,
              std::chrono::milliseconds settle) {
  // Refused while RecordRemaining is not 0, before any file is touched or any question is asked.
  if (rec.RecordRemaining != 0) {
    notifier.Message("Wait For !");
    return false;
  }
  LockedFile source = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Read);
  if (!source.IsOpen()) {
    notifier.Message("Not File !");
    return false;
  }
  // The question comes only after the working file is known to open. Answering No returns false
  // without a message.
  if (!notifier.Question("Save File ?", "ZepRA")) return false;
  source.Rewind();
  std::this_thread::sleep_for(settle);
  // The dated name comes from the local time at this point, after the settle pause.
  LockedFile target = LockedFile::Open(dir / DatedFileName(NowLocal()), LockedFile::Mode::Write);
  if (!target.IsOpen()) {
    notifier.Message("Not Open File !");
    return false;
  }
  if (!BlockCopy(source, target)) {
    notifier.Message("Not Open File !");
    return false;
  }
  return true;
}

bool LoadData(const std::filesystem::path& dir, Notifier& notifier) {
  // Cancelling the dialog returns false without a message.
  const std::optional<std::string> chosen = notifier.OpenFile(kRecordingFilter, kRecordingExtension);
  if (!chosen) return false;
  std::error_code ec;
  // A folder opens for reading but fails on the first read, after the working file was emptied.
  LockedFile source = std::filesystem::is_regular_file(*chosen, ec)
                          ? LockedFile::Open(*chosen, LockedFile::Mode::Read)
                          : LockedFile();
  if (!source.IsOpen()) {
    notifier.Message("Not File !");
    return false;
  }
  source.Rewind();
  // The working file is opened for writing only after the chosen file opened, so an unusable
  // choice leaves the working file as it was.
  LockedFile target = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Write);
  if (!target.IsOpen()) {
    notifier.Message("Not Open File !");
    return false;
  }
  if (!BlockCopy(source, target)) notifier.Message("Not Open File !");
  return true;
}

}  // namespace zepra
