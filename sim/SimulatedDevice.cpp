/*
 * Behaves like a hidraw node wrapped around one SimulatedController. Enumerate and Open expose the
 * controller's node and, optionally, an unrelated one. Write hands the frame inside each output
 * report to the controller and queues the answer as a 64-byte input report with a ready time. Read
 * waits on the condition variable until the head of the queue is ready or its timeout passes. A
 * handle number changes on every open, close and unplug, which lets an answer computed outside the
 * lock be discarded when the handle moved meanwhile. SimFaults steer latency, drops, garbling,
 * stalls and unplugs. Plug hooks run outside the mutex.
 */
#include "sim/SimulatedDevice.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace zepra {
namespace {
// When the queue is full, the oldest report is dropped to make room.
constexpr std::size_t kQueueLimit = 64;  // the kernel's hidraw ring holds 64 reports
// What hidraw says of a node without the udev rule, and of an unplugged device.
const DeviceFailure kNoPermission{EACCES, "Permission denied", 0600};
const DeviceFailure kGone{ENODEV, "No such device", 0};
}

SimulatedDevice::SimulatedDevice(SimulatedController& controller) : controller_(controller) {}

std::vector<DeviceEntry> SimulatedDevice::Enumerate(std::uint16_t vendorId, std::uint16_t productId) {
  std::lock_guard lock(mutex_);
  std::vector<DeviceEntry> out;
  if (faults_.unrelatedDeviceFirst) out.push_back({kUnrelatedPath, 0x046D, 0xC31C, {}});
  const ControllerModel& model = controller_.Model();
  // A zero id matches any device.
  const bool match = (vendorId == 0 || vendorId == model.VendorId()) &&
                     (productId == 0 || productId == model.ProductId());
  if (plugged_ && match) out.push_back({kControllerPath, model.VendorId(), model.ProductId(), {}});
  return out;
}

bool SimulatedDevice::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Every attempt changes the handle and closes what was open, so a failed Open leaves nothing
  // open. openedPaths_ records every attempt, including failed ones.
  ++handle_;
  openPath_.clear();
  handleValid_ = false;
  openedPaths_.push_back(path);
  // The unrelated node opens but its handle never becomes valid, so IsOpen is true while Write and
  // Read fail with kGone.
  if (path == kUnrelatedPath && faults_.unrelatedDeviceFirst) {
    openPath_ = path;
  } else if (path == kControllerPath && plugged_ && !faults_.unopenable) {
    openPath_ = path;
    handleValid_ = true;
  } else {
    // A plugged but unopenable controller reports missing permission; every other failure reports
    // no device.
    failure_ = path == kControllerPath && plugged_ ? kNoPermission : kGone;
    return false;
  }
  ++opens_;
  return true;
}

bool SimulatedDevice::IsOpen() const {
  std::lock_guard lock(mutex_);
  return !openPath_.empty();
}

std::optional<DeviceAttributes> SimulatedDevice::Attributes() {
  std::lock_guard lock(mutex_);
  if (openPath_ == kUnrelatedPath) return DeviceAttributes{0x046D, 0xC31C};
  if (openPath_ == kControllerPath && handleValid_)
    return DeviceAttributes{controller_.Model().VendorId(), controller_.Model().ProductId()};
  return std::nullopt;
}

// 65 bytes: the report id plus 64 data bytes.
ReportLengths SimulatedDevice::Lengths() { return {65, 65}; }

bool SimulatedDevice::Write(std::span<const std::uint8_t> report) {
  std::unique_lock lock(mutex_);
  if (faults_.writeStallMs > 0) {
    // Nothing wakes a stuck write early, not even an unplug.
    const auto stall = std::chrono::milliseconds(faults_.writeStallMs);
    // The lock is released while sleeping so that reads, closes and unplugs can proceed. That is
    // also why the checks below come after the stall.
    lock.unlock();
    std::this_thread::sleep_for(stall);
    lock.lock();
  }
  // At least 3 bytes: the report id, the command byte and one frame byte.
  if (openPath_ != kControllerPath || !handleValid_ || report.size() < 3) {
    failure_ = kGone;
    return false;
  }
  ++writes_;
  lastWritten_.assign(report.begin(), report.end());
  // The counter counts down only while it is positive. For example, a value of 2 unplugs right
  // after the second write that follows.
  if (faults_.unplugAfterWrites > 0 && --faults_.unplugAfterWrites == 0) {
    // The request went out; its answer never comes back.
    UnplugLocked();
    // The hook is copied and called unlocked so it may call back into this device.
    const auto hook = plugHook_;
    lock.unlock();
    if (hook) hook(false);
    return true;
  }
  // Silent and dropped requests never reach the controller, so its RequestCount does not see them.
  if (faults_.silent) return true;
  if (faults_.dropNext > 0) {
    --faults_.dropNext;
    return true;
  }
  if (faults_.dropRate > 0 && std::uniform_real_distribution<>(0, 1)(rng_) < faults_.dropRate) return true;
  // Latency and offset are taken as they stand at the time of the write.
  const SimFaults f = faults_;
  const unsigned handle = handle_;
  lock.unlock();
  // Report byte 0 is the id, byte 1 the command byte; the frame follows.
  Bytes frame = controller_.Answer(report.subspan(2));
  lock.lock();
  // Closed, reopened or unplugged meanwhile: the answer has nowhere to go.
  if (frame.empty() || handle != handle_) return true;
  // Stays under the lock because it consumes the fault counters and draws from rng_.
  frame = ApplyFaults(std::move(frame));
  std::vector<std::uint8_t> data(kReportDataSize, 0);
  // The offset is clamped to 0 to 64. For example, offset 3 with a 20-byte frame fills bytes 3 to
  // 22 and leaves the rest zero; a frame that does not fit is cut off.
  const std::size_t off = std::min<std::size_t>(std::size_t(std::max(f.frameOffset, 0)), kReportDataSize);
  std::copy_n(frame.begin(), std::min(frame.size(), kReportDataSize - off), data.begin() + std::ptrdiff_t(off));
  if (queue_.size() >= kQueueLimit) queue_.pop_front();
  queue_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(f.latencyMs), std::move(data)});
  cv_.notify_all();
  return true;
}

Bytes SimulatedDevice::ApplyFaults(Bytes frame) {
  // At most one garble per answer. The counters are used in a fixed order (checksum, command,
  // length, end byte), and only when all are zero is the rate drawn.
  enum Garble { None, Checksum, Command, Length, Eoi };
  Garble kind = None;
  if (faults_.corruptChecksumNext > 0) {
    --faults_.corruptChecksumNext;
    kind = Checksum;
  } else if (faults_.wrongCommandNext > 0) {
    --faults_.wrongCommandNext;
    kind = Command;
  } else if (faults_.wrongLengthNext > 0) {
    --faults_.wrongLengthNext;
    kind = Length;
  } else if (faults_.badEoiNext > 0) {
    --faults_.badEoiNext;
    kind = Eoi;
  } else if (faults_.garbleRate > 0 && std::uniform_real_distribution<>(0, 1)(rng_) < faults_.garbleRate) {
    kind = Garble(std::uniform_int_distribution<>(Checksum, Eoi)(rng_));
  }
  // Recomputes the checksum for the frame's current length and writes it after INFO.
  const auto reseal = [](Bytes& fr) {
    const std::uint16_t lenid = std::uint16_t(fr.size() - kFrameOverhead);
    WriteWord(&fr[INFO + lenid], FrameChecksum(fr, lenid));
  };
  switch (kind) {
    case None: break;
    // The checksum word sits just before the end byte; flipping bits in its high byte breaks it.
    case Checksum: frame[frame.size() - 2] ^= 0x5A; break;
    case Command:  // sums stay right: only the command is wrong
      frame[CID1] = std::uint8_t(frame[CID1] + 1);
      reseal(frame);
      break;
    case Length: {  // one INFO byte too many, sums right for the longer frame
      // A zero byte is inserted at the end of INFO, and the length field is rewritten before
      // resealing.
      const std::uint16_t lenid = std::uint16_t(frame.size() - kFrameOverhead + 1);
      frame.insert(frame.begin() + std::ptrdiff_t(INFO + lenid - 1), 0x00);
      WriteWord(&frame[LENGTH], LengthField(lenid));
      reseal(frame);
      break;
    }
    case Eoi: frame.back() = 0x0A; break;
  }
  return frame;
}

int SimulatedDevice::Read(std::span<std::uint8_t> report, int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (openPath_ != kControllerPath || !handleValid_ || report.size() < 2) {
    failure_ = kGone;
    return -1;
  }
  // A negative timeout acts as 0, a single check with no waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    // Checked on every wake, since an unplug clears the flag and notifies waiting readers.
    if (!handleValid_) {
      failure_ = kGone;
      return -1;
    }
    const auto now = std::chrono::steady_clock::now();
    // A report that became ready after the deadline did not end this read,
    // however late the reading thread woke up: timing stays the same on a busy machine.
    if (!queue_.empty() && queue_.front().readyAt <= std::min(now, deadline)) break;
    if (now >= deadline) return 0;
    auto wakeAt = deadline;
    if (!queue_.empty()) wakeAt = std::min(wakeAt, queue_.front().readyAt);
    // Wakes at the deadline, when the head report becomes ready, or on a notify from a write,
    // inject or unplug.
    cv_.wait_until(lock, wakeAt);
  }
  Pending p = std::move(queue_.front());
  queue_.pop_front();
  // Byte 0 is report id 0, and the count includes it. For example, a 65-byte buffer gets 64 data
  // bytes and a return of 65.
  report[0] = 0;
  const std::size_t n = std::min(report.size() - 1, p.data.size());
  std::copy_n(p.data.begin(), n, report.begin() + 1);
  return int(n + 1);
}

void SimulatedDevice::Close() {
  std::lock_guard lock(mutex_);
  // Changing the handle discards answers still being computed. closes_ counts only closes of
  // something that was open.
  ++handle_;
  if (!openPath_.empty()) ++closes_;
  openPath_.clear();
  handleValid_ = false;
  queue_.clear();
}

DeviceFailure SimulatedDevice::LastFailure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void SimulatedDevice::SetFaults(const SimFaults& faults) {
  std::lock_guard lock(mutex_);
  // The generator is reseeded only when the seed changes, so resetting faults with the same seed
  // continues the same sequence.
  if (faults.seed != faults_.seed) rng_.seed(faults.seed);
  faults_ = faults;
}

SimFaults SimulatedDevice::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

// Requires the mutex to be held. Waiting readers are woken to fail with kGone.
void SimulatedDevice::UnplugLocked() {
  ++handle_;
  plugged_ = false;
  handleValid_ = false;
  queue_.clear();
  cv_.notify_all();
}

void SimulatedDevice::Unplug() {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(mutex_);
    UnplugLocked();
    hook = plugHook_;
  }
  if (hook) hook(false);
}

void SimulatedDevice::Plug() {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(mutex_);
    // Plugging does not reopen anything; the old handle stays invalid until the next Open.
    plugged_ = true;
    hook = plugHook_;
  }
  if (hook) hook(true);
}

bool SimulatedDevice::Plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

void SimulatedDevice::OnPlugChange(std::function<void(bool)> hook) {
  std::lock_guard lock(mutex_);
  plugHook_ = std::move(hook);
}

int SimulatedDevice::OpenCount() const { std::lock_guard lock(mutex_); return opens_; }
int SimulatedDevice::CloseCount() const { std::lock_guard lock(mutex_); return closes_; }
int SimulatedDevice::WriteCount() const { std::lock_guard lock(mutex_); return writes_; }
std::vector<std::uint8_t> SimulatedDevice::LastWritten() const { std::lock_guard lock(mutex_); return lastWritten_; }
std::vector<std::string> SimulatedDevice::OpenedPaths() const { std::lock_guard lock(mutex_); return openedPaths_; }

// Pads or cuts the data to 64 bytes and queues it directly, without applying any faults.
void SimulatedDevice::InjectReport(std::span<const std::uint8_t> data64, int delayMs) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> data(kReportDataSize, 0);
  std::copy_n(data64.begin(), std::min(data64.size(), kReportDataSize), data.begin());
  queue_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(data)});
  cv_.notify_all();
}

}  // namespace zepra
