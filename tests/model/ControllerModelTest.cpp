// The controller model: what derives from it, and descriptions it refuses.
#include "model/ControllerModel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/config/ConfigCompare.h"
#include "core/config/ConfigFile.h"
#include "core/session/ControllerSession.h"
#include "core/session/StatusDecode.h"
#include "sim/SimulatedController.h"
#include "tests/support/SecondModel.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// Each command's request and response frame lengths are checked against the table, and a mismatch
// prints the command's name. The motor group's factory image and the device's vendor and product
// ids come from the same model.
TEST(StandardModel, LengthsAndFactoryImagesComeFromTheFields) {
  const ControllerModel& m = StandardModel();
  const struct {
    Cmd cmd;
    int request, response;
  } cases[] = {{Cmd::StatusRead, 9, 31},       {Cmd::ControllerRead, 9, 35}, {Cmd::ControllerWrite, 35, 10},
               {Cmd::MotorRead, 9, 23},        {Cmd::MotorRestore, 9, 23},   {Cmd::AcceleratorWrite, 16, 10},
               {Cmd::ReviseRead, 9, 23},       {Cmd::BatteryWrite, 13, 10},  {Cmd::StartRead, 9, 15},
               {Cmd::TestRead, 11, 15},        {Cmd::TestWrite, 16, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.RequestFrameLength(c.cmd), c.request) << m.CommandOf(c.cmd).name;
    EXPECT_EQ(m.ResponseFrameLength(c.cmd), c.response) << m.CommandOf(c.cmd).name;
  }
  EXPECT_EQ(m.FactoryImage(*m.Group("motor")),
            (std::vector<std::uint8_t>{0x04, 0x04, 0xB0, 0x01, 0xE0, 0x00, 0x78, 0x00, 0x78, 0x01, 0x00, 0x1E, 0x01,
                                       0x4A}));
  EXPECT_EQ(m.VendorId(), 0x04D8);
  EXPECT_EQ(m.ProductId(), 0x003F);
}

TEST(StandardModel, StatusDecodesIntoNumbersWithUnits) {
  const ControllerModel& m = StandardModel();
  // FactoryStatus is the simulator's status answer. It is decoded here channel by channel.
  const auto info = SimulatedController::FactoryStatus();
  const StatusReading r = ReadChannels(m, info);
  // Finds a channel's index by key and returns that slot of the reading. A key the model lacks
  // gives an empty optional, so a mistyped key fails the comparison instead of reading another
  // channel.
  const auto value = [&](const char* key) {
    for (std::size_t i = 0; i < m.Channels().size(); ++i)
      if (std::string_view(m.Channels()[i].key) == key) return r.channels[i];
    return std::optional<double>();
  };
  EXPECT_EQ(value("motor_speed"), 1500.0);
  EXPECT_EQ(value("battery_voltage"), 50.0);
  EXPECT_EQ(value("battery_current"), -10.0);  // regenerating
  EXPECT_EQ(value("motor_temperature"), 60.0);
  EXPECT_STREQ(m.Channel("controller_temperature")->unit, "℃");

  // Setting bytes 2 and 3 to 0x7F and 0xFF makes the second channel decode as empty instead of as
  // a number.
  auto marked = info;
  marked[2] = 0x7F;
  marked[3] = 0xFF;
  EXPECT_FALSE(ReadChannels(m, marked).channels[1]) << "0x7FFF is no voltage";
}

// A description that cannot be a controller is refused when the model is made.
TEST(ModelCheck, RefusesDescriptionsThatCannotBeAController) {
  // pole is the first field of the second group. Each case copies it and changes just enough to
  // break one rule.
  const ModelDescription& standard = StandardModelDescription();
  const ParamRow& pole = standard.groups[1].fields[0];
  const struct {
    const char* name;
    std::vector<ParamRow> extra;
    const char* says;
  } cases[] = {
      {"overlap", {[&] { ParamRow r = pole; r.key = "x"; r.infoOffset = 2; return r; }()}, "overlaps"},
      {"duplicate key", {[&] { ParamRow r = pole; r.infoOffset = 14; return r; }()}, "described twice"},
      {"hole", {[&] { ParamRow r = pole; r.key = "x"; r.infoOffset = 15; return r; }()}, "INFO byte 14 has no field"},
      {"factory", {[&] { ParamRow r = pole; r.key = "x"; r.infoOffset = 14; r.factory = 300; return r; }()},
       "factory value"},
  };
  // Rebuilds the second group's fields with the case's extra row appended. Every other group stays
  // as in the standard description.
  for (const auto& c : cases) {
    std::vector<ParamRow> motor(standard.groups[1].fields.begin(), standard.groups[1].fields.end());
    motor.insert(motor.end(), c.extra.begin(), c.extra.end());
    std::vector<ModelDescription::Group> groups(standard.groups.begin(), standard.groups.end());
    groups[1].fields = motor;
    ModelDescription description = standard;
    description.groups = groups;
    // Only construction is tried. A model that gets made fails the case, and a refusal must name
    // the case's rule in its message.
    try {
      ControllerModel m(description);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// The second model differs from the standard one by a product id and one
// row; everything below is derived from that row.
TEST(SecondModel, ItsExtraFieldTravelsThroughTheSimulatorTheSessionAndAFile) {
  const ControllerModel& m = test::SecondModel();
  // The extra row adds two bytes: the motor answer is 25 bytes against the standard model's 23,
  // and the group's INFO holds 16 bytes against 14.
  EXPECT_EQ(m.ResponseFrameLength(Cmd::MotorRead), 25);
  EXPECT_EQ(m.RequestFrameLength(Cmd::MotorWrite), 25);
  // Asked after the second model exists, the standard model still gives 23.
  EXPECT_EQ(StandardModel().ResponseFrameLength(Cmd::MotorRead), 23) << "both models live side by side";

  test::SimBench sim(5, m);
  const GroupAnswer motor = sim.ctx.session.Read(*m.Group("motor"));
  ASSERT_TRUE(motor.info);
  ASSERT_EQ(motor.info->size(), 16u);
  EXPECT_EQ(sim.ctx.session.LastValue("motor", "regen_current_limit"), 80.0);

  // A link looking for the standard controller does not take this one.
  HidLink standard(sim.device, StandardModel(), 5);
  EXPECT_FALSE(standard.Connect());

  const ReadAllResult all = sim.ctx.session.ReadAll();
  ASSERT_TRUE(all.infos) << all.error;
  // The file carries the value 80.0 next to its raw word 800, so this field is kept in tenths.
  const std::string text = ConfigurationJson(ConfigurationOf(*all.infos, "2026-12-13T09:00:00", "zepra", m), m);
  EXPECT_NE(text.find(R"x("regen_current_limit": {"label": "Regen current limit(A)", "value": 80.0, "unit": "A", "raw": 800})x"),
            std::string::npos);
  const ConfigLoad back = ParseConfiguration(text, m);
  ASSERT_TRUE(back.config) << back.error;
  // The standard controller's program refuses the field it does not know.
  EXPECT_EQ(ParseConfiguration(text).error, "groups.motor.info: holds 16 bytes; the group has 14");

  // A file with another limit writes exactly that field and reads it back.
  std::string edited = text;
  // Replaces the 13 characters of "value": 80.0 with 95.5. The comparison finds that single field,
  // Apply writes it, and the simulator then holds 955 tenths at byte 14 of the motor group.
  edited.replace(edited.find("\"value\": 80.0"), 13, "\"value\": 95.5");
  const ConfigLoad file = ParseConfiguration(edited, m);
  ASSERT_TRUE(file.config) << file.error;
  const ConfigComparison cmp = CompareConfiguration(*all.infos, *file.config, m);
  EXPECT_EQ(cmp.DifferingFields(), 1);
  const RestoreOutcome r = sim.ctx.session.Apply(cmp, {});
  EXPECT_TRUE(r.ok) << r.Text();
  EXPECT_EQ(ReadWord(&sim.controller.Group(Cmd::MotorRead)[14]), 955);
}

}  // namespace
}  // namespace zepra
