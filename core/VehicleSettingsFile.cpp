/*
 * Keeps the vehicle settings in a small binary file. The wheel diameter times 10 and the gear
 * ratio times 100 are stored as big-endian 16-bit words, followed by the port and direction bytes.
 * Load creates the file when it is missing, decodes whatever it read and records in usable_
 * whether the file opened. Save returns false when that last open failed; otherwise it writes a
 * sibling .tmp file, syncs it and renames it over the old one.
 */
#include "core/VehicleSettingsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/UserFolders.h"

namespace zepra {
namespace {

// The value times `scale`, fraction cut off, modulo 65536. The small nudge keeps
// a typed 10.1 from becoming 1009 (10.1 x 100 is 1009.999... in binary), which
// would make the value creep down on every exit.
std::uint16_t ScaledWord(double value, double scale) {
  if (!std::isfinite(value)) return 0;
  const double scaled = value * scale;
  const double cut = std::trunc(scaled + (scaled >= 0 ? 1e-6 : -1e-6));
  // For example, 7000 at scale 10 is 70000, which is stored as 70000 − 65536 = 4464. A negative
  // cut such as −5 keeps its sign through fmod and masks to 65531.
  const auto whole = static_cast<long long>(std::fmod(cut, 65536.0));
  return std::uint16_t(whole & 0xFFFF);
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

}  // namespace

std::filesystem::path DefaultSettingsPath() { return XdgFolder("XDG_CONFIG_HOME", ".config") / "zepra" / "radio.sav"; }

VehicleSettingsBytes EncodeVehicleSettings(const VehicleSettings& v) {
  VehicleSettingsBytes b{};
  const std::uint16_t wheel = ScaledWord(v.WheelDiameter, 10.0);
  const std::uint16_t ratio = ScaledWord(v.GearRatio, 100.0);
  // A 26.5 cm wheel becomes 265 = 0x0109, stored as 0x01 and then 0x09.
  b[0] = std::uint8_t(wheel >> 8);
  b[1] = std::uint8_t(wheel & 0xFF);
  b[2] = std::uint8_t(ratio >> 8);
  b[3] = std::uint8_t(ratio & 0xFF);
  b[4] = std::uint8_t(v.ComPort);
  b[5] = std::uint8_t(v.Direction);
  return b;
}

void DecodeVehicleSettings(const std::uint8_t* bytes, std::size_t size, VehicleSettings& v) {
  VehicleSettingsBytes b{};
  // Bytes beyond a short input stay 0, so a truncated file gives a gear ratio of 0.
  for (std::size_t i = 0; i < std::min(size, b.size()); ++i) b[i] = bytes[i];
  v.WheelDiameter = (b[0] * 256 + b[1]) / 10.0;
  v.GearRatio = (b[2] * 256 + b[3]) / 100.0;
  v.ComPort = b[4];
  v.Direction = b[5];
}

void VehicleSettingsFile::Load(VehicleSettings& v) {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  usable_ = fd >= 0;
  if (fd < 0) return;
  std::uint8_t buf[kVehicleSettingsSize] = {};
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  // An empty file, such as one just created, leaves the caller's values unchanged.
  if (got > 0) DecodeVehicleSettings(buf, got, v);
}

bool VehicleSettingsFile::Save(const VehicleSettings& v) const {
  if (!usable_) return false;
  const VehicleSettingsBytes bytes = EncodeVehicleSettings(v);
  std::filesystem::path tmp = path_;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // On any failure the temporary file is removed and the old settings file stays as it was.
  if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace zepra
