/*
 * Implements the zepractl log subcommands. LogCli registers start, stop, list, show and export
 * with CLI11. Run dispatches to one of them and turns a LogFailure or LogError into a message on
 * err and an exit status. Start runs a logger in the foreground: it installs the end-signal
 * handlers, takes LoggerLock on the pid file beside the database, reads the log start, then lets a
 * StatusPoller feed the log until a signal, the duration or the log itself ends it. Stop finds
 * that logger through the pid file, checks that it is this user's zepractl, sends SIGTERM and
 * waits for the flock to be let go. List, Show and Export only read the LogStore and need no
 * controller.
 */
#include "cli/LogCommands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/Zepractl.h"
#include "core/config/VehicleSettingsFile.h"
#include "core/logs/LogControl.h"
#include "core/logs/LogStore.h"
#include "core/screen/Format.h"
#include "core/screen/ShownText.h"
#include "core/session/AppContext.h"
#include "core/session/StatusPoller.h"

namespace zepra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Thrown by the commands below and caught in LogCli::Run, which prints text after "zepractl: " and
// returns status as the exit code.
struct LogFailure {
  int status;
  std::string text;
};

// ---- texts

// Local time; `iso` puts the T of ISO 8601 between date and time.
std::string LocalText(std::chrono::system_clock::time_point t, bool iso = false) {
  // localtime_r fills a caller-owned tm, so no static buffer is shared between calls; the 32-byte
  // buffer holds the 19 characters of either format plus the terminator.
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  char text[32];
  std::strftime(text, sizeof text, iso ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Characters on the terminal: units such as ℃ take several bytes but one column.
std::size_t Columns(const std::string& text) {
  std::size_t n = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so one per code point: "20
  // ℃" is six bytes but 4 columns.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Seconds from a session's start to its end, as a fraction, for the duration texts and the JSON
// "seconds" field.
double Seconds(const LogSessionInfo& s) { return std::chrono::duration<double>(s.end - s.start).count(); }

// ---- the logger's pid file

// Holds "PID SESSION" of the running logger under an exclusive flock, so a
// logger that died leaves a file anyone can tell for stale.
class LoggerLock {
 public:
  // The open refuses a symlink at the pid path (O_NOFOLLOW). LOCK_NB makes a lock held by another
  // logger fail at once instead of blocking.
  explicit LoggerLock(fs::path path) : path_(std::move(path)) {
    for (;;) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd_ < 0)
        throw LogFailure{kExitUsage, "the logger's pid file " + path_.string() + " cannot be made: " + std::strerror(errno)};
      // Another process holds the lock: its pid and session are read, waiting briefly if it has
      // not written them yet, only to name it in the refusal.
      if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const auto [pid, session] = ReadWritten(fd_);
        ::close(fd_);
        throw LogFailure{kExitUsage, Format("a log is running already (zepractl pid %ld, session %lld); "
                                            "zepractl log stop ends it",
                                            pid, static_cast<long long>(session))};
      }
      // A stop may have removed the file of a dead logger between our open and lock: lock the one in place.
      if (SameFile(fd_, path_)) break;
      ::close(fd_);
    }
    // Writes this pid with session 0 at once, so a stop that comes before the log has begun
    // already finds the process; Start rewrites it with the real session.
    Write(0);
  }
  // Unlinks only while the path still names the locked file, so a newer logger's file that took
  // its place is left alone; closing the descriptor releases the flock.
  ~LoggerLock() {
    if (SameFile(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
  }
  LoggerLock(const LoggerLock&) = delete;
  LoggerLock& operator=(const LoggerLock&) = delete;

  // Throws LogFailure when the write or the truncate fails; the rest of the file past the new text
  // is cut, so a shorter line replaces a longer one whole.
  void Write(std::int64_t session) {
    const std::string text = Format("%ld %lld\n", static_cast<long>(::getpid()), static_cast<long long>(session));
    // Written over and then cut, so a reader never finds it empty.
    if (::pwrite(fd_, text.data(), text.size(), 0) != ssize_t(text.size()) || ::ftruncate(fd_, off_t(text.size())) != 0)
      throw LogFailure{kExitUsage, "the logger's pid file " + path_.string() + " cannot be written: " + std::strerror(errno)};
  }

  // Reads from offset 0 without moving the file offset. Empty or unparsable text gives {0, 0}; a
  // text with only a pid gives that pid with session 0, since one matched field is enough.
  static std::pair<long, std::int64_t> Read(int fd) {
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    long pid = 0;
    long long session = 0;
    if (n > 0 && std::sscanf(text, "%ld %lld", &pid, &session) >= 1) return {pid, session};
    return {0, 0};
  }

  // The logger locks a moment before it writes its pid.
  static std::pair<long, std::int64_t> ReadWritten(int fd) {
    auto read = Read(fd);
    // Polls up to 100 times, 10 ms apart (about a second), until a positive pid appears; after
    // that whatever was last read is returned, possibly {0, 0}.
    for (int i = 0; i < 100 && read.first <= 0; ++i) {
      std::this_thread::sleep_for(10ms);
      read = Read(fd);
    }
    return read;
  }

  // Compares device and inode of the open descriptor with what the path names now; lstat does not
  // follow a symlink. A missing path or a failed stat gives false.
  static bool SameFile(int fd, const fs::path& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// ---- signals that end a foreground log

volatile std::sig_atomic_t gEndSignal = 0;

// Only stores the signal number in a volatile sig_atomic_t; Start's wait loop polls it.
extern "C" void OnEndSignal(int signal) { gEndSignal = signal; }

class EndSignals {
 public:
  // Clears any signal left from an earlier run, then installs OnEndSignal for each signal in
  // kSignals, saving the earlier action of each in old_. sa_flags stay zero.
  EndSignals() {
    gEndSignal = 0;
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &old_[i]);
  }
  // Puts back the saved actions, so the handlers last exactly as long as this object.
  ~EndSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  // One saved action per entry of kSignals, at the same index.
  struct sigaction old_[std::size(kSignals)] {};
};

// ---- commands

// The wheel and gear the window keeps, so the logged vehicle speed is the dashboard's.
void LoadVehicle(VehicleSettings& vehicle, std::ostream& err) {
  // A missing file leaves the defaults in place. symlink_status makes a dangling symlink count as
  // present, so Load reports it. A failed load is told on err but does not stop the log.
  const fs::path path = DefaultSettingsPath();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  std::string failure;
  if (!VehicleSettingsFile(path).Load(vehicle, &failure)) err << "zepractl: " << ShownText(failure, 400) << "\n";
}

// Runs one log in the foreground and returns kExitOk when it ends normally; failures throw
// LogFailure.
int Start(HidLink& link, const fs::path& dir, int rateHz, const std::string& note, double duration,
          std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // An existing folder is no error; only a folder that cannot be made ends the command.
  fs::create_directories(dir, ec);
  if (ec) throw LogFailure{kExitUsage, "the log folder " + dir.string() + " cannot be made: " + ec.message()};
  // From here a stop ends the run cleanly, also while the groups are read.
  const EndSignals signals;
  // Declared after the signal handlers, so it is destroyed before them: the pid file is gone
  // before the earlier actions return. A SIGTERM that arrives while the file exists is caught
  // rather than ending the process.
  LoggerLock lock(dir / kLoggerPidFile);
  LogStore store(dir);
  RecordingNotifier notifier;  // nothing here records; the poller wants one
  AppContext ctx(link, notifier, dir);
  // The vehicle settings are loaded before the poller starts, so every sample uses them.
  LoadVehicle(ctx.vehicle, err);
  // Off the Monitor page: the poller runs for the log alone.
  ctx.linkThread.SetMode(PollMode::Idle);
  LogStart start;
  try {
    // ReadLogStart reads every group; a LogError there is a controller failure, and the lock and
    // handlers are undone as the exception unwinds.
    start = ReadLogStart(ctx.session, ctx.trendChannels, rateHz, note);
  } catch (const LogError& e) {
    throw LogFailure{kExitController, e.what()};
  }
  // A signal that came during the group reads ends the command here with exit 0, before any
  // session is made.
  if (gEndSignal) {
    out << "Stopped before the log began.\n";
    return kExitOk;
  }
  ctx.log.Start(store, start);
  // The session number is known only after Start; it goes into the pid file so that log stop can
  // report it.
  const std::int64_t session = ctx.log.Now().session;
  lock.Write(session);
  StatusPoller poller(ctx);
  poller.Start();
  out << "Logging session " << session << " at " << rateHz << " samples a second into " << store.File().string()
      << "; Ctrl+C or zepractl log stop ends it.\n"
      << std::flush;
  // Without --duration (0) the deadline is 1e9 s away, in effect none. For example, --duration 2.5
  // gives a deadline 2.5 s from now, converted to steady_clock ticks.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                         duration > 0 ? duration : 1e9));
  // Checks every 20 ms for a signal, the deadline, or the log no longer running by itself.
  while (!gEndSignal && std::chrono::steady_clock::now() < until && ctx.log.Now().running)
    std::this_thread::sleep_for(20ms);
  // The poller stops before the log, so the log is stopped only after sampling has ended.
  poller.Stop();
  ctx.log.Stop();
  const LogControl::Status s = ctx.log.Now();
  out << "Session " << s.session << " ended after " << LogDurationText(std::chrono::duration<double>(s.elapsed).count())
      << ": " << s.samples << " samples, " << LogSizeText(s.bytes) << ".\n";
  // An error kept by the log is reported after the summary and gives kExitUsage.
  if (!s.error.empty()) throw LogFailure{kExitUsage, s.error};
  return kExitOk;
}

// Returns kExitOk after stopping a logger, kExitDifferent when none is running; refusals and
// timeouts throw LogFailure.
int Stop(const fs::path& dir, std::ostream& out) {
  const fs::path path = dir / kLoggerPidFile;
  // O_NOFOLLOW refuses a symlink. ENOENT means no logger holds the folder now, which is told with
  // exit 1 (kExitDifferent).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) throw LogFailure{kExitUsage, path.string() + " cannot be read: " + std::strerror(errno)};
    out << "No log is running: no zepractl log start writes to " << dir.string() << ".\n";
    return kExitDifferent;
  }
  // Closes the descriptor on every return and throw below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Read before locking, so a logger that died can be named in the message.
  auto [pid, session] = LoggerLock::Read(fd);
  // A shared lock can only be had while nobody holds the exclusive one, so success means no logger
  // is alive. The file is removed only while the path still names it.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    // Nobody holds it: the logger was killed, or ended just now.
    if (LoggerLock::SameFile(fd, path)) ::unlink(path.c_str());
    out << "No log is running";
    if (pid) out << Format(" (zepractl pid %ld ended without removing its pid file, which is gone now)", pid);
    out << ".\n";
    return kExitDifferent;
  }
  // Read again with waiting, since a logger that just locked may not have written its pid yet.
  std::tie(pid, session) = LoggerLock::ReadWritten(fd);
  if (pid <= 0) throw LogFailure{kExitUsage, path.string() + " names no process"};
  // A signal goes only to a logger of this user's: a pid file someone else
  // wrote, or a pid that is no zepractl now, is refused.
  struct stat st {};
  // The pid file must belong to the real user of this process.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid())
    throw LogFailure{kExitUsage, path.string() + " is not this user's; no process was stopped"};
  std::string comm;
  // /proc/PID/comm holds the process name; a process that is gone leaves comm empty, which is
  // refused too.
  std::getline(std::ifstream(Format("/proc/%ld/comm", pid)), comm);
  if (comm != "zepractl")
    throw LogFailure{kExitUsage, Format("%s names pid %ld, which is no zepractl; no process was stopped",
                                        path.string().c_str(), pid)};
  // ESRCH means the process is already gone, which is not an error: the wait below then finds the
  // lock free.
  if (::kill(pid_t(pid), SIGTERM) != 0 && errno != ESRCH)
    throw LogFailure{kExitUsage, Format("zepractl pid %ld cannot be stopped: %s", pid, std::strerror(errno))};
  // It commits what is left and lets go of the lock as it ends.
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Polls every 10 ms for up to 10 s until a shared lock succeeds, that is, until the logger has
  // let go of its exclusive lock.
  while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > until)
      throw LogFailure{kExitController, Format("zepractl pid %ld was asked to stop but still runs after 10 s", pid)};
    std::this_thread::sleep_for(10ms);
  }
  out << "Stopped the log of zepractl pid " << pid;
  // Session 0 means the logger had not begun its log; then only the pid is told. A session the
  // store does not know adds nothing either.
  if (session > 0) {
    const LogStore store(dir);
    if (const auto s = store.Session(session))
      out << ": session " << session << ", " << LogDurationText(Seconds(*s)) << ", " << s->samples << " samples, "
          << LogSizeText(s->bytes);
  }
  out << ".\n";
  return kExitOk;
}

// The store of a folder that has one; nullopt (creating nothing) when it has none.
std::optional<fs::path> ExistingStore(const fs::path& dir) {
  // An error from exists counts as no database.
  std::error_code ec;
  if (!fs::exists(dir / LogStore::kFileName, ec)) return std::nullopt;
  return dir;
}

// A folder without a database gives no sessions: "[]" as JSON, or the "No log sessions" line as a
// table.
int List(const fs::path& dir, bool json, std::ostream& out) {
  std::vector<LogSessionInfo> sessions;
  if (const auto folder = ExistingStore(dir)) sessions = LogStore(*folder).Sessions();
  if (json) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const LogSessionInfo& s : sessions)
      j.push_back({{"id", s.id},
                   {"start", LocalText(s.start, true)},
                   {"end", LocalText(s.end, true)},
                   {"seconds", Seconds(s)},
                   {"finished", s.finished},
                   {"samples", s.samples},
                   {"bytes", s.bytes},
                   {"rate_hz", s.rateHz},
                   {"firmware", s.firmware},
                   {"controller", s.identity},
                   {"note", s.note}});
    // The replace handler swaps invalid UTF-8, as in a note or firmware text, for U+FFFD instead
    // of throwing.
    out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return kExitOk;
  }
  if (sessions.empty()) {
    out << "No log sessions in " << dir.string() << ".\n";
    return kExitOk;
  }
  std::vector<std::vector<std::string>> rows = {{"ID", "Date", "Duration", "Samples", "Size", "Firmware", "Note"}};
  for (const LogSessionInfo& s : sessions)
    rows.push_back({std::to_string(s.id), LocalText(s.start), LogDurationText(Seconds(s)) + (s.finished ? "" : " (open)"),
                    std::to_string(s.samples), LogSizeText(s.bytes), s.firmware.empty() ? "-" : ShownText(s.firmware),
                    ShownText(s.note, 60)});
  // Widths are taken in terminal columns, so cells with multibyte units still line up. Each cell
  // but the last is padded to its column's width plus two spaces: with "ID" as the widest cell
  // (2), the cell "7" gets 3 spaces.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], Columns(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(width[c] + 2 - Columns(row[c]), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  return kExitOk;
}

// Returns a copy of the session's info; an unknown id throws with a hint to log list.
LogSessionInfo SessionOrFail(const LogStore& store, std::int64_t id) {
  if (auto s = store.Session(id)) return *s;
  throw LogFailure{kExitUsage, "there is no log session " + std::to_string(id) + " in " + store.File().string() +
                                   " (zepractl log list shows them)"};
}

// Prints the session's fields, then a table of each channel's lowest and highest value.
int Show(const fs::path& dir, std::int64_t id, std::ostream& out) {
  const auto folder = ExistingStore(dir);
  if (!folder) throw LogFailure{kExitUsage, "there is no log database in " + dir.string()};
  const LogStore store(*folder);
  const LogSessionInfo s = SessionOrFail(store, id);
  out << "Session:     " << s.id << "\n"
      << "Started:     " << LocalText(s.start) << "\n"
      << "Ended:       " << LocalText(s.end) << (s.finished ? "" : " (open: still running, or cut off)") << "\n"
      << "Duration:    " << LogDurationText(Seconds(s)) << "\n"
      << "Rate:        " << s.rateHz << " samples a second\n"
      << "Samples:     " << s.samples << "\n"
      << "Size:        " << LogSizeText(s.bytes) << "\n"
      << "Firmware:    " << (s.firmware.empty() ? "-" : ShownText(s.firmware)) << "\n"
      << "Controller:  " << (s.identity.empty() ? "-" : ShownText(s.identity)) << "\n"
      << "Note:        " << ShownText(s.note, 400) << "\n";
  // One column over the whole session: each channel's lowest and highest value.
  const LogReader reader(store, id);
  std::vector<std::vector<TrendSource::Column>> columns;
  // Columns are made, one single-entry vector per channel, only when the reader reports a span;
  // otherwise they stay empty and every channel shows "-".
  if (const auto span = reader.Span()) {
    columns.assign(reader.ChannelCount(), std::vector<TrendSource::Column>(1));
    reader.ReduceGrid(span->second + 1.0, 0, 1, columns);
  }
  // The first column is as wide as the widest of "Channel" and the channel labels with their unit
  // in brackets.
  std::size_t w = std::string("Channel").size();
  std::vector<std::string> names;
  for (const TrendChannel& c : s.channels) {
    names.push_back(c.label + (c.unit.empty() ? "" : " [" + c.unit + "]"));
    w = std::max(w, Columns(names.back()));
  }
  // The std::min keeps the unsigned subtraction from wrapping below zero.
  const auto pad = [&](const std::string& t) { return t + std::string(w - std::min(w, Columns(t)), ' '); };
  out << "\n" << pad("Channel") << "  " << Format("%12s  %12s", "Min", "Max") << "\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The size check covers empty columns and channels beyond what the reader returned.
    const bool any = i < columns.size() && columns[i][0].any;
    out << pad(names[i]) << "  "
        << (any ? Format("%12.6g  %12.6g", double(columns[i][0].min), double(columns[i][0].max))
                : Format("%12s  %12s", "-", "-"))
        << "\n";
  }
  return kExitOk;
}

// Written beside the target and renamed into place, so a failed export leaves no half file under its name.
template <class WriteFn>
void WriteFile(const std::string& target, const char* what, WriteFn write) {
  // The temporary name carries the pid, so two exports to one target do not share a part file.
  const fs::path path(target);
  const fs::path part = path.string() + Format(".part-%ld", static_cast<long>(::getpid()));
  std::ofstream f(part, std::ios::binary | std::ios::trunc);
  if (!f) throw LogFailure{kExitUsage, "the " + std::string(what) + " " + target + " cannot be written: " + std::strerror(errno)};
  // A throw from write or close removes the part file and is rethrown unchanged.
  try {
    write(f);
    f.close();
    // Closing flushes the stream, so a full disk shows up here.
    if (!f) throw LogFailure{kExitUsage, "the " + std::string(what) + " " + target + " cannot be written: " + std::strerror(errno)};
  } catch (...) {
    std::error_code ec;
    fs::remove(part, ec);
    throw;
  }
  std::error_code ec;
  // The part file sits in the target's folder, so the rename replaces the target in one step.
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    throw LogFailure{kExitUsage, "the " + std::string(what) + " " + target + " cannot be written: " + ec.message()};
  }
}

// Writes the session's CSV, its configuration JSON, or both; returns kExitOk or throws LogFailure.
int Export(const fs::path& dir, std::int64_t id, std::string csv, const std::string& config, std::ostream& out,
           std::ostream& err) {
  // With neither option the CSV goes to the standard output.
  if (csv.empty() && config.empty()) csv = "-";
  // Both on the standard output would mix two formats in one stream.
  if (csv == "-" && config == "-") throw LogFailure{kExitUsage, "--csv and --config cannot both go to the standard output"};
  const auto folder = ExistingStore(dir);
  if (!folder) throw LogFailure{kExitUsage, "there is no log database in " + dir.string()};
  const LogStore store(*folder);
  // An unknown id fails here, before any file is made.
  SessionOrFail(store, id);
  // What was written is told where it does not mix with an export on the standard output.
  std::ostream& told = (csv == "-" || config == "-") ? err : out;
  if (!config.empty()) {
    const std::string json = store.ConfigurationJson(id);
    // An empty text means the store kept no configuration for this session.
    if (json.empty()) throw LogFailure{kExitUsage, "log session " + std::to_string(id) + " keeps no configuration"};
    if (config == "-") {
      out << json;
    } else {
      WriteFile(config, "configuration file", [&](std::ostream& f) { f << json; });
      told << "Wrote the configuration of session " << id << " to " << config << "\n";
    }
  }
  if (!csv.empty()) {
    if (csv == "-") {
      store.ExportCsv(id, out);
    } else {
      std::uint64_t rows = 0;
      // The row count comes out of the lambda, because ExportCsv returns it.
      WriteFile(csv, "CSV file", [&](std::ostream& f) { rows = store.ExportCsv(id, f); });
      told << "Wrote " << rows << " rows of session " << id << " to " << csv << "\n";
    }
  }
  // Catches a failed write to the standard output, such as a full disk.
  if (!out.flush()) throw LogFailure{kExitUsage, std::string("the output cannot be written: ") + std::strerror(errno)};
  return kExitOk;
}

}  // namespace

// Each subcommand's pointer is kept so Run can test which one was parsed. The option targets are
// members, so they stay valid after parsing. show and export share id_, which works because log
// requires exactly one subcommand.
LogCli::LogCli(CLI::App& app) {
  log_ = app.add_subcommand("log", "Long logs of the live status: start and stop one, list, show and export sessions");
  log_->require_subcommand(1);
  // Gives each subcommand its own --logs option, all writing dir_.
  const auto logsOption = [&](CLI::App* cmd) {
    cmd->add_option("--logs", dir_, "Folder of the log database (default: $XDG_DATA_HOME/zepra, else ~/.local/share/zepra)")
        ->type_name("DIR");
  };
  start_ = log_->add_subcommand(
      "start", "Read every group, then log the status in the foreground until Ctrl+C, --duration or zepractl log stop");
  // The rate must lie in kLogMinHz..kLogMaxHz; capture_default_str shows the default 100 in the
  // help.
  start_->add_option("--rate", rateHz_, "Samples a second")
      ->capture_default_str()
      ->check(CLI::Range(kLogMinHz, kLogMaxHz))
      ->type_name("HZ");
  start_->add_option("--note", note_, "Words kept with the session")->type_name("TEXT");
  start_->add_option("--duration", duration_, "Stop after this many seconds")
      ->check(CLI::PositiveNumber)
      ->type_name("S");
  logsOption(start_);
  stop_ = log_->add_subcommand("stop", "Stop the log a zepractl log start runs, and wait until it has ended");
  logsOption(stop_);
  list_ = log_->add_subcommand("list", "One line per session: id, date, duration, samples, size, firmware, note");
  list_->add_flag("--json", json_, "JSON instead of a table");
  logsOption(list_);
  show_ = log_->add_subcommand("show", "A session's details and each channel's lowest and highest value");
  show_->add_option("ID", id_, "The session, as log list shows it")->required();
  logsOption(show_);
  export_ = log_->add_subcommand("export", "Write a session as CSV (the default, to the standard output), "
                                           "or its configuration as the Backup page's JSON");
  export_->add_option("ID", id_, "The session, as log list shows it")->required();
  export_->add_option("--csv", csv_, "CSV file to write; - is the standard output")->type_name("FILE");
  export_->add_option("--config", config_, "Configuration file (JSON) to write; - is the standard output")
      ->type_name("FILE");
  logsOption(export_);
}

// An empty dir_ means LogStore's default folder. start needs a link; given none it matches no
// branch and returns kExitUsage.
int LogCli::Run(HidLink* link, std::ostream& out, std::ostream& err) const {
  const fs::path dir = dir_.empty() ? LogStore::DefaultFolder() : fs::path(dir_);
  try {
    if (*start_ && link) return Start(*link, dir, rateHz_, note_, duration_, out, err);
    if (*stop_) return Stop(dir, out);
    if (*list_) return List(dir, json_, out);
    if (*show_) return Show(dir, id_, out);
    if (*export_) return Export(dir, id_, csv_, config_, out, err);
  } catch (const LogFailure& f) {
    err << "zepractl: " << f.text << "\n";
    return f.status;
  } catch (const LogError& e) {
    err << "zepractl: " << e.what() << "\n";
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace zepra
