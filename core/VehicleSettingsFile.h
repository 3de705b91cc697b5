// "radio.sav": the vehicle settings kept between runs (10 bytes, big-endian words).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "core/VehicleSettings.h"

namespace zepra {

constexpr std::size_t kVehicleSettingsSize = 10;
using VehicleSettingsBytes = std::array<std::uint8_t, kVehicleSettingsSize>;

// $XDG_CONFIG_HOME/zepra/radio.sav, or ~/.config/zepra/radio.sav.
std::filesystem::path DefaultSettingsPath();

VehicleSettingsBytes EncodeVehicleSettings(const VehicleSettings& v);
// Bytes past `size` read as 0, as from a short file.
void DecodeVehicleSettings(const std::uint8_t* bytes, std::size_t size, VehicleSettings& v);

class VehicleSettingsFile {
 public:
  explicit VehicleSettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

  // Start-up: creates the file empty when it is missing and loads a non-empty
  // one. A file that cannot be opened leaves the defaults and disables Save.
  void Load(VehicleSettings& v);
  // Exit: writes the whole record through a temporary file and a rename, so
  // an interrupted exit never leaves a damaged file. False when not written.
  bool Save(const VehicleSettings& v) const;

  bool Usable() const { return usable_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool usable_ = false;
};

}  // namespace zepra
