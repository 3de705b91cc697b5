// Transport of whole HID reports to one device; hidapi and the simulator implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zepra {

struct DeviceEntry {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;  // USB serial number; empty when unknown
};

struct DeviceAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// Why a device call failed, kept until a person can read it.
struct DeviceFailure {
  int error = 0;            // errno, 0 when unknown
  std::string reason;       // the library's own text
  std::uint32_t mode = 0;   // permission bits of the node, for a failed open; 0 when unknown
};

struct ReportLengths {
  std::uint16_t input = 65;   // bytes, report id included
  std::uint16_t output = 65;
};

class ReportDevice {
 public:
  virtual ~ReportDevice() = default;

  // HID interfaces that the system lists for these ids, in its order.
  virtual std::vector<DeviceEntry> Enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
  // Opens one interface; an open device is closed first.
  virtual bool Open(const std::string& path) = 0;
  virtual bool IsOpen() const = 0;
  // Ids of the open interface; nullopt when they cannot be read.
  virtual std::optional<DeviceAttributes> Attributes() = 0;
  virtual ReportLengths Lengths() = 0;
  // Writes one whole output report; byte 0 is the report id. False = link lost.
  virtual bool Write(std::span<const std::uint8_t> report) = 0;
  // Reads one input report into `report` with the report id in byte 0.
  // Returns the bytes stored, 0 on timeout, -1 when the link is lost.
  virtual int Read(std::span<std::uint8_t> report, int timeoutMs) = 0;
  virtual void Close() = 0;
  // Why the last failed Open, Write or Read failed.
  virtual DeviceFailure LastFailure() const { return {}; }
};

}  // namespace zepra
