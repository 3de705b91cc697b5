#include "link/HidLink.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace zepra {

HidLink::HidLink(ReportDevice& device, const ControllerModel& model, int exchangeWaitMs)
    : device_(device), model_(model), exchangeWaitMs_(exchangeWaitMs) {}

HidLink::~HidLink() { Watch(nullptr); }

void HidLink::Watch(DeviceWatcher* watcher) {
  if (watcher_) watcher_->Unlisten(listenId_);
  watcher_ = watcher;
  listenId_ = watcher ? watcher->Listen([this](const DeviceEvent& e) { OnDeviceEvent(e); }) : 0;
}

void HidLink::OnDeviceEvent(const DeviceEvent& event) {
  // Heard on the watcher's thread, maybe while an exchange holds the device
  // (the simulator can even unplug from inside a write): nothing here waits
  // for the device lock. The handle is closed by the next connect, or by FollowAttached.
  {
    std::lock_guard lock(eventMutex_);
    ++events_;
  }
  eventCv_.notify_all();
  if (event.kind != DeviceEvent::Kind::Left) return;
  {
    // The last one opened: a failed read may have closed it a moment before
    // the event came, and it is still the controller that went.
    std::lock_guard lock(nodeMutex_);
    if (lastNode_.empty() || lastNode_ != event.controller.node) return;
  }
  supervision_.ExchangeFailed();
  diagnostics_.Lost({ENODEV, "the controller was unplugged", 0});
  connected_ = false;
}

std::uint64_t HidLink::DeviceEvents() const {
  std::lock_guard lock(eventMutex_);
  return events_;
}

bool HidLink::WaitForDeviceEvent(std::stop_token stop, std::uint64_t seen, std::chrono::milliseconds wait) {
  std::unique_lock lock(eventMutex_);
  return eventCv_.wait_for(lock, stop, wait, [&] { return events_ != seen; });
}

void HidLink::Choose(const std::string& nodeOrSerial) {
  std::lock_guard lock(mutex_);
  bool other = false;
  {
    std::lock_guard nodes(nodeMutex_);
    choice_ = nodeOrSerial;
    other = !openNode_.empty() && !nodeOrSerial.empty() && openNode_ != nodeOrSerial;
  }
  // A serial names the open node too: the watcher knows which.
  if (other && watcher_)
    for (const AttachedController& c : watcher_->Attached())
      if (c.node == OpenNode() && Names(nodeOrSerial, c)) other = false;
  if (other) CloseLocked();
}

std::string HidLink::Choice() const {
  std::lock_guard lock(nodeMutex_);
  return choice_;
}

std::string HidLink::OpenNode() const {
  std::lock_guard lock(nodeMutex_);
  return openNode_;
}

bool HidLink::FollowAttached() {
  std::lock_guard lock(mutex_);
  if (WatcherWorks()) {
    const std::string open = OpenNode();
    const auto attached = watcher_->Attached();
    const bool there = std::any_of(attached.begin(), attached.end(),
                                   [&](const AttachedController& c) { return c.node == open; });
    if (!open.empty() && !there) CloseLocked();
  }
  if (!connected_) connected_ = ConnectLocked();
  return connected_;
}

bool HidLink::Connect() {
  std::lock_guard lock(mutex_);
  return ConnectLocked();
}

bool HidLink::ConnectLocked() {
  device_.Close();
  unanswered_.clear();
  std::optional<std::pair<std::string, DeviceFailure>> refused;
  {
    std::lock_guard nodes(nodeMutex_);
    openNode_.clear();
  }
  const std::uint16_t vendor = model_.VendorId(), product = model_.ProductId();
  std::vector<DeviceEntry> entries;
  if (WatcherWorks()) {
    for (const AttachedController& c : watcher_->Attached()) entries.push_back({c.node, vendor, product, c.serial});
  } else {
    entries = device_.Enumerate(vendor, product);
  }
  if (const std::string choice = Choice(); !choice.empty())
    std::erase_if(entries, [&](const DeviceEntry& e) { return e.path != choice && e.serial != choice; });
  for (const DeviceEntry& entry : entries) {
    if (!device_.Open(entry.path)) {
      const bool ours = entry.vendorId == vendor && entry.productId == product;
      if (ours && !refused) refused.emplace(entry.path, device_.LastFailure());
      continue;
    }
    const auto attr = device_.Attributes();
    if (attr && attr->vendorId == vendor && attr->productId == product) {
      // Our buffers hold one 65-byte report; a length that cannot carry a
      // report id and data falls back to the controller's 65.
      const auto fit = [](std::uint16_t v) {
        return v < 2 ? std::uint16_t(kReportSize) : std::min<std::uint16_t>(v, kReportSize);
      };
      const ReportLengths l = device_.Lengths();
      lengths_ = {fit(l.input), fit(l.output)};
      diagnostics_.Opened(entry.path);
      std::lock_guard nodes(nodeMutex_);
      openNode_ = lastNode_ = entry.path;
      return true;
    }
    device_.Close();
  }
  if (refused) diagnostics_.OpenFailed(refused->first, refused->second);
  // With plugs heard, nothing found after an unplug is that unplug: its
  // "lost" says more than "not found" until something comes.
  else if (!WatcherWorks() || entries.size() > 0 || diagnostics_.Snapshot().state != LinkState::Lost)
    diagnostics_.NotFound();
  return false;
}

bool HidLink::EnsureConnected() {
  std::lock_guard lock(mutex_);
  if (!connected_) connected_ = ConnectLocked();
  return connected_;
}

void HidLink::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void HidLink::CloseLocked() {
  if (device_.IsOpen()) device_.Close();
  connected_ = false;
  unanswered_.clear();
  std::lock_guard nodes(nodeMutex_);
  openNode_.clear();
}

bool HidLink::WriteLocked(const ReportBuffer& request) {
  if (!connected_) return false;
  const std::uint8_t cid1 = request[kFrameOffset + CID1];
  if (!unanswered_.empty() && unanswered_.back().cid1 != cid1) SettleLocked();
  if (!connected_) return false;
  lastRequest_ = request;
  const auto started = Clock::now();
  const bool written = device_.Write(std::span(request.data(), lengths_.output));
  writeStalled_ = Clock::now() - started >= std::chrono::milliseconds(kWriteStallMs);
  if (written) {
    // Bounded like the kernel's queue of answers.
    if (unanswered_.size() >= kReportDataSize) unanswered_.pop_front();
    unanswered_.push_back({Clock::now(), cid1});
    return true;
  }
  diagnostics_.Lost(device_.LastFailure());
  CloseLocked();
  return false;
}

ReadStatus HidLink::ReadLocked(int timeoutMs, bool observe) {
  if (!connected_) return ReadStatus::NotConnected;
  const int n = device_.Read(std::span(input_.data(), lengths_.input), timeoutMs);
  if (n > 0) {
    if (!unanswered_.empty()) {
      latency_ = Clock::now() - unanswered_.front().at;
      unanswered_.pop_front();
    }
    if (observe) diagnostics_.Answer(HoldsAnswer(model_, lastRequest_, std::span(input_).subspan(1, std::size_t(n) - 1)));
    return ReadStatus::Report;
  }
  if (n == 0) {
    if (observe) diagnostics_.Unanswered();
    return ReadStatus::Timeout;
  }
  diagnostics_.Lost(device_.LastFailure());
  CloseLocked();
  return ReadStatus::Lost;
}

bool HidLink::WriteReport(const ReportBuffer& request) {
  std::lock_guard lock(mutex_);
  return WriteLocked(request);
}

ReadStatus HidLink::ReadReport(int timeoutMs) {
  std::lock_guard lock(mutex_);
  return ReadLocked(timeoutMs);
}

std::array<std::uint8_t, kReportSize> HidLink::InputReport() const {
  std::lock_guard lock(mutex_);
  return input_;
}

void HidLink::DiscardQueued() {
  std::lock_guard lock(mutex_);
  DiscardQueuedLocked();
}

void HidLink::DiscardQueuedLocked() {
  for (std::size_t i = 0; i < kReportDataSize && connected_; ++i)
    if (ReadLocked(0, false) != ReadStatus::Report) break;
}

std::chrono::milliseconds HidLink::AnswerWait() const {
  std::lock_guard lock(mutex_);
  return AnswerWaitLocked();
}

std::chrono::milliseconds HidLink::AnswerWaitLocked() const {
  using std::chrono::milliseconds;
  const auto wait = std::chrono::duration_cast<milliseconds>(2 * latency_) + milliseconds(20);
  return std::clamp(wait, milliseconds(100), milliseconds(1000));
}

bool HidLink::AwaitingAnswer() const {
  std::lock_guard lock(mutex_);
  return !unanswered_.empty() && Clock::now() - unanswered_.back().at < AnswerWaitLocked();
}

void HidLink::SettleLocked() {
  // Answers to another command still on their way: take them off the line
  // before this request's answer can be confused with them.
  while (!unanswered_.empty() && connected_) {
    const auto left = unanswered_.front().at + AnswerWaitLocked() - Clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (ms <= 0) break;
    if (ReadLocked(int(ms)) != ReadStatus::Report) break;
  }
  unanswered_.clear();
  DiscardQueuedLocked();
}

void HidLink::ClearInputReport() {
  std::lock_guard lock(mutex_);
  input_.fill(0);
}

ExchangeResult HidLink::Exchange(const ReportBuffer& request, int requestLen,
                                 std::span<std::uint8_t> response, int responseLen,
                                 ExchangeMode mode, int attempts, Supervise supervise,
                                 std::stop_token stop) {
  ExchangeResult result;
  const bool write = mode == ExchangeMode::Write;
  const auto valid = [&] {
    const int check = ResponseCheck(request, requestLen, response, responseLen);
    if (check != 0) result.lastCheck = check;
    return check == 0;
  };
  const auto acknowledged = [&] { return response.size() > INFO && response[INFO] != 0; };
  // Write mode takes a fixed 36 bytes, whatever the expected length; never
  // more than the caller's buffer or one report's data can hold.
  const std::size_t copyLen = std::min({write ? std::size_t(kWriteResponseCopy)
                                              : std::size_t(std::max(responseLen, 0)),
                                        response.size(), kReportDataSize});
  // Write mode keeps its response across attempts; starting it empty means an
  // acknowledgement left from an earlier write never passes for this one.
  std::fill(response.begin(), response.end(), 0);

  std::lock_guard lock(mutex_);
  bool everConnected = false, stalled = false, refused = false, garbled = false;
  // Called on every way out without a good response.
  const auto failed = [&] {
    result.failure = refused                         ? ExchangeFailure::Refused
                     : stalled                       ? ExchangeFailure::Stalled
                     : garbled                       ? ExchangeFailure::Garbled
                     : !everConnected || !connected_ ? ExchangeFailure::NotConnected
                                                     : ExchangeFailure::NoAnswer;
  };
  // An answer left queued by an earlier exchange (its attempt timed out, the
  // next one took it) would otherwise be read as this exchange's answer and
  // could show a group's old values. Late answers within this exchange are
  // still taken by its next attempt.
  DiscardQueuedLocked();
  for (int attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
    if (attempt > 0 && stop.stop_requested()) break;
    result.attempts = attempt + 1;
    if (!write) std::fill(response.begin(), response.end(), 0);
    if (!connected_) connected_ = ConnectLocked();
    if (connected_) {
      everConnected = true;
      writeStalled_ = false;
      WriteLocked(request);
      stalled = stalled || writeStalled_;
    }
    // A stop that came during the write (a stalled one lasts long) ends the
    // exchange before its read.
    if (stop.stop_requested()) break;
    if (!connected_) connected_ = ConnectLocked();
    // Every mode starts from an empty input report, so an old answer is never taken as fresh.
    std::fill_n(input_.begin(), kReportDataSize, 0);
    const bool reading = connected_;
    if (reading) {
      // A timeout leaves the answer queued for the next read; a lost link has
      // closed the device and the next attempt reconnects.
      const ReadStatus st = ReadLocked(exchangeWaitMs_);
      if (st != ReadStatus::Report) continue;
    }
    std::copy_n(input_.begin() + 1, copyLen, response.begin());
    const bool ok = valid();
    if (!ok) result.sawInvalid = true;
    if (!ok && reading) garbled = true;
    if (mode == ExchangeMode::Read) {
      if (ok) {
        if (supervise == Supervise::Yes) supervision_.AnswerReceived();
        result.ok = true;
        return result;
      }
      continue;
    }
    if (ok) break;
    if (write && !acknowledged()) break;  // a refusal is final even when garbled
  }
  if (mode == ExchangeMode::Read) {
    // Also after attempts that only timed out: the page's data is stale and
    // supervision must see the link as failing.
    if (supervise == Supervise::Yes) supervision_.ExchangeFailed();
    failed();
    return result;
  }

  result.ok = valid() && (!write || acknowledged());
  if (!result.ok) {
    refused = write && valid() && !acknowledged();
    failed();
  }
  if (supervise == Supervise::Yes) {
    if (result.ok)
      supervision_.AnswerReceived();
    else
      supervision_.ExchangeFailed();
  }
  if (!result.ok) CloseLocked();
  return result;
}

const char* ExchangeFailureText(ExchangeFailure failure) {
  switch (failure) {
    case ExchangeFailure::None: return "";
    case ExchangeFailure::NotConnected: return "no controller is connected";
    case ExchangeFailure::NoAnswer: return "the controller did not answer";
    case ExchangeFailure::Garbled: return "the controller's answers were garbled";
    case ExchangeFailure::Refused: return "the controller refused them";
    case ExchangeFailure::Stalled: return "the USB write stalled";
  }
  return "";
}

const char* ExchangeMessage(ExchangeMode mode, bool ok) {
  switch (mode) {
    case ExchangeMode::Read: return nullptr;
    case ExchangeMode::Restore:
      return ok ? "Restore factory settings successfully!" : "Failed to restore factory settings!";
    case ExchangeMode::Write: return ok ? "Setup Successed:" : "Setup Failed!";
  }
  return nullptr;
}

}  // namespace zepra
