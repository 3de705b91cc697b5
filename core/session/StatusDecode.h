// The controller's status answer as numbers with units, by the model's channels and flags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/session/TelemetrySample.h"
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

}  // namespace zepra
