// Several simulated controllers on one bench: one ReportDevice over all of them, and their plug events.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/DeviceWatcher.h"
#include "sim/SimulatedDevice.h"

namespace zepra {

class SimulatedFleet final : public ReportDevice, public DeviceWatcher {
 public:
  // Units are plugged in from the start. One unit answers at
  // SimulatedDevice::kControllerPath, as the single simulator always did;
  // more are "sim://controller1" ... "sim://controllerN".
  explicit SimulatedFleet(int count = 1, const ControllerModel& model = StandardModel());
  ~SimulatedFleet() override;

  int Size() const { return int(units_.size()); }
  SimulatedController& Controller(int i) { return *units_.at(std::size_t(i))->controller; }
  SimulatedDevice& Device(int i) { return *units_.at(std::size_t(i))->device; }
  const AttachedController& Unit(int i) const { return units_.at(std::size_t(i))->id; }
  // The unit behind a node; -1 for none.
  int IndexOf(const std::string& node) const;
  void Unplug(int i) { Device(i).Unplug(); }
  void Plug(int i) { Device(i).Plug(); }
  // How often the system was asked to list the devices.
  int EnumerateCount() const;

  // ReportDevice: one unit's handle at a time, as one hidapi handle.
  std::vector<DeviceEntry> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  bool Open(const std::string& path) override;
  bool IsOpen() const override;
  std::optional<DeviceAttributes> Attributes() override;
  ReportLengths Lengths() override { return {65, 65}; }
  bool Write(std::span<const std::uint8_t> report) override;
  int Read(std::span<std::uint8_t> report, int timeoutMs) override;
  void Close() override;
  DeviceFailure LastFailure() const override;

  // DeviceWatcher: the simulator hears every plug.
  bool Working() const override { return true; }
  std::vector<AttachedController> Attached() const override;
  std::string Describe() const override { return "hotplug: simulator"; }

 private:
  struct UnitParts {
    std::unique_ptr<SimulatedController> controller;
    std::unique_ptr<SimulatedDevice> device;
    AttachedController id;
  };
  void Changed(int i, bool plugged);
  SimulatedDevice* OpenDevice() const;

  std::vector<std::unique_ptr<UnitParts>> units_;
  mutable std::mutex mutex_;
  std::vector<int> attached_;  // unit indexes, in the order they came
  int open_ = -1;              // the unit whose handle is open
  int lastTried_ = -1;         // the unit of the last Open, for LastFailure
  int enumerations_ = 0;
};

}  // namespace zepra
