// Parameter tables of the setup pages and the rules between edit text, stored value and wire.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/Frame.h"

namespace zepra {

enum class FieldWidth { Byte, Word };

enum class Decoding {
  FloatDivision,    // raw x den / num, keeping fractions (raw / 10.0, raw x 3 / 2)
  IntegerDivision,  // raw div num, dropping the remainder (raw div 328)
};

// One parameter of a page: where it sits in INFO, how it is scaled, and its controls.
struct ParamRow {
  int infoOffset;
  FieldWidth width;
  int scaleNum;  // wire = truncate(display x scaleNum / scaleDen)
  int scaleDen;
  Decoding decoding;
  int spinStep;  // display value = spin position x step
  int spinLow;
  int spinHigh;
  int editId;
  int spinId;  // 0: a shown value without a spin (kept while the page holds no data)
  const char* label;
  const char* unit;  // the one answer for the field's unit: Help, files and typed text; "" for a plain number
};

// A page's group: its table, commands and the edit that takes the focus.
struct ParamGroup {
  std::span<const ParamRow> rows;
  Cmd read;
  std::optional<Cmd> write;
  Cmd restore;
  int firstEditId;
  int writeAttempts;
  const char* name;  // the page's tab title, for questions and messages
};

const ParamGroup& ControllerGroup();
const ParamGroup& MotorGroup();
const ParamGroup& AcceleratorGroup();
const ParamGroup& ReviseGroup();
const ParamGroup& BatteryGroup();
const ParamGroup& StartGroup();

// INFO offsets of the option codes that travel beside the table rows.
constexpr int kMotorTypeOffset = 9;
constexpr int kAdjustModeOffset = 6;

// Largest integer a field carries.
inline int FieldMax(const ParamRow& row) { return row.width == FieldWidth::Byte ? 255 : 65535; }

// Unsigned field value at the row's INFO offset.
int RawValue(const ParamRow& row, std::span<const std::uint8_t> info);
// Stored value (display units) of a raw field value.
double DecodeRaw(const ParamRow& row, int raw);
// Wire value of a display value: scaled and truncated toward zero; nullopt
// when the field cannot carry it (negative, too large, not finite).
std::optional<int> EncodeValue(const ParamRow& row, double value);
// Largest display value the field carries, for messages.
double DisplayMax(const ParamRow& row);

// printf's "%.Nf" of a value, whatever the process locale says.
std::string FixedText(double value, int decimals);
// "%d" of the value truncated toward zero.
std::string IntText(double value);
// Spin position of a stored value: value / step, truncated toward zero.
int SpinPosition(const ParamRow& row, double value);

// The Revise page's resistance of one phase row: "%.3fK %dA", or "---"
// when the formula has no finite result.
std::string ResistanceReadout(double norm, double revise, double phaseMaxCurrent);

// The Vehicle page's "Update": both texts read as typed values (core/TypedValue.h), or one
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
