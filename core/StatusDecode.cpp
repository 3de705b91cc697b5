#include "core/StatusDecode.h"

#include <cmath>
#include <cstdio>

#include "core/Format.h"

namespace zepra {
namespace {

struct FaultBit {
  std::size_t byte;
  std::uint8_t mask;  // 0: any non-zero value
  const char* text;
};

// Controller and motor temperature share this rule; true when the "%d" form was used.
bool TemperatureText(int word, std::string& text, int& whole) {
  const double deg = word / 10.0;
  if (deg > -1.0 && deg < 1.0) {
    text = "0";
    return false;
  }
  if (word == kNotAvailable) {
    text = "---";
    return false;
  }
  whole = word / 10;
  text = Format("%d", whole);
  return true;
}

}  // namespace

std::string SpeedTextFor(int rpm, double wheelDiameterCm, double gearRatio) {
  const double kmh = rpm / gearRatio * 60 * 3.1415 * wheelDiameterCm / 100000;
  // A ratio of 0 (a short settings file) would print "inf" or "nan".
  if (!std::isfinite(kmh)) return "---";
  return Format("%.1f", kmh);
}

void DecodeStatus(std::span<const std::uint8_t, kStatusInfoSize> b, double wheelDiameterCm, double gearRatio,
                  TelemetrySample& s) {
  const auto u16 = [&](std::size_t i) { return int(b[i] << 8 | b[i + 1]); };
  const auto s16 = [&](std::size_t i) { return int(std::int16_t(std::uint16_t(b[i] << 8 | b[i + 1]))); };

  s.NoData = 0;

  const int rpm = u16(0);
  if (rpm == kNotAvailable) {
    s.RpmText = "---";
    s.SpeedText.clear();
  } else {
    s.RpmText = Format("%4d", rpm);
    s.SpeedText = SpeedTextFor(rpm, wheelDiameterCm, gearRatio);
  }

  if (u16(2) == kNotAvailable) {
    s.VoltageText = "---";
  } else {
    const double v = u16(2) / 10.0;
    s.VoltageText = Format(v < 100.0 ? "%.1f" : "%3.0f", v);
  }

  const double a = s16(4) / 10.0;
  s.CurrentText = Format(a > -100.0 && a < 100.0 ? "%.1f" : "%3.0f", a);

  // The 0x7FFF mark is looked at as a signed word, as the controller sends it.
  int unused = 0;
  TemperatureText(s16(6), s.ControllerTempText, unused);

  if (u16(8) != kNotAvailable) s.TotalDuration = u16(8) * 10;

  static constexpr FaultBit kFaults[] = {
      {10, 0, "High Voltage Shutdown"},
      {11, 0, "Low Voltage Shutdown"},
      {13, 0, "Temperature High of Controller Shutdown"},
      {14, 0x01, "Temperature High of Controller Current Limited"},
      {14, 0x02, "Temperature High of Motor Current Limited"},
      {14, 0x20, "Current Shutdown of DC Contractor1(PIN3)"},
      {14, 0x40, "Current Shutdown of DC Contractor2(PIN4)"},
      {14, 0x80, "Current Shutdown of DC Contractor3(PIN5)"},
      {15, 0, "Motor Hall Error"},
      {16, 0x01, "Phase Current Over Shutdown"},
      {16, 0x02, "Stall of Motor Shutdown"},
      {17, 0, "Accelerator Output Voltage High Shutdown(PIN7)"},
  };
  const auto holds = [&](const FaultBit& f) { return f.mask ? (b[f.byte] & f.mask) != 0 : b[f.byte] != 0; };
  s.Faults.clear();
  for (const FaultBit& f : kFaults) {
    if (holds(f)) s.Faults.emplace_back(f.text);
    // The voltage-low speed limits come right after the low-voltage shutdown,
    // and only one of the three is ever listed.
    if (f.byte == 11 && b[11] == 0) {
      if (b[12] & 0x01) s.Faults.emplace_back("Voltage low limited speed 50%");
      else if (b[12] & 0x04) s.Faults.emplace_back("Voltage low limited speed 15%");
    }
  }
  s.MixDrive = (b[12] >> 1) & 1;
  s.Cruise = (b[14] >> 2) & 1;
  s.Reverse = (b[14] >> 3) & 1;
  s.Brake = (b[14] >> 4) & 1;

  TemperatureText(s16(18), s.MotorTempText, s.MotorTemp);

  if (u16(20) != kNotAvailable) s.PhaseCurrent = u16(20) * 10;
}

}  // namespace zepra
