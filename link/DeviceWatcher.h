// Controllers of one model's USB ids as they are plugged in and pulled out; udev and the simulator implement it.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zepra {

struct AttachedController {
  std::string node;     // what ReportDevice::Open takes: /dev/hidrawN
  std::string serial;   // USB serial number; empty when the device has none
  std::string busPath;  // USB bus position, as 1-1.2
  bool operator==(const AttachedController&) const = default;
};

// "SERIAL" when the device has one, else "bus 1-1.2", else the node.
std::string ControllerName(const AttachedController& c);
// Whether `choice` (a node or a serial number) names this controller.
bool Names(const std::string& choice, const AttachedController& c);

struct DeviceEvent {
  enum class Kind { Arrived, Left };
  Kind kind;
  AttachedController controller;  // a Left event may carry the node alone
};

class DeviceWatcher {
 public:
  using Listener = std::function<void(const DeviceEvent&)>;

  virtual ~DeviceWatcher() = default;
  // True while the system's events reach this watcher. False: nothing is
  // heard, and whoever needs a controller has to look for it.
  virtual bool Working() const = 0;
  // The controllers attached now, in the order they came (at start: the
  // system's order). Cheap while Working.
  virtual std::vector<AttachedController> Attached() const = 0;
  // "hotplug: udev", or why it is off, for --version and the link tool tip.
  virtual std::string Describe() const = 0;

  // Listeners hear every event once Attached() tells it, on the watcher's
  // thread (the simulator: the thread that plugs), in the order they were
  // added. Unlisten waits for a call in progress; never call it from a listener
  // of another thread's watcher.
  int Listen(Listener listener);
  void Unlisten(int id);

 protected:
  void Notify(const DeviceEvent& event);

 private:
  std::recursive_mutex calling_;  // held while listeners run, so Unlisten can wait them out
  std::mutex mutex_;
  std::map<int, Listener> listeners_;
  int next_ = 1;
};

}  // namespace zepra
