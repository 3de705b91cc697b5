// What the poll benchmarks share: milliseconds, the process's CPU time, and a simulated device that notes when
// each status request is written.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/ReportDevice.h"
#include "sim/SimulatedDevice.h"

namespace zepra::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// The simulated device, noting when each status request is written while asked to.
class TimedDevice final : public ReportDevice {
 public:
  explicit TimedDevice(SimulatedDevice& d) : d_(d) {}
  std::vector<DeviceEntry> Enumerate(std::uint16_t v, std::uint16_t p) override { return d_.Enumerate(v, p); }
  bool Open(const std::string& path) override { return d_.Open(path); }
  bool IsOpen() const override { return d_.IsOpen(); }
  std::optional<DeviceAttributes> Attributes() override { return d_.Attributes(); }
  ReportLengths Lengths() override { return d_.Lengths(); }
  bool Write(std::span<const std::uint8_t> report) override {
    if (report.size() > kFrameOffset + CID1 && report[kFrameOffset + CID1] == CommandInfo(Cmd::StatusRead).cid1) {
      std::lock_guard lock(m_);
      if (noting_) written_.push_back(Clock::now());
    }
    return d_.Write(report);
  }
  int Read(std::span<std::uint8_t> report, int timeoutMs) override { return d_.Read(report, timeoutMs); }
  void Close() override { d_.Close(); }

  void Note(bool on) {
    std::lock_guard lock(m_);
    if (on) {
      written_.clear();
      written_.reserve(4096);
    }
    noting_ = on;
  }
  std::vector<Clock::time_point> Written() const {
    std::lock_guard lock(m_);
    return written_;
  }

 private:
  SimulatedDevice& d_;
  mutable std::mutex m_;
  bool noting_ = false;
  std::vector<Clock::time_point> written_;
};

}  // namespace zepra::bench
