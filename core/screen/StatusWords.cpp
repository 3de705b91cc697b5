/*
 * Turns a status reading into the dashboard's texts, flags and fault list on a TelemetrySample.
 * DecodeStatus splits the raw INFO into channels with the standard model and hands them to
 * ApplyStatus. ApplyStatus looks up each value by its model key; a channel or flag that is absent
 * from the model or the reading gives nullopt or false. Speed text comes from SpeedTextFor, and
 * both temperatures from TemperatureText.
 */
#include "core/screen/StatusWords.h"

#include <cmath>
#include <cstdio>

#include "core/screen/Format.h"

namespace zepra {
namespace {

// Controller and motor temperature share this rule; true when the "%d" form was used.
bool TemperatureText(std::optional<double> deg, std::string& text, int& whole) {
  // A reading strictly between -1 and 1 shows as plain "0" and leaves `whole` untouched, so the
  // caller's last whole degree stays as it was.
  if (deg && *deg > -1.0 && *deg < 1.0) {
    text = "0";
    return false;
  }
  if (!deg) {
    text = "---";
    return false;
  }
  whole = int(std::trunc(*deg));
  text = Format("%d", whole);
  return true;
}

}  // namespace

std::string SpeedTextFor(int rpm, double wheelDiameterCm, double gearRatio) {
  // rpm over the gear ratio gives wheel turns a minute; that is times 60 for an hour, times the
  // circumference (3.1415 × diameter in cm), over 100000 cm per km. For example, 1000 rpm, ratio
  // 10 and a 50 cm wheel give 100 × 60 × 157.075 / 100000 ≈ 9.4 km/h.
  const double kmh = rpm / gearRatio * 60 * 3.1415 * wheelDiameterCm / 100000;
  // A ratio of 0 (a short settings file) would print "inf" or "nan".
  if (!std::isfinite(kmh)) return "---";
  return Format("%.1f", kmh);
}

void DecodeStatus(std::span<const std::uint8_t, kStatusInfoSize> info, double wheelDiameterCm, double gearRatio,
                  TelemetrySample& s) {
  const ControllerModel& model = StandardModel();
  ApplyStatus(model, ReadChannels(model, info), wheelDiameterCm, gearRatio, s);
}

void ApplyStatus(const ControllerModel& model, const StatusReading& r, double wheelDiameterCm, double gearRatio,
                 TelemetrySample& s) {
  const auto channel = [&](const char* key) -> std::optional<double> {
    const auto all = model.Channels();
    for (std::size_t i = 0; i < all.size() && i < r.channels.size(); ++i)
      if (std::string_view(all[i].key) == key) return r.channels[i];
    return std::nullopt;
  };
  const auto flag = [&](const char* key) {
    const auto all = model.Flags();
    for (std::size_t i = 0; i < all.size() && i < r.flags.size(); ++i)
      if (std::string_view(all[i].key) == key) return bool(r.flags[i]);
    return false;
  };

  s.NoData = 0;
  s.reading = r;

  if (const auto rpm = channel("motor_speed")) {
    s.RpmText = Format("%4d", int(*rpm));
    s.SpeedText = SpeedTextFor(int(*rpm), wheelDiameterCm, gearRatio);
  } else {
    s.RpmText = "---";
    s.SpeedText.clear();
  }

  if (const auto v = channel("battery_voltage"))
    s.VoltageText = Format(*v < 100.0 ? "%.1f" : "%3.0f", *v);
  else
    s.VoltageText = "---";

  // A missing current counts as 0 and shows "0.0"; from three whole digits up the decimal is
  // dropped, so 123.4 gives "123".
  const double a = channel("battery_current").value_or(0.0);
  s.CurrentText = Format(a > -100.0 && a < 100.0 ? "%.1f" : "%3.0f", a);

  // The controller temperature's whole degree is not stored anywhere.
  int unused = 0;
  TemperatureText(channel("controller_temperature"), s.ControllerTempText, unused);

  // The channel's value is multiplied by 10; without the channel, TotalDuration keeps its old
  // value.
  if (const auto h = channel("total_duration")) s.TotalDuration = int(*h) * 10;

  // Faults in the model's order. The voltage-low speed limits stand right
  // after the low-voltage shutdown, only without it, and only one of the two.
  s.Faults.clear();
  const auto flags = model.Flags();
  for (std::size_t i = 0; i < flags.size() && i < r.flags.size(); ++i) {
    const StatusFlag& f = flags[i];
    if (!f.fault || !r.flags[i]) continue;
    const std::string_view key = f.key;
    if (key == "voltage_low_speed_50" && flag("low_voltage_shutdown")) continue;
    if (key == "voltage_low_speed_15" && (flag("low_voltage_shutdown") || flag("voltage_low_speed_50"))) continue;
    s.Faults.emplace_back(f.label);
  }
  s.MixDrive = flag("mixed_drive");
  s.Cruise = flag("cruise");
  s.Reverse = flag("reverse");
  s.Brake = flag("brake");

  TemperatureText(channel("motor_temperature"), s.MotorTempText, s.MotorTemp);

  if (const auto p = channel("phase_current")) s.PhaseCurrent = int(std::lround(*p * 100));
}

}  // namespace zepra
