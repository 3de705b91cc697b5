#include "link/HidLink.h"

#include <algorithm>

namespace zepra {

HidLink::HidLink(ReportDevice& device, int exchangeWaitMs)
    : device_(device), exchangeWaitMs_(exchangeWaitMs) {}

bool HidLink::Connect() {
  std::lock_guard lock(mutex_);
  return ConnectLocked();
}

bool HidLink::ConnectLocked() {
  device_.Close();
  for (const DeviceEntry& entry : device_.Enumerate(kControllerVendorId, kControllerProductId)) {
    if (!device_.Open(entry.path)) continue;
    const auto attr = device_.Attributes();
    if (attr && attr->vendorId == kControllerVendorId && attr->productId == kControllerProductId) {
      ReportLengths l = device_.Lengths();
      // Our buffers hold one 65-byte report; longer reports would not fit.
      l.input = std::min<std::uint16_t>(l.input ? l.input : 65, kReportSize);
      l.output = std::min<std::uint16_t>(l.output ? l.output : 65, kReportSize);
      lengths_ = l;
      return true;
    }
    device_.Close();
  }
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
}

bool HidLink::WriteLocked(const ReportBuffer& request) {
  if (!connected_) return false;
  if (device_.Write(std::span(request.data(), lengths_.output))) return true;
  CloseLocked();
  return false;
}

ReadStatus HidLink::ReadLocked(int timeoutMs) {
  if (!connected_) return ReadStatus::NotConnected;
  const int n = device_.Read(std::span(input_.data(), lengths_.input), timeoutMs);
  if (n > 0) return ReadStatus::Report;
  if (n == 0) return ReadStatus::Timeout;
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

void HidLink::ClearInputReport() {
  std::lock_guard lock(mutex_);
  input_.fill(0);
}

ExchangeResult HidLink::Exchange(const ReportBuffer& request, int requestLen,
                                 std::span<std::uint8_t> response, int responseLen,
                                 ExchangeMode mode, int attempts) {
  ExchangeResult result;
  const auto valid = [&] { return ValidateResponse(request, requestLen, response, responseLen); };
  const std::size_t copyLen =
      std::min<std::size_t>(mode == ExchangeMode::Write ? kWriteResponseCopy : std::size_t(std::max(responseLen, 0)),
                            std::min(response.size(), kReportSize - 1));
  // An acknowledgement left from an earlier write must never pass for this one.
  std::fill(response.begin(), response.end(), 0);

  std::unique_lock lock(mutex_);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    result.attempts = attempt + 1;
    if (mode != ExchangeMode::Write) std::fill(response.begin(), response.end(), 0);
    if (!connected_) connected_ = ConnectLocked();
    if (connected_) WriteLocked(request);
    if (!connected_) connected_ = ConnectLocked();
    // Every mode starts from an empty input report, so an old answer is never taken as fresh.
    std::fill_n(input_.begin(), kReportDataSize, 0);
    if (connected_) {
      const ReadStatus st = ReadLocked(exchangeWaitMs_);
      if (st == ReadStatus::Timeout || st == ReadStatus::Lost) continue;
    }
    std::copy_n(input_.begin() + 1, copyLen, response.begin());
    const bool ok = valid();
    if (!ok) result.sawInvalid = true;
    if (mode == ExchangeMode::Read) {
      if (ok) {
        linkAlive_ = 3;
        result.ok = true;
        return result;
      }
      linkAlive_ = 0;
      continue;
    }
    if (ok) break;
    if (mode == ExchangeMode::Write && response.size() > INFO && response[INFO] == 0) break;
  }
  if (mode == ExchangeMode::Read) return result;

  const bool ok = valid() && (mode == ExchangeMode::Restore || response[INFO] != 0);
  if (ok) {
    linkAlive_ = 3;
  } else {
    linkAlive_ = 0;
    CloseLocked();
  }
  result.ok = ok;
  return result;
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
