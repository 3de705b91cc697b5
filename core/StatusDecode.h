// The controller's status answer as numbers with units, and the dashboard's words made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/TelemetrySample.h"
#include "model/ControllerModel.h"

namespace zepra {

constexpr std::size_t kStatusInfoSize = 22;
constexpr int kStatusFrameSize = 31;
constexpr std::uint16_t kNotAvailable = 0x7FFF;

// One status answer decoded by a model: each channel's value in its unit
// (nullopt: the controller marked it not available) and each flag, in the
// model's order.
using StatusReading = TelemetrySample::Reading;
StatusReading ReadChannels(const ControllerModel& model, std::span<const std::uint8_t> info);

// Applies one good status INFO to `s`: the reading, and the dashboard's texts
// made from it. Values the controller marks not available keep their last
// value where the dashboard has always kept them.
void DecodeStatus(std::span<const std::uint8_t, kStatusInfoSize> info, double wheelDiameterCm, double gearRatio,
                  TelemetrySample& s);
void ApplyStatus(const ControllerModel& model, const StatusReading& reading, double wheelDiameterCm, double gearRatio,
                 TelemetrySample& s);

// Vehicle speed text from the motor speed; "---" when the ratio makes it meaningless.
std::string SpeedTextFor(int rpm, double wheelDiameterCm, double gearRatio);

}  // namespace zepra
