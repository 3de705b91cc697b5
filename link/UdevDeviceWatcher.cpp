/*
 * Keeps the list of attached controllers (hidraw nodes whose parent USB device has the given
 * vendor and product ids) and reports arrivals and departures. The constructor sets up a udev
 * netlink monitor filtered to hidraw and an eventfd, scans sysfs once, then starts a thread that
 * polls both. Add and remove events update attached_ under mutex_, and Notify runs only after the
 * lock is released. If any setup step fails, monitor_ stays null, Working is false, off_ holds the
 * reason, and Attached scans afresh on every call.
 */
#include "link/UdevDeviceWatcher.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace zepra {
namespace {

std::string Text(const char* s) { return s ? s : ""; }

// The controller behind a hidraw device, when its USB device has these ids.
std::optional<AttachedController> ControllerOf(udev_device* hidraw, std::uint16_t vendor, std::uint16_t product) {
  const char* node = udev_device_get_devnode(hidraw);
  if (!node) return std::nullopt;
  // The ids sit on the USB device, not on the hidraw node, so the walk goes up to the usb_device
  // ancestor.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
  if (!usb) return std::nullopt;
  // sysfs gives the ids as hex text, so "1a2b" becomes 6699. A missing attribute gives -1, which
  // equals no 16-bit id, so that device is skipped.
  const auto id = [&](const char* attr) {
    const char* v = udev_device_get_sysattr_value(usb, attr);
    return v ? long(std::strtol(v, nullptr, 16)) : -1L;
  };
  if (id("idVendor") != vendor || id("idProduct") != product) return std::nullopt;
  // The serial is empty when the USB device has none.
  return AttachedController{node, Text(udev_device_get_sysattr_value(usb, "serial")),
                            Text(udev_device_get_sysname(usb))};
}

}  // namespace

UdevDeviceWatcher::UdevDeviceWatcher(std::uint16_t vendorId, std::uint16_t productId, std::filesystem::path udevRun)
    : vendorId_(vendorId), productId_(productId), udev_(udev_new()) {
  std::error_code ec;
  if (!udev_) {
    off_ = "hotplug: off (udev cannot be used), looking on demand";
    return;
  }
  // The error_code keeps is_directory from throwing, so an unreadable path also counts as no udev.
  if (!std::filesystem::is_directory(udevRun, ec)) {
    off_ = "hotplug: off (no udev), looking on demand";
    return;
  }
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  // A monitor that cannot filter or receive is dropped, which sends setup down the hotplug-off
  // path below.
  if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
                   udev_monitor_enable_receiving(monitor_) < 0)) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
  wakeFd_ = monitor_ ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (!monitor_ || wakeFd_ < 0) {
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    off_ = "hotplug: off (udev events cannot be received), looking on demand";
    return;
  }
  // Listening before the scan: a controller plugged in between is seen twice
  // at worst, never missed.
  attached_ = Scan();
  // The thread starts only after attached_ is filled, so this assignment needs no lock.
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

UdevDeviceWatcher::~UdevDeviceWatcher() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const std::uint64_t one = 1;
    // The eventfd write wakes the poll even when no udev event ever comes; its result is not
    // needed.
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
    // Run uses monitor_ and wakeFd_, so it must end before they are released below.
    thread_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

std::string UdevDeviceWatcher::Describe() const { return Working() ? "hotplug: udev" : off_; }

std::vector<AttachedController> UdevDeviceWatcher::Attached() const {
  // Without a monitor no event keeps attached_ current, so each call scans sysfs.
  if (!Working()) return Scan();
  std::lock_guard lock(mutex_);
  return attached_;
}

std::vector<AttachedController> UdevDeviceWatcher::Scan() const {
  // sysfs alone: works without the udev daemon too.
  std::vector<AttachedController> out;
  if (!udev_) return out;
  udev_enumerate* e = udev_enumerate_new(udev_);
  if (!e) return out;
  udev_enumerate_add_match_subsystem(e, "hidraw");
  udev_enumerate_scan_devices(e);
  for (udev_list_entry* l = udev_enumerate_get_list_entry(e); l; l = udev_list_entry_get_next(l)) {
    // The entry is copied into std::string members, so it outlives the unref below.
    udev_device* d = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(l));
    if (!d) continue;
    if (auto c = ControllerOf(d, vendorId_, productId_)) out.push_back(std::move(*c));
    udev_device_unref(d);
  }
  udev_enumerate_unref(e);
  return out;
}

void UdevDeviceWatcher::Run(std::stop_token stop) {
  pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stop.stop_requested()) {
    // A failed poll, for example one interrupted by a signal, is retried, and the loop condition
    // rechecks the stop request.
    if (::poll(fds, 2, -1) < 0) continue;
    // Any wake ends the thread, so the eventfd counter is never read back.
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (!d) continue;
    const std::string action = Text(udev_device_get_action(d));
    std::optional<DeviceEvent> event;
    if (action == "add") {
      if (auto c = ControllerOf(d, vendorId_, productId_)) {
        std::lock_guard lock(mutex_);
        // A second add for the same node replaces the old entry, so each node appears once,
        // including one already found by the startup scan.
        std::erase_if(attached_, [&](const AttachedController& a) { return a.node == c->node; });
        attached_.push_back(*c);
        event = DeviceEvent{DeviceEvent::Kind::Arrived, *c};
      }
    } else if (action == "remove") {
      // The USB device is gone from sysfs by now: the node is all there is to match.
      const std::string node = Text(udev_device_get_devnode(d));
      std::lock_guard lock(mutex_);
      const auto it = std::find_if(attached_.begin(), attached_.end(),
                                   [&](const AttachedController& a) { return a.node == node; });
      // A remove for a node that is not listed produces no event.
      if (it != attached_.end()) {
        event = DeviceEvent{DeviceEvent::Kind::Left, *it};
        attached_.erase(it);
      }
    }
    udev_device_unref(d);
    // Notify runs outside the lock, so listeners may call Attached without deadlocking.
    if (event) Notify(*event);
  }
}

}  // namespace zepra
