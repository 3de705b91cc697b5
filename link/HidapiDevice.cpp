#include "link/HidapiDevice.h"

#include <hidapi/hidapi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace zepra {
namespace {

// Sysfs folder of a hidraw node: /dev/hidrawN -> /sys/class/hidraw/hidrawN/device.
std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(const std::string& path) {
  const auto name = std::filesystem::path(path).filename();
  std::ifstream in(std::filesystem::path("/sys/class/hidraw") / name / "device/report_descriptor",
                   std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// hidapi reports in wide characters; the rest of the program speaks UTF-8.
std::string Utf8(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    auto c = std::uint32_t(*text);
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

DeviceFailure OpenFailureOf(const std::string& path, std::string reason) {
  // hid_open_path does not keep errno, so ask the node itself. O_NONBLOCK
  // and an immediate close: nothing is read from it.
  DeviceFailure f{0, std::move(reason), 0};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) f.mode = std::uint32_t(st.st_mode & 07777);
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
  } else {
    f.error = errno;
    if (f.reason.empty()) f.reason = std::strerror(f.error);
  }
  return f;
}

HidapiDevice::HidapiDevice() { hid_init(); }

HidapiDevice::~HidapiDevice() {
  Close();
  hid_exit();
}

std::vector<DeviceEntry> HidapiDevice::Enumerate(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<DeviceEntry> out;
  hid_device_info* list = hid_enumerate(vendorId, productId);
  for (hid_device_info* d = list; d; d = d->next) {
    if (d->path) out.push_back({d->path, d->vendor_id, d->product_id, Utf8(d->serial_number)});
  }
  hid_free_enumeration(list);
  return out;
}

bool HidapiDevice::Open(const std::string& path) {
  Close();
  dev_ = hid_open_path(path.c_str());
  if (dev_) {
    path_ = path;
    failure_ = {};
  } else {
    failure_ = OpenFailureOf(path, Utf8(hid_error(nullptr)));
  }
  return dev_ != nullptr;
}

std::optional<DeviceAttributes> HidapiDevice::Attributes() {
  if (!dev_) return std::nullopt;
  const hid_device_info* info = hid_get_device_info(dev_);
  if (!info) return std::nullopt;
  return DeviceAttributes{info->vendor_id, info->product_id};
}

ReportLengths HidapiDevice::Lengths() {
  if (auto desc = ReadReportDescriptor(path_)) {
    if (auto l = ReportLengthsFromDescriptor(*desc)) return *l;
  }
  return {};
}

bool HidapiDevice::Write(std::span<const std::uint8_t> report) {
  if (!dev_) return false;
  if (hid_write(dev_, report.data(), report.size()) >= 0) return true;
  failure_ = {errno, Utf8(hid_error(dev_)), 0};
  return false;
}

int HidapiDevice::Read(std::span<std::uint8_t> report, int timeoutMs) {
  if (!dev_ || report.size() < 2) return -1;
  // hidraw strips the report id; put it back in front, as the link expects.
  report[0] = 0;
  const int n = hid_read_timeout(dev_, report.data() + 1, report.size() - 1, timeoutMs);
  if (n < 0) {  // hidapi's -1 means the device is gone, never data
    failure_ = {errno, Utf8(hid_error(dev_)), 0};
    return -1;
  }
  if (n == 0) return 0;
  // A short report must not leave bytes of an older one behind it.
  std::fill(report.begin() + 1 + n, report.end(), 0);
  return n + 1;
}

void HidapiDevice::Close() {
  if (dev_) hid_close(dev_);
  dev_ = nullptr;
  path_.clear();
}

std::optional<ReportLengths> ReportLengthsFromDescriptor(std::span<const std::uint8_t> desc) {
  // Walks the short items, keeping the global report size, count and id
  // (with push and pop), and adds up the bits of every input and output main
  // item per report id. A length is the longest report plus the id byte, as
  // the system reports it. A truncated last item ends the walk.
  struct Globals {
    std::uint64_t size = 0, count = 0;
    unsigned id = 0;
  };
  Globals g;
  std::vector<Globals> stack;
  std::map<unsigned, std::uint64_t> inBits, outBits;
  for (std::size_t i = 0; i < desc.size();) {
    const std::uint8_t prefix = desc[i];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 1 >= desc.size()) break;
      i += 3 + std::size_t(desc[i + 1]);
      continue;
    }
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (i + 1 + size > desc.size()) break;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < size; ++k) value |= std::uint32_t(desc[i + 1 + k]) << (8 * k);
    switch (prefix & 0xFC) {
      case 0x74: g.size = value; break;
      case 0x94: g.count = value; break;
      case 0x84: g.id = value; break;
      case 0xA4: stack.push_back(g); break;
      case 0xB4:
        if (!stack.empty()) {
          g = stack.back();
          stack.pop_back();
        }
        break;
      case 0x80: inBits[g.id] += g.size * g.count; break;
      case 0x90: outBits[g.id] += g.size * g.count; break;
      default: break;
    }
    i += 1 + size;
  }
  const auto length = [](const std::map<unsigned, std::uint64_t>& bits) -> std::uint16_t {
    std::uint64_t most = 0;
    for (const auto& [id, b] : bits) most = std::max(most, b);
    if (most == 0) return 0;
    return std::uint16_t(std::min<std::uint64_t>(1 + (most + 7) / 8, 0xFFFF));
  };
  const ReportLengths l{length(inBits), length(outBits)};
  if (!l.input && !l.output) return std::nullopt;
  return l;
}

}  // namespace zepra
