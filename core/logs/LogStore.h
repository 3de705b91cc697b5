// Long logs: status samples kept for hours in one SQLite database per user, written as they come and read back for the trend view.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/trend/TrendSource.h"

namespace zepra {

// Every failure of the log store, with a message a technician can act on
// ("The log database … is damaged: …", "The disk is full: …").
class LogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rates a log may keep, in samples a second.
inline constexpr int kLogMinHz = 10;
inline constexpr int kLogMaxHz = 500;

// A log session as the list shows it.
struct LogSessionInfo {
  std::int64_t id = 0;
  std::chrono::system_clock::time_point start{};
  std::chrono::system_clock::time_point end{};  // of the newest sample kept while unfinished
  bool finished = false;                        // false: still running, or ended by a crash or power cut
  std::string firmware;                         // "3.07"
  std::string identity;                         // which controller: serial number or device node
  std::string note;                             // the technician's words
  int rateHz = 0;
  std::uint64_t samples = 0;  // valid samples, gaps not counted
  std::uint64_t bytes = 0;    // what its samples take in the database
  std::vector<TrendChannel> channels;     // the stored values' order
  std::vector<std::string> flagLabels;    // bit i of a sample's flags
};

// How long and how large a session is, as the window and zepractl show it: "1:02:03", "4.2 MB".
std::string LogDurationText(double seconds);
std::string LogSizeText(std::uint64_t bytes);

// What a new log session starts with.
struct LogStart {
  std::string firmware;
  std::string identity;
  std::string note;
  int rateHz = 100;
  std::vector<TrendChannel> channels;
  std::vector<std::string> flagLabels;
  std::string configurationJson;  // every group read at the start, as the Backup page saves it
};

// The database file: opened (created when missing) with its schema checked
// and migrated; a damaged file or one of a newer schema is refused with
// LogError, never replaced. Several LogStore objects, threads or programs may
// open the same file: SQLite's locking keeps it whole.
class LogStore {
 public:
  // $XDG_DATA_HOME/zepra, else ~/.local/share/zepra.
  static std::filesystem::path DefaultFolder();
  static constexpr const char* kFileName = "logs.sqlite";

  explicit LogStore(const std::filesystem::path& folder);
  ~LogStore();
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  const std::filesystem::path& File() const;
  int SchemaVersion() const;

  // Newest first.
  std::vector<LogSessionInfo> Sessions() const;
  std::optional<LogSessionInfo> Session(std::int64_t id) const;
  void SetNote(std::int64_t id, const std::string& note);
  void Delete(std::int64_t id);
  // The configuration snapshot taken at the session's start, in the Backup page's JSON.
  std::string ConfigurationJson(std::int64_t id) const;

  // Streams the session as CSV: "time_s" (seconds since the start), "local_time"
  // (ISO 8601 local, milliseconds), one column per channel "<label> [<unit>]"
  // (the label alone when it has no unit), "flags" (the labels set, joined by
  // '|'). A gap is a row with empty values.
  // Memory stays flat; `progress` (0..1) may return false to cancel, which
  // throws LogError. Returns the rows written.
  std::uint64_t ExportCsv(std::int64_t id, std::ostream& out,
                          const std::function<bool(double)>& progress = {}) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend class LogWriter;
  friend class LogReader;
};

// Writes one session. Append and AppendGap come from the link thread and
// never wait on the disk: a thread of the writer commits what came at least
// every 200 ms, so a kill or a power cut loses no more than that. A write
// that fails (disk full, folder read-only, database taken away) ends the
// session cleanly with what was committed and sets Error().
class LogWriter {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws LogError when the session cannot begin.
  LogWriter(LogStore& store, const LogStart& start);
  ~LogWriter();  // Stop()
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  std::int64_t SessionId() const;
  int RateHz() const;
  // Seconds since the session's start: the time axis of its samples.
  double SecondsOf(Clock::time_point at) const;

  // `values` in the order of LogStart::channels (NaN: not available); bit i of
  // `flags` is flag i. Samples closer than 1/rate after the last one kept are
  // left out, so the log keeps the chosen rate whatever the poll pace.
  void Append(Clock::time_point at, std::span<const float> values, std::uint64_t flags);
  // No valid answer (unplugged, silent, garbled): the lines break here.
  void AppendGap(Clock::time_point at);

  // Commits what is left and marks the session finished. Idempotent.
  void Stop();
  // False once stopped, by Stop() or by a failed write.
  bool Running() const;
  // Why the writer stopped by itself; empty while it runs or after Stop().
  std::string Error() const;

  // For the "Log" button: time since the start, samples and bytes kept so far.
  std::chrono::steady_clock::duration Elapsed() const;
  std::uint64_t Samples() const;
  std::uint64_t Bytes() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A stored session, read back for the trend view: whole sessions from a
// summary of every twentieth of a second, short spans from the samples
// themselves. Seconds are since the session's start. A reader of a running
// session sees what was committed when it opened.
class LogReader final : public TrendSource {
 public:
  LogReader(const LogStore& store, std::int64_t id);  // throws LogError
  ~LogReader() override;

  const LogSessionInfo& Info() const;

  std::size_t ChannelCount() const override;
  std::chrono::system_clock::time_point WallTimeOf(double seconds) const override;
  std::uint64_t Version() const override;
  std::uint64_t Generation() const override;
  std::optional<std::pair<double, double>> Span() const override;
  double ReduceGrid(double width, long long first, int columns, std::vector<std::vector<Column>>& out,
                    int from = 0) const override;
  std::size_t Count(double t0, double t1) const override;
  std::optional<Row> Nearest(double t) const override;
  // Reads every sample of the span: meant for the few seconds a view shows row by row.
  std::vector<Row> Rows(double t0, double t1) const override;
  // Reads samples only where the flags changed within a twentieth of a second.
  std::vector<std::pair<double, std::uint64_t>> FlagEdges(double t0, double t1) const override;

  // What the reader holds in memory now (its caches included).
  std::size_t MemoryBytes() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zepra
