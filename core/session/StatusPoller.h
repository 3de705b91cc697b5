// Polls the controller's status on the link thread while the Monitor page is shown, and records samples.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

#include "core/recording/SampleRecord.h"
#include "core/session/AppContext.h"
#include "core/session/LinkThread.h"
#include "core/session/StatusDecode.h"
#include "link/Frame.h"

namespace zepra {

struct PollerTiming {
  std::chrono::milliseconds readWait{20};       // for the answer to the previous request
  std::chrono::milliseconds cycleSleep{100};    // after a cycle when not recording
  std::chrono::milliseconds drawWait{1000};     // longest wait for the window to draw a sample
  std::chrono::milliseconds datedCopyWait{1000};
};

using StatusFrame = std::array<std::uint8_t, kStatusFrameSize>;

// The 31-byte status frame found in the 64 data bytes of an input report: the
// first i in 0..33 where 7E 00 00 and the status command's CID1 (04) start;
// all zero when there is none.
StatusFrame FindStatusFrame(std::span<const std::uint8_t, kReportDataSize> received,
                            std::uint8_t cid1 = CommandInfo(Cmd::StatusRead).cid1);

class StatusPoller final : public MonitorWork {
 public:
  // Runs on the link thread after each good sample while the Monitor page is
  // current. It must get the sample drawn on the window thread and call `drawn`
  // afterwards; the poller waits for that, or for drawWait, or for a stop.
  using RefreshFn = std::function<void(std::function<void()> drawn)>;

  explicit StatusPoller(AppContext& ctx, RefreshFn refresh = {}, PollerTiming timing = {});
  ~StatusPoller() override;
  StatusPoller(const StatusPoller&) = delete;
  StatusPoller& operator=(const StatusPoller&) = delete;

  // Makes this the Monitor-mode work of the context's link thread and starts it.
  void Start();
  // Ends the link thread and waits for it; every wait of the poller watches the stop.
  void Stop();
  bool Running() const { return ctx_.linkThread.Running(); }

  const ReportBuffer& StatusRequest() const { return statusRequest_; }

  // MonitorWork, on the link thread.
  void Resume(std::stop_token stop) override;
  void Cycle(std::stop_token stop) override;
  void Finish() override;

 private:
  RecordingSite Site() const;
  void WaitForDraw(std::stop_token stop);
  void WriteRequest();

  AppContext& ctx_;
  RefreshFn refresh_;
  PollerTiming timing_;
  const ReportBuffer statusRequest_;
};

}  // namespace zepra
