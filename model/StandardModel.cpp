// The controller this program serves, written down once.
#include "model/ControllerModel.h"

namespace zepra {
namespace {

using D = Decoding;
using W = FieldWidth;
using R = FieldRole;

// Marks a field whose Help page has no row; -1 is the "none" value that ParamRow's helpRow
// expects.
constexpr int kNoHelp = -1;

// A number the technician edits.
constexpr ParamRow Value(const char* key, int offset, W width, int num, int den, D decoding, int step, int low,
                         int high, int editId, int spinId, const char* label, const char* unit, int factory,
                         int helpRow = kNoHelp, const char* note = nullptr) {
  // Fills every ParamRow member in declaration order with the Value role; codes keeps its empty
  // default because an edited number has no named choices.
  return {key, R::Value, offset, width, num, den, decoding, step, low, high, editId, spinId, label, unit, factory,
          helpRow, note};
}
// A byte-wide code with named choices.
constexpr ParamRow Option(const char* key, int offset, const char* label, std::span<const CodeName> codes,
                          int factory) {
  // An option is carried raw: byte wide, scale 1/1 with integer division so display equals raw, a
  // spin range over the whole byte, no unit, and edit and spin ids of 0 so no page edit shows it;
  // the page draws its own choices from codes.
  return {key, R::Option, offset, W::Byte, 1, 1, D::IntegerDivision, 1, 0, 255, 0, 0, label, "", factory,
          kNoHelp, nullptr, codes};
}
constexpr ParamRow Shown(const char* key, int offset, const char* label, int factory) {
  // Same raw, whole-byte layout as an option but with the ReadOnly role and no codes, so the value
  // is shown and compared yet never written from a file.
  return {key, R::ReadOnly, offset, W::Byte, 1, 1, D::IntegerDivision, 1, 0, 255, 0, 0, label, "", factory,
          kNoHelp, nullptr};
}
constexpr ParamRow Spare(const char* key, int offset, int factory) {
  // A spare byte has no label and no unit; its Spare role makes any value read back count as no
  // difference.
  return {key, R::Spare, offset, W::Byte, 1, 1, D::IntegerDivision, 1, 0, 255, 0, 0, "", "", factory, kNoHelp, nullptr};
}

// One entry per Cmd, in exactly the enum's order, because CommandOf indexes this table by the
// enumerator's value; reordering a line would give a command another command's CID1. The CID1
// values need not rise with that order (StartRead 0x19 comes before StartWrite 0x18). StatusRead's
// 22 response bytes match the status INFO size in kDescription. TestRead and TestWrite belong to
// no group, so their lengths are stated here.
constexpr Command kCommands[] = {
    // Group commands get their INFO lengths from their group's fields.
    {"StatusRead", 0x04, 0, 22},
    {"ControllerRead", 0x0D, 0, 0},
    {"ControllerWrite", 0x0E, 0, 1},
    {"ControllerRestore", 0x51, 0, 0},
    {"MotorRead", 0x0F, 0, 0},
    {"MotorWrite", 0x10, 0, 1},
    {"MotorRestore", 0x52, 0, 0},
    {"AcceleratorRead", 0x11, 0, 0},
    {"AcceleratorWrite", 0x12, 0, 1},
    {"AcceleratorRestore", 0x53, 0, 0},
    {"ReviseRead", 0x13, 0, 0},
    {"ReviseRestore", 0x54, 0, 0},
    {"BatteryRead", 0x15, 0, 0},
    {"BatteryWrite", 0x16, 0, 1},
    {"BatteryRestore", 0x55, 0, 0},
    {"StartRead", 0x19, 0, 0},
    {"StartWrite", 0x18, 0, 1},
    {"StartRestore", 0x56, 0, 0},
    {"TestRead", 0x20, 2, 6},
    {"TestWrite", 0x21, 7, 1},
};

// Fields lie back to back in INFO order, the last word ending at byte 26. Worked scaling:
// bus_max_current keeps wire = display x 10, so its factory raw 2000 reads 200.0 A with float
// division. speed_p uses integer division by 328, so 19744 reads 60, since 328 x 60 = 19680 and
// the remainder 64 is dropped. current_p's 30000 reads 100 and speed_i's 55 reads 5. A spin step
// of 10 means position 20 shows 200 A.
constexpr ParamRow kController[] = {
    Value("bus_max_current", 0, W::Word, 10, 1, D::FloatDivision, 10, 0, 32000, 1002, 1001, "Bus max current(A)", "A",
          2000, 3),
    Value("speed_limit_50_voltage", 2, W::Word, 10, 1, D::FloatDivision, 1, 0, 32000, 1004, 1003,
          "50% speed limit voltage(V)", "V", 640, 7, "Below it the speed is limited to 50%."),
    Value("low_voltage_shutdown", 4, W::Word, 10, 1, D::FloatDivision, 1, 0, 32000, 1006, 1005,
          "Voltage low shutdown(V)", "V", 600, 8),
    Value("high_voltage_shutdown", 6, W::Word, 10, 1, D::FloatDivision, 1, 0, 32000, 1008, 1007,
          "Voltage high shutdown(V)", "V", 900, 9),
    Value("forward_max_speed", 8, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1010, 1009,
          "Forward max speed(rpm)", "rpm", 6000, 10),
    Value("reverse_max_speed", 10, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1012, 1011,
          "Revserse max speed(rpm)", "rpm", 2000, 11),
    Value("phase_current_runtime", 12, W::Byte, 1, 1, D::IntegerDivision, 1, 1, 32000, 1021, 1020,
          "Phase current runtime(S)", "s", 30, 5),
    Value("speed_limit_15_voltage", 13, W::Byte, 1, 1, D::IntegerDivision, 1, 1, 32000, 1023, 1022,
          "15% speed limit voltage(V)", "V", 62, 7, "Below it the speed is limited to 15%."),
    Value("acceleration", 14, W::Word, 10, 1, D::FloatDivision, 5, 0, 32000, 1025, 1024, "Acceleration(rpm/s)",
          "rpm/s", 1000, kNoHelp, "How fast the motor speed may rise."),
    Value("phase_max_current", 16, W::Word, 10, 1, D::FloatDivision, 10, 0, 32000, 1027, 1028,
          "Phase max current(A)", "A", 3000, 6),
    Value("speed_i", 18, W::Word, 10, 1, D::IntegerDivision, 1, 1, 32000, 1041, 1053, "Speed-I(%)", "%", 55, 12),
    Value("speed_p", 20, W::Word, 328, 1, D::IntegerDivision, 1, 1, 32000, 1042, 1054, "Speed-P(%)", "%", 19744, 13),
    Value("current_i", 22, W::Word, 10, 1, D::IntegerDivision, 1, 3, 32000, 1043, 1055, "Current-I(%)", "%", 300, 14),
    Value("current_p", 24, W::Word, 300, 1, D::IntegerDivision, 1, 3, 32000, 1044, 1056, "Current-P(%)", "%", 30000,
          15),
};

// Codes of the motor_type option; its factory raw 1 is BLDCM.
constexpr CodeName kMotorTypes[] = {{0, "PMSM"}, {1, "BLDCM"}, {2, "ACIM"}};
// Offsets 0 (byte), 1, 3, 5, 7 (words), 9 (the option byte), then 10 and 12 (words), ending at
// byte 14. temperature_limit's factory raw 1200 reads 120.0 ℃. The coil voltages step by 12, so
// spin position 4 shows 48 V, the line contactor's factory value.
constexpr ParamRow kMotor[] = {
    Value("pole_pairs", 0, W::Byte, 1, 1, D::IntegerDivision, 1, 0, 32000, 1014, 1013, "Motor pole pairs", "", 4, 19),
    Value("temperature_limit", 1, W::Word, 10, 1, D::FloatDivision, 10, 0, 1000, 1029, 1030,
          "Motor temperature limited(℃)", "℃", 1200, 20),
    Value("line_contactor_coil", 3, W::Word, 10, 1, D::FloatDivision, 12, 0, 32000, 1016, 1015,
          "Line contactor coil_PIN3(V)", "V", 480, 21, "Coil of the line contactor, pin 3."),
    Value("fan_contactor_coil", 5, W::Word, 10, 1, D::FloatDivision, 12, 0, 32000, 1019, 1063,
          "Fan contactor coil_PIN4(V)", "V", 120, 22, "Coil of the fan contactor, pin 4."),
    Value("reverse_contactor_coil", 7, W::Word, 10, 1, D::FloatDivision, 12, 0, 32000, 1020, 1064,
          "Reverse contactor coil_PIN5(V)", "V", 120, 22, "Coil of the reverse contactor, pin 5."),
    Option("motor_type", 9, "Motor type", kMotorTypes, 1),
    Value("fwd_degree", 10, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1018, 1021, "FWD degree", "", 30, kNoHelp,
          "Forward degree setting, kept by the controller as a plain number."),
    Value("rev_degree", 12, W::Word, 1, 1, D::IntegerDivision, 1, 0, 32000, 1022, 1023, "REV degree", "", 330, kNoHelp,
          "Reverse degree setting, kept by the controller as a plain number."),
};

// The controller counts accelerator voltages in 1.5 mV.
constexpr CodeName kAdjustModes[] = {{1, "Linearity adjust"}, {2, "Index adjust"}};
// With num 2 and den 3 the wire value is truncate(mV x 2 / 3) and reading gives raw x 3 / 2. So
// the factory raws 733, 3000 and 3200 read 1099.5, 4500 and 4800 mV, and a typed 1100 mV is sent
// as truncate(733.33) = 733. The spin ranges are positions times step: initial covers 50 to 2000
// mV, final 1500 to 5000 mV and threshold 2000 to 5500 mV.
constexpr ParamRow kAccelerator[] = {
    Value("initial", 0, W::Word, 2, 3, D::FloatDivision, 5, 10, 400, 1041, 1053, "Initial(mv)", "mV", 733, 27),
    Value("final", 2, W::Word, 2, 3, D::FloatDivision, 100, 15, 50, 1042, 1056, "Final(mv)", "mV", 3000, 28),
    Value("threshold", 4, W::Word, 2, 3, D::FloatDivision, 100, 20, 55, 1043, 1057, "Threshold(mv)", "mV", 3200, 29),
    Option("adjust_mode", 6, "Adjust", kAdjustModes, 1),
};

// Wire order: bus values first, then the phases, then the norms.
constexpr ParamRow kRevise[] = {
    Value("bus_current", 0, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1047, 1059, "Bus current", "", 10, 31,
          "Calibration of the bus current measurement."),
    Value("bus_voltage", 2, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1048, 1060, "Bus voltage", "", 500, 31,
          "Calibration of the bus voltage measurement."),
    Value("v_phase_current", 4, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1045, 1057, "V-phase current", "",
          100, 31, "Calibration of the V-phase current measurement."),
    Value("w_phase_current", 6, W::Word, 1, 1, D::IntegerDivision, 1, 1, 32000, 1046, 1058, "W-phase current", "",
          200, 31, "Calibration of the W-phase current measurement."),
    Value("v_phase_norm", 8, W::Word, 1, 1, D::IntegerDivision, 1, 0, 0, 1049, 0, "V-phase current Norm", "", 2048, 31,
          "Norm of the V-phase current measurement."),
    Value("w_phase_norm", 10, W::Word, 1, 1, D::IntegerDivision, 1, 0, 0, 1050, 0, "W-phase current Norm", "", 2000,
          31, "Norm of the W-phase current measurement."),
    Value("bus_current_norm", 12, W::Word, 1, 1, D::IntegerDivision, 1, 0, 0, 1051, 0, "Bus current Norm", "", 2500, 31,
          "Norm of the bus current measurement."),
};

// Both battery spins step by 5: one step for refresh and click alike.
constexpr ParamRow kBattery[] = {
    Value("feedback_current", 0, W::Word, 10, 1, D::FloatDivision, 5, 0, 32000, 1053, 1054, "Current of feed back(A)",
          "A", 500, 16),
    Value("feedback_voltage", 2, W::Word, 10, 1, D::FloatDivision, 5, 0, 32000, 1027, 1028, "Voltage of feed back(V)",
          "V", 720, kNoHelp, "Energy feedback voltage value."),
};

// The startup_mode option's factory code 0 is "Accelerator is zero".
constexpr CodeName kStartupModes[] = {{0, "Accelerator is zero"}, {1, "Neither"}};
// Codes of the auto_hold option, whose factory code 1 is on.
constexpr CodeName kAutoHold[] = {{0, "off"}, {1, "on"}};
// The control_mode option's factory code 2 is Speed control.
constexpr CodeName kControlModes[] = {{0, "Torque control"}, {1, "Power control"}, {2, "Speed control"}};
// Six single bytes at offsets 0 to 5. No field has the Value role, so the Start group's rows stay
// empty and its page shows no numeric edits. The firmware version bytes (factory 3 and 7) are
// ReadOnly, so a saved file never writes them back.
constexpr ParamRow kStart[] = {
    Option("startup_mode", 0, "Setup startup", kStartupModes, 0),
    Option("auto_hold", 1, "Auto hold", kAutoHold, 1),
    Option("control_mode", 2, "Control mode", kControlModes, 2),
    Shown("version_major", 3, "Controller Ver (major)", 3),
    Shown("version_minor", 4, "Controller Ver (minor)", 7),
    Spare("spare", 5, 0),
};

// Write attempts shared by every group except Start.
constexpr int kAttempts = 12;
constexpr int kStartWriteAttempts = 8;  // the Start group gives up sooner than the others

// Revise has no write command, so it can only be read, restored or compared. Controller, Motor,
// Accelerator and Battery give as firstEditId the editId of their first field. Revise gives 1045,
// the lowest of its ids, which belongs to v_phase_current at offset 4. Start gives 0, since it has
// no Value fields. Edit ids recur across groups (1041 is both speed_i and the accelerator's
// initial), so an id names a control only within its group's page.
constexpr ModelDescription::Group kGroups[] = {
    {"controller", "Controller", Cmd::ControllerRead, Cmd::ControllerWrite, Cmd::ControllerRestore, 1002, kAttempts,
     kController},
    {"motor", "Motor", Cmd::MotorRead, Cmd::MotorWrite, Cmd::MotorRestore, 1014, kAttempts, kMotor},
    {"accelerator", "Accelerator", Cmd::AcceleratorRead, Cmd::AcceleratorWrite, Cmd::AcceleratorRestore, 1041,
     kAttempts, kAccelerator},
    {"revise", "Revise", Cmd::ReviseRead, std::nullopt, Cmd::ReviseRestore, 1045, kAttempts, kRevise},
    {"battery", "Battery", Cmd::BatteryRead, Cmd::BatteryWrite, Cmd::BatteryRestore, 1053, kAttempts, kBattery},
    {"start", "Start", Cmd::StartRead, Cmd::StartWrite, Cmd::StartRestore, 0, kStartWriteAttempts, kStart},
};

// The status answer. Where a SampleRecord keeps a channel: after its five
// time bytes, INFO 0-7 and then INFO 18-19.
constexpr StatusChannel kChannels[] = {
    {"motor_speed", "Motor speed", "rpm", 0, W::Word, false, 1, true, 5},
    {"battery_voltage", "Battery voltage", "V", 2, W::Word, false, 10, true, 7},
    {"battery_current", "Battery current", "A", 4, W::Word, true, 10, false, 9},
    {"controller_temperature", "Controller temperature", "℃", 6, W::Word, true, 10, true, 11},
    {"total_duration", "Total duration", "h", 8, W::Word, false, 1, true, -1},
    {"motor_temperature", "Motor temperature", "℃", 18, W::Word, true, 10, true, 13},
    {"phase_current", "Phase current", "A", 20, W::Word, false, 10, true, -1},
};

// Faults in the order the dashboard lists them, then the switches.
constexpr StatusFlag kFlags[] = {
    {"high_voltage_shutdown", "High Voltage Shutdown", 10, 0, true},
    {"low_voltage_shutdown", "Low Voltage Shutdown", 11, 0, true},
    {"voltage_low_speed_50", "Voltage low limited speed 50%", 12, 0x01, true},
    {"voltage_low_speed_15", "Voltage low limited speed 15%", 12, 0x04, true},
    {"controller_temperature_shutdown", "Temperature High of Controller Shutdown", 13, 0, true},
    {"controller_temperature_limit", "Temperature High of Controller Current Limited", 14, 0x01, true},
    {"motor_temperature_limit", "Temperature High of Motor Current Limited", 14, 0x02, true},
    {"contactor1_shutdown", "Current Shutdown of DC Contractor1(PIN3)", 14, 0x20, true},
    {"contactor2_shutdown", "Current Shutdown of DC Contractor2(PIN4)", 14, 0x40, true},
    {"contactor3_shutdown", "Current Shutdown of DC Contractor3(PIN5)", 14, 0x80, true},
    {"hall_error", "Motor Hall Error", 15, 0, true},
    {"phase_current_shutdown", "Phase Current Over Shutdown", 16, 0x01, true},
    {"stall_shutdown", "Stall of Motor Shutdown", 16, 0x02, true},
    {"accelerator_high_shutdown", "Accelerator Output Voltage High Shutdown(PIN7)", 17, 0, true},
    {"mixed_drive", "Mixed drive", 12, 0x02, false},
    {"cruise", "Cruise", 14, 0x04, false},
    {"reverse", "Reverse", 14, 0x08, false},
    {"brake", "Brake", 14, 0x10, false},
};

// The USB vendor and product ids name the device to open. The status INFO size 22 is where the
// last channel ends (phase_current, a word at offset 20). A channel's raw value divided by perUnit
// gives its unit, so a battery_voltage raw of 720 reads 72.0 V. Some status bytes are shared by
// faults and switches: byte 12 carries the two low-voltage faults in bits 0x01 and 0x04 and mixed
// drive in 0x02. Flags with mask 0 fire on any non-zero byte.
constexpr ModelDescription kDescription{"ZEPRA traction controller", 0x04D8, 0x003F, kCommands, kGroups, 22, kChannels, kFlags};

}  // namespace

// Returns the constant tables themselves, the same description StandardModel is built from.
const ModelDescription& StandardModelDescription() { return kDescription; }

const ControllerModel& StandardModel() {
  // A function-local static is built once, on the first call, with thread-safe initialization. An
  // inconsistent table makes the constructor throw std::logic_error from that call, and because
  // the initialization did not finish, the next call tries again.
  static const ControllerModel model(kDescription);
  return model;
}

}  // namespace zepra
