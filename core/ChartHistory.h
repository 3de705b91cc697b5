// The last loaded recording, as the Chart page draws it.
#pragma once

#include <array>

namespace zepra {

struct ChartHistory {
  static constexpr int kSlots = 256;
  static constexpr int kMaxSamples = 200;
  std::array<int, kSlots> TimeMs{};
  std::array<int, kSlots> Rpm{};
  std::array<int, kSlots> Volts{};
  std::array<int, kSlots> Amps{};
  std::array<int, kSlots> CtDeg{};
  std::array<int, kSlots> MtDeg{};
  int SampleCount = 0;
};

}  // namespace zepra
