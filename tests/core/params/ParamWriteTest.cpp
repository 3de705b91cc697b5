/*
 * Checks how typed text becomes controller bytes and how the resulting messages read.
 * ParseTypedValue splits a text into a number and a unit, or gives a reason for refusing it.
 * EncodeField applies the row's unit, scale and range on top of that parse. EncodeWrite and
 * GroupEdits apply those rules to a whole group, and GroupEdits keeps the read bytes for fields
 * left untouched. The last tests cover the messages after a write or restore and the list of
 * read-back differences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/params/ParamWrite.h"
#include "core/params/TypedValue.h"
#include "sim/SimulatedController.h"

namespace zepra {
namespace {

// Returns the first row in the group whose editId matches. It throws when no row matches, so a
// wrong id fails the test loudly instead of testing some other row.
const ParamRow& RowByEdit(const ParamGroup& g, int editId) {
  for (const auto& r : g.rows)
    if (r.editId == editId) return r;
  throw std::out_of_range("no row");
}

TEST(TypedValue, ReadsANumberWithAnOptionalUnit) {
  struct Case { const char* text; double value; const char* unit; };
  // Surrounding spaces are dropped, and a unit may follow with or without a space. A sign, a bare
  // leading or trailing point and either exponent letter are all accepted; "1e-999" underflows to
  // 0 and still counts as a number.
  const Case cases[] = {
      {"72.5", 72.5, ""},    {"  84.56V ", 84.56, "V"}, {"-12", -12, ""},     {"+3.5", 3.5, ""},
      {".5", 0.5, ""},       {"7.", 7, ""},             {"1e3", 1000, ""},    {"2E-1 A", 0.2, "A"},
      {"6000rpm", 6000, "rpm"}, {"12.5 A", 12.5, "A"},  {"40 %", 40, "%"},    {"120℃", 120, "℃"},
      {"1e-999", 0, ""},
  };
  for (const auto& c : cases) {
    const TypedValue t = ParseTypedValue(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error;
    EXPECT_DOUBLE_EQ(*t.value, c.value) << c.text;
    EXPECT_EQ(t.unit, c.unit) << c.text;
  }
  // Overflow is not a parse error: the infinity passes through, and EncodeField's range check
  // refuses it ("1e999" below gives "must be from 0").
  EXPECT_TRUE(std::isinf(*ParseTypedValue("1e999").value));  // left to the range check
}

TEST(TypedValue, RefusesEverythingElseWithItsReason) {
  struct Case { const char* text; const char* error; };
  // Each refusal carries its own reason. "inf" and a leading unit count as not a number. A sign
  // does not hide hex. For extra text, the reason quotes whatever follows the first complete
  // number, so "1.2.3" reports ".3".
  const Case cases[] = {
      {"", "is empty"},                       {"   ", "is empty"},
      {"abc", "is not a number"},             {"-", "is not a number"},
      {".", "is not a number"},               {"inf", "is not a number"},
      {"V12", "is not a number"},             {"72,5", "has a decimal comma; use a point"},
      {"0x20", "is hex; type a decimal number"}, {"-0X1A", "is hex; type a decimal number"},
      {"1e", "has an incomplete exponent"},   {"4.5e+", "has an incomplete exponent"},
      {"12 5", "has \"5\" after the number"}, {"4.5e2x1", "has \"x1\" after the number"},
      {"3/4", "has \"/4\" after the number"}, {"10 A!", "has \"A!\" after the number"},
      {"1.2.3", "has \".3\" after the number"},
  };
  for (const auto& c : cases) {
    const TypedValue t = ParseTypedValue(c.text);
    EXPECT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error, c.error) << c.text;
  }
}

// Typed texts per field kind: what reaches the wire, or the line that refuses it.
TEST(EncodeField, TypedTextsPerFieldKind) {
  const auto& ctl = ControllerGroup();
  const ParamRow& byte = RowByEdit(ctl, 1021);      // Phase current runtime(S), one byte
  const ParamRow& word = RowByEdit(ctl, 1010);      // Forward max speed(rpm), a word
  const ParamRow& scaled = RowByEdit(ctl, 1027);    // Phase max current(A), tenths
  const ParamRow& accel = RowByEdit(AcceleratorGroup(), 1041);  // 1.5 mV units
  struct Case { const ParamRow* row; const char* text; int wire; const char* problem; };
  // Values are truncated toward zero. On the byte row 12.9 gives 12. On the tenths row 72.5 gives
  // 725, and -0.05 gives -0.5, which truncates to 0 and is accepted, while -1 becomes -10 and is
  // refused. Range texts are in field units, so 65535 tenths shows as 6553.5 and 65535 × 1.5 mV as
  // 98302.5. For 1100 mV, 1100 / 1.5 = 733.3 truncates to 733.
  const Case cases[] = {
      {&byte, "30", 30, ""},          {&byte, "255 S", 255, ""},     {&byte, "256", -1, "must be from 0 to 255."},
      {&byte, "12.9", 12, ""},        {&byte, "0x20", -1, "is hex"}, {&word, "6000rpm", 6000, ""},
      {&word, "65536", -1, "must be from 0 to 65535."},              {&word, "", -1, "Forward max speed(rpm) is empty."},
      {&scaled, "72,5", -1, "decimal comma"},                        {&scaled, "72.5", 725, ""},
      {&scaled, "abc", -1, "Phase max current(A): \"abc\" is not a number."},
      {&scaled, "1e2 A", 1000, ""},   {&scaled, "+300", 3000, ""},   {&scaled, "-0.05", 0, ""},
      {&scaled, "-1", -1, "must be from 0 to 6553.5."},              {&scaled, "1e999", -1, "must be from 0"},
      {&accel, "1100 mV", 733, ""},   {&accel, "99999", -1, "must be from 0 to 98302.5."},
  };
  for (const auto& c : cases) {
    const FieldEncoding f = EncodeField(*c.row, c.text);
    if (c.wire >= 0) {
      ASSERT_TRUE(f.wire) << c.text << ": " << f.problem;
      EXPECT_EQ(*f.wire, c.wire) << c.text;
    } else {
      EXPECT_FALSE(f.wire) << c.text;
      EXPECT_NE(f.problem.find(c.problem), std::string::npos) << c.text << " gave: " << f.problem;
      // Every refusal, whatever its reason, starts with the row's label.
      EXPECT_EQ(f.problem.rfind(c.row->label, 0), 0u) << f.problem;
    }
  }
}

// A unit after the number must be the field's own, in any case and its usual
// spellings; anything else, prefixes included, is refused and never converted.
TEST(EncodeField, TakesOnlyTheFieldsOwnUnit) {
  const auto& ctl = ControllerGroup();
  const ParamRow& amps = RowByEdit(ctl, 1002);     // Bus max current(A), tenths
  const ParamRow& volts = RowByEdit(ctl, 1004);    // 50% speed limit voltage(V)
  const ParamRow& speed = RowByEdit(ctl, 1010);    // Forward max speed(rpm)
  const ParamRow& seconds = RowByEdit(ctl, 1021);  // Phase current runtime(S)
  const ParamRow& ramp = RowByEdit(ctl, 1025);     // Acceleration(rpm/s), tenths
  const ParamRow& percent = RowByEdit(ctl, 1041);  // Speed-I(%)
  const ParamRow& temp = RowByEdit(MotorGroup(), 1029);    // Motor temperature limited(℃), tenths
  const ParamRow& poles = RowByEdit(MotorGroup(), 1014);   // Motor pole pairs, a plain number
  const ParamRow& mv = RowByEdit(AcceleratorGroup(), 1041);  // Initial(mv)
  struct Case { const ParamRow* row; const char* text; int wire; const char* expects; };
  // Units match regardless of case, and a few alternate spellings count ("sec", "°C", "C"). A
  // prefixed unit such as kA, mA or mV on a volt row is refused rather than scaled. "rpm" and
  // "rpm/s" are distinct units, and rows without a unit accept only a bare number.
  const Case cases[] = {
      {&amps, "90 A", 900, nullptr},        {&amps, "90a", 900, nullptr},
      {&amps, "0.3kA", -1, "A"},            {&amps, "300 mA", -1, "A"},
      {&volts, "85 V", 850, nullptr},       {&volts, "85 rpm", -1, "V"},
      {&volts, "85000 mV", -1, "V"},        {&speed, "2500 RPM", 2500, nullptr},
      {&speed, "2500 A", -1, "rpm"},        {&speed, "2500 rpm/s", -1, "rpm"},
      {&seconds, "30 s", 30, nullptr},      {&seconds, "30 S", 30, nullptr},
      {&seconds, "30 sec", 30, nullptr},    {&seconds, "1 min", -1, "s"},
      {&seconds, "30 ms", -1, "s"},         {&ramp, "100 rpm/s", 1000, nullptr},
      {&ramp, "100RPM/S", 1000, nullptr},   {&ramp, "100 rpm", -1, "rpm/s"},
      {&percent, "40 %", 400, nullptr},      {&percent, "40 pct", -1, "%"},
      {&temp, "120 ℃", 1200, nullptr},      {&temp, "120 °C", 1200, nullptr},
      {&temp, "120 °c", 1200, nullptr},     {&temp, "120C", 1200, nullptr},
      {&temp, "120 K", -1, "℃"},            {&temp, "248 F", -1, "℃"},
      {&mv, "1100 mV", 733, nullptr},       {&mv, "1100 MV", 733, nullptr},
      {&mv, "1.1 V", -1, "mV"},             {&poles, "4", 4, nullptr},
      {&poles, "4 A", -1, "a plain number"},
  };
  for (const auto& c : cases) {
    const FieldEncoding f = EncodeField(*c.row, c.text);
    if (c.wire >= 0) {
      ASSERT_TRUE(f.wire) << c.text << ": " << f.problem;
      EXPECT_EQ(*f.wire, c.wire) << c.text;
      continue;
    }
    EXPECT_FALSE(f.wire) << c.text;
    // The refusal names the field, the text as typed and the unit the field takes.
    EXPECT_EQ(f.problem.rfind(std::string(c.row->label) + ": \"" + c.text + "\"", 0), 0u) << f.problem;
    // The trailing space after the unit keeps "rpm" from also matching "rpm/s".
    EXPECT_NE(f.problem.find(std::string("the field takes ") + c.expects + " "), std::string::npos) << f.problem;
  }
  EXPECT_EQ(EncodeField(amps, "0.3kA").problem,
            "Bus max current(A): \"0.3kA\" has the unit \"kA\", but the field takes A (no other unit or prefix).");
}

TEST(VehicleInput, TypedTextsAndRanges) {
  struct Case { const char* d; const char* r; bool ok; const char* problem; };
  // An empty problem matches any message, since find("") returns 0, so the accepted cases only
  // check ok. Wheel diameter has a lower bound of 0.1, which is why 0 is refused.
  const Case cases[] = {
      {"52.5 cm", "10.25", true, ""},
      {"52,5", "10", false, "Wheel diameter(cm): \"52,5\" has a decimal comma; use a point."},
      {"", "10", false, "Wheel diameter(cm) is empty."},
      {"50", "abc", false, "Gear ratio: \"abc\" is not a number."},
      {"50", "0x10", false, "Gear ratio: \"0x10\" is hex"},
      {"0", "10", false, "Wheel diameter(cm) must be from 0.1 to 6553.5."},
      {"52.5 CM", "10.25", true, ""},
      {"20 in", "10", false, "Wheel diameter(cm): \"20 in\" has the unit \"in\", but the field takes cm"},
      {"50", "10 rpm", false, "Gear ratio: \"10 rpm\" has the unit \"rpm\", but the field takes a plain number"},
  };
  for (const auto& c : cases) {
    const VehicleInput in = ParseVehicleInput(c.d, c.r);
    EXPECT_EQ(in.ok, c.ok) << c.d << " " << c.r;
    EXPECT_NE(in.message.find(c.problem), std::string::npos) << in.message;
  }
  // Both bad: one message naming both.
  const VehicleInput both = ParseVehicleInput("x", "1,5");
  EXPECT_NE(both.message.find("Wheel diameter(cm)"), std::string::npos);
  EXPECT_NE(both.message.find("Gear ratio"), std::string::npos);
}

TEST(EncodeWrite, RefusesInOneMessageNamingEveryBadField) {
  const auto& ctl = ControllerGroup();
  // Seeded out of row order (0, 9, 6); the expected message lists rows 0, 6, 9, so the errors
  // follow row order, not the order they were set.
  std::vector<FieldEdit> edits(ctl.rows.size());
  edits[0] = "";       // Bus max current(A)
  edits[9] = "abc";    // Phase max current(A)
  edits[6] = "300";    // runtime is a byte
  const Bytes read = SimulatedController::Factory(Cmd::ControllerRead);
  Bytes info(26, 0xAA);
  const EncodeOutcome out = EncodeWrite(ctl.rows, edits, read, info);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message,
            "Bus max current(A) is empty.\n"
            "Phase current runtime(S) must be from 0 to 255.\n"
            "Phase max current(A): \"abc\" is not a number.\n"
            "Nothing was sent.");
  EXPECT_EQ(info, Bytes(26, 0xAA));
}

TEST(GroupEdits, UntouchedFieldsKeepTheBytesTheControllerGave) {
  const auto& ctl = ControllerGroup();
  const Bytes read = SimulatedController::Factory(Cmd::ControllerRead);
  GroupEdits edits(ctl.rows);
  // Load makes the read bytes the base; BaseText gives the display text of each field, which may
  // be rounded.
  edits.Load(read);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < ctl.rows.size(); ++i) texts.push_back(edits.BaseText(i));
  EXPECT_EQ(texts[10], "5");   // Speed-I 55 shows as 5 ...
  EXPECT_EQ(texts[11], "60");  // ... and Speed-P 19744 as 60

  Bytes info(26, 0);
  // The texts are exactly the base texts, so every field is untouched and copies its read bytes.
  // That includes Speed-I, whose 55 would re-encode from "5" as 50.
  ASSERT_TRUE(edits.Encode(texts, info).ok);
  EXPECT_EQ(info, read);  // nothing re-encoded from the rounded display

  texts[9] = "350";  // Phase max current(A)
  ASSERT_TRUE(edits.Encode(texts, info).ok);
  Bytes expected = read;
  // 350 A in tenths is 3500 = 0x0DAC, stored high byte first at offsets 16 and 17.
  expected[16] = 0x0D, expected[17] = 0xAC;
  EXPECT_EQ(info, expected);

  // Typed back to the shown text: untouched again. A moved spin counts as a change.
  texts[9] = "300";
  // Typing the base text "300" back makes row 9 untouched again. MarkSpun forces row 10 to be
  // re-encoded from its display "5", which gives 50 = 0x0032 instead of the read 55.
  edits.MarkSpun(10);
  ASSERT_TRUE(edits.Encode(texts, info).ok);
  expected = read;
  expected[18] = 0x00, expected[19] = 0x32;  // Speed-I from its display: 50
  EXPECT_EQ(info, expected);
  // Touched compares text: "300.0" counts as touched even though it encodes the same as "300", and
  // a spin mark makes a row touched whatever its text.
  EXPECT_TRUE(edits.Touched(10, "5"));
  EXPECT_FALSE(edits.Touched(9, "300"));
  EXPECT_TRUE(edits.Touched(9, "300.0"));

  // A new read clears every mark.
  edits.Load(read);
  EXPECT_FALSE(edits.Touched(10, "5"));
}

TEST(GroupEdits, APresetIsTheNewBase) {
  const auto& acc = AcceleratorGroup();
  const Bytes read = SimulatedController::Factory(Cmd::AcceleratorRead);  // Initial 733
  GroupEdits edits(acc.rows);
  edits.Load(read);
  // Preset replaces row 0's base with 1100 mV, which encodes to 733, the value already read, so
  // Encode reproduces read.
  edits.Preset(0, 1100);
  EXPECT_EQ(edits.BaseText(0), "1100");
  Bytes info(7, 0);
  // Only this byte is set by hand before Encode; the three texts cover the three rows.
  info[AcceleratorGroup().Field("adjust_mode")->infoOffset] = 1;
  ASSERT_TRUE(edits.Encode({{"1100", "4500", "4800"}}, info).ok);
  EXPECT_EQ(info, read);  // 1100 mV is 733; the others keep their read bytes
}

TEST(ResultBox, KeepsTheWordsFirstThenWhatItConcernsAndWhy) {
  struct Case {
    ExchangeMode mode;
    bool ok;
    const char* left;
    ExchangeFailure failure;
    const char* told;
  };
  // The message is a heading chosen by mode and success, then the subject with written, not
  // written or restored. An optional "(page)" follows, then ": reason" on failure, where the
  // reason comes from ExchangeFailure.
  const Case cases[] = {
      {ExchangeMode::Write, true, "", ExchangeFailure::None, "Setup Successed:\nBattery values written."},
      {ExchangeMode::Write, true, "Battery", ExchangeFailure::None,
       "Setup Successed:\nBattery values written (Battery page)."},
      {ExchangeMode::Write, false, "", ExchangeFailure::NoAnswer,
       "Setup Failed!\nBattery values not written: the controller did not answer."},
      {ExchangeMode::Write, false, "", ExchangeFailure::Refused,
       "Setup Failed!\nBattery values not written: the controller refused them."},
      {ExchangeMode::Write, false, "Battery", ExchangeFailure::Stalled,
       "Setup Failed!\nBattery values not written (Battery page): the USB write stalled."},
      {ExchangeMode::Write, false, "", ExchangeFailure::NotConnected,
       "Setup Failed!\nBattery values not written: no controller is connected."},
      {ExchangeMode::Restore, false, "", ExchangeFailure::Garbled,
       "Failed to restore factory settings!\nBattery values not restored: the controller's answers were garbled."},
      {ExchangeMode::Restore, true, "", ExchangeFailure::None,
       "Restore factory settings successfully!\nBattery values restored to the factory settings."},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultMessage(c.mode, c.ok, "Battery values", c.left, c.failure), c.told);
}

TEST(ReadBack, NamesEveryDifferenceWithBothValues) {
  const auto& ctl = ControllerGroup();
  const Bytes sent = SimulatedController::Factory(Cmd::ControllerRead);
  // Identical bytes give an empty difference list and the plain success message.
  EXPECT_EQ(ReadBackDifferences(ctl, sent, sent), "");
  EXPECT_EQ(WriteCheckMessage(ctl, sent, sent), "Setup Successed:\nController values written.");

  Bytes stored = sent;
  // 0x0BB7 is 2999 tenths, so 299.9 against the 300 that was sent.
  stored[16] = 0x0B, stored[17] = 0xB7;  // Phase max current 300 -> 299.9
  // Both Speed-P values display as 60, yet the difference is still reported, so the comparison
  // uses bytes and the "sent" value is written with more precision.
  stored[20] = 0x4C, stored[21] = 0xE0;  // Speed-P 19744 -> 19680: both show as 60
  EXPECT_EQ(WriteCheckMessage(ctl, sent, stored),
            "Setup Successed:\nController values written.\nThe controller holds other values than were sent:\n"
            "Phase max current(A): sent 300, stored 299.9.\n"
            "Speed-P(%): sent 60.195, stored 60.");

  // With nothing read back (nullopt), the message says the values could not be checked.
  EXPECT_NE(WriteCheckMessage(ctl, sent, std::nullopt).find("could not be checked"), std::string::npos);

  // Option bytes are named; the Start group's unused byte is not compared.
  const Bytes start = {0, 1, 2, 3, 7, 0};
  // Bytes 1 and 5 differ, but only byte 1 ("Auto hold") is named; byte 5 is the byte the Start
  // group leaves out of the comparison.
  EXPECT_EQ(ReadBackDifferences(StartGroup(), start, Bytes{0, 0, 2, 3, 7, 9}), "Auto hold: sent 1, stored 0.");
  const Bytes motor = SimulatedController::Factory(Cmd::MotorRead);
  Bytes motorStored = motor;
  motorStored[MotorGroup().Field("motor_type")->infoOffset] = 0;
  EXPECT_EQ(ReadBackDifferences(MotorGroup(), motor, motorStored), "Motor type: sent 1, stored 0.");
}

TEST(RestoreQuestion, NamesTheGroup) {
  EXPECT_EQ(RestoreQuestion(BatteryGroup()), "Replace the Battery values in the controller with its factory settings?");
}

}  // namespace
}  // namespace zepra
