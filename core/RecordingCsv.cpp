/*
 * Turns a recording's 15-byte sample records into CSV text and writes it to disk. RecordingCsv
 * decodes each record and passes it through one ContinuousTime, which yields a running millisecond
 * count; that count divided by one day gives a day index. It then fixes the last row's calendar
 * day from the finish time and dates every other row from it. ExportRecordingCsv reads the whole
 * file under a LockedFile, takes the finish time from a dated file name or else from the
 * modification time, and writes through ReplaceFile.
 */
#include "core/RecordingCsv.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/Format.h"
#include "core/Recording.h"
#include "core/TextFile.h"

namespace zepra {
namespace {

constexpr long long kDayMs = 24LL * 60 * 60 * 1000;
constexpr long long kClockSlackMs = 60 * 1000;  // clocks of the copy and the records may disagree a little

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

std::chrono::sys_days DayOf(const LocalTimeMs& t) {
  using namespace std::chrono;
  return sys_days(year(t.year) / month(unsigned(t.month)) / day(unsigned(t.day)));
}

LocalTimeMs LocalOf(std::time_t secs) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

}  // namespace

std::string RecordingCsv(std::span<const std::uint8_t> records, const LocalTimeMs& finished) {
  std::string out = "Time,Elapsed(ms),Rotate(RPM),Voltage(V),Current(A),C/T(°C),M/T(°C)\n";
  const std::size_t count = records.size() / kSampleRecordSize;  // a partial tail is no record
  // Input shorter than one record yields only the header, which also keeps times.back() below from
  // running on an empty vector.
  if (count == 0) return out;
  std::vector<SampleFields> fields;
  std::vector<long long> times;
  fields.reserve(count);
  times.reserve(count);
  ContinuousTime clock;
  for (std::size_t i = 0; i < count; ++i) {
    fields.push_back(DecodeSampleRecord(
        std::span<const std::uint8_t, kSampleRecordSize>(records.data() + i * kSampleRecordSize, kSampleRecordSize)));
    times.push_back(clock.Next(fields.back()));
  }
  const long long finishedTod =
      ((finished.hour * 60LL + finished.minute) * 60 + finished.second) * 1000 + finished.millisecond;
  const long long lastTod = times.back() % kDayMs;
  std::chrono::sys_days lastDay = DayOf(finished);
  // The last record falls on the finish day unless its time of day is more than a minute later
  // than the finish time. For example, a finish at 00:00:30 (30000 ms) with a last record at
  // 23:59:50 (86390000 ms) puts that record on the day before.
  if (lastTod > finishedTod + kClockSlackMs) lastDay -= std::chrono::days(1);
  const long long lastDayIndex = times.back() / kDayMs;

  out.reserve(out.size() + count * 64);
  for (std::size_t i = 0; i < count; ++i) {
    const SampleFields& f = fields[i];
    // Each row is dated back from the last row by the difference in day index: a record with index
    // 3, when the last has 4, falls one day before lastDay.
    const std::chrono::year_month_day ymd(lastDay + std::chrono::days(times[i] / kDayMs - lastDayIndex));
    const RowTexts row = LoadedRowTexts(f);
    // Elapsed counts from the first record, so the first row always shows 0.
    out += Format("%04d-%02u-%02uT%02d:%02d:%02d.%03d,%lld", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), f.hour, f.minute, f.second, f.millisecond, times[i] - times[0]);
    // Row texts 1 to 5 fill the five value columns of the header, with their leading spaces cut.
    for (std::size_t c = 1; c <= 5; ++c) out += "," + Trimmed(row[c]);
    out += "\n";
  }
  return out;
}

std::optional<LocalTimeMs> TimeOfDatedName(const std::string& name) {
  LocalTimeMs t;
  int used = 0;
  // %n is stored only when the whole pattern, ".dat" included, matched. So used equals the name's
  // length only when nothing follows, and any other name gives nullopt.
  if (std::sscanf(name.c_str(), "%d-%d-%d-%d-%d-%d.dat%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second, &used) != 6 ||
      used != int(name.size()))
    return std::nullopt;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60)
    return std::nullopt;
  return t;
}

std::filesystem::path CsvNameFor(const std::filesystem::path& recording) {
  std::filesystem::path p = recording;
  p.replace_extension(kCsvExtension);
  return p;
}

std::string ExportRecordingCsv(const std::filesystem::path& recording, const std::filesystem::path& csv) {
  const std::string name = recording.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(recording, ec)) return name + ": not a recording file";
  // The poller holds the working file locked while a batch runs.
  LockedFile in = LockedFile::Open(recording, LockedFile::Mode::Read);
  if (!in.IsOpen()) return name + ": cannot be opened (a recording may be running)";
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[4096];
  for (;;) {
    const long n = in.Read(block);
    if (n < 0) return name + ": cannot be read";
    if (n == 0) break;
    bytes.insert(bytes.end(), block, block + n);
  }
  in.Close();

  std::optional<LocalTimeMs> finished = TimeOfDatedName(recording.filename().string());
  if (!finished) {
    struct stat st {};
    if (::stat(recording.c_str(), &st) != 0) return name + ": cannot be read";
    // Without a dated name, the modification time in local time, with milliseconds 0, is used as
    // the finish time.
    finished = LocalOf(st.st_mtime);
  }
  if (const int error = ReplaceFile(csv, RecordingCsv(bytes, *finished)); error != 0)
    return csv.string() + ": cannot be written: " + ErrorText(error);
  return {};
}

bool ExportWorkingFile(const std::filesystem::path& dir, Notifier& notifier) {
  const std::filesystem::path source = dir / kWorkingFileName;
  const auto target = notifier.SaveFile(kCsvFilter, kCsvExtension, CsvNameFor(source).string());
  if (!target) return false;
  if (const std::string e = ExportRecordingCsv(source, *target); !e.empty()) {
    notifier.Message("The recording was not exported.\n" + e);
    return false;
  }
  return true;
}

}  // namespace zepra
