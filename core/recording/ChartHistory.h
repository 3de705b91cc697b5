// The last loaded recording, as the Chart page draws it.
#pragma once

#include <array>
#include <string>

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
  // The recording's name without ".dat" ("2026-3-7-9-5-30"), for saved pictures and files.
  std::string Name;
};

}  // namespace zepra
