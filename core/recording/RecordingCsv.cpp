/*
 * Turns recordings of fixed-size sample records into CSV text, in memory or into a file, and tells
 * whether bytes form a recording at all. Every export reads the records twice through a read
 * function: ScanRecords counts them, keeps the first problem and the continuous times of the first
 * and last record, then EmitRows reads again from the start and dates each row by counting days
 * back from when the recording finished. The reader must be reset between the passes. The finish
 * time comes from the caller, else from a dated file name, else from the file's modification time.
 */
#include "core/recording/RecordingCsv.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "core/files/TextFile.h"
#include "core/recording/Recording.h"
#include "core/screen/Format.h"

namespace zepra {
namespace {

constexpr long long kDayMs = 24LL * 60 * 60 * 1000;
// Example: finished at 00:00:30 and last record at 23:59:50 gives 86390000 > 30000 + 60000, so the
// last record is dated the day before the finish.
constexpr long long kClockSlackMs = 60 * 1000;  // clocks of the copy and the records may disagree a little

// Strips only leading spaces, so a padded "%4d" text like " 120" becomes "120".
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

std::chrono::sys_days DayOf(const LocalTimeMs& t) {
  using namespace std::chrono;
  return sys_days(year(t.year) / month(unsigned(t.month)) / day(unsigned(t.day)));
}

// Seconds are whole, so the millisecond is always 0.
LocalTimeMs LocalOf(std::time_t secs) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

// Fills `out` from the recording's start on; fewer bytes than asked only at its end, -1 on error.
using ReadFn = std::function<long(std::span<std::uint8_t>)>;
// Takes a chunk of CSV text; false stops the export.
using SinkFn = std::function<bool(std::string_view)>;

// Whole records per read: a full read never splits one.
constexpr std::size_t kRecordsPerBlock = 4096;
constexpr std::size_t kFlushBytes = 64 * 1024;
constexpr const char* kCsvHeader = "Time,Elapsed(ms),Rotate(RPM),Voltage(V),Current(A),C/T(°C),M/T(°C)\n";

SampleFields FieldsAt(const std::uint8_t* p) {
  return DecodeSampleRecord(std::span<const std::uint8_t, kSampleRecordSize>(p, kSampleRecordSize));
}

struct Scan {
  std::size_t count = 0;
  long long first = 0, last = 0;  // continuous times of the first and last record
  std::string problem;            // why it is not a recording; empty when it is one
  bool readFailed = false;
};

// First pass: counts the records, checks their times and finds where the
// recording ends, so the rows can be dated without holding them.
Scan ScanRecords(const ReadFn& read, std::vector<std::uint8_t>& block) {
  Scan s;
  ContinuousTime clock;
  for (;;) {
    const long n = read(block);
    if (n < 0) {
      s.readFailed = true;
      return s;
    }
    // Example: n = 3 * kSampleRecordSize + 5 gives whole = 3 and a fourth slot of 5 tail bytes.
    const std::size_t whole = std::size_t(n) / kSampleRecordSize;
    for (std::size_t i = 0; i <= whole; ++i) {
      const std::uint8_t* p = block.data() + i * kSampleRecordSize;
      // The last slot is the tail a cut file ends with (often none).
      const std::size_t size = i < whole ? kSampleRecordSize : std::size_t(n) % kSampleRecordSize;
      if (size == 0) continue;
      // The tail is checked too, so a cut-off file is reported; only the first problem is kept,
      // numbered from 1 across blocks.
      if (std::string why = RecordTimeProblem(std::span(p, size)); !why.empty() && s.problem.empty())
        s.problem = "record " + std::to_string(s.count + i + 1) + ": " + why;
      // A tail has no full time stamp, so it takes no part in the clock.
      if (i == whole) continue;
      const long long t = clock.Next(FieldsAt(p));
      if (s.count + i == 0) s.first = t;
      s.last = t;
    }
    s.count += whole;
    // A short read ends the scan; a file that is an exact multiple of the block takes one more
    // read of 0 bytes, whose single empty slot is skipped.
    if (std::size_t(n) < block.size()) return s;
  }
}

// Second pass: the rows, in chunks for `sink`. False when reading or the sink failed.
bool EmitRows(const ReadFn& read, std::vector<std::uint8_t>& block, const Scan& scan, const LocalTimeMs& finished,
              const SinkFn& sink) {
  std::string out = kCsvHeader;
  if (scan.count > 0) {
    const long long finishedTod =
        ((finished.hour * 60LL + finished.minute) * 60 + finished.second) * 1000 + finished.millisecond;
    std::chrono::sys_days lastDay = DayOf(finished);
    // A last record later in its day than the finish, beyond the slack, must have been made before
    // the last midnight.
    if (scan.last % kDayMs > finishedTod + kClockSlackMs) lastDay -= std::chrono::days(1);
    // Each row's day is lastDay moved by its own day index minus this one: with records crossing
    // midnight at index 0 and 1, the first row gets the finish day minus one, the last the finish
    // day.
    const long long lastDayIndex = scan.last / kDayMs;
    ContinuousTime clock;
    for (std::size_t done = 0; done < scan.count;) {
      const long n = read(block);
      if (n < 0) return false;
      // Rows beyond those the scan counted are not written, nor is a partial tail, so both passes
      // agree on the rows.
      const std::size_t whole = std::min(std::size_t(n) / kSampleRecordSize, scan.count - done);
      for (std::size_t i = 0; i < whole; ++i) {
        const SampleFields f = FieldsAt(block.data() + i * kSampleRecordSize);
        const long long t = clock.Next(f);
        const std::chrono::year_month_day ymd(lastDay + std::chrono::days(t / kDayMs - lastDayIndex));
        const RowTexts row = LoadedRowTexts(f);
        out += Format("%04d-%02u-%02uT%02d:%02d:%02d.%03d,%lld", int(ymd.year()), unsigned(ymd.month()),
                      unsigned(ymd.day()), f.hour, f.minute, f.second, f.millisecond, t - scan.first);
        // Columns 1 to 5 are speed, voltage, current and the two temperatures; the clock text and
        // the flag column are left out.
        for (std::size_t c = 1; c <= 5; ++c) out += "," + Trimmed(row[c]);
        out += "\n";
        // Text goes to the sink in chunks of about 64 KiB, so a long recording is never held
        // whole.
        if (out.size() >= kFlushBytes) {
          if (!sink(out)) return false;
          out.clear();
        }
      }
      done += whole;
      if (std::size_t(n) < block.size()) break;
    }
  }
  // With no records the sink still gets the header line.
  return sink(out);
}

// `at` is shared by reference so the caller can set it back to 0 for the second pass; it must not
// exceed bytes.size().
ReadFn SpanReader(std::span<const std::uint8_t> bytes, std::size_t& at) {
  return [bytes, &at](std::span<std::uint8_t> out) {
    const std::size_t n = std::min(out.size(), bytes.size() - at);
    std::copy_n(bytes.data() + at, n, out.data());
    at += n;
    return long(n);
  };
}

}  // namespace

std::string RecordingCsv(std::span<const std::uint8_t> records, const LocalTimeMs& finished) {
  std::vector<std::uint8_t> block(kRecordsPerBlock * kSampleRecordSize);
  std::size_t at = 0;
  const Scan scan = ScanRecords(SpanReader(records, at), block);
  at = 0;
  std::string out;
  // Reserves about 64 bytes per row besides the header.
  out.reserve(std::strlen(kCsvHeader) + scan.count * 64);
  EmitRows(SpanReader(records, at), block, scan, finished, [&](std::string_view s) {
    out += s;
    return true;
  });
  return out;
}

// Empty when every record's time is usable, including for no bytes at all.
std::string RecordingProblem(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> block(kRecordsPerBlock * kSampleRecordSize);
  std::size_t at = 0;
  return ScanRecords(SpanReader(bytes, at), block).problem;
}

std::optional<LocalTimeMs> TimeOfDatedName(const std::string& name) {
  LocalTimeMs t;
  int used = 0;
  // %n with the size check refuses any name with text after ".dat".
  if (std::sscanf(name.c_str(), "%d-%d-%d-%d-%d-%d.dat%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second, &used) != 6 ||
      used != int(name.size()))
    return std::nullopt;
  // The day is not checked against its month; a second of 60 is let through.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60)
    return std::nullopt;
  return t;
}

std::string ExportRecordingCsv(const std::filesystem::path& recording, const std::filesystem::path& csv,
                               std::optional<LocalTimeMs> finished) {
  const std::string name = recording.string();
  // The poller holds the working file locked while a batch runs; the reason says so.
  LockedFile in = LockedFile::Open(recording, LockedFile::Mode::Read);
  if (!in.IsOpen()) return name + ": cannot be opened: " + in.Reason();
  const ReadFn read = [&in](std::span<std::uint8_t> out) { return in.Read(out); };
  std::vector<std::uint8_t> block(kRecordsPerBlock * kSampleRecordSize);
  const Scan scan = ScanRecords(read, block);
  // A read failure in the first pass is told apart from bytes that are no recording.
  if (scan.readFailed) return name + ": cannot be read: " + in.Reason();
  if (!scan.problem.empty()) return name + ": not a recording: " + scan.problem;

  if (!finished) finished = TimeOfDatedName(recording.filename().string());
  if (!finished) {
    struct stat st {};
    if (::stat(recording.c_str(), &st) != 0) return name + ": cannot be read: " + ErrorText(errno);
    finished = LocalOf(st.st_mtime);
  }
  // The second pass must start from the first record again.
  if (!in.Rewind()) return name + ": cannot be read: " + ErrorText(errno);
  FileReplacement out(csv);
  if (out.Error() != 0) return csv.string() + ": cannot be written: " + ErrorText(out.Error());
  // Commit is reached only after every row was written and the source closed.
  if (!EmitRows(read, block, scan, *finished, [&out](std::string_view s) { return out.Write(s); })) {
    // A false from EmitRows is a write failure when the CSV reports an error, otherwise a read
    // failure.
    if (out.Error() != 0) return csv.string() + ": cannot be written: " + ErrorText(out.Error());
    return name + ": cannot be read: " + in.Reason();
  }
  in.Close();
  if (const int e = out.Commit(); e != 0) return csv.string() + ": cannot be written: " + ErrorText(e);
  return {};
}

bool ExportWorkingFile(const std::filesystem::path& dir, const std::string& recordingName, Notifier& notifier,
                       std::string* written) {
  const std::filesystem::path source = dir / kWorkingFileName;
  // The suggestion and the dates follow the recording file.mot holds, not the working file's own name.
  const std::string stem = recordingName.empty() ? std::string("file") : recordingName;
  const auto target = notifier.SaveFile(kCsvFilter, kCsvExtension, (dir / (stem + "." + kCsvExtension)).string());
  if (!target) return false;
  // A dated recording name gives the finish time, so rows are dated as the recording, not as the
  // working file.
  if (const std::string e = ExportRecordingCsv(source, *target, TimeOfDatedName(stem + ".dat")); !e.empty()) {
    notifier.Message("The recording was not exported.\n" + e);
    return false;
  }
  if (written) *written = *target;
  return true;
}

// Only the extension changes; folder and stem stay.
std::filesystem::path CsvNameFor(const std::filesystem::path& recording) {
  std::filesystem::path p = recording;
  p.replace_extension(kCsvExtension);
  return p;
}

}  // namespace zepra
