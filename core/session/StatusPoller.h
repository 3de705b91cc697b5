// Polls the controller's status on the link thread while the Monitor page is shown (or a log runs), records samples and feeds the live trend and the log.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
  std::chrono::milliseconds fastDrawGap{33};    // fast pace: at most one draw asked for in this time
};

// The fast pace's range, in requests a second; 500 is the recordings' 2 ms pace.
inline constexpr int kFastPollMinHz = 50;
inline constexpr int kFastPollMaxHz = 500;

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
  // afterwards; at the normal pace the poller waits for that, or for drawWait,
  // or for a stop. At the fast pace it never waits: it asks again only once
  // `drawn` came and fastDrawGap has passed.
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

  // MonitorWork, on the link thread. While a log runs the poller keeps going
  // on every page but the Test page, at least at the log's rate.
  bool InIdleToo() const override;
  void Resume(std::stop_token stop) override;
  void Cycle(std::stop_token stop) override;
  void Finish() override;

 private:
  using Clock = std::chrono::steady_clock;

  RecordingSite Site() const;
  void WaitForDraw(std::stop_token stop);
  void AskForDraw();
  void WriteRequest();
  // The fast pace now asked for and allowed, or 0 for the normal one.
  int FastHz(bool recording) const;
  // Sleeps until the next tick of the fast pace; a schedule that fell a
  // whole period behind starts again from now instead of catching up.
  void SleepUntilTick(std::stop_token stop, int hz);
  // The dashboard's wheel and gear, so the trend's speed never disagrees with it.
  void AppendSample(Clock::time_point at, const StatusReading& reading, double wheel, double ratio);
  void AppendGap(Clock::time_point at);
  // A gap once no valid answer has come for longer than `limit`.
  void CheckSilence(Clock::time_point now, Clock::duration limit);
  Clock::duration SilenceLimit(int hz, const RecordingState& recording, bool recordingPaces) const;

  AppContext& ctx_;
  RefreshFn refresh_;
  PollerTiming timing_;
  const ReportBuffer statusRequest_;

  // Link thread only.
  std::optional<Clock::time_point> lastValid_;  // arrival of the last valid answer
  bool gapOpen_ = false;                        // a gap follows the last sample already
  int tickHz_ = 0;                              // the pace `tick_` counts in; 0 when not fast
  Clock::time_point tick_{};                    // the last request written at the fast pace
  Clock::time_point lastDrawAsk_{};
  std::shared_ptr<std::atomic<bool>> drawPending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zepra
