// Wheel diameter, gear ratio, direction sense and port number kept in "radio.sav".
#pragma once

#include <atomic>

namespace zepra {

struct VehicleSettings {
  std::atomic<double> WheelDiameter{50.0};  // cm
  std::atomic<double> GearRatio{10.25};     // motor turns per wheel turn
  std::atomic<int> Direction{1};            // 1 Positive, 2 Reverse
  std::atomic<int> ComPort{1};
};

}  // namespace zepra
