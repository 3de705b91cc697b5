// Fuzz target: "radio.sav" of any content, loaded and saved back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core/config/VehicleSettingsFile.h"
#include "tests/fuzz/FuzzFolder.h"

using namespace zepra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::Folder folder;
  const auto path = folder.path / "radio.sav";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  VehicleSettingsFile file(path);
  VehicleSettings v;
  if (!file.Load(v)) __builtin_trap();
  // Whatever was read goes back in the same 10-byte form.
  if (!file.Save(v)) __builtin_trap();
  VehicleSettings again;
  VehicleSettingsFile(path).Load(again);
  if (EncodeVehicleSettings(again) != EncodeVehicleSettings(v)) __builtin_trap();
  DecodeVehicleSettings(data, size, again);
  return 0;
}
