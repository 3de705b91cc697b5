#include "core/session/StatusPoller.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/recording/DatedCopy.h"
#include "core/screen/StatusWords.h"

namespace zepra {
namespace {

using std::chrono::milliseconds;

}  // namespace

StatusFrame FindStatusFrame(std::span<const std::uint8_t, kReportDataSize> r, std::uint8_t cid1) {
  StatusFrame frame{};
  for (std::size_t i = 0; i <= kReportDataSize - kStatusFrameSize; ++i) {
    if (r[i] == kSOI && r[i + 1] == 0x00 && r[i + 2] == 0x00 && r[i + 3] == cid1) {
      std::copy_n(r.begin() + std::ptrdiff_t(i), kStatusFrameSize, frame.begin());
      break;
    }
  }
  return frame;
}

StatusPoller::StatusPoller(AppContext& ctx, RefreshFn refresh, PollerTiming timing)
    : ctx_(ctx), refresh_(std::move(refresh)), timing_(timing), statusRequest_(BuildRequest(ctx.link.Model(), Cmd::StatusRead)) {}

StatusPoller::~StatusPoller() { Stop(); }

void StatusPoller::Start() { ctx_.linkThread.Start(*this); }

void StatusPoller::Stop() { ctx_.linkThread.Stop(); }

void StatusPoller::WriteRequest() {
  if (ctx_.link.EnsureConnected()) ctx_.link.WriteReport(statusRequest_);
}

void StatusPoller::Resume(std::stop_token stop) {
  tickHz_ = 0;  // the fast schedule starts afresh after someone else had the line
  // A request still on its way from before a pause will be answered.
  if (!ctx_.link.AwaitingAnswer()) WriteRequest();
  SleepUnlessStopped(stop, milliseconds(20));
}

void StatusPoller::Finish() {
  // A batch still open is closed and copied, so nothing recorded is lost.
  ctx_.recording.PollerFinish(Site());
}

bool StatusPoller::InIdleToo() const { return ctx_.log.RateHz() > 0; }

void StatusPoller::Cycle(std::stop_token stop) {
  HidLink& link = ctx_.link;
  // Read every cycle, so a change of page, window, pace or log is followed at once.
  const int logHz = ctx_.log.RateHz();
  // Recordings sample on the Monitor page only; elsewhere a log keeps the poller going.
  const bool monitor = !logHz || ctx_.linkThread.Mode() == PollMode::Monitor;
  const RecordingState recording = monitor ? ctx_.recording.State() : RecordingState{};
  int hz = monitor ? FastHz(recording.active) : 0;
  // The fastest pace asked for wins. A recording slower than the log keeps
  // its own interval between records while the log paces the poller.
  const bool recordingPaces = recording.active && (!logHz || recording.interval * logHz <= 1000);
  if (!recordingPaces) hz = std::max(hz, logHz);
  if (!hz) tickHz_ = 0;
  const Clock::duration silenceLimit = SilenceLimit(hz, recording, recordingPaces);
  const bool wasConnected = link.Connected();
  const std::uint64_t plugs = link.DeviceEvents();
  // A controller just found is asked at once.
  if (link.EnsureConnected() && !wasConnected && !link.AwaitingAnswer()) link.WriteReport(statusRequest_);
  if (link.Connected()) {
    const auto readWait = int(timing_.readWait.count());
    if (link.ReadReport(readWait) != ReadStatus::Report) {
      if (!link.Connected()) AppendGap(Clock::now());
      else CheckSilence(Clock::now(), silenceLimit);
      // No answer yet (or the link just went): go round at once, asking again
      // only when the last request can no longer be answered. One request at
      // a time keeps a slow controller's answers from piling up behind it.
      if (link.Connected() && !link.AwaitingAnswer()) link.WriteReport(statusRequest_);
      return;
    }
  }
  const Clock::time_point arrived = Clock::now();
  const auto report = link.InputReport();
  const StatusFrame frame = FindStatusFrame(std::span<const std::uint8_t, kReportDataSize>(report.data() + 1, 64),
                                            link.Model().CommandOf(Cmd::StatusRead).cid1);

  const bool valid = link.Connected() && ValidateResponse(statusRequest_, RequestFrameLength(Cmd::StatusRead),
                                                         frame, kStatusFrameSize);
  if (valid) {
    // Only a valid answer keeps the link up; a garbled one must not.
    link.Supervision().AnswerReceived();
    const double wheel = ctx_.vehicle.WheelDiameter;
    const double ratio = ctx_.vehicle.GearRatio;
    const auto info = std::span<const std::uint8_t, kStatusInfoSize>(frame.data() + INFO, kStatusInfoSize);
    const StatusReading reading = ReadChannels(link.Model(), info);
    ctx_.telemetry.Update([&](TelemetrySample& s) { ApplyStatus(link.Model(), reading, wheel, ratio, s); });
    CheckSilence(arrived, silenceLimit);  // the wait before this answer may have been a silence
    AppendSample(arrived, reading, wheel, ratio);
    if (ctx_.linkThread.Mode() == PollMode::Monitor) {
      // At the fast pace the link never waits for the screen.
      if (hz) AskForDraw();
      else WaitForDraw(stop);
    }
  } else {
    // Not connected, or an answer that failed validation.
    AppendGap(arrived);
  }
  const bool fast = hz && link.Connected();
  if (fast) SleepUntilTick(stop, hz);
  // The request for the next cycle, unless answers to earlier ones are still
  // due: they drain first, so the dashboard catches up with the controller.
  if (!link.AwaitingAnswer()) WriteRequest();
  // Only a status answer becomes a record; without one the step still
  // carries out stops and batch ends.
  const std::span<const std::uint8_t> answer = valid ? std::span<const std::uint8_t>(frame) : std::span<const std::uint8_t>();
  const bool recorded = monitor && ctx_.recording.PollerStep(stop, answer, Site(), recording.active && !recordingPaces);
  // A plug or unplug ends the pause: the link follows it at once.
  if (!recorded && !fast) link.WaitForDeviceEvent(stop, plugs, timing_.cycleSleep);
}

int StatusPoller::FastHz(bool recording) const {
  // A recording keeps its own pace; a hidden window needs no fast samples.
  if (recording || ctx_.windowHidden.load()) return 0;
  const int hz = ctx_.fastPollHz.load();
  return hz > 0 ? std::clamp(hz, kFastPollMinHz, kFastPollMaxHz) : 0;
}

void StatusPoller::SleepUntilTick(std::stop_token stop, int hz) {
  const Clock::duration period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
  const Clock::time_point now = Clock::now();
  Clock::time_point next = tick_ + period;
  if (tickHz_ != hz || next + period < now) next = now;
  tickHz_ = hz;
  tick_ = next;
  if (next <= now) return;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_until(lock, stop, next, [] { return false; });
}

StatusPoller::Clock::duration StatusPoller::SilenceLimit(int hz, const RecordingState& recording,
                                                        bool recordingPaces) const {
  Clock::duration period = timing_.cycleSleep;
  if (recordingPaces) period = milliseconds(std::max(recording.interval, 2));
  else if (hz) period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
  return std::max<Clock::duration>(milliseconds(250), 3 * period);
}

void StatusPoller::AppendSample(Clock::time_point at, const StatusReading& reading, double wheel, double ratio) {
  const std::vector<float> values = TrendValues(ctx_.trendChannels, reading.channels, wheel, ratio);
  const std::uint64_t flags = TrendFlags(reading.flags);
  ctx_.trend.Append(at, values, flags);
  ctx_.log.Append(at, values, flags);
  lastValid_ = at;
  gapOpen_ = false;
}

void StatusPoller::AppendGap(Clock::time_point at) {
  if (gapOpen_) return;
  ctx_.trend.AppendGap(at);
  ctx_.log.AppendGap(at);
  gapOpen_ = true;
}

void StatusPoller::CheckSilence(Clock::time_point now, Clock::duration limit) {
  // Marked where the silence became too long, so the line stops there.
  if (lastValid_ && now - *lastValid_ > limit) AppendGap(*lastValid_ + limit);
}

RecordingSite StatusPoller::Site() const { return {ctx_.recordDir, ctx_.notifier, timing_.datedCopyWait}; }

void StatusPoller::AskForDraw() {
  if (!refresh_) return;
  // At most one draw pending: a window that cannot keep up is not flooded.
  const Clock::time_point now = Clock::now();
  if (drawPending_->load() || now - lastDrawAsk_ < timing_.fastDrawGap) return;
  drawPending_->store(true);
  lastDrawAsk_ = now;
  refresh_([pending = drawPending_] { pending->store(false); });
}

void StatusPoller::WaitForDraw(std::stop_token stop) {
  if (!refresh_) return;
  struct Handshake {
    std::mutex m;
    std::condition_variable_any cv;
    bool drawn = false;
  };
  // Shared, so a draw that finishes after we gave up touches nothing freed.
  auto h = std::make_shared<Handshake>();
  refresh_([h] {
    std::lock_guard lock(h->m);
    h->drawn = true;
    h->cv.notify_all();
  });
  std::unique_lock lock(h->m);
  h->cv.wait_for(lock, stop, timing_.drawWait, [&] { return h->drawn; });
}

}  // namespace zepra
