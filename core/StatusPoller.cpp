#include "core/StatusPoller.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/DatedCopy.h"

namespace zepra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

}  // namespace

StatusFrame FindStatusFrame(std::span<const std::uint8_t, kReportDataSize> r) {
  StatusFrame frame{};
  for (std::size_t i = 0; i <= kReportDataSize - kStatusFrameSize; ++i) {
    if (r[i] == 0x7E && r[i + 1] == 0x00 && r[i + 2] == 0x00 && r[i + 3] == 0x04) {
      std::copy_n(r.begin() + std::ptrdiff_t(i), kStatusFrameSize, frame.begin());
      break;
    }
  }
  return frame;
}

StatusPoller::StatusPoller(AppContext& ctx, RefreshFn refresh, PollerTiming timing)
    : ctx_(ctx), refresh_(std::move(refresh)), timing_(timing), statusRequest_(BuildRequest(Cmd::StatusRead)) {}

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
  // An unfinished batch keeps what was flushed so far; closing drops the lock.
  recordFile_.Close();
}

void StatusPoller::Cycle(std::stop_token stop) {
  HidLink& link = ctx_.link;
  link.EnsureConnected();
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
  const StatusFrame frame = FindStatusFrame(std::span<const std::uint8_t, kReportDataSize>(report.data() + 1, 64));

  if (link.Connected() && ValidateResponse(statusRequest_, RequestFrameLength(Cmd::StatusRead), frame,
                                           kStatusFrameSize)) {
    // Only a valid answer keeps the link up; a garbled one must not.
    link.Supervision().AnswerReceived();
    const double wheel = ctx_.vehicle.WheelDiameter;
    const double ratio = ctx_.vehicle.GearRatio;
    const auto info = std::span<const std::uint8_t, kStatusInfoSize>(frame.data() + INFO, kStatusInfoSize);
    ctx_.telemetry.Update([&](TelemetrySample& s) { DecodeStatus(info, wheel, ratio, s); });
    if (ctx_.linkThread.Mode() == PollMode::Monitor) WaitForDraw(stop);
  }
  // The request for the next cycle, unless answers to earlier ones are still
  // due: they drain first, so the dashboard catches up with the controller.
  if (!link.AwaitingAnswer()) WriteRequest();
  RecordingStep(stop, frame);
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

void StatusPoller::RecordingStep(std::stop_token stop, const StatusFrame& frame) {
  RecordingControl& rc = ctx_.recording;
  if (rc.RecordActive == 0) {
    SleepUnlessStopped(stop, timing_.cycleSleep);
    return;
  }
  const std::filesystem::path& dir = ctx_.recordDir;
  if (rc.RecordOpenPending == 1) {
    rc.RecordOpenPending = 0;
    if (recordFile_.IsOpen()) {
      // A new batch was begun before the stop of the last one was carried out:
      // finish that batch as a stop would, so its records are not lost.
      recordFile_.Close();
      CopyWorkingFileToDated(dir, ctx_.notifier, stop, timing_.datedCopyWait);
    }
    // Left closed when it cannot be created: that batch's records are dropped.
    recordFile_ = LockedFile::Open(dir / kWorkingFileName, LockedFile::Mode::Write);
  }
  if (rc.RecordRemaining == 1) {
    recordFile_.Close();
    rc.RecordRemaining = 0;
    rc.RecordActive = 0;
    CopyToDated(rc, dir, ctx_.notifier, stop, timing_.datedCopyWait);
    rc.RecordRemaining = rc.RecordCount.load();
    rc.RecordOpenPending = 1;
    rc.RecordDone = 1;  // last: the Table page restarts on it
    return;
  }
  const auto start = Clock::now();
  const auto interval = milliseconds(std::max(0, rc.RecordInterval.load()));
  while (rc.RecordStop != 1 && !stop.stop_requested()) {
    const auto left = interval - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    if (left.count() <= 0) break;
    SleepUnlessStopped(stop, std::min(left, milliseconds(5)));
  }
  if (stop.stop_requested()) return;
  if (rc.RecordStop == 1) {
    rc.RecordStop = 0;
    recordFile_.Close();
    rc.RecordRemaining = 0;
    rc.RecordActive = 0;
    rc.RecordOpenPending = 0;
    CopyToDated(rc, dir, ctx_.notifier, stop, timing_.datedCopyWait);
    return;
  }
  rc.RecordRemaining -= 1;
  const SampleRecordBytes record = MakeSampleRecord(NowLocal(), frame);
  recordFile_.Append(record);
  rc.SetLastRecord(record);
}

}  // namespace zepra
