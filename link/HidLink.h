// The one link to the controller: connection, raw report calls and the retrying Exchange.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <stop_token>

#include "link/DeviceWatcher.h"
#include "link/Frame.h"
#include "link/LinkDiagnosis.h"
#include "link/LinkSupervision.h"
#include "link/ReportDevice.h"

namespace zepra {

enum class ExchangeMode { Read, Restore, Write };

// Why an exchange got no good response, as the user is told it.
enum class ExchangeFailure {
  None,
  NotConnected,  // no controller could be opened
  NoAnswer,      // requests went out, nothing came back
  Garbled,       // reports came back, none a valid answer
  Refused,       // a valid answer that declined the write
  Stalled,       // a write to the device hung in the system
};

struct ExchangeResult {
  bool ok = false;          // a good response (write: valid and acknowledged)
  bool sawInvalid = false;  // some attempt validated a response and found it bad
  int lastCheck = 0;        // the check (1..8) that rejected the last bad response; 0 for none
  int attempts = 0;         // attempts made
  ExchangeFailure failure = ExchangeFailure::None;
};

// The reason in words for a message ("the controller did not answer"); empty for None.
const char* ExchangeFailureText(ExchangeFailure failure);

// A device write blocked at least this long counts as stalled.
constexpr int kWriteStallMs = 1000;

enum class ReadStatus { Report, Timeout, Lost, NotConnected };

// Whether an exchange renews or clears link supervision; the Test page's
// "Set" leaves it as it was.
enum class Supervise { Yes, No };

constexpr int kExchangeAttempts = 12;
constexpr int kExchangeWaitMs = 100;
constexpr int kWriteResponseCopy = 36;  // bytes write mode copies from the input report

class HidLink {
 public:
  explicit HidLink(ReportDevice& device, int exchangeWaitMs = kExchangeWaitMs)
      : HidLink(device, StandardModel(), exchangeWaitMs) {}
  HidLink(ReportDevice& device, const ControllerModel& model, int exchangeWaitMs = kExchangeWaitMs);
  ~HidLink();
  HidLink(const HidLink&) = delete;
  HidLink& operator=(const HidLink&) = delete;

  // Follows the watcher's plugs while it works: a controller pulled out counts
  // as lost at once (supervision down, link closed), and connecting looks only
  // at what it lists, so no failed exchange enumerates USB. Without one, or
  // while it does not work, every connect enumerates. nullptr stops watching;
  // the watcher must outlive the link or be replaced first.
  void Watch(DeviceWatcher* watcher);
  DeviceWatcher* Watcher() const { return watcher_; }
  // Talk to this controller only (a node or a serial number); empty: the
  // first one found. Closes a device that is not the one chosen. Waits for a
  // running exchange: call it on the link's own thread.
  void Choose(const std::string& nodeOrSerial);
  std::string Choice() const;
  // The node of the open device; empty when closed.
  std::string OpenNode() const;
  // After a plug event, on the link's own thread: closes a device that was
  // pulled out and opens the chosen (or first) one attached, so the next
  // request goes out at once. Returns Connected.
  bool FollowAttached();
  // Plug and unplug events heard so far, and a wait (at most `wait`, ended
  // by a stop) for one after the first `seen`; true when one came.
  std::uint64_t DeviceEvents() const;
  bool WaitForDeviceEvent(std::stop_token stop, std::uint64_t seen, std::chrono::milliseconds wait);

  // Finds and opens the controller; does not touch Connected.
  bool Connect();
  // Connected = Connect() when closed; returns Connected.
  bool EnsureConnected();
  // Closes the device; Connected = 0. Closing a closed link does nothing.
  void Close();
  bool Connected() const { return connected_.load(); }

  LinkSupervision& Supervision() { return supervision_; }
  // The controller model this link looks for and speaks.
  const ControllerModel& Model() const { return model_; }

  // Raw report calls for the status poller and the Test page. A lost link
  // closes the device. A request for another command than the one still
  // awaiting its answer first waits for that answer (at most AnswerWait after
  // it was asked for) and drops it, so answers never meet the wrong request.
  bool WriteReport(const ReportBuffer& request);
  ReadStatus ReadReport(int timeoutMs);
  // Copy of the last input report (byte 0 report id, frame from byte 1).
  std::array<std::uint8_t, kReportSize> InputReport() const;
  void ClearInputReport();
  // Drops input reports already queued (at most the 64 hidraw keeps); an
  // answer nobody waits for any more must not meet the next reader.
  void DiscardQueued();

  // True while the newest request written is younger than AnswerWait and unanswered.
  bool AwaitingAnswer() const;
  // How long an answer may still come: twice the latency last seen plus 20 ms,
  // from 100 ms to 1000 ms.
  std::chrono::milliseconds AnswerWait() const;

  // Writes the request and reads its answer, up to `attempts` times, each
  // read waiting the exchange wait. Read mode returns on the first valid
  // answer; restore and write modes check the last answer after the loop and
  // close the link when it is bad (write: or refused). Supervision hears of a
  // success as an answer and of anything else as a failure. The caller's
  // response buffer is cleared first. A stop request ends the attempts early,
  // as if they had all failed.
  ExchangeResult Exchange(const ReportBuffer& request, int requestLen,
                          std::span<std::uint8_t> response, int responseLen, ExchangeMode mode,
                          int attempts = kExchangeAttempts, Supervise supervise = Supervise::Yes,
                          std::stop_token stop = {});

  // What the link last saw of the controller; never waits for a device call.
  LinkDiagnosis Diagnosis() const { return diagnostics_.Snapshot(); }

  ReportLengths Lengths() const {
    std::lock_guard lock(mutex_);
    return lengths_;
  }

 private:
  bool ConnectLocked();
  void CloseLocked();
  void OnDeviceEvent(const DeviceEvent& event);
  bool WatcherWorks() const { return watcher_ && watcher_->Working(); }
  bool WriteLocked(const ReportBuffer& request);
  // `observe`: the outcome tells about the controller (not a drain of old reports).
  ReadStatus ReadLocked(int timeoutMs, bool observe = true);
  void DiscardQueuedLocked();
  void SettleLocked();
  std::chrono::milliseconds AnswerWaitLocked() const;

  using Clock = std::chrono::steady_clock;
  struct Asked {
    Clock::time_point at;
    std::uint8_t cid1;
  };

  ReportDevice& device_;
  const ControllerModel& model_;
  const int exchangeWaitMs_;
  mutable std::mutex mutex_;  // hidapi is not thread-safe: every device call holds it
  std::atomic<bool> connected_{false};
  LinkSupervision supervision_;
  ReportLengths lengths_{};
  std::array<std::uint8_t, kReportSize> input_{};
  bool writeStalled_ = false;  // the last device write blocked kWriteStallMs or longer
  std::deque<Asked> unanswered_;  // requests written and not yet answered, oldest first
  Clock::duration latency_{};     // request to answer, last seen
  ReportBuffer lastRequest_{};    // what the next report should answer
  LinkDiagnostics diagnostics_;
  DeviceWatcher* watcher_ = nullptr;
  int listenId_ = 0;
  mutable std::mutex nodeMutex_;  // the two below; never held across a device call
  std::string openNode_;
  std::string lastNode_;  // the node opened last, kept after a close
  std::string choice_;
  mutable std::mutex eventMutex_;
  std::condition_variable_any eventCv_;
  std::uint64_t events_ = 0;
};

// The message box text for an exchange outcome; nullptr when nothing is shown.
const char* ExchangeMessage(ExchangeMode mode, bool ok);

}  // namespace zepra
