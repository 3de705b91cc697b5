/*
 * Turns parameter values into text the same way under any process locale, finds the standard
 * model's groups by name, computes the Revise page's resistance readout and checks the Vehicle
 * page's two typed fields. Number formatting goes through FixedText, which the other helpers build
 * on.
 */
#include "core/params/ParamTables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/params/TypedValue.h"

namespace zepra {
// Each accessor dereferences the lookup unchecked, so the named group must exist in the standard
// model.
const ParamGroup& ControllerGroup() { return *StandardModel().Group("controller"); }
const ParamGroup& MotorGroup() { return *StandardModel().Group("motor"); }
const ParamGroup& AcceleratorGroup() { return *StandardModel().Group("accelerator"); }
const ParamGroup& ReviseGroup() { return *StandardModel().Group("revise"); }
const ParamGroup& BatteryGroup() { return *StandardModel().Group("battery"); }
const ParamGroup& StartGroup() { return *StandardModel().Group("start"); }

std::string FixedText(double value, int decimals) {
  char buf[400];
  // A result too long for the buffer, such as one with a very large decimals count, gives "---"
  // instead of overflowing.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("---");
}

// Example: 655.35 * 1000 is 655349.99…; the nudge lifts it past 655350, giving "655.350", then
// "655.35". A tiny negative like -0.0001 ends as "-0", shown as "0".
std::string ShortText(double v) {
  // The nudge keeps 655.35 from reading 655.349 after the binary rounding.
  std::string s = FixedText(std::trunc(v * 1000 + (v < 0 ? -1e-6 : 1e-6)) / 1000, 3);
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string IntText(double value) {
  // NaN and infinities become 0, and the clamp keeps the int conversion defined.
  double v = std::trunc(value);
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  return std::to_string(int(v));
}

int SpinPosition(const ParamRow& row, double value) {
  // A zero spinStep gives an infinite or NaN quotient, which becomes position 0.
  double p = std::trunc(value / row.spinStep);
  if (!std::isfinite(p)) p = 0;
  return int(std::clamp(p, -1e9, 1e9));
}

std::string ResistanceReadout(double norm, double revise, double phaseMaxCurrent) {
  const double t = norm * 1.5 - phaseMaxCurrent * revise * 1.1 / 100;
  const double u = 5000 / t - 1;
  const double r = 3.9 * u / (3.9 - u);
  // A zero t or a u of exactly 3.9 divides by zero and lands here.
  if (!std::isfinite(r)) return "---";
  return FixedText(r, 3) + "K " + std::to_string(int(std::clamp(std::trunc(phaseMaxCurrent), -1e9, 1e9))) + "A";
}

VehicleInput ParseVehicleInput(std::string_view diameterText, std::string_view ratioText) {
  VehicleInput in;
  const TypedValue diameter = ParseFieldValue(diameterText, kWheelDiameterUnit);
  const TypedValue ratio = ParseFieldValue(ratioText, kGearRatioUnit);
  // "radio.sav" keeps tenths and hundredths in words: a value must survive that
  // and stay above 0, or the speed computation loses its finite result.
  if (!diameter.ok())
    in.message += TypedValueProblem("Wheel diameter(cm)", diameterText, diameter) + "\n";
  else if (!(*diameter.value >= 0.1 && *diameter.value <= kMaxWheelDiameter))
    in.message += "Wheel diameter(cm) must be from 0.1 to 6553.5.\n";
  // The messages add up, so one refusal names both bad fields.
  if (!ratio.ok())
    in.message += TypedValueProblem("Gear ratio", ratioText, ratio) + "\n";
  else if (!(*ratio.value >= 0.01 && *ratio.value <= kMaxGearRatio))
    in.message += "Gear ratio must be from 0.01 to 655.35.\n";
  // On refusal, ok stays false and both values stay 0.
  if (!in.message.empty()) {
    in.message += "The stored values stay.";
    return in;
  }
  in.wheelDiameter = *diameter.value;
  in.gearRatio = *ratio.value;
  in.ok = true;
  return in;
}

}  // namespace zepra
