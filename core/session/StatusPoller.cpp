#include "core/session/StatusPoller.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/recording/DatedCopy.h"
#include "core/screen/StatusWords.h"

namespace zepra {
namespace {

using Clock = std::chrono::steady_clock;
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
  // A request still on its way from before a pause will be answered.
  if (!ctx_.link.AwaitingAnswer()) WriteRequest();
  SleepUnlessStopped(stop, milliseconds(20));
}

void StatusPoller::Finish() {
  // A batch still open is closed and copied, so nothing recorded is lost.
  ctx_.recording.PollerFinish(Site());
}

void StatusPoller::Cycle(std::stop_token stop) {
  HidLink& link = ctx_.link;
  const bool wasConnected = link.Connected();
  const std::uint64_t plugs = link.DeviceEvents();
  // A controller just found is asked at once.
  if (link.EnsureConnected() && !wasConnected && !link.AwaitingAnswer()) link.WriteReport(statusRequest_);
  if (link.Connected()) {
    const auto readWait = int(timing_.readWait.count());
    if (link.ReadReport(readWait) != ReadStatus::Report) {
      // No answer yet (or the link just went): go round at once, asking again
      // only when the last request can no longer be answered. One request at
      // a time keeps a slow controller's answers from piling up behind it.
      if (link.Connected() && !link.AwaitingAnswer()) link.WriteReport(statusRequest_);
      return;
    }
  }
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
    if (ctx_.linkThread.Mode() == PollMode::Monitor) WaitForDraw(stop);
  }
  // The request for the next cycle, unless answers to earlier ones are still
  // due: they drain first, so the dashboard catches up with the controller.
  if (!link.AwaitingAnswer()) WriteRequest();
  // Only a status answer becomes a record; without one the step still
  // carries out stops and batch ends.
  const std::span<const std::uint8_t> answer = valid ? std::span<const std::uint8_t>(frame) : std::span<const std::uint8_t>();
  // A plug or unplug ends the pause: the link follows it at once.
  if (!ctx_.recording.PollerStep(stop, answer, Site())) link.WaitForDeviceEvent(stop, plugs, timing_.cycleSleep);
}

RecordingSite StatusPoller::Site() const { return {ctx_.recordDir, ctx_.notifier, timing_.datedCopyWait}; }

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
