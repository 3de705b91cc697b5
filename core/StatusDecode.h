// Decoding of the controller's status answer into the live display values.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/TelemetrySample.h"

namespace zepra {

constexpr std::size_t kStatusInfoSize = 22;
constexpr int kStatusFrameSize = 31;
constexpr std::uint16_t kNotAvailable = 0x7FFF;

// Applies one good status INFO to `s`. Fields whose word carries the
// not-available mark keep their last value.
void DecodeStatus(std::span<const std::uint8_t, kStatusInfoSize> info, double wheelDiameterCm, double gearRatio,
                  TelemetrySample& s);

// Vehicle speed text from the motor speed; "---" when the ratio makes it meaningless.
std::string SpeedTextFor(int rpm, double wheelDiameterCm, double gearRatio);

}  // namespace zepra
