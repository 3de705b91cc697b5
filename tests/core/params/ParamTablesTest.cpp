/*
 * Checks the parameter tables: raw field values decoded per row, typed text encoded to wire
 * integers with truncation toward zero, and values a field can't carry refused. EncodeWrite checks
 * every edit before laying anything into the INFO bytes, then writes fields in table order. The
 * file also covers the resistance readout's text and guard, and the vehicle input's limits. Rows
 * are found by edit id, and values are parsed the way user text is.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/params/ParamTables.h"
#include "core/params/ParamWrite.h"
#include "core/params/TypedValue.h"

namespace zepra {
namespace {

// Parses through the same ParseTypedValue path as user text and unwraps the result with value().
double Typed(const char* text) { return ParseTypedValue(text).value.value(); }

// A linear search by edit id; it throws when no row matches, so a wrong id fails the test instead
// of leaving a reference to nothing.
const ParamRow& RowByEdit(const ParamGroup& g, int editId) {
  for (const auto& r : g.rows)
    if (r.editId == editId) return r;
  throw std::out_of_range("no row");
}

TEST(ParamRows, DecodeByKind) {
  const auto& ctl = ControllerGroup();
  const auto info = std::vector<std::uint8_t>{0x07, 0xD0};
  const ParamRow& bus = RowByEdit(ctl, 1002);
  EXPECT_DOUBLE_EQ(DecodeRaw(bus, RawValue(bus, info)), 200.0);
  EXPECT_EQ(SpinPosition(bus, 200.0), 20);
  // Integer division drops the remainder; floating division keeps it.
  EXPECT_DOUBLE_EQ(DecodeRaw(RowByEdit(ctl, 1041), 55), 5.0);
  EXPECT_DOUBLE_EQ(DecodeRaw(RowByEdit(ctl, 1042), 19744), 60.0);
  EXPECT_DOUBLE_EQ(DecodeRaw(RowByEdit(ctl, 1025), 45), 4.5);
  EXPECT_DOUBLE_EQ(DecodeRaw(RowByEdit(AcceleratorGroup(), 1041), 733), 1099.5);
  // IntText truncates toward zero on both signs: 1099.5 gives "1099" and -3.7 gives "-3".
  EXPECT_EQ(IntText(1099.5), "1099");
  EXPECT_EQ(IntText(-3.7), "-3");
  EXPECT_EQ(SpinPosition(RowByEdit(AcceleratorGroup(), 1041), 1099.5), 219);
}

TEST(ParamRows, EncodeTruncatesTowardZero) {
  struct Case { const ParamGroup* g; int edit; const char* text; int wire; };
  const Case cases[] = {
      {&ControllerGroup(), 1008, "84.56", 845},  {&ControllerGroup(), 1041, "5", 50},
      {&ControllerGroup(), 1042, "60", 19680},   {&ControllerGroup(), 1044, "100", 30000},
      {&AcceleratorGroup(), 1041, "1100", 733},  {&AcceleratorGroup(), 1041, "100", 66},
      {&AcceleratorGroup(), 1041, "1000", 666},  {&AcceleratorGroup(), 1042, "4500", 3000},
      {&BatteryGroup(), 1027, "72", 720},        {&BatteryGroup(), 1027, "72.5", 725},
      {&ControllerGroup(), 1002, "-0.05", 0},
      {&ControllerGroup(), 1002, "6553.5", 65535}, {&ControllerGroup(), 1021, "255", 255},
  };
  for (const auto& c : cases) {
    // Fractions are cut, not rounded: "84.56" gives 845 rather than 846, and "-0.05" gives 0
    // rather than being refused.
    const auto wire = EncodeValue(RowByEdit(*c.g, c.edit), Typed(c.text));
    ASSERT_TRUE(wire) << c.text;
    EXPECT_EQ(*wire, c.wire) << c.text;
  }
}

TEST(ParamRows, RefusesWhatAFieldCannotCarry) {
  const auto& ctl = ControllerGroup();
  // Just below the field's range, just above it, and far above it: none gets a wire value.
  for (const char* text : {"-1", "6553.6", "1e999"})
    EXPECT_FALSE(EncodeValue(RowByEdit(ctl, 1002), Typed(text))) << text;
  // 256 is one past what the byte field carries.
  EXPECT_FALSE(EncodeValue(RowByEdit(ctl, 1021), 256));

  // All texts are checked before anything is laid into INFO.
  std::vector<FieldEdit> edits(ctl.rows.size(), "1");
  edits[0] = "7000";   // bus max current: 70000 on the wire
  edits[6] = "300";    // runtime is a byte
  std::vector<std::uint8_t> info(26, 0xAA);
  const auto out = EncodeWrite(ctl.rows, edits, info, info);
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.message.find("Bus max current(A) must be from 0 to 6553.5."), std::string::npos) << out.message;
  EXPECT_NE(out.message.find("Phase current runtime(S) must be from 0 to 255."), std::string::npos);
  EXPECT_NE(out.message.find("Nothing was sent."), std::string::npos);
  EXPECT_EQ(info, std::vector<std::uint8_t>(26, 0xAA));
}

TEST(ParamRows, EncodeWriteLaysFieldsInTableOrder) {
  const auto& motor = MotorGroup();
  std::vector<FieldEdit> edits = {"4", "120", "48", "12", "12", "30", "330"};
  std::vector<std::uint8_t> info(14, 0);
  // The expected bytes hold the seven edits at their offsets in table order, with the preset
  // motor-type byte still 5.
  info[MotorGroup().Field("motor_type")->infoOffset] = 5;  // an unknown motor type travels unchanged
  ASSERT_TRUE(EncodeWrite(motor.rows, edits, {}, info).ok);
  EXPECT_EQ(info, (std::vector<std::uint8_t>{0x04, 0x04, 0xB0, 0x01, 0xE0, 0x00, 0x78, 0x00, 0x78,
                                             0x05, 0x00, 0x1E, 0x01, 0x4A}));
}

TEST(ResistanceReadout, FormatsAndGuardsTheFormula) {
  EXPECT_EQ(ResistanceReadout(2048, 100, 300.0), "1.044K 300A");
  EXPECT_EQ(ResistanceReadout(2000, 500, 150.0), "1.947K 150A");
  EXPECT_EQ(ResistanceReadout(2048, 100, 0.0), "0.748K 0A");
  // The current is written truncated to a whole number: 250.6 gives "250A".
  EXPECT_EQ(ResistanceReadout(2048, 0, 250.6), "0.748K 250A");
  // t = 0 has no finite result.
  EXPECT_EQ(ResistanceReadout(0, 0, 0.0), "---");
}

TEST(VehicleInput, RefusesWhatTheSettingsFileCannotHold) {
  auto in = ParseVehicleInput("52.5", "10");
  EXPECT_TRUE(in.ok);
  EXPECT_DOUBLE_EQ(in.wheelDiameter, 52.5);
  EXPECT_DOUBLE_EQ(in.gearRatio, 10.0);
  struct Case { const char* d; const char* r; const char* names; };
  const Case bad[] = {{"0", "10", "Wheel diameter(cm)"}, {"-5", "10", "Wheel diameter(cm)"},
                      {"6553.6", "10", "Wheel diameter(cm)"}, {"50", "abc", "Gear ratio"},
                      {"50", "655.36", "Gear ratio"}, {"50", "0.001", "Gear ratio"}};
  for (const auto& c : bad) {
    in = ParseVehicleInput(c.d, c.r);
    EXPECT_FALSE(in.ok) << c.d << " " << c.r;
    EXPECT_NE(in.message.find(c.names), std::string::npos) << in.message;
  }
  EXPECT_TRUE(ParseVehicleInput("6553.5", "655.35").ok);
}

}  // namespace
}  // namespace zepra
