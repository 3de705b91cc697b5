// A ReportDevice backed by SimulatedController, with latency, a hidraw-like queue and fault injection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>

#include "link/ReportDevice.h"
#include "sim/SimulatedController.h"

namespace zepra {

// Faults applied to answers. Counters ("next N answers") are exact; rates
// draw from a generator seeded with `seed`, so a run repeats itself.
struct SimFaults {
  int latencyMs = 0;           // answer becomes readable this long after the request
  bool silent = false;         // never answer
  int dropNext = 0;            // drop the next N answers
  double dropRate = 0.0;       // drop this fraction of answers
  int corruptChecksumNext = 0;
  int wrongCommandNext = 0;    // answer with another CID1 (sums correct)
  int wrongLengthNext = 0;     // one INFO byte too many (sums correct)
  int badEoiNext = 0;
  int frameOffset = 0;         // junk bytes before the frame in the input report
  bool unrelatedDeviceFirst = false;  // another HID interface listed before the controller
  bool unopenable = false;     // the controller's node cannot be opened (permissions)
  int writeStallMs = 0;        // every write blocks this long first, as a write stuck in the kernel
  int unplugAfterWrites = 0;   // pulled out right after this many more requests went out (0: never)
  std::uint32_t seed = 1;
  double garbleRate = 0.0;     // garble this fraction of answers with one of the four faults above
};

class SimulatedDevice final : public ReportDevice {
 public:
  explicit SimulatedDevice(SimulatedController& controller);

  std::vector<DeviceEntry> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  bool Open(const std::string& path) override;
  bool IsOpen() const override;
  std::optional<DeviceAttributes> Attributes() override;
  ReportLengths Lengths() override;
  bool Write(std::span<const std::uint8_t> report) override;
  int Read(std::span<std::uint8_t> report, int timeoutMs) override;
  void Close() override;
  DeviceFailure LastFailure() const override;

  void SetFaults(const SimFaults& faults);
  SimFaults Faults() const;
  // Unplugging fails the open handle's calls and hides the device; plugging brings it back.
  void Unplug();
  void Plug();
  bool Plugged() const;
  // Told after every plug (true) and unplug (false), on the thread that did it.
  void OnPlugChange(std::function<void(bool plugged)> hook);

  // Observations for tests.
  int OpenCount() const;
  int CloseCount() const;
  int WriteCount() const;
  std::vector<std::uint8_t> LastWritten() const;
  std::vector<std::string> OpenedPaths() const;
  // Queues an input report as if the controller had sent it unasked,
  // readable `delayMs` from now.
  void InjectReport(std::span<const std::uint8_t> data64, int delayMs = 0);

  static constexpr const char* kControllerPath = "sim://controller";
  static constexpr const char* kUnrelatedPath = "sim://keyboard";

 private:
  struct Pending {
    std::chrono::steady_clock::time_point readyAt;
    std::vector<std::uint8_t> data;  // 64 data bytes
  };
  Bytes ApplyFaults(Bytes frame);
  void UnplugLocked();

  SimulatedController& controller_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  SimFaults faults_;
  std::mt19937 rng_{1};
  bool plugged_ = true;
  std::string openPath_;
  bool handleValid_ = false;  // false after an unplug until reopened
  unsigned handle_ = 0;       // changes with every open, close and unplug
  std::deque<Pending> queue_;
  int opens_ = 0, closes_ = 0, writes_ = 0;
  std::vector<std::uint8_t> lastWritten_;
  std::vector<std::string> openedPaths_;
  DeviceFailure failure_;
  std::function<void(bool)> plugHook_;
};

}  // namespace zepra
