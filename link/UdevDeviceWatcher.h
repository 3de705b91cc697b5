// DeviceWatcher on udev: hidraw nodes whose USB device has the model's ids.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "link/DeviceWatcher.h"

struct udev;
struct udev_monitor;

namespace zepra {

class UdevDeviceWatcher final : public DeviceWatcher {
 public:
  // `udevRun`: where a running udev keeps its state; without it no event
  // ever comes, and the watcher says it is off.
  UdevDeviceWatcher(std::uint16_t vendorId, std::uint16_t productId,
                    std::filesystem::path udevRun = "/run/udev");
  ~UdevDeviceWatcher() override;
  UdevDeviceWatcher(const UdevDeviceWatcher&) = delete;
  UdevDeviceWatcher& operator=(const UdevDeviceWatcher&) = delete;

  bool Working() const override { return monitor_ != nullptr; }
  std::vector<AttachedController> Attached() const override;
  std::string Describe() const override;

 private:
  std::vector<AttachedController> Scan() const;
  void Run(std::stop_token stop);

  const std::uint16_t vendorId_, productId_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int wakeFd_ = -1;  // eventfd that ends the thread's poll
  mutable std::mutex mutex_;
  std::vector<AttachedController> attached_;  // while Working
  std::string off_;                           // why not Working
  std::jthread thread_;
};

}  // namespace zepra
