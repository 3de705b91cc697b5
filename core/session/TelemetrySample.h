// The live state decoded from status answers, shared by the poller and the dashboard.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zepra {

struct TelemetrySample {
  // The last status answer as numbers: each channel and flag of the model, in its order.
  struct Reading {
    std::vector<std::optional<double>> channels;
    std::vector<bool> flags;
  } reading;
  std::vector<std::string> Faults;
  int NoData = 1;
  std::string RpmText;
  int TotalDuration = 0;  // hours x 10
  int PhaseCurrent = 0;   // hundredths of an ampere
  std::string SpeedText;
  std::string VoltageText;
  std::string CurrentText;
  std::string ControllerTempText;
  std::string MotorTempText;
  int MotorTemp = 0;
  int Cruise = 0;
  int Reverse = 0;
  int Brake = 0;
  int MixDrive = 0;
};

// The one shared TelemetrySample. Readers take a consistent copy; writers
// change it under the lock, so a draw never sees a half-written text.
class TelemetryStore {
 public:
  TelemetrySample Snapshot() const {
    std::lock_guard lock(mutex_);
    return sample_;
  }
  template <class F>
  void Update(F&& change) {
    std::lock_guard lock(mutex_);
    change(sample_);
  }
  int NoData() const {
    std::lock_guard lock(mutex_);
    return sample_.NoData;
  }
  // Link lost: "---" on the dashboard and an empty fault bar.
  void MarkNoData() {
    std::lock_guard lock(mutex_);
    sample_.NoData = 1;
    sample_.Faults.clear();
  }

 private:
  mutable std::mutex mutex_;
  TelemetrySample sample_;
};

}  // namespace zepra
