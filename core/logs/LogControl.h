// The long log that runs now, if any: started and stopped by the window or zepractl, fed by the status poller.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/logs/LogStore.h"
#include "core/session/ControllerSession.h"

namespace zepra {

// Reads what a log session starts with through the session: firmware,
// identity (the serial number, else the device node) and every parameter
// group as the Backup page saves them. Runs where the link may be used (the
// link thread, or zepractl). Throws LogError naming the group that could not
// be read, or when `rateHz` is outside kLogMinHz..kLogMaxHz.
LogStart ReadLogStart(ControllerSession& session, const std::vector<TrendChannel>& channels, int rateHz,
                      std::string note, std::stop_token stop = {});

// Safe from any thread. The link thread only copies the writer under a short
// lock; starting and stopping (disk work) happen outside it.
class LogControl {
 public:
  using Clock = std::chrono::steady_clock;

  // Begins a session in `store` (which must outlive it). Throws LogError when
  // a log runs already or the session cannot begin.
  void Start(LogStore& store, const LogStart& start);
  // Ends the running log; its session, or nullopt when none ran. A log that
  // stopped by itself (disk full) is ended here too: its session comes back.
  std::optional<std::int64_t> Stop();

  // Link thread: the poller hands every valid sample and every gap; those
  // taken before the running log began are left out.
  void Append(Clock::time_point at, std::span<const float> values, std::uint64_t flags);
  void AppendGap(Clock::time_point at);

  // What the "Log" button and the status line show.
  struct Status {
    bool running = false;
    std::int64_t session = 0;  // the running one, or the last one
    int rateHz = 0;
    std::chrono::steady_clock::duration elapsed{};
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    std::string error;  // why the last log stopped by itself
  };
  Status Now() const;
  // The pace the poller must keep at least while a log runs; 0 when none runs
  // (also once the log stopped by itself).
  int RateHz() const;

 private:
  std::shared_ptr<LogWriter> Writer() const;
  // The writer for a sample taken `at`; none for one from before the log began.
  std::shared_ptr<LogWriter> Writer(Clock::time_point at) const;
  std::shared_ptr<LogWriter> RetireLocked();
  static Status Snapshot(const LogWriter& w, bool stopped);

  mutable std::mutex mutex_;
  std::shared_ptr<LogWriter> writer_;  // the running log, or one that stopped by itself
  bool starting_ = false;
  Clock::time_point started_{};
  Status last_;  // of the last log ended
};

}  // namespace zepra
