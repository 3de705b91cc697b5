/*
 * Describes the configuration file's groups and fields, and converts each field between the
 * controller's info bytes, a number and text. BuildGroups makes the table once and ConfigGroups
 * hands it out; lookups by key or by parameter group search it. A field either points at a
 * page-table row, which supplies its own decoding, width and limits, or is a code: one byte at a
 * fixed offset, named by a CodeName list. FieldRaw and FieldValue read a value, FieldWire checks
 * and encodes one, and PutFieldRaw writes it back.
 */
#include "core/ConfigSchema.h"

#include <charconv>
#include <cmath>

#include "core/Format.h"
#include "link/Frame.h"

namespace zepra {
namespace {

constexpr CodeName kMotorTypes[] = {{0, "PMSM"}, {1, "BLDCM"}, {2, "ACIM"}};
constexpr CodeName kAdjustModes[] = {{1, "Linearity adjust"}, {2, "Index adjust"}};
constexpr CodeName kStartupModes[] = {{0, "Accelerator is zero"}, {1, "Neither"}};
constexpr CodeName kAutoHold[] = {{0, "off"}, {1, "on"}};
constexpr CodeName kControlModes[] = {{0, "Torque control"}, {1, "Power control"}, {2, "Speed control"}};

// Configuration files have always said "°C" where the pages say ℃; files
// written today must still load in the versions already out there.
const char* FileUnit(const char* unit) { return std::string_view(unit) == "\xE2\x84\x83" ? "\xC2\xB0" "C" : unit; }

// Keys beside the page tables, row by row in table order; the unit is the row's own.
std::vector<ConfigField> RowFields(const ParamGroup& g, std::initializer_list<const char*> keys) {
  // Each key takes the next row, so a list must not name more keys than the group has rows; rows
  // past the last key get no field.
  std::vector<ConfigField> out;
  std::size_t i = 0;
  for (const char* key : keys) {
    const ParamRow& row = g.rows[i++];
    out.push_back({key, row.label, FileUnit(row.unit), &row});
  }
  return out;
}

// A code field has no row and no unit; its offset points straight into the group's info bytes.
ConfigField Code(const char* key, const char* label, int offset, std::span<const CodeName> codes) {
  return {key, label, "", nullptr, offset, codes};
}

std::vector<ConfigGroup> BuildGroups() {
  std::vector<ConfigGroup> g;
  g.push_back(
      {"controller", "Controller", ControllerGroup(),
       RowFields(ControllerGroup(), {"bus_max_current", "speed_limit_50_voltage", "low_voltage_shutdown",
                                     "high_voltage_shutdown", "forward_max_speed", "reverse_max_speed",
                                     "phase_current_runtime", "speed_limit_15_voltage", "acceleration",
                                     "phase_max_current", "speed_i", "speed_p", "current_i", "current_p"}),
       26});
  auto motor =
      RowFields(MotorGroup(), {"pole_pairs", "temperature_limit", "line_contactor_coil", "fan_contactor_coil",
                               "reverse_contactor_coil", "fwd_degree", "rev_degree"});
  // Index 5 places the motor type after reverse_contactor_coil and before fwd_degree in the field
  // order.
  motor.insert(motor.begin() + 5, Code("motor_type", "Motor type", kMotorTypeOffset, kMotorTypes));
  g.push_back({"motor", "Motor", MotorGroup(), std::move(motor), 14});
  auto accel = RowFields(AcceleratorGroup(), {"initial", "final", "threshold"});
  accel.push_back(Code("adjust_mode", "Adjust", kAdjustModeOffset, kAdjustModes));
  g.push_back({"accelerator", "Accelerator", AcceleratorGroup(), std::move(accel), 7});
  g.push_back({"revise", "Revise", ReviseGroup(),
               RowFields(ReviseGroup(), {"bus_current", "bus_voltage", "v_phase_current", "w_phase_current",
                                         "v_phase_norm", "w_phase_norm", "bus_current_norm"}),
               14});
  g.push_back({"battery", "Battery", BatteryGroup(),
               RowFields(BatteryGroup(), {"feedback_current", "feedback_voltage"}), 4});
  g.push_back({"start", "Start", StartGroup(),
               {Code("startup_mode", "Setup startup", 0, kStartupModes),
                Code("auto_hold", "Auto hold", 1, kAutoHold),
                Code("control_mode", "Control mode", 2, kControlModes)},
               6});
  return g;
}

}  // namespace

std::span<const ConfigGroup> ConfigGroups() {
  // Built on the first call only; the vector lives until the program ends, so spans and pointers
  // into it stay valid.
  static const std::vector<ConfigGroup> groups = BuildGroups();
  return groups;
}

const ConfigGroup* FindConfigGroup(std::string_view key) {
  for (const ConfigGroup& g : ConfigGroups())
    if (key == g.key) return &g;
  return nullptr;
}

// Matches by address, not by content, so only the very group objects the table was built from are
// found.
const ConfigGroup* ConfigGroupOf(const ParamGroup& params) {
  for (const ConfigGroup& g : ConfigGroups())
    if (&g.params == &params) return &g;
  return nullptr;
}

int FieldRaw(const ConfigField& f, std::span<const std::uint8_t> info) {
  if (f.row) return RawValue(*f.row, info);
  // A code field whose offset lies past the info bytes reads as 0 instead of failing.
  const auto at = std::size_t(f.offset);
  return at < info.size() ? info[at] : 0;
}

double FieldValue(const ConfigField& f, int raw) { return f.row ? DecodeRaw(*f.row, raw) : double(raw); }

// Row fields leave range and scaling to EncodeValue; for codes, NaN fails both comparisons below,
// so it is refused just as 256 or -1 are.
std::optional<int> FieldWire(const ConfigField& f, double value) {
  if (f.row) return EncodeValue(*f.row, value);
  // A code is a whole number of one byte; 1.5 is no option.
  if (!(value >= 0 && value <= 255) || std::trunc(value) != value) return std::nullopt;
  return int(value);
}

void PutFieldRaw(const ConfigField& f, std::span<std::uint8_t> info, int raw) {
  const auto at = std::size_t(f.InfoOffset());
  // A word row needs two bytes from its offset, and a write that would not fit is dropped without
  // notice; a byte write keeps only the low eight bits, so 300 stores 44.
  if (f.row && f.row->width == FieldWidth::Word) {
    if (at + 1 < info.size()) WriteWord(&info[at], std::uint16_t(raw));
  } else if (at < info.size()) {
    info[at] = std::uint8_t(raw);
  }
}

// Code fields are capped by the single byte they occupy.
double FieldMaxValue(const ConfigField& f) { return f.row ? DisplayMax(*f.row) : 255.0; }

std::string ValueText(double value) {
  char buf[64];
  // to_chars without a format gives the shortest text that reads back as the same double, so 2.5
  // gives "2.5" and 3.0 gives "3".
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("---");
}

std::string FieldText(const ConfigField& f, double value) {
  // Each name whose code equals the value is appended, so control_mode at 1 reads "1 Power
  // control"; a value with no matching code stays a bare number.
  std::string text = ValueText(value);
  for (const CodeName& c : f.codes)
    if (c.code == value) text += std::string(" ") + c.text;
  return text;
}

// The minor number is padded to two digits, so major 1 and minor 5 read "1.05".
std::string FirmwareText(int major, int minor) { return Format("%d.%02d", major, minor); }

}  // namespace zepra
