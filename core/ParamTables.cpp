/*
 * Holds the tables that place each setup page's parameters at INFO byte offsets with their scales.
 * It also builds the ParamGroup objects that bind each table to its read, write and restore
 * commands. The remaining functions convert between raw field values, display values, spin
 * positions and text. DecodeRaw and EncodeValue undo each other only up to truncation; DisplayMax
 * and the text helpers apply the same scales for messages and readouts.
 */
#include "core/ParamTables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/TypedValue.h"
#include "link/HidLink.h"

namespace zepra {
namespace {

using D = Decoding;
using W = FieldWidth;

// Columns follow ParamRow: offset, width, scaleNum, scaleDen, decoding, spin step, spin range,
// edit id, spin id, label, unit. Example from the first row: raw 1234 decodes as 1234 x 1 / 10 =
// 123.4 A, and 123.4 encodes back to 1234.
constexpr ParamRow kControllerRows[] = {
    {0, W::Word, 10, 1, D::FloatDivision, 10, 0, 32000, 1002, 1001, "Bus max current(A)", "A"},
    {2, W::Word, 10, 1, D::FloatDivision, 1, 0, 32000, 1004, 1003, "50% speed limit voltage(V)", "V"},
    {4, W::Word, 10, 1, D::FloatDivision, 1, 0, 32000, 1006, 1005, "Voltage low shutdown(V)", "V"},
    {6, W::Word, 10, 1, D::FloatDivision, 1, 0, 32000, 1008, 1007, "Voltage high shutdown(V)", "V"},
    {8, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1010, 1009, "Forward max speed(rpm)", "rpm"},
    {10, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1012, 1011, "Revserse max speed(rpm)", "rpm"},
    {12, W::Byte, 1, 1, D::IntegerDivision, 1, 1, 32000, 1021, 1020, "Phase current runtime(S)", "s"},
    {13, W::Byte, 1, 1, D::IntegerDivision, 1, 1, 32000, 1023, 1022, "15% speed limit voltage(V)", "V"},
    {14, W::Word, 10, 1, D::FloatDivision, 5, 0, 32000, 1025, 1024, "Acceleration(rpm/s)", "rpm/s"},
    {16, W::Word, 10, 1, D::FloatDivision, 10, 0, 32000, 1027, 1028, "Phase max current(A)", "A"},
    {18, W::Word, 10, 1, D::IntegerDivision, 1, 1, 32000, 1041, 1053, "Speed-I(%)", "%"},
    {20, W::Word, 328, 1, D::IntegerDivision, 1, 1, 32000, 1042, 1054, "Speed-P(%)", "%"},
    {22, W::Word, 10, 1, D::IntegerDivision, 1, 3, 32000, 1043, 1055, "Current-I(%)", "%"},
    {24, W::Word, 300, 1, D::IntegerDivision, 1, 3, 32000, 1044, 1056, "Current-P(%)", "%"},
};

// The one-byte pole-pair field at offset 0 pushes the words to odd offsets 1, 3, 5 and 7. Byte 9
// holds the motor type code, so the next word starts at 10.
constexpr ParamRow kMotorRows[] = {
    {0, W::Byte, 1, 1, D::IntegerDivision, 1, 0, 32000, 1014, 1013, "Motor pole pairs", ""},
    {1, W::Word, 10, 1, D::FloatDivision, 10, 0, 1000, 1029, 1030, "Motor temperature limited(℃)", "℃"},
    {3, W::Word, 10, 1, D::FloatDivision, 12, 0, 32000, 1016, 1015, "Line contactor coil_PIN3(V)", "V"},
    {5, W::Word, 10, 1, D::FloatDivision, 12, 0, 32000, 1019, 1063, "Fan contactor coil_PIN4(V)", "V"},
    {7, W::Word, 10, 1, D::FloatDivision, 12, 0, 32000, 1020, 1064, "Reverse contactor coil_PIN5(V)", "V"},
    // INFO byte 9 is MotorType.
    {10, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1018, 1021, "FWD degree", ""},
    {12, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1022, 1023, "REV degree", ""},
};

// The controller counts accelerator voltages in 1.5 mV.
constexpr ParamRow kAcceleratorRows[] = {
    {0, W::Word, 2, 3, D::FloatDivision, 5, 10, 400, 1041, 1053, "Initial(mv)", "mV"},
    {2, W::Word, 2, 3, D::FloatDivision, 100, 15, 50, 1042, 1056, "Final(mv)", "mV"},
    {4, W::Word, 2, 3, D::FloatDivision, 100, 20, 55, 1043, 1057, "Threshold(mv)", "mV"},
    // INFO byte 6 is AdjustMode.
};

// Wire order: bus values first, then the phases, then the norms.
constexpr ParamRow kReviseRows[] = {
    {0, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1047, 1059, "Bus current", ""},
    {2, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1048, 1060, "Bus voltage", ""},
    {4, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1045, 1057, "V-phase current", ""},
    {6, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1046, 1058, "W-phase current", ""},
    {8, W::Word, 1, 1, D::IntegerDivision, 1, 0, 0, 1049, 0, "V-phase current Norm", ""},
    {10, W::Word, 1, 1, D::IntegerDivision, 1, 0, 0, 1050, 0, "W-phase current Norm", ""},
    {12, W::Word, 1, 1, D::IntegerDivision, 1, 0, 0, 1051, 0, "Bus current Norm", ""},
};

// Both battery spins step by 5: one step for refresh and click alike.
constexpr ParamRow kBatteryRows[] = {
    {0, W::Word, 10, 1, D::FloatDivision, 5, 0, 32000, 1053, 1054, "Current of feed back(A)", "A"},
    {2, W::Word, 10, 1, D::FloatDivision, 5, 0, 32000, 1027, 1028, "Voltage of feed back(V)", "V"},
};

constexpr int kStartWriteAttempts = 8;  // the Start group gives up sooner than the others

}  // namespace

// Each group is a function-local static, built once on first call with thread-safe initialisation.
// The reference returned stays valid for the life of the program.
const ParamGroup& ControllerGroup() {
  static const ParamGroup g{kControllerRows, Cmd::ControllerRead, Cmd::ControllerWrite,
                            Cmd::ControllerRestore, 1002, kExchangeAttempts, "Controller"};
  return g;
}
const ParamGroup& MotorGroup() {
  static const ParamGroup g{kMotorRows, Cmd::MotorRead, Cmd::MotorWrite, Cmd::MotorRestore, 1014,
                            kExchangeAttempts, "Motor"};
  return g;
}
const ParamGroup& AcceleratorGroup() {
  static const ParamGroup g{kAcceleratorRows, Cmd::AcceleratorRead, Cmd::AcceleratorWrite,
                            Cmd::AcceleratorRestore, 1041, kExchangeAttempts, "Accelerator"};
  return g;
}
const ParamGroup& ReviseGroup() {
  // Revise has no write command, only read and restore.
  static const ParamGroup g{kReviseRows, Cmd::ReviseRead, std::nullopt, Cmd::ReviseRestore, 1045,
                            kExchangeAttempts, "Revise"};
  return g;
}
const ParamGroup& BatteryGroup() {
  static const ParamGroup g{kBatteryRows, Cmd::BatteryRead, Cmd::BatteryWrite, Cmd::BatteryRestore,
                            1053, kExchangeAttempts, "Battery"};
  return g;
}
const ParamGroup& StartGroup() {
  // Start has no table rows and no first edit id; it carries only its commands and the shorter
  // write attempt count.
  static const ParamGroup g{{}, Cmd::StartRead, Cmd::StartWrite, Cmd::StartRestore, 0,
                            kStartWriteAttempts, "Start"};
  return g;
}

// Bytes missing from a short INFO read as 0. A Byte row needs its offset inside info; a Word row
// also needs the following byte.
int RawValue(const ParamRow& row, std::span<const std::uint8_t> info) {
  const auto at = std::size_t(row.infoOffset);
  if (row.width == FieldWidth::Byte) return at < info.size() ? info[at] : 0;
  return at + 1 < info.size() ? ReadWord(&info[at]) : 0;
}

double DecodeRaw(const ParamRow& row, int raw) {
  // IntegerDivision divides in int before converting, dropping the remainder. For Speed-P (num
  // 328), raw 1000 shows as 3, and 3 encodes to 984. FloatDivision keeps fractions: Accelerator
  // Initial (num 2, den 3) turns raw 100 into 100 x 3 / 2 = 150 mV.
  if (row.decoding == Decoding::IntegerDivision) return double(raw / row.scaleNum);
  return double(raw) * row.scaleDen / row.scaleNum;
}

std::optional<int> EncodeValue(const ParamRow& row, double value) {
  // Truncation is toward zero: 12.37 A on a num 10, den 1 row gives 123.7, is sent as 123 and
  // reads back as 12.3. Results that are out of range or not finite are refused rather than
  // wrapped into the field.
  const double wire = std::trunc(value * row.scaleNum / row.scaleDen);
  if (!std::isfinite(wire) || wire < 0 || wire > FieldMax(row)) return std::nullopt;
  return int(wire);
}

// For a Word row with num 10, den 1 this is 65535 x 1 / 10 = 6553.5.
double DisplayMax(const ParamRow& row) { return double(FieldMax(row)) * row.scaleDen / row.scaleNum; }

std::string FixedText(double value, int decimals) {
  char buf[400];
  // std::to_chars ignores the process locale, so the decimal point is a dot. If the digits do not
  // fit the buffer, the conversion reports an error and the text becomes "---".
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("---");
}

std::string IntText(double value) {
  double v = std::trunc(value);
  if (!std::isfinite(v)) v = 0;
  // Clamping before the cast keeps a value outside int's range from converting with undefined
  // behaviour.
  v = std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  return std::to_string(int(v));
}

int SpinPosition(const ParamRow& row, double value) {
  // A zero step would give infinity or NaN. NaN becomes 0 and infinity is clamped to plus or minus
  // 1e9 before the cast.
  double p = std::trunc(value / row.spinStep);
  if (!std::isfinite(p)) p = 0;
  return int(std::clamp(p, -1e9, 1e9));
}

std::string ResistanceReadout(double norm, double revise, double phaseMaxCurrent) {
  // Example: norm 2000, revise 100, phase max 100 gives t = 3000 - 110 = 2890, u = 5000 / 2890 - 1
  // ≈ 0.730 and r = 3.9 x 0.730 / 3.170 ≈ 0.898, shown as "0.898K 100A". t = 0 or u = 3.9 makes r
  // non-finite, which gives "---".
  const double t = norm * 1.5 - phaseMaxCurrent * revise * 1.1 / 100;
  const double u = 5000 / t - 1;
  const double r = 3.9 * u / (3.9 - u);
  if (!std::isfinite(r)) return "---";
  // The current is printed truncated and clamped before its int cast.
  return FixedText(r, 3) + "K " + std::to_string(int(std::clamp(std::trunc(phaseMaxCurrent), -1e9, 1e9))) + "A";
}

VehicleInput ParseVehicleInput(std::string_view diameterText, std::string_view ratioText) {
  VehicleInput in;
  // Each text is parsed with its own unit, so typed text can carry cm for the diameter and no unit
  // for the ratio.
  const TypedValue diameter = ParseFieldValue(diameterText, kWheelDiameterUnit);
  const TypedValue ratio = ParseFieldValue(ratioText, kGearRatioUnit);
  // "radio.sav" keeps tenths and hundredths in words: a value must survive that
  // and stay above 0, or the speed computation loses its finite result.
  if (!diameter.ok())
    in.message += TypedValueProblem("Wheel diameter(cm)", diameterText, diameter) + "\n";
  else if (!(*diameter.value >= 0.1 && *diameter.value <= kMaxWheelDiameter))
    in.message += "Wheel diameter(cm) must be from 0.1 to 6553.5.\n";
  // Both values are checked before returning, so one message can name both problems. The negated
  // range tests also refuse NaN, since every comparison with NaN is false.
  if (!ratio.ok())
    in.message += TypedValueProblem("Gear ratio", ratioText, ratio) + "\n";
  else if (!(*ratio.value >= 0.01 && *ratio.value <= kMaxGearRatio))
    in.message += "Gear ratio must be from 0.01 to 655.35.\n";
  // On any refusal ok stays false, both numbers stay 0, and the message ends by saying the stored
  // values are kept.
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
