// The dashboard's words for a status reading: the texts of the live values and the fault list.
#pragma once

#include <span>
#include <string>

#include "core/session/StatusDecode.h"

namespace zepra {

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
