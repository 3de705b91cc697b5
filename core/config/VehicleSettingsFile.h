// "radio.sav": the vehicle settings kept between runs (10 bytes, big-endian words).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/config/VehicleSettings.h"

namespace zepra {

constexpr std::size_t kVehicleSettingsSize = 10;
using VehicleSettingsBytes = std::array<std::uint8_t, kVehicleSettingsSize>;

// $XDG_CONFIG_HOME/zepra/radio.sav, or ~/.config/zepra/radio.sav.
std::filesystem::path DefaultSettingsPath();

VehicleSettingsBytes EncodeVehicleSettings(const VehicleSettings& v);
// Bytes past `size` read as 0, as from a short file.
void DecodeVehicleSettings(const std::uint8_t* bytes, std::size_t size, VehicleSettings& v);

// Failures met after the window has closed, kept beside the settings and
// told at the next start, since no one was left to read a box.
std::filesystem::path ExitNotePath(const std::filesystem::path& settingsPath);
// Adds `text` as a paragraph; false when the note cannot be written.
bool AppendExitNote(const std::filesystem::path& note, const std::string& text);
// The note's text (at most 4 KiB of it), removing the note; empty when there is none.
std::string TakeExitNote(const std::filesystem::path& note);

class VehicleSettingsFile {
 public:
  explicit VehicleSettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

  // Start-up: loads a non-empty file, read-only folders included; a missing
  // one leaves the defaults. A name that exists but cannot be read (no
  // regular file, no permission) leaves the defaults too, is never replaced,
  // and Load returns false with the reason in `failure`.
  bool Load(VehicleSettings& v, std::string* failure = nullptr);
  // "Update" and exit: writes the whole record through a temporary file and
  // a rename, so an interrupted write never leaves a damaged file. False
  // when not written, with the reason in `failure`.
  bool Save(const VehicleSettings& v, std::string* failure = nullptr) const;

  bool Usable() const { return usable_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool usable_ = true;
  std::string loadFailure_;
};

}  // namespace zepra
