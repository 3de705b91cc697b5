// The parameter groups as the pages use them, and the rules between edit text, stored value and wire.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/Frame.h"
#include "model/ControllerModel.h"

namespace zepra {

// The standard model's groups.
const ParamGroup& ControllerGroup();
const ParamGroup& MotorGroup();
const ParamGroup& AcceleratorGroup();
const ParamGroup& ReviseGroup();
const ParamGroup& BatteryGroup();
const ParamGroup& StartGroup();

// printf's "%.Nf" of a value, whatever the process locale says.
std::string FixedText(double value, int decimals);
// A value for a message: at most three decimals, no trailing zeros ("655.35", "0.666").
std::string ShortText(double value);
// "%d" of the value truncated toward zero.
std::string IntText(double value);
// Spin position of a stored value: value / step, truncated toward zero.
int SpinPosition(const ParamRow& row, double value);

// The Revise page's resistance of one phase row: "%.3fK %dA", or "---"
// when the formula has no finite result.
std::string ResistanceReadout(double norm, double revise, double phaseMaxCurrent);

// The Vehicle page's "Update": both texts read as typed values (core/params/TypedValue.h), or one
// refusal naming each bad value with what is wrong.
constexpr double kMaxWheelDiameter = 6553.5;  // cm; "radio.sav" keeps tenths in a word
constexpr double kMaxGearRatio = 655.35;      // kept in hundredths
constexpr const char* kWheelDiameterUnit = "cm";
constexpr const char* kGearRatioUnit = "";  // turns per turn
struct VehicleInput {
  bool ok = false;
  double wheelDiameter = 0.0;
  double gearRatio = 0.0;
  std::string message;
};
VehicleInput ParseVehicleInput(std::string_view diameterText, std::string_view ratioText);

}  // namespace zepra
