/*
 * Tests the JSON configuration file and its use. Factory group bytes from the simulated controller
 * are saved as text and loaded back to identical text. Malformed or hostile input is refused with
 * a short, escaped message naming the dotted path to the faulty place, and files over 1 MiB are
 * refused by size. A loaded configuration is compared with the controller's bytes, and through
 * SimBench, only the differing groups are written and read back. FactoryInfos and FactoryText give
 * a fixed starting point, and Edited makes each bad input by replacing the first occurrence of a
 * snippet in that text.
 */
#include "core/config/ConfigFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>

#include "core/config/ConfigCompare.h"
#include "core/session/ControllerSession.h"
#include "sim/SimulatedController.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// One InfoBytes per entry of ConfigGroups, in that order, each taken from the simulator's factory
// bytes for that group's read command.
GroupInfos FactoryInfos() {
  GroupInfos infos;
  for (const ConfigGroup& g : ConfigGroups()) infos.push_back(SimulatedController::Factory(g.params.read));
  return infos;
}

// The fixed time and program text make every call return identical text, so whole outputs can be
// compared exactly.
std::string FactoryText() { return ConfigurationJson(ConfigurationOf(FactoryInfos(), "2026-12-12T10:00:00", "zepra 8.1.1")); }

// The factory file with one piece of text replaced (the first occurrence).
std::string Edited(const std::string& from, const std::string& to) {
  // A missing snippet fails the test through EXPECT_NE but still returns the unedited text, so the
  // remaining cases still run.
  std::string s = FactoryText();
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

TEST(ConfigFile, SavedTextLoadsBackToTheSameConfiguration) {
  const std::string text = FactoryText();
  const ConfigLoad l = ParseConfiguration(text);
  ASSERT_TRUE(l.config) << l.error;
  // Saving the loaded configuration must give back the same text byte for byte; the firmware
  // "3.07" comes from the factory bytes.
  EXPECT_EQ(ConfigurationJson(*l.config), text);
  EXPECT_EQ(l.config->firmware, "3.07");
  // A person reads one line per field, with its label, display value, unit and wire value.
  EXPECT_NE(text.find(R"x("phase_max_current": {"label": "Phase max current(A)", "value": 300.0, "unit": "A", "raw": 3000})x"),
            std::string::npos);
  EXPECT_NE(text.find(R"x("motor_type": {"label": "Motor type", "value": 1, "text": "BLDCM", "unit": "", "raw": 1})x"),
            std::string::npos);
  // The info string holds the group's raw bytes as spaced hexadecimal pairs; the battery group has
  // four.
  EXPECT_NE(text.find(R"x("info": "01 F4 02 D0")x"), std::string::npos);
}

TEST(ConfigFile, TemperaturesAreWrittenInDegreesAndReadInEitherSpelling) {
  // The pages say ℃; files keep "°C" so that versions already out there read them.
  const std::string text = FactoryText();
  EXPECT_NE(text.find("\"unit\": \"°C\""), std::string::npos);
  EXPECT_EQ(text.find("\"unit\": \"℃\""), std::string::npos);
  // A file written with ℃ as the unit is still accepted.
  const ConfigLoad l = ParseConfiguration(Edited("\"unit\": \"°C\"", "\"unit\": \"℃\""));
  EXPECT_TRUE(l.config) << l.error;
}

TEST(ConfigFile, EveryMalformedFileIsRefusedWithItsPlace) {
  struct Case {
    std::string text;
    std::string message;  // part of the refusal
  };
  const std::string factory = FactoryText();
  // Each message only has to appear somewhere in the error. Feedback current is 16 bits in tenths,
  // so its range is 0 to 6553.5 A. Pole pairs is one byte with no unit, leaving a space before the
  // closing parenthesis. 1e400 does not fit a double and fails at the JSON stage. Raw 500 must
  // agree with the info bytes, which hold 50.0 A in tenths.
  const Case cases[] = {
      {"", "malformed JSON"},
      {factory.substr(0, factory.size() / 2), "malformed JSON"},
      {"[1, 2]", "file: must hold a JSON object"},
      {Edited("\"zepra-configuration\"", "\"other\""), "format: \"other\" is not a configuration"},
      {Edited("\"version\": 1", "\"version\": 2"), "version: format version 2 is not known"},
      {Edited("\"version\": 1,\n", ""), "file: \"version\" is missing"},
      {Edited("\"firmware\": \"3.07\",\n", ""), "file: \"firmware\" is missing"},
      {Edited("\"groups\"", "\"group\""), "group: unknown key"},
      {Edited("\"battery\": {", "\"batery\": {"), "groups.batery: no such group"},
      {Edited("\"controller\": {", "\"controler\": {"), "groups.controler: no such group"},
      {Edited("\"info\": \"01 F4 02 D0\"", "\"info\": \"01 F4 02\""), "groups.battery.info: holds 3 bytes; the group has 4"},
      {Edited("\"info\": \"01 F4 02 D0\"", "\"info\": \"01 F4 02 DX\""), "groups.battery.info: must be bytes in hexadecimal"},
      {Edited("\"feedback_current\"", "\"feedback_curent\""), "groups.battery.fields.feedback_curent: no such field"},
      {Edited("\"value\": 50.0", "\"value\": \"50\""), "groups.battery.fields.feedback_current.value: must be a number, found string"},
      {Edited("\"value\": 50.0", "\"value\": -1"), "feedback_current.value: -1 is more than the field can carry (0 to 6553.5 A)"},
      {Edited("\"value\": 50.0", "\"value\": 6553.6"), "feedback_current.value: 6553.6 is more than the field can carry"},
      {Edited("\"value\": 300.0", "\"value\": 1e400"), "malformed JSON"},
      {Edited("\"value\": 4, \"unit\": \"\", \"raw\": 4}", "\"value\": 256, \"unit\": \"\", \"raw\": 4}"),
       "groups.motor.fields.pole_pairs.value: 256 is more than the field can carry (0 to 255 )"},
      {Edited("\"value\": 1, \"text\": \"BLDCM\"", "\"value\": 1.5, \"text\": \"BLDCM\""),
       "motor_type.value: 1.5 is not an option code"},
      {Edited("\"value\": 50.0, \"unit\": \"A\", \"raw\": 500", "\"value\": 50.0, \"unit\": \"A\", \"raw\": 501"),
       "feedback_current.raw: 501 differs from the group's info bytes, which hold 500"},
      {Edited("\"unit\": \"mV\"", "\"unit\": \"V\""), "groups.accelerator.fields.initial.unit: \"V\" is not the field's unit \"mV\""},
      {Edited("\"value\": 50.0, \"unit\": \"A\", \"raw\": 500", "\"value\": 50.0, \"unit\": \"A\""), "feedback_current: \"raw\" is missing"},
      {Edited("\"value\": 50.0, \"unit\": \"A\", \"raw\": 500", "\"value\": 50.0, \"unit\": \"A\", \"raw\": 500, \"note\": 1"),
       "groups.battery.fields.feedback_current.note: unknown key"},
      {Edited("\"value\": 50.0", "\"value\": true"), "feedback_current.value: must be a number, found boolean"},
  };
  for (const Case& c : cases) {
    const ConfigLoad l = ParseConfiguration(c.text);
    EXPECT_FALSE(l.config) << c.message;
    EXPECT_NE(l.error.find(c.message), std::string::npos) << "expected: " << c.message << "\n     got: " << l.error;
  }
  // A whole group or field left out names what is missing.
  std::string noStart = FactoryText();
  // Erases from the comma before "start" up to the end of the groups object, which removes Start
  // as the last group.
  const auto a = noStart.find(",\n    \"start\"");
  noStart.erase(a, noStart.find("\n  }\n}") - a);
  EXPECT_NE(ParseConfiguration(noStart).error.find("groups.start: the group is missing (Start)"), std::string::npos)
      << ParseConfiguration(noStart).error;
  std::string noField = FactoryText();
  // Erases from the comma before feedback_voltage to that field's first closing brace; the field
  // object has no nested braces.
  const auto f = noField.find(",\n        \"feedback_voltage\"");
  noField.erase(f, noField.find('}', f) + 1 - f);
  EXPECT_NE(ParseConfiguration(noField).error.find("groups.battery.fields.feedback_voltage: the field is missing"),
            std::string::npos)
      << ParseConfiguration(noField).error;
}

// "[[[...]]]" nested `depth` deep.
std::string Nested(int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); }

// Nesting 100000 deep is refused at the 5-level limit. An array where a field value is expected
// counts as nesting, while for version it is reported as the wrong type. The largest 64-bit number
// is echoed in full. Duplicate keys are reported at every level. Control characters in keys appear
// as \x escapes, a million-character key is cut to 79 characters and an ellipsis, and a raw
// control byte inside a key is malformed JSON.
TEST(ConfigFile, HostileFilesAreRefusedCleanlyWithTheirPlace) {
  const struct {
    std::string text;
    std::string message;  // part of the refusal
  } cases[] = {
      // Echoing this version once took the program down, one stack frame per level.
      {"{\"format\":\"zepra-configuration\",\"version\":" + Nested(100000) + "}",
       "version: nested deeper than a configuration goes (5 levels)"},
      {Edited("\"value\": 50.0", "\"value\": " + Nested(100000)),
       "groups.battery.fields.feedback_current.value: nested deeper than a configuration goes"},
      {Edited("\"value\": 50.0", "\"value\": [1]"), "groups.battery.fields.feedback_current.value: nested deeper"},
      {Edited("\"version\": 1", "\"version\": [1]"), "version: must be a whole number, found array"},
      {Edited("\"version\": 1", "\"version\": {\"a\": \"b\"}"), "version: must be a whole number, found object"},
      {Edited("\"version\": 1", "\"version\": 18446744073709551615"),
       "version: format version 18446744073709551615 is not known"},
      // nlohmann keeps one of two equal keys without a word; a person must hear which.
      {Edited("\"battery\": {", "\"battery\": {}, \"battery\": {"), "groups.battery: duplicate key"},
      {Edited("\"feedback_current\": {", "\"feedback_current\": {\"value\": 9}, \"feedback_current\": {"),
       "groups.battery.fields.feedback_current: duplicate key"},
      {Edited("\"unit\": \"A\", \"raw\": 500", "\"unit\": \"A\", \"raw\": 500, \"raw\": 500"),
       "groups.battery.fields.feedback_current.raw: duplicate key"},
      {Edited("\"format\"", "\"firmware\": \"9.99\", \"format\""), "firmware: duplicate key"},
      // Keys are echoed escaped and shortened.
      {Edited("\"battery\": {", "\"\\u001b]0;PWNED\\u0007\\u001b[2J\": {}, \"battery\": {"),
       "groups.\\x1b]0;PWNED\\x07\\x1b[2J: no such group"},
      {Edited("\"battery\": {", "\"" + std::string(1000000, 'k') + "\": {}, \"battery\": {"),
       "groups." + std::string(79, 'k') + "\u2026: no such group"},
      {Edited("\"zepra-configuration\"", "\"<b>\\u0007</b>\""), "format: \"<b>\\x07</b>\" is not a configuration"},
      {"{\"a\x01\"}", "malformed JSON"},
  };
  for (const auto& c : cases) {
    const ConfigLoad l = ParseConfiguration(c.text);
    EXPECT_FALSE(l.config) << c.message;
    EXPECT_NE(l.error.find(c.message), std::string::npos) << "expected: " << c.message << "\n     got: " << l.error;
    // Every refusal stays under 400 bytes and contains none of the raw control bytes 0x01, 0x07
    // and 0x1b.
    EXPECT_LT(l.error.size(), 400u) << l.error.substr(0, 400);
    EXPECT_EQ(l.error.find_first_of("\x01\x07\x1b"), std::string::npos) << l.error;
  }
}

TEST(ConfigFile, MoreThanOneMebibyteIsRefusedBeforeParsing) {
  test::TempDir dir;
  const std::string text = FactoryText();
  std::string full = text;
  // Spaces after the opening brace pad the text to exactly kConfigMaxBytes (1048576), which still
  // loads; one more space makes 1048577, which is refused.
  full.insert(1, kConfigMaxBytes - text.size(), ' ');
  const auto path = dir.path() / "big.json";
  test::WriteAll(path, Bytes(full.begin(), full.end()));
  ASSERT_TRUE(LoadConfiguration(path).config) << "a file of exactly the limit loads";

  full.insert(1, " ");
  EXPECT_EQ(ParseConfiguration(full).error, "file: 1048577 bytes is more than a configuration file may hold (1048576 bytes, 1 MiB)");
  // A file of 100 MB of one array is refused by its size, without being read.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << '[';
    // Seeking past the end before writing ']' makes a file of 100000001 bytes without writing the
    // bytes in between, and LoadConfiguration refuses it by its size alone.
    out.seekp(100'000'000);
    out << ']';
  }
  EXPECT_EQ(LoadConfiguration(path).error,
            path.string() + ": 100000001 bytes is more than a configuration file may hold (1048576 bytes, 1 MiB)");
}

TEST(ConfigCompare, AnUntouchedValueTravelsAsItsRawBytesAndAChangedOneIsEncoded) {
  // Speed-I shows 5 from raw 55, Speed-P 60 from 19744: re-encoding the
  // displays would send 50 and 19680.
  ConfigLoad l = ParseConfiguration(FactoryText());
  ASSERT_TRUE(l.config);
  ConfigComparison same = CompareConfiguration(FactoryInfos(), *l.config);
  EXPECT_TRUE(same.Equal());
  // The Controller group is groups[0], and with nothing changed it is written back as the exact
  // bytes it was read as.
  EXPECT_EQ(same.groups[0].write, FactoryInfos()[0]);

  l = ParseConfiguration(Edited("\"value\": 300.0", "\"value\": 250.5"));
  ASSERT_TRUE(l.config) << l.error;
  const ConfigComparison cmp = CompareConfiguration(FactoryInfos(), *l.config);
  EXPECT_EQ(cmp.DifferingFields(), 1);
  InfoBytes expected = FactoryInfos()[0];
  // 250.5 A in tenths is 2505, or 0x09C9, stored high byte first in bytes 16 and 17.
  expected[16] = 0x09;  // 2505
  expected[17] = 0xC9;
  EXPECT_EQ(cmp.groups[0].write, expected);
  EXPECT_EQ(cmp.Summary(), "1 field differs in 1 group: Controller.");
  const auto row = std::find_if(cmp.rows.begin(), cmp.rows.end(), [](const FieldCompare& r) { return r.differs; });
  EXPECT_EQ(std::string(row->field->key), "phase_max_current");
  EXPECT_EQ(row->controller, "300");
  EXPECT_EQ(row->file, "250.5");
}

TEST(ConfigCompare, TellsAValueTheWireCannotHoldAndAnotherFirmware) {
  // 1000 mV is 666 units of 1.5 mV, which read back as 999 mV.
  const ConfigLoad l = ParseConfiguration(Edited("\"value\": 1099.5", "\"value\": 1000"));
  ASSERT_TRUE(l.config) << l.error;
  GroupInfos controller = FactoryInfos();
  // Byte 4 of the sixth group holds the version, so 8 here gives 3.08; the comparison warns about
  // it and writes the controller's own byte.
  controller[5][4] = 8;  // firmware 3.08
  const ConfigComparison cmp = CompareConfiguration(controller, *l.config);
  const auto row = std::find_if(cmp.rows.begin(), cmp.rows.end(), [](const FieldCompare& r) { return r.differs; });
  ASSERT_NE(row, cmp.rows.end());
  EXPECT_EQ(row->file, "1000 (sent as 999)");
  ASSERT_FALSE(cmp.warnings.empty());
  EXPECT_EQ(cmp.warnings[0], "The file was saved from firmware 3.07; the controller runs 3.08.");
  // The Start group goes with the controller's own version bytes.
  EXPECT_EQ(cmp.groups[5].write[4], 8);
}

TEST(SessionApply, WritesOnlyDifferingGroupsAndChecksTheReadBack) {
  test::SimBench sim(5);
  const ConfigLoad l = ParseConfiguration(FactoryText());
  ASSERT_TRUE(l.config);
  InfoBytes battery = SimulatedController::Factory(Cmd::BatteryRead);
  // Factory battery raw 500 is 0x01F4, so 0xFA in byte 1 makes 0x01FA, or 506, which is 50.6 A.
  battery[1] = 0xFA;  // 50.6 A
  sim.controller.SetGroup(Cmd::BatteryRead, battery);
  InfoBytes revise = SimulatedController::Factory(Cmd::ReviseRead);
  revise[1] = 0x0B;
  sim.controller.SetGroup(Cmd::ReviseRead, revise);

  const ReadAllResult before = sim.ctx.session.ReadAll();
  ASSERT_TRUE(before.infos) << before.error;
  const ConfigComparison cmp = CompareConfiguration(*before.infos, *l.config);
  EXPECT_EQ(cmp.DifferingFields(), 2);
  EXPECT_EQ(cmp.warnings.back(), "Revise differs but cannot be written: the controller has no write for it.");

  // Revise is reported but skipped, only Battery is written, once, and afterwards the controller's
  // battery bytes are back at factory.
  const RestoreOutcome r = sim.ctx.session.Apply(cmp, {});
  EXPECT_TRUE(r.ok) << r.Text();
  EXPECT_EQ(r.Text(), "Revise: not written; the controller has no write for this group.\nBattery: written; the read-back matches.\n");
  EXPECT_EQ(sim.controller.Group(Cmd::BatteryRead), SimulatedController::Factory(Cmd::BatteryRead));
  EXPECT_EQ(sim.controller.WriteCount(Cmd::BatteryWrite), 1);
  for (Cmd w : {Cmd::ControllerWrite, Cmd::MotorWrite, Cmd::AcceleratorWrite, Cmd::StartWrite})
    EXPECT_EQ(sim.controller.WriteCount(w), 0);
}

TEST(SessionApply, ARefusedWriteStopsAndIsTold) {
  test::SimBench sim(5);
  // Both groups are zeroed so both differ; with writes refused, Apply stops at Controller and
  // never tries Battery.
  sim.controller.SetGroup(Cmd::ControllerRead, InfoBytes(26, 0));
  sim.controller.SetGroup(Cmd::BatteryRead, InfoBytes(4, 0));
  const ConfigComparison cmp = CompareConfiguration(*sim.ctx.session.ReadAll().infos, *ParseConfiguration(FactoryText()).config);
  sim.controller.SetRefuseWrites(true);
  const RestoreOutcome r = sim.ctx.session.Apply(cmp, {});
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.writes.size(), 1u);  // the Battery group is never tried
  EXPECT_EQ(r.Text(), "Controller: the controller did not acknowledge the write.\n");
}

// Closing the program asks the link thread to stop: nothing more goes out.
TEST(SessionApply, AStopRequestSendsNothingMore) {
  test::SimBench sim(5);
  sim.controller.SetGroup(Cmd::BatteryRead, InfoBytes(4, 0));
  const ConfigComparison cmp =
      CompareConfiguration(*sim.ctx.session.ReadAll().infos, *ParseConfiguration(FactoryText()).config);
  const int sent = sim.device.WriteCount();
  std::stop_source stop;
  // The token is already stopped, so ReadAll ends before its first group and Apply before its
  // first write; the device's write count must stay where it was.
  stop.request_stop();

  const ReadAllResult read = sim.ctx.session.ReadAll(stop.get_token());
  EXPECT_FALSE(read.infos);
  EXPECT_EQ(read.error, "The read was stopped before the Controller group.");
  const RestoreOutcome r = sim.ctx.session.Apply(cmp, {}, stop.get_token());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.Text(), "Stopped before the Battery group was written.\n");
  EXPECT_EQ(sim.device.WriteCount(), sent);
}

}  // namespace
}  // namespace zepra
