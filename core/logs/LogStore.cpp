/*
 * Keeps long logs in the SQLite database behind LogDb and gives them back three ways: LogStore
 * lists, renames, deletes and exports whole sessions; LogWriter records one running session;
 * LogReader answers a trend view's questions about one session. The link thread calls
 * LogWriter::Append and AppendGap, which thin samples to the session's rate and queue them under a
 * mutex; a writer thread takes the queue every kCommitEvery and commits it in one transaction,
 * rewriting the block and summary of each second it touched. Rows are keyed by session << 32 |
 * second, so every per-session query is one key range. LogReader loads all summaries when it opens
 * and reads sample blocks only for narrow views, through a size-bounded cache. The export, each
 * writer and each reader open a connection of their own, so none of them takes LogStore's mutex.
 */
#include "core/logs/LogStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "core/files/UserFolders.h"
#include "core/logs/LogCodec.h"
#include "core/logs/LogDb.h"
#include "core/screen/Format.h"

namespace zepra {
namespace {

using SysClock = std::chrono::system_clock;

// Session 3, second 5 gives 3 * 2^32 + 5 = 12884901893; the session's rows therefore sort together
// and in time order.
std::int64_t KeyOf(std::int64_t session, std::int64_t second) {
  return (session << 32) | second;
}
// With LastKey, the inclusive range of every second of one session, as used by the BETWEEN queries
// below.
std::int64_t FirstKey(std::int64_t session) {
  return session << 32;
}
std::int64_t LastKey(std::int64_t session) {
  return (session << 32) | 0xffffffffLL;
}

// Wall time as microseconds since 1970, the unit of sessions.start_us.
std::int64_t WallUs(SysClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
SysClock::time_point WallOf(std::int64_t us) {
  return SysClock::time_point(std::chrono::duration_cast<SysClock::duration>(std::chrono::microseconds(us)));
}

// Local "HH:MM:SS", used in the message telling when a log stopped by itself.
std::string LocalClock(SysClock::time_point t) {
  const std::time_t s = SysClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The object keys here are the ones ReadSession parses back with at().
std::string ChannelsJson(const std::vector<TrendChannel>& channels) {
  nlohmann::json j = nlohmann::json::array();
  for (const TrendChannel& c : channels)
    j.push_back({{"key", c.key}, {"label", c.label}, {"unit", c.unit}, {"model", c.modelChannel}});
  return j.dump();
}

// The column order is fixed: ReadSession reads them by index 0 to 11.
constexpr const char* kSessionColumns =
    "id, start_us, end_us, finished, firmware, identity, note, rate_hz, samples, bytes, channels, "
    "flag_labels";

// end_us is stored relative to the start, so the end is start_us + end_us; JSON that does not
// parse or lacks a key is reported as a damaged database rather than a parse error.
LogSessionInfo ReadSession(const LogStmt& s, const std::filesystem::path& file) {
  LogSessionInfo info;
  info.id = s.Int(0);
  info.start = WallOf(s.Int(1));
  info.end = WallOf(s.Int(1) + s.Int(2));
  info.finished = s.Int(3) != 0;
  info.firmware = s.Text(4);
  info.identity = s.Text(5);
  info.note = s.Text(6);
  info.rateHz = int(s.Int(7));
  info.samples = std::uint64_t(s.Int(8));
  info.bytes = std::uint64_t(s.Int(9));
  try {
    for (const auto& c : nlohmann::json::parse(s.Text(10)))
      info.channels.push_back({c.at("key").get<std::string>(), c.at("label").get<std::string>(),
                               c.at("unit").get<std::string>(), c.at("model").get<int>()});
    for (const auto& f : nlohmann::json::parse(s.Text(11))) info.flagLabels.push_back(f.get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    throw LogError("The log database " + file.string() + " is damaged (the channels of session " +
                   std::to_string(info.id) + " cannot be read: " + e.what() + ").");
  }
  return info;
}

// Nullopt when no session has this id; the caller decides whether that is an error.
std::optional<LogSessionInfo> FindSession(const LogDb& db, std::int64_t id) {
  LogStmt s(db, (std::string("SELECT ") + kSessionColumns + " FROM sessions WHERE id = ?").c_str());
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadSession(s, db.File());
}

// Used when a block or summary is missing or will not decode; names session and second so the
// place can be found.
[[noreturn]] void Damaged(const std::filesystem::path& file, std::int64_t id, std::int64_t second) {
  throw LogError("The log database " + file.string() + " is damaged (session " + std::to_string(id) +
                 ", second " + std::to_string(second) + " cannot be read). It was left as it is.");
}

}  // namespace

// Rounds to whole seconds and clamps negatives to 0: 3725.4 gives "1:02:05"; hours are not wrapped
// at 24.
std::string LogDurationText(double seconds) {
  const long long s = std::llround(std::max(0.0, seconds));
  return Format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

// Decimal units: 999 gives "999 B", 1500 gives "1.5 kB", 2500000000 gives "2.50 GB".
std::string LogSizeText(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  if (bytes < 1000 * 1000) return Format("%.1f kB", double(bytes) / 1e3);
  if (bytes < 1000ull * 1000 * 1000) return Format("%.1f MB", double(bytes) / 1e6);
  return Format("%.2f GB", double(bytes) / 1e9);
}

// ---------------------------------------------------------------- LogStore

struct LogStore::Impl {
  // One connection for list, note, delete and configuration; the mutex serializes them because
  // they share it.
  explicit Impl(const std::filesystem::path& file) : db(file) {}
  LogDb db;
  mutable std::mutex mutex;
};

std::filesystem::path LogStore::DefaultFolder() {
  return XdgFolder("XDG_DATA_HOME", ".local/share") / "zepra";
}

// The folder is made if needed before the database opens; opening may throw LogError for a damaged
// or newer file.
LogStore::LogStore(const std::filesystem::path& folder) {
  const std::string err = EnsureFolder(folder);
  if (!err.empty()) throw LogError("The log folder cannot be used: " + err + ".");
  impl_ = std::make_unique<Impl>(folder / kFileName);
}

LogStore::~LogStore() = default;

const std::filesystem::path& LogStore::File() const {
  return impl_->db.File();
}
int LogStore::SchemaVersion() const {
  return impl_->db.Version();
}

// Newest start first; equal start times fall back to the higher id.
std::vector<LogSessionInfo> LogStore::Sessions() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<LogSessionInfo> out;
  LogStmt s(
      impl_->db,
      (std::string("SELECT ") + kSessionColumns + " FROM sessions ORDER BY start_us DESC, id DESC").c_str());
  while (s.Step()) out.push_back(ReadSession(s, File()));
  return out;
}

std::optional<LogSessionInfo> LogStore::Session(std::int64_t id) const {
  std::lock_guard lock(impl_->mutex);
  return FindSession(impl_->db, id);
}

// No row matched means the id does not exist, which is reported instead of silently doing nothing.
void LogStore::SetNote(std::int64_t id, const std::string& note) {
  std::lock_guard lock(impl_->mutex);
  LogStmt s(impl_->db, "UPDATE sessions SET note = ? WHERE id = ?");
  s.Bind(1, note).Bind(2, id).Run();
  if (sqlite3_changes(impl_->db.get()) == 0)
    throw LogError("There is no log session " + std::to_string(id) + ".");
}

// Blocks, summaries and the session row go in one transaction, so a failure rolls back all three;
// a writer still running on this session then finds its row gone at its next commit and stops.
void LogStore::Delete(std::int64_t id) {
  std::lock_guard lock(impl_->mutex);
  LogDb& db = impl_->db;
  db.Exec("BEGIN IMMEDIATE");
  try {
    LogStmt(db, "DELETE FROM blocks WHERE key BETWEEN ? AND ?")
        .Bind(1, FirstKey(id))
        .Bind(2, LastKey(id))
        .Run();
    LogStmt(db, "DELETE FROM summaries WHERE key BETWEEN ? AND ?")
        .Bind(1, FirstKey(id))
        .Bind(2, LastKey(id))
        .Run();
    LogStmt(db, "DELETE FROM sessions WHERE id = ?").Bind(1, id).Run();
    db.Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Throws when the session does not exist, so an empty string always means a stored empty
// configuration.
std::string LogStore::ConfigurationJson(std::int64_t id) const {
  std::lock_guard lock(impl_->mutex);
  LogStmt s(impl_->db, "SELECT configuration FROM sessions WHERE id = ?");
  s.Bind(1, id);
  if (!s.Step()) throw LogError("There is no log session " + std::to_string(id) + ".");
  return s.Text(0);
}

namespace {

// RFC 4180 quoting only where needed: a,b becomes "a,b" and say "hi" becomes "say ""hi""".
void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Shortest text that reads back as the same value; 32 characters hold any integer or float.
template <typename T>
void AppendNumber(std::string& out, T v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The controller's values are mostly whole or of one to three decimals: those
// are printed from an integer, which reads back as the same float; the rest
// the standard library's shortest text.
void AppendValue(std::string& out, float v) {
  // Tries 0 to 3 decimals and takes the first whose rounded integer divided back equals the float:
  // 12.5f fails as 13 and passes as 125 with k = 1, giving "12.5"; 0.05f passes at k = 2 with n =
  // 5.
  static constexpr double kScale[] = {1, 10, 100, 1000};
  // Magnitudes of 1e6 and more, NaN and infinity skip the integer form, since fabs of NaN compares
  // false.
  if (std::fabs(v) < 1e6f) {
    for (int k = 0; k < 4; ++k) {
      const double r = std::round(double(v) * kScale[k]);
      if (float(r / kScale[k]) != v) continue;
      long long n = (long long)r;
      // Negative zero keeps its sign and prints "-0"; the sign is written once and the digits come
      // from the absolute value.
      if (n < 0 || (n == 0 && std::signbit(v))) {
        out += '-';
        n = -n;
      }
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
      std::size_t len = std::size_t(end - digits);
      if (k == 0) {
        out.append(digits, len);
        return;
      }
      if (len <= std::size_t(k)) {  // 0.05: leading zeros
        out += "0.";
        out.append(std::size_t(k) - len, '0');
        out.append(digits, len);
        return;
      }
      // For n = 125 and k = 1 this writes "12", ".", "5".
      out.append(digits, len - std::size_t(k));
      out += '.';
      out.append(digits + len - std::size_t(k), std::size_t(k));
      return;
    }
  }
  // Values that match no scale up to three decimals, such as 0.1234f, get the standard library's
  // shortest round-trip text.
  AppendNumber(out, v);
}

// "12.345678": seconds with microseconds, from integers so no rounding creeps in.
void AppendSeconds(std::string& out, std::int64_t us) {
  // Integer split avoids floating-point rounding: 12345678 µs gives "12" and ".345678"; the
  // fraction is zero-padded to six digits, so 5 µs gives "0.000005".
  AppendNumber(out, us / kUsPerSecond);
  char frac[8] = {'.', '0', '0', '0', '0', '0', '0', 0};
  std::int64_t f = us % kUsPerSecond;
  for (int i = 6; i >= 1; --i, f /= 10) frac[i] = char('0' + f % 10);
  out.append(frac, 7);
}

// ISO 8601 local time with milliseconds; the text up to the seconds is made once a second.
class LocalTimeText {
 public:
  void Append(std::string& out, std::int64_t wallUs) {
    // Floor division, so times before 1970 still give a non-negative remainder: -1 µs lands in
    // second -1 with 999 ms.
    const std::int64_t sec = wallUs >= 0 ? wallUs / kUsPerSecond : (wallUs - kUsPerSecond + 1) / kUsPerSecond;
    if (sec != second_) {
      second_ = sec;
      const std::time_t t = std::time_t(sec);
      std::tm tm{};
      localtime_r(&t, &tm);
      char buf[32];
      text_.assign(buf, std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm));
    }
    out += text_;
    const int ms = int((wallUs - sec * kUsPerSecond) / 1000);
    const char frac[4] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
    out.append(frac, 4);
  }

 private:
  // No real second equals this, so the first Append always formats the text.
  std::int64_t second_ = std::numeric_limits<std::int64_t>::min();
  std::string text_;
};

}  // namespace

// Streams the session as CSV: a header, then one line per stored row with its seconds since start,
// local time, each channel and the flag labels; returns the number of data rows; throws on a
// missing session, damaged block, write failure or when progress returns false.
std::uint64_t LogStore::ExportCsv(std::int64_t id, std::ostream& out,
                                  const std::function<bool(double)>& progress) const {
  // A connection of its own: an export of hours holds up nobody who lists or renames meanwhile.
  const LogDb db(File(), LogDb::Check::None);
  const std::optional<LogSessionInfo> info = FindSession(db, id);
  if (!info) throw LogError("There is no log session " + std::to_string(id) + ".");
  const std::size_t channels = info->channels.size();
  const std::int64_t startUs = WallUs(info->start);
  // At least 1 so the progress division never divides by zero, even for a session shorter than a
  // second.
  const double lastSecond = std::max(
      1.0, double(std::chrono::duration_cast<std::chrono::seconds>(info->end - info->start).count()));

  std::string buf;
  buf.reserve(1 << 20);
  buf += "time_s,local_time";
  for (const TrendChannel& c : info->channels) {
    buf += ',';
    // A label "Speed" with unit "rpm" gives the header "Speed [rpm]".
    AppendCsvField(buf, c.unit.empty() ? c.label : c.label + " [" + c.unit + "]");
  }
  buf += ",flags\n";

  // The label text of the flags of the row before: flags change seldom.
  std::uint64_t lastFlags = 0;
  std::string flagText;
  LocalTimeText local;
  std::uint64_t rows = 0;
  LogBlock block;
  // One statement reads one snapshot: a writer of this session adds nothing half-way through.
  LogStmt s(db, "SELECT key, data FROM blocks WHERE key BETWEEN ? AND ? ORDER BY key");
  s.Bind(1, FirstKey(id)).Bind(2, LastKey(id));
  while (s.Step()) {
    // The low 32 bits of the key are the second within the session.
    block.second = s.Int(0) & 0xffffffffLL;
    if (!DecodeBlock(s.Blob(1), channels, block)) Damaged(db.File(), id, block.second);
    for (std::size_t i = 0; i < block.Rows(); ++i) {
      // offsetUs is relative to the block's second, so adding the second gives microseconds since
      // the session start.
      const std::int64_t us = block.second * kUsPerSecond + block.offsetUs[i];
      AppendSeconds(buf, us);
      buf += ',';
      local.Append(buf, startUs + us);
      // Gap rows keep their time columns but leave every value and the flags cell empty; NaN
      // values also print as empty cells.
      const bool gap = block.flags[i] & kLogGapBit;
      const float* v = block.values.data() + i * channels;
      for (std::size_t c = 0; c < channels; ++c) {
        buf += ',';
        if (!gap && !std::isnan(v[c])) AppendValue(buf, v[c]);
      }
      buf += ',';
      if (!gap && block.flags[i]) {
        if (block.flags[i] != lastFlags) {
          lastFlags = block.flags[i];
          flagText.clear();
          // Bits 0 to 62 are named from the session's flag labels; a bit beyond the stored labels
          // prints as "flag 40" and the like; several set bits are joined with "|".
          for (std::size_t b = 0; b < 63; ++b) {
            if (!(lastFlags & (std::uint64_t(1) << b))) continue;
            if (!flagText.empty()) flagText += '|';
            flagText += b < info->flagLabels.size() ? info->flagLabels[b] : "flag " + std::to_string(b);
          }
        }
        AppendCsvField(buf, flagText);
      }
      buf += '\n';
      ++rows;
    }
    // Written out once the buffer comes near its reserved 1 MiB, checked after each whole block so
    // a block is never split.
    if (buf.size() > (1 << 20) - 4096) {
      out.write(buf.data(), std::streamsize(buf.size()));
      buf.clear();
      if (!out) throw LogError("The export could not be written.");
    }
    // Progress is the block's second over the last second, capped at 1; returning false cancels
    // with a LogError.
    if (progress && !progress(std::min(1.0, double(block.second) / lastSecond)))
      throw LogError("The export was cancelled.");
  }
  out.write(buf.data(), std::streamsize(buf.size()));
  out.flush();
  if (!out) throw LogError("The export could not be written.");
  if (progress) progress(1.0);
  return rows;
}

// ---------------------------------------------------------------- LogWriter

namespace {
// How long queued samples may wait before the writer thread commits them; it also bounds what a
// crash can lose.
constexpr auto kCommitEvery = std::chrono::milliseconds(100);
}

struct LogWriter::Impl {
  // periodUs is derived from rate and toleranceUs from periodUs, which works because the members
  // are declared in that order; a rate of 10 gives 100000 µs and 25000 µs.
  Impl(const std::filesystem::path& file, const LogStart& s)
      : db(file, LogDb::Check::None),
        rate(std::clamp(s.rateHz, kLogMinHz, kLogMaxHz)),
        channels(s.channels.size()),
        periodUs(kUsPerSecond / rate),
        toleranceUs(periodUs / 4) {}

  LogDb db;
  const int rate;
  const std::size_t channels;
  const std::int64_t periodUs;
  const std::int64_t toleranceUs;
  std::int64_t id = 0;
  std::int64_t startUs = 0;
  Clock::time_point epoch;

  // Handed over by the link thread.
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopAsked = false;
  std::string error;
  LogBlock incoming;  // rows since the last hand-over; offsetUs holds microseconds since the start, truncated
  // Exact microseconds since the start of each queued row, parallel to incoming's rows.
  std::vector<std::int64_t> incomingUs;
  // Newest time handed in, so times passed to Push never go backwards.
  std::int64_t lastUs = 0;
  bool lastWasGap = false;
  bool keptAny = false;
  // Earliest time the next sample may be kept, before the tolerance is taken off.
  std::int64_t dueUs = 0;

  // Read from other threads without the mutex; running turns false only when the writer thread
  // ends.
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> samples{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::int64_t> stoppedAfter{-1};  // steady ticks since the start when stopped

  // The writer thread's own.
  LogBlock current;
  std::uint64_t committedSamples = 0;
  std::uint64_t finishedBytes = 0;  // of the seconds that are over
  std::uint64_t currentBytes = 0;
  std::int64_t newestUs = 0;  // committed
  std::thread thread;

  // Gap rows store only the gap bit and NaN values; a sample has the gap bit masked out of its
  // flags so it cannot pass for a gap, and channels it lacks are padded with NaN.
  void Push(std::int64_t us, bool gap, const float* values, std::size_t count, std::uint64_t flags) {
    incomingUs.push_back(us);
    incoming.flags.push_back(gap ? kLogGapBit : (flags & ~kLogGapBit));
    for (std::size_t c = 0; c < channels; ++c) incoming.values.push_back(gap || c >= count ? NAN : values[c]);
    lastWasGap = gap;
  }

  void Run();
  void WriteRows(const std::vector<std::int64_t>& us, const LogBlock& rows);
  void PutCurrent(LogStmt& block, LogStmt& summary);
  void Finish();
};

// Takes the steady and the wall clock back to back, so sample times relative to epoch map onto
// wall times from startUs; inserts the session row before starting the thread, so the thread
// always has a valid id.
LogWriter::LogWriter(LogStore& store, const LogStart& start) {
  impl_ = std::make_unique<Impl>(store.File(), start);
  Impl& w = *impl_;
  w.epoch = Clock::now();
  w.startUs = WallUs(SysClock::now());
  LogStmt s(w.db,
            "INSERT INTO sessions(start_us, firmware, identity, note, rate_hz, channels, flag_labels, "
            "configuration) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  s.Bind(1, w.startUs)
      .Bind(2, start.firmware)
      .Bind(3, start.identity)
      .Bind(4, start.note)
      .Bind(5, std::int64_t(w.rate));
  const std::string channels = ChannelsJson(start.channels);
  const std::string flags = nlohmann::json(start.flagLabels).dump();
  s.Bind(6, channels).Bind(7, flags).Bind(8, start.configurationJson).Run();
  w.id = sqlite3_last_insert_rowid(w.db.get());
  // The thread works on the Impl, which impl_ keeps at one address until the destructor has joined
  // it.
  w.thread = std::thread([&w] { w.Run(); });
}

// Joins the writer thread before impl_ is freed; Stop after an earlier Stop finds nothing to join.
LogWriter::~LogWriter() {
  Stop();
}

std::int64_t LogWriter::SessionId() const {
  return impl_->id;
}
int LogWriter::RateHz() const {
  return impl_->rate;
}

// Seconds since the writer's start for a steady-clock time, the time base readers use.
double LogWriter::SecondsOf(Clock::time_point at) const {
  return double(std::chrono::duration_cast<std::chrono::microseconds>(at - impl_->epoch).count()) /
         double(kUsPerSecond);
}

void LogWriter::Append(Clock::time_point at, std::span<const float> values, std::uint64_t flags) {
  Impl& w = *impl_;
  // Converted before taking the lock so the lock is held as briefly as possible.
  const std::int64_t raw = std::chrono::duration_cast<std::chrono::microseconds>(at - w.epoch).count();
  std::lock_guard lock(w.mutex);
  // Once a stop was asked or the writer thread ended, samples are dropped.
  if (w.stopAsked || !w.running.load(std::memory_order_relaxed)) return;
  // Times only go forward, so a block's rows stay in order.
  const std::int64_t us = std::max(raw, w.lastUs);
  // Kept on a grid of the period, with a quarter period of slack: a poll at
  // the log's own rate keeps every sample however its pace wobbles.
  if (w.keptAny && us < w.dueUs - w.toleranceUs) return;
  // At rate 10: a sample at 0 sets due to 100000; one at 80000 is kept, since 80000 >= 75000, and
  // due becomes max(200000, 155000) = 200000; one at 160000 is dropped, since 160000 < 175000; one
  // at 190000 is kept and due becomes 300000.
  w.dueUs = w.keptAny ? std::max(w.dueUs + w.periodUs, us + w.periodUs - w.toleranceUs) : us + w.periodUs;
  w.keptAny = true;
  w.lastUs = us;
  w.Push(us, false, values.data(), values.size(), flags);
}

void LogWriter::AppendGap(Clock::time_point at) {
  Impl& w = *impl_;
  const std::int64_t raw = std::chrono::duration_cast<std::chrono::microseconds>(at - w.epoch).count();
  std::lock_guard lock(w.mutex);
  // A run of gaps is stored as one gap row; the next kept sample clears lastWasGap.
  if (w.stopAsked || !w.running.load(std::memory_order_relaxed) || w.lastWasGap) return;
  const std::int64_t us = std::max(raw, w.lastUs);
  w.lastUs = us;
  // The first sample after the gap starts the rate's grid again.
  w.keptAny = false;
  w.Push(us, true, nullptr, 0, 0);
}

// Loops until a stop: waits, takes the queue, commits it; on the stop round it commits what is
// left and then marks the session finished. An error ends the thread with the reason stored in
// error.
void LogWriter::Impl::Run() {
  std::vector<std::int64_t> us;
  LogBlock rows;
  for (;;) {
    bool stop;
    {
      std::unique_lock lock(mutex);
      // Wakes early only when a stop is asked, so the last rows are committed without waiting out
      // the period.
      wake.wait_for(lock, kCommitEvery, [&] { return stopAsked; });
      stop = stopAsked;
      // Swapping hands the queue over in constant time; the link thread keeps appending into the
      // emptied vectors, which keep their capacity.
      us.swap(incomingUs);
      std::swap(rows, incoming);
      incomingUs.clear();
      incoming.Clear();
    }
    try {
      WriteRows(us, rows);
      if (stop) Finish();
    } catch (const std::exception& e) {
      // A failure inside WriteRows can leave its transaction open; autocommit 0 means one is open
      // and must be rolled back before the session row can be updated.
      if (sqlite3_get_autocommit(db.get()) == 0)
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      const std::string when = LocalClock(WallOf(startUs + newestUs));
      std::string why = e.what();
      // The time named is that of the last committed sample; the message of a deleted session gets
      // no such suffix.
      if (why.rfind("The disk is full", 0) == 0)
        why = "The disk is full: the log stopped at " + when + "; everything before is kept.";
      else if (why.find("deleted") == std::string::npos)
        why += " The log stopped at " + when + "; everything before is kept.";
      {
        std::lock_guard lock(mutex);
        error = why;
      }
      // Marked as ended, when the database still takes that much.
      try {
        LogStmt s(db, "UPDATE sessions SET finished = 1, stop_reason = ? WHERE id = ?");
        s.Bind(1, why).Bind(2, id).Run();
      } catch (const LogError&) {
      }
      // stoppedAfter is set before running turns false, so whoever sees running false also finds
      // the final elapsed time.
      stoppedAfter = (Clock::now() - epoch).count();
      running = false;
      return;
    }
    us.clear();
    rows.Clear();
    if (stop) break;
  }
  stoppedAfter = (Clock::now() - epoch).count();
  running = false;
}

// Writes the whole current second again; INSERT OR REPLACE overwrites what an earlier commit
// stored for that second.
void LogWriter::Impl::PutCurrent(LogStmt& block, LogStmt& summary) {
  if (current.Rows() == 0) return;
  const std::string data = EncodeBlock(current, channels);
  const std::string sum = EncodeSummary(current, channels);
  const std::int64_t key = KeyOf(id, current.second);
  block.Bind(1, key).BindBlob(2, data.data(), data.size()).Run();
  summary.Bind(1, key).BindBlob(2, sum.data(), sum.size()).Run();
  // Replaced, not added: the second's bytes are those of its latest encoding.
  currentBytes = data.size() + sum.size();
}

// Everything in one transaction: blocks and summaries of the touched seconds plus the session
// row's end, samples and bytes; throws LogError on any failure.
void LogWriter::Impl::WriteRows(const std::vector<std::int64_t>& us, const LogBlock& rows) {
  if (us.empty()) return;
  db.Exec("BEGIN IMMEDIATE");
  LogStmt block(db, "INSERT OR REPLACE INTO blocks(key, data) VALUES (?, ?)");
  LogStmt summary(db, "INSERT OR REPLACE INTO summaries(key, data) VALUES (?, ?)");
  std::uint64_t added = 0;
  std::int64_t newest = newestUs;
  for (std::size_t i = 0; i < us.size(); ++i) {
    const std::int64_t second = us[i] / kUsPerSecond;
    // A row of a later second closes the current one, which is written a last time and its bytes
    // moved into finishedBytes.
    if (second != current.second && current.Rows()) {
      // That second is over: written for the last time.
      PutCurrent(block, summary);
      finishedBytes += currentBytes;
      currentBytes = 0;
      current.Clear();
    }
    current.second = second;
    // us 2345678 falls in second 2 with offset 345678.
    current.offsetUs.push_back(std::uint32_t(us[i] - second * kUsPerSecond));
    current.flags.push_back(rows.flags[i]);
    current.values.insert(current.values.end(), rows.values.begin() + std::ptrdiff_t(i * channels),
                          rows.values.begin() + std::ptrdiff_t((i + 1) * channels));
    // Only samples count towards the session's total; gap rows do not.
    if (!(rows.flags[i] & kLogGapBit)) ++added;
    newest = us[i];
  }
  // The still-open last second is written too, so committed rows are readable straight away.
  PutCurrent(block, summary);
  LogStmt session(db, "UPDATE sessions SET end_us = ?, samples = ?, bytes = ? WHERE id = ?");
  session.Bind(1, newest)
      .Bind(2, std::int64_t(committedSamples + added))
      .Bind(3, std::int64_t(finishedBytes + currentBytes))
      .Bind(4, id)
      .Run();
  // Deleted from the list while it ran: its samples would belong to nothing.
  if (sqlite3_changes(db.get()) == 0) throw LogError("The log session was deleted while it ran.");
  db.Exec("COMMIT");
  // The committed values and the counters others read change only after COMMIT succeeded.
  newestUs = newest;
  committedSamples += added;
  samples = committedSamples;
  bytes = finishedBytes + currentBytes;
}

// Runs outside any transaction, so it commits on its own; end_us is the newest committed row.
void LogWriter::Impl::Finish() {
  LogStmt s(db, "UPDATE sessions SET finished = 1, end_us = ? WHERE id = ?");
  s.Bind(1, newestUs).Bind(2, id).Run();
}

// The flag is set under the mutex so Append and the thread's wait see it consistently; joining
// waits for the final commit.
void LogWriter::Stop() {
  Impl& w = *impl_;
  {
    std::lock_guard lock(w.mutex);
    w.stopAsked = true;
  }
  w.wake.notify_all();
  if (w.thread.joinable()) w.thread.join();
}

bool LogWriter::Running() const {
  return impl_->running.load();
}

std::string LogWriter::Error() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->error;
}

// While running, time since the start; afterwards the stored steady ticks at the moment the thread
// ended.
std::chrono::steady_clock::duration LogWriter::Elapsed() const {
  const auto stopped = impl_->stoppedAfter.load();
  if (stopped >= 0) return Clock::duration(stopped);
  return Clock::now() - impl_->epoch;
}

std::uint64_t LogWriter::Samples() const {
  return impl_->samples.load();
}
std::uint64_t LogWriter::Bytes() const {
  return impl_->bytes.load();
}

// ---------------------------------------------------------------- LogReader

namespace {
// Columns at least this wide are drawn from the summary: a bucket then
// touches at most two columns, and a whole session needs no sample read.
constexpr double kSummaryColumnSeconds = 1.0 / kBucketsPerSecond;
// Decoded seconds kept for scrolling and zooming back.
constexpr std::size_t kCacheBytes = 40u << 20;
}  // namespace

// Holds one session's summaries in memory for its whole life; sample blocks are read on demand
// under mutex.
struct LogReader::Impl {
  Impl(const std::filesystem::path& file) : db(file, LogDb::Check::None) {}

  struct Bucket {
    std::int64_t second = 0;
    LogBucket b;
    // Its first and last row, in seconds since the start.
    double First() const { return double(second * kUsPerSecond + b.firstUs) / double(kUsPerSecond); }
    double Last() const { return double(second * kUsPerSecond + b.lastUs) / double(kUsPerSecond); }
  };

  LogDb db;
  LogSessionInfo info;
  std::size_t channels = 0;
  std::int64_t startUs = 0;
  // Bounds every block read, so a view of a running session stays consistent with the summaries it
  // loaded.
  std::int64_t newestUs = -1;  // what was committed when the reader opened
  std::vector<Bucket> buckets;
  // Row-major: the entries of bucket i are at i * channels to (i + 1) * channels.
  std::vector<LogBucketChannel> bucketChannels;  // buckets x channels

  mutable std::mutex mutex;
  mutable std::unique_ptr<LogStmt> blockStmt;
  struct Cached {
    std::shared_ptr<const LogBlock> block;
    std::uint64_t used = 0;
  };
  // Decoded blocks by second, with used as a tick for least-recently-used eviction.
  mutable std::unordered_map<std::int64_t, Cached> cache;
  mutable std::size_t cacheBytes = 0;
  mutable std::uint64_t tick = 0;

  const LogBucketChannel* ChannelsOf(std::size_t bucket) const {
    return bucketChannels.data() + bucket * channels;
  }

  // First bucket whose last row is at or after t.
  std::size_t BucketAtOrAfter(double t) const {
    return std::size_t(
        std::partition_point(buckets.begin(), buckets.end(), [&](const Bucket& b) { return b.Last() < t; }) -
        buckets.begin());
  }

  // Returns a shared block so a caller keeps it even after it is evicted; a missing or undecodable
  // block throws.
  std::shared_ptr<const LogBlock> Block(std::int64_t second) const {
    const auto hit = cache.find(second);
    if (hit != cache.end()) {
      hit->second.used = ++tick;
      return hit->second.block;
    }
    if (!blockStmt) blockStmt = std::make_unique<LogStmt>(db, "SELECT data FROM blocks WHERE key = ?");
    auto block = std::make_shared<LogBlock>();
    block->second = second;
    blockStmt->Bind(1, KeyOf(info.id, second));
    const bool found = blockStmt->Step();
    const bool ok = found && DecodeBlock(blockStmt->Blob(0), channels, *block);
    blockStmt->Reset();
    if (!ok) Damaged(db.File(), info.id, second);
    // Rows a running writer added after the reader opened are not this reader's.
    const std::int64_t limit = newestUs - second * kUsPerSecond;
    std::size_t keep = block->Rows();
    while (keep && std::int64_t(block->offsetUs[keep - 1]) > limit) --keep;
    block->offsetUs.resize(keep);
    block->flags.resize(keep);
    block->values.resize(keep * channels);
    // Evicts least recently used blocks until the new one fits; one larger than the whole budget
    // is still cached once the cache is empty.
    while (cacheBytes + block->MemoryBytes() > kCacheBytes && !cache.empty()) {
      auto oldest = std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
        return a.second.used < b.second.used;
      });
      cacheBytes -= oldest->second.block->MemoryBytes();
      cache.erase(oldest);
    }
    cacheBytes += block->MemoryBytes();
    cache[second] = {block, ++tick};
    return block;
  }

  double TimeOf(const LogBlock& block, std::size_t row) const {
    return double(block.second * kUsPerSecond + block.offsetUs[row]) / double(kUsPerSecond);
  }

  // A gap row reports flags 0 and its stored values.
  Row RowOf(const LogBlock& block, std::size_t row) const {
    Row r;
    r.time = TimeOf(block, row);
    r.gap = block.flags[row] & kLogGapBit;
    r.flags = r.gap ? 0 : block.flags[row];
    r.values.assign(block.values.begin() + std::ptrdiff_t(row * channels),
                    block.values.begin() + std::ptrdiff_t((row + 1) * channels));
    return r;
  }

  // Calls each(block, row) for the rows of bucket i.
  template <typename Each>
  void ForRows(std::size_t i, Each each) const {
    const Bucket& bk = buckets[i];
    const auto block = Block(bk.second);
    // The block may hold fewer rows than the summary counted, after trimming to newestUs.
    const std::size_t end = std::min<std::size_t>(block->Rows(), std::size_t(bk.b.rowBegin) + bk.b.rows);
    for (std::size_t r = bk.b.rowBegin; r < end; ++r) each(*block, r);
  }
};

// Reads the session row and all its summaries inside one read transaction, so both come from the
// same commit; throws when the session is missing or a summary is damaged.
LogReader::LogReader(const LogStore& store, std::int64_t id) {
  impl_ = std::make_unique<Impl>(store.File());
  Impl& r = *impl_;
  // One snapshot for the session row and its summaries.
  r.db.Exec("BEGIN");
  try {
    const auto info = FindSession(r.db, id);
    if (!info) throw LogError("There is no log session " + std::to_string(id) + ".");
    r.info = *info;
    r.channels = r.info.channels.size();
    r.startUs = WallUs(r.info.start);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(r.info.end - r.info.start).count() + 1;
    // One bucket per summary slot per second; the clamp keeps a corrupt end time from reserving
    // without bound.
    const auto expected = std::size_t(std::clamp<std::int64_t>(seconds * kBucketsPerSecond, 0, 100'000'000));
    r.buckets.reserve(expected);
    r.bucketChannels.reserve(expected * r.channels);
    LogStmt s(r.db, "SELECT key, data FROM summaries WHERE key BETWEEN ? AND ? ORDER BY key");
    s.Bind(1, FirstKey(id)).Bind(2, LastKey(id));
    while (s.Step()) {
      const std::int64_t second = s.Int(0) & 0xffffffffLL;
      const bool ok =
          DecodeSummary(s.Blob(1), r.channels, [&](int, const LogBucket& b, const LogBucketChannel* ch) {
            // Slots with no rows are skipped, so every kept bucket has a first and a last row.
            if (!b.rows) return;
            Impl::Bucket bk;
            bk.second = second;
            bk.b = b;
            r.buckets.push_back(bk);
            r.bucketChannels.insert(r.bucketChannels.end(), ch, ch + r.channels);
            // Keys come in ascending order, so this ends as the newest row the summaries knew of.
            r.newestUs = second * kUsPerSecond + b.lastUs;
          });
      if (!ok) Damaged(r.db.File(), id, second);
    }
    r.db.Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(r.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // The reserve was a guess from the session's length; surplus capacity is returned.
  r.buckets.shrink_to_fit();
  r.bucketChannels.shrink_to_fit();
}

LogReader::~LogReader() = default;

const LogSessionInfo& LogReader::Info() const {
  return impl_->info;
}
std::size_t LogReader::ChannelCount() const {
  return impl_->channels;
}

std::chrono::system_clock::time_point LogReader::WallTimeOf(double seconds) const {
  return impl_->info.start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 std::chrono::duration<double>(seconds));
}

// What a reader holds is fixed when it opens.
std::uint64_t LogReader::Version() const {
  // Constant, because the data does not change after opening.
  return 1;
}
std::uint64_t LogReader::Generation() const {
  return 1;
}

// From the first row to the last one the summaries hold; nullopt when the session has no rows.
std::optional<std::pair<double, double>> LogReader::Span() const {
  const Impl& r = *impl_;
  if (r.buckets.empty()) return std::nullopt;
  return std::make_pair(r.buckets.front().First(), r.buckets.back().Last());
}

// Fills one Column per channel and column t in [(first + col) * width, (first + col + 1) * width)
// and returns the time of the newest row drawn; when from > 0 and out already fits, columns before
// from are kept and only the rest recomputed.
double LogReader::ReduceGrid(double width, long long first, int columns,
                             std::vector<std::vector<Column>>& out, int from) const {
  const Impl& r = *impl_;
  double newest = -std::numeric_limits<double>::infinity();
  from = std::clamp(from, 0, std::max(columns, 0));
  // A channel count that changed makes the kept columns meaningless, so everything is rebuilt.
  if (from == 0 || out.size() != r.channels) {
    from = 0;
    out.resize(r.channels);
    for (auto& c : out) c.assign(std::size_t(std::max(columns, 0)), Column{});
  } else {
    for (auto& c : out) {
      c.resize(std::size_t(columns));
      std::fill(c.begin() + from, c.end(), Column{});
    }
  }
  if (columns <= 0 || !(width > 0)) return newest;
  // Column of a time: width 0.5 and first 10 put t = 5.2 in column 0.
  const auto columnOf = [&](double t) { return (long long)std::floor(t / width) - first; };
  // Half a column before the first one recomputed: width 0.5, first 10 and from 0 give 4.75.
  const double start = (double(first + from) - 0.5) * width;
  std::lock_guard lock(r.mutex);
  std::size_t i = r.BucketAtOrAfter(start);

  // Wide columns draw from bucket minima and maxima alone, never reading samples.
  if (width >= kSummaryColumnSeconds) {
    for (; i < r.buckets.size(); ++i) {
      const Impl::Bucket& bk = r.buckets[i];
      const long long c0 = columnOf(bk.First()), c1 = columnOf(bk.Last());
      if (c0 >= columns) break;
      // When the bucket runs past the last column only its start is known to be drawn.
      newest = c1 < columns ? bk.Last() : bk.First();
      const LogBucketChannel* ch = r.ChannelsOf(i);
      // A bucket across a column boundary counts in both: a spike may widen by a column, never vanish.
      for (long long col = std::max<long long>(c0, from); col <= std::min<long long>(c1, columns - 1);
           ++col) {
        for (std::size_t k = 0; k < r.channels; ++k) {
          Column& c = out[k][std::size_t(col)];
          const LogBucketChannel& s = ch[k];
          if (s.bits & LogBucketChannel::kGapBefore) c.AddGap();
          if (s.bits & LogBucketChannel::kAny) c.Add(s.min, s.max);
          if (s.bits & LogBucketChannel::kGapAfter) c.gap = c.gapAfter = true;
        }
      }
    }
    return newest;
  }

  // Narrow columns read every row, stopping at the first row past the last column.
  bool done = false;
  for (; i < r.buckets.size() && !done; ++i) {
    if (columnOf(r.buckets[i].First()) >= columns) break;
    r.ForRows(i, [&](const LogBlock& block, std::size_t row) {
      if (done) return;
      const double t = r.TimeOf(block, row);
      const long long col = columnOf(t);
      if (col >= columns) {
        done = true;
        return;
      }
      if (t < start) return;
      newest = t;
      // Rows in kept columns still advance newest but are not added again.
      if (col < from) return;
      const bool gap = block.flags[row] & kLogGapBit;
      const float* v = block.values.data() + row * r.channels;
      for (std::size_t k = 0; k < r.channels; ++k) {
        Column& c = out[k][std::size_t(col)];
        if (gap)
          c.AddGap();
        else
          c.Add(v[k]);
      }
    });
  }
  return newest;
}

// Rows in [t0, t1) that are not gaps; buckets wholly inside take the summary's valid count, edge
// buckets are read row by row.
std::size_t LogReader::Count(double t0, double t1) const {
  const Impl& r = *impl_;
  std::lock_guard lock(r.mutex);
  std::size_t n = 0;
  for (std::size_t i = r.BucketAtOrAfter(t0); i < r.buckets.size(); ++i) {
    const Impl::Bucket& bk = r.buckets[i];
    if (bk.First() >= t1) break;
    if (bk.First() >= t0 && bk.Last() < t1) {
      n += bk.b.valid;
      continue;
    }
    r.ForRows(i, [&](const LogBlock& block, std::size_t row) {
      const double t = r.TimeOf(block, row);
      if (t >= t0 && t < t1 && !(block.flags[row] & kLogGapBit)) ++n;
    });
  }
  return n;
}

// Row nearest to t, or nullopt with no rows; only buckets i - 1 and i are read.
std::optional<TrendSource::Row> LogReader::Nearest(double t) const {
  const Impl& r = *impl_;
  std::lock_guard lock(r.mutex);
  if (r.buckets.empty()) return std::nullopt;
  const std::size_t i = r.BucketAtOrAfter(t);
  // The row at or after t lies in bucket i, the one before in it or at the end of the bucket before.
  std::optional<Row> before, after;
  const auto look = [&](std::size_t b) {
    r.ForRows(b, [&](const LogBlock& block, std::size_t row) {
      const double rt = r.TimeOf(block, row);
      if (rt < t)
        before = r.RowOf(block, row);
      else if (!after)
        after = r.RowOf(block, row);
    });
  };
  if (i > 0) look(i - 1);
  if (i < r.buckets.size()) look(i);
  if (!before) return after;
  if (!after) return before;
  // At equal distance the later row wins.
  return t - before->time < after->time - t ? before : after;
}

// Every row read from the samples: meant for the spans a view shows row by row.
std::vector<TrendSource::Row> LogReader::Rows(double t0, double t1) const {
  const Impl& r = *impl_;
  std::lock_guard lock(r.mutex);
  std::vector<Row> out;
  // Both ends inclusive, unlike Count.
  for (std::size_t i = r.BucketAtOrAfter(t0); i < r.buckets.size() && r.buckets[i].First() <= t1; ++i)
    r.ForRows(i, [&](const LogBlock& block, std::size_t row) {
      const double t = r.TimeOf(block, row);
      if (t >= t0 && t <= t1) out.push_back(r.RowOf(block, row));
    });
  return out;
}

// The flag state at t0 and then each time the flags change up to t1 inclusive; gap rows count as
// no flags set.
std::vector<std::pair<double, std::uint64_t>> LogReader::FlagEdges(double t0, double t1) const {
  const Impl& r = *impl_;
  std::lock_guard lock(r.mutex);
  std::vector<std::pair<double, std::uint64_t>> out;
  std::size_t i = r.BucketAtOrAfter(t0);
  // The state at t0 is that of the row before it; after a gap nothing is known to be set.
  std::uint64_t state = 0;
  const auto bitsOf = [](const LogBlock& block, std::size_t row) {
    return (block.flags[row] & kLogGapBit) ? std::uint64_t(0) : block.flags[row];
  };
  // When bucket i starts before t0, the state is that of its last row before t0, or else the end
  // of the bucket before.
  if (i < r.buckets.size() && r.buckets[i].First() < t0) {
    if (i > 0) state = r.buckets[i - 1].b.flagsLast;
    r.ForRows(i, [&](const LogBlock& block, std::size_t row) {
      if (r.TimeOf(block, row) < t0) state = bitsOf(block, row);
    });
  } else if (i > 0) {
    state = r.buckets[i - 1].b.flagsLast;
  }
  out.emplace_back(t0, state);
  for (; i < r.buckets.size() && r.buckets[i].First() <= t1; ++i) {
    const Impl::Bucket& bk = r.buckets[i];
    // Flags seldom change: a bucket inside the span without a change needs no samples read.
    if (bk.b.changes == 0 && bk.First() >= t0 && bk.Last() <= t1) {
      // A bucket with no changes can differ from the state only at its first row.
      if (bk.b.flagsFirst != state) out.emplace_back(bk.First(), state = bk.b.flagsFirst);
      continue;
    }
    r.ForRows(i, [&](const LogBlock& block, std::size_t row) {
      const double t = r.TimeOf(block, row);
      if (t < t0 || t > t1) return;
      const std::uint64_t bits = bitsOf(block, row);
      if (bits != state) out.emplace_back(t, state = bits);
    });
  }
  return out;
}

// An estimate: fixed parts, reserved bucket arrays, cached block bytes and a fixed allowance per
// cache entry.
std::size_t LogReader::MemoryBytes() const {
  const Impl& r = *impl_;
  std::lock_guard lock(r.mutex);
  return sizeof(Impl) + r.buckets.capacity() * sizeof(Impl::Bucket) +
         r.bucketChannels.capacity() * sizeof(LogBucketChannel) + r.cacheBytes +
         r.cache.size() * (sizeof(Impl::Cached) + 32);
}

}  // namespace zepra
