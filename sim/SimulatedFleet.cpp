/*
 * Puts several simulated controller and device pairs behind one ReportDevice. Each unit gets its
 * own node path and serial number. Enumerate lists every unit under those names, and Open maps a
 * node back to its unit and opens that unit's device; Write, Read, Attributes and LastFailure then
 * forward to it. Plug hooks keep a list of attached units and send Arrived or Left events. The
 * mutex guards that list, the open index and the counters, while the forwarded device calls run
 * without it.
 */
#include "sim/SimulatedFleet.h"

#include <algorithm>
#include <cerrno>

#include "link/ReportDevice.h"

namespace zepra {

SimulatedFleet::SimulatedFleet(int count, const ControllerModel& model) {
  // A count below 1 is raised to 1.
  count = std::max(count, 1);
  for (int i = 0; i < count; ++i) {
    auto u = std::make_unique<UnitParts>();
    u->controller = std::make_unique<SimulatedController>(model);
    u->device = std::make_unique<SimulatedDevice>(*u->controller);
    const std::string n = std::to_string(i + 1);
    // A single unit keeps the plain path; more units get a number appended. The serial is padded
    // to four digits, e.g. unit 3 gets "ZS0003" and the name "sim-3".
    u->id = {count == 1 ? SimulatedDevice::kControllerPath : std::string(SimulatedDevice::kControllerPath) + n,
             "ZS" + std::string(4 - std::min<std::size_t>(n.size(), 4), '0') + n, "sim-" + n};
    // Units of a bench are set up differently: 10 A less phase current each,
    // so a switch between them shows.
    const ParamGroup* group = model.GroupOf(Cmd::ControllerRead);
    const ParamRow* phase = group ? group->Field("phase_max_current") : nullptr;
    // Unit i stores the factory value minus 100 × i, e.g. 1500 becomes 1400 for the second unit.
    // This applies only to a word whose factory value exceeds that amount.
    if (phase && i > 0 && phase->width == FieldWidth::Word && phase->factory > 100 * i)
      u->controller->SetGroupWord(Cmd::ControllerRead, std::size_t(phase->infoOffset),
                                  std::uint16_t(phase->factory - 100 * i));
    // The hook captures this; the destructor clears every hook.
    u->device->OnPlugChange([this, i](bool plugged) { Changed(i, plugged); });
    units_.push_back(std::move(u));
    // Every unit starts attached.
    attached_.push_back(i);
  }
}

SimulatedFleet::~SimulatedFleet() {
  for (auto& u : units_) u->device->OnPlugChange({});
}

int SimulatedFleet::IndexOf(const std::string& node) const {
  for (std::size_t i = 0; i < units_.size(); ++i)
    if (units_[i]->id.node == node) return int(i);
  return -1;
}

void SimulatedFleet::Changed(int i, bool plugged) {
  {
    std::lock_guard lock(mutex_);
    const bool listed = std::find(attached_.begin(), attached_.end(), i) != attached_.end();
    // A repeated event that matches the current state is ignored.
    if (plugged == listed) return;  // plugged twice: one arrival
    if (plugged)
      attached_.push_back(i);
    else
      std::erase(attached_, i);
  }
  // Notify runs after the lock is released.
  Notify({plugged ? DeviceEvent::Kind::Arrived : DeviceEvent::Kind::Left, Unit(i)});
}

std::vector<AttachedController> SimulatedFleet::Attached() const {
  std::lock_guard lock(mutex_);
  std::vector<AttachedController> out;
  for (int i : attached_) out.push_back(units_[std::size_t(i)]->id);
  return out;
}

int SimulatedFleet::EnumerateCount() const {
  std::lock_guard lock(mutex_);
  return enumerations_;
}

std::vector<DeviceEntry> SimulatedFleet::Enumerate(std::uint16_t vendorId, std::uint16_t productId) {
  {
    std::lock_guard lock(mutex_);
    ++enumerations_;
  }
  std::vector<DeviceEntry> out;
  for (const auto& u : units_) {
    // Controller entries are renamed to the unit's node and serial. Unrelated entries pass through
    // unchanged, one from each unit that lists one.
    for (DeviceEntry e : u->device->Enumerate(vendorId, productId)) {
      if (e.path == SimulatedDevice::kControllerPath) {
        e.path = u->id.node;
        e.serial = u->id.serial;
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

SimulatedDevice* SimulatedFleet::OpenDevice() const {
  std::lock_guard lock(mutex_);
  return open_ < 0 ? nullptr : units_[std::size_t(open_)]->device.get();
}

bool SimulatedFleet::Open(const std::string& path) {
  // Closes the current unit first. The index is recorded even when it is -1, so LastFailure
  // answers for an unknown path.
  Close();
  const int i = IndexOf(path);
  {
    std::lock_guard lock(mutex_);
    lastTried_ = i;
  }
  if (i < 0) return false;
  // Each unit's device is opened under its own fixed path.
  if (!Device(i).Open(SimulatedDevice::kControllerPath)) return false;
  std::lock_guard lock(mutex_);
  open_ = i;
  return true;
}

bool SimulatedFleet::IsOpen() const {
  const SimulatedDevice* d = OpenDevice();
  return d && d->IsOpen();
}

std::optional<DeviceAttributes> SimulatedFleet::Attributes() {
  SimulatedDevice* d = OpenDevice();
  return d ? d->Attributes() : std::nullopt;
}

bool SimulatedFleet::Write(std::span<const std::uint8_t> report) {
  SimulatedDevice* d = OpenDevice();
  return d && d->Write(report);
}

int SimulatedFleet::Read(std::span<std::uint8_t> report, int timeoutMs) {
  SimulatedDevice* d = OpenDevice();
  return d ? d->Read(report, timeoutMs) : -1;
}

void SimulatedFleet::Close() {
  SimulatedDevice* d = OpenDevice();
  if (d) d->Close();
  std::lock_guard lock(mutex_);
  open_ = -1;
}

DeviceFailure SimulatedFleet::LastFailure() const {
  std::lock_guard lock(mutex_);
  // Reports the open unit's failure, or else the failure of the unit tried last.
  const int i = open_ >= 0 ? open_ : lastTried_;
  if (i < 0) return {ENODEV, "No such device", 0};
  return units_[std::size_t(i)]->device->LastFailure();
}

}  // namespace zepra
