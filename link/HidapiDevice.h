// ReportDevice on hidapi's hidraw backend.
#pragma once

#include "link/ReportDevice.h"

struct hid_device_;

namespace zepra {

class HidapiDevice final : public ReportDevice {
 public:
  HidapiDevice();
  ~HidapiDevice() override;
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  std::vector<DeviceEntry> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  bool Open(const std::string& path) override;
  bool IsOpen() const override { return dev_ != nullptr; }
  std::optional<DeviceAttributes> Attributes() override;
  ReportLengths Lengths() override;
  bool Write(std::span<const std::uint8_t> report) override;
  int Read(std::span<std::uint8_t> report, int timeoutMs) override;
  void Close() override;
  DeviceFailure LastFailure() const override { return failure_; }

 private:
  hid_device_* dev_ = nullptr;
  std::string path_;
  DeviceFailure failure_;
};

// Why opening `path` failed: the library's `reason`, and errno and the
// permission bits found by trying the node directly.
DeviceFailure OpenFailureOf(const std::string& path, std::string reason);

// Input and output report lengths (report id included) from a HID report
// descriptor; nullopt when the descriptor declares none.
std::optional<ReportLengths> ReportLengthsFromDescriptor(std::span<const std::uint8_t> desc);

}  // namespace zepra
