// Motor, Accelerator, Revise and Battery pages against the simulated controller.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>

#include "pages/AcceleratorPage.h"
#include "pages/BatteryPage.h"
#include "pages/ControllerPage.h"
#include "pages/FieldTips.h"
#include "pages/MotorPage.h"
#include "pages/RevisePage.h"
#include "tests/pages/PageBench.h"
#include "tests/support/SecondModel.h"

namespace zepra {
namespace {

using test::ButtonOf;
using test::EditOf;
using test::SpinOf;
using test::TextOf;

// A radio that cannot be found counts as unchecked, so a false expectation also holds on a page
// that has no such radio.
bool Checked(QWidget& page, int radioId) {
  auto* r = page.findChild<QRadioButton*>(QStringLiteral("radio%1").arg(radioId));
  return r && r->isChecked();
}
// Uses click() rather than setChecked(), so the radio's clicked signal fires just as it does for a
// user's click.
void Click(QWidget& page, int radioId) { page.findChild<QRadioButton*>(QStringLiteral("radio%1").arg(radioId))->click(); }

// Returns the texts in the order the ids are given, so one vector comparison checks each value and
// which edit shows it; an edit that cannot be found reads "<no edit>".
std::vector<std::string> Texts(QWidget& page, std::initializer_list<int> ids) {
  std::vector<std::string> out;
  for (int id : ids) out.push_back(TextOf(page, id));
  return out;
}

// Takes the group by value and overwrites consecutive bytes from `at`, so each call returns a
// changed copy and the factory group can be reused unchanged for the next case.
Bytes WithBytes(Bytes info, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (auto b : bytes) info[at++] = b;
  return info;
}

// ---- Motor

struct MotorPageTest : ::testing::Test {
  void Bring() { test::BringForward(page, bench.ctx, MotorPageIndex, UM_MOTOR_READ); }
  // Declared before `page` so it is built first, because the page is constructed from `bench.ctx`.
  test::SimBench bench;
  MotorPage page{bench.ctx};
};

// MotorType is already 1 before any read, yet no radio is checked until a valid read arrives.
TEST_F(MotorPageTest, ShowsFactoryValuesAndWritesThemBack) {
  EXPECT_EQ(page.MotorType(), 1);
  EXPECT_FALSE(Checked(page, 1041));  // no selection before valid data
  Bring();
  EXPECT_EQ(Texts(page, {1014, 1029, 1016, 1019, 1020, 1018, 1022}),
            (std::vector<std::string>{"4", "120", "48", "12", "12", "30", "330"}));
  EXPECT_TRUE(Checked(page, 1041));  // BLDCM
  // Zeroing the controller's group before Update shows that the write carries the page's values,
  // not the controller's current ones; the group then matches the factory bytes again.
  bench.controller.SetGroup(Cmd::MotorRead, Bytes(14, 0));
  test::Press(page, 1017);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Successed:\nMotor values written.");
  EXPECT_EQ(bench.controller.Group(Cmd::MotorRead), SimulatedController::Factory(Cmd::MotorRead));
}

// A controller model with one more Motor field: the page shows and writes it
// from the model's row and the page's place for it, nothing else.
TEST(MotorPageOfAnotherModel, ShowsAndWritesTheModelsExtraField) {
  // The bench runs the second controller model, so the page is built with that model's extra Motor
  // field.
  test::SimBench bench(kExchangeWaitMs, test::SecondModel());
  MotorPage page(bench.ctx);
  // Applies the second model's tips to the page; the tooltip check below reads them.
  ApplyFieldTips(&page, MotorPageIndex, test::SecondModel());
  test::BringForward(page, bench.ctx, MotorPageIndex, UM_MOTOR_READ);
  EXPECT_EQ(Texts(page, {1014, 1029, 1070}), (std::vector<std::string>{"4", "120", "80"}));
  bool labelled = false;
  for (auto* label : page.findChildren<QLabel*>()) labelled = labelled || label->text() == "Regen current limit(A)";
  EXPECT_TRUE(labelled);
  EXPECT_NE(test::EditOf(page, 1070)->toolTip().toStdString().find("Unit: A. Accepts 0 to 6553.5; the spin steps by 10."),
            std::string::npos);
  // The edit shows 80 and the tooltip says the spin steps by 10, so 80 / 10 gives position 8.
  EXPECT_EQ(test::SpinOf(page, 1071)->Position(), 8);

  test::EditOf(page, 1070)->setText("95.5");
  test::Press(page, 1017);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Successed:\nMotor values written.");
  const Bytes written = bench.controller.LastWrite(Cmd::MotorWrite);
  ASSERT_EQ(written.size(), 16u);
  // "95.5" is stored as 955 in the two bytes after the 14 standard ones, so the extra field's
  // value is scaled by 10.
  EXPECT_EQ(ReadWord(&written[14]), 955);
  // The first 14 bytes are unchanged factory values, so the extra field only appends to the
  // standard group.
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 14), SimulatedController::Factory(Cmd::MotorRead));
}

// The standard controller's page has no such field, and its place stays empty.
TEST_F(MotorPageTest, HasNoPlaceForAFieldItsModelLacks) { EXPECT_EQ(test::EditOf(page, 1070), nullptr); }

// Radio 1067 stands for code 2, 1041 for the factory code, and 1040 (PMSM) writes 0; these pairs
// come from the writes below.
TEST_F(MotorPageTest, MotorTypeCodesAreShownOrKept) {
  const Bytes factory = SimulatedController::Factory(Cmd::MotorRead);
  bench.controller.SetGroup(Cmd::MotorRead, WithBytes(factory, MotorGroup().Field("motor_type")->infoOffset, {2}));
  Bring();
  EXPECT_TRUE(Checked(page, 1067));
  EXPECT_FALSE(Checked(page, 1041) || Checked(page, 1040));

  // A code without a button clears all three and travels back unchanged.
  bench.controller.SetGroup(Cmd::MotorRead, WithBytes(factory, MotorGroup().Field("motor_type")->infoOffset, {5}));
  Bring();
  EXPECT_FALSE(Checked(page, 1067) || Checked(page, 1041) || Checked(page, 1040));
  test::Press(page, 1017);
  EXPECT_EQ(bench.controller.Group(Cmd::MotorRead)[MotorGroup().Field("motor_type")->infoOffset], 5);

  Click(page, 1040);  // PMSM
  test::Press(page, 1017);
  EXPECT_EQ(bench.controller.Group(Cmd::MotorRead)[MotorGroup().Field("motor_type")->infoOffset], 0);
}

// NoData is set to 0 first; the Accelerator tests show that a step does nothing while NoData is 1.
TEST_F(MotorPageTest, SpinsStepByTheirRowStep) {
  Bring();
  test::SetNoData(bench.ctx, 0);
  EXPECT_EQ(SpinOf(page, 1015)->Position(), 4);
  SpinOf(page, 1015)->Step(-1);
  // Position 4 showing 48 means 12 per step, so one step down gives 48 - 12 = 36.
  EXPECT_EQ(TextOf(page, 1016), "36");
  SpinOf(page, 1030)->Step(1);
  // Spin 1030 steps by 10: 120 becomes 130.
  EXPECT_EQ(TextOf(page, 1029), "130");
  EXPECT_EQ(SpinOf(page, 1030)->High(), 1000);
}

TEST(MotorPageNoController, AllSevenEditsShowDashes) {
  // A 5 ms exchange wait, which keeps the failing read after the unplug short.
  test::SimBench bench(5);
  MotorPage page(bench.ctx);
  bench.device.Unplug();
  test::BringForward(page, bench.ctx, MotorPageIndex, UM_MOTOR_READ);
  for (const auto& t : Texts(page, {1014, 1029, 1016, 1019, 1020, 1018, 1022})) EXPECT_EQ(t, "--");
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
}

// ---- Accelerator

struct AcceleratorPageTest : ::testing::Test {
  void Bring() { test::BringForward(page, bench.ctx, AcceleratorPageIndex, UM_ACCELERATOR_READ); }
  test::SimBench bench;
  AcceleratorPage page{bench.ctx};
};

// Spin 1056 at 45 matches 4500 mV at 100 mV per step, which the next test confirms (4500 to 4600).
TEST_F(AcceleratorPageTest, ShowsMillivoltsAndWritesTheReadBytesBack) {
  Bring();
  EXPECT_EQ(Texts(page, {1041, 1042, 1043}), (std::vector<std::string>{"1099", "4500", "4800"}));
  EXPECT_EQ(SpinOf(page, 1053)->Position(), 219);
  EXPECT_EQ(SpinOf(page, 1056)->Position(), 45);
  EXPECT_TRUE(Checked(page, 1059));
  test::Press(page, 1017);
  // 733 shows as 1099 mV and goes back as 733, not as 1099 x 2 / 3.
  EXPECT_EQ(bench.controller.Group(Cmd::AcceleratorRead), SimulatedController::Factory(Cmd::AcceleratorRead));
}

// Clicking sensor preset 1033 without live data shows dashes and disables Update; the same click
// with live data fills in 1100, 4500 and 4800 mV and enables Update.
TEST_F(AcceleratorPageTest, PresetsFollowTheLiveLink) {
  Bring();
  test::SetNoData(bench.ctx, 1);
  Click(page, 1033);
  test::Flush();
  EXPECT_EQ(Texts(page, {1041, 1042, 1043}), (std::vector<std::string>{"--", "--", "--"}));
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());

  test::SetNoData(bench.ctx, 0);
  Click(page, 1033);
  test::Flush();
  EXPECT_EQ(Texts(page, {1041, 1042, 1043}), (std::vector<std::string>{"1100", "4500", "4800"}));
  EXPECT_TRUE(ButtonOf(page, 1017)->isEnabled());
  // The preset is written in controller units, so 1100 mV goes back as 1100 x 2 / 3, which is 733.
  test::Press(page, 1017);
  EXPECT_EQ(bench.controller.Group(Cmd::AcceleratorRead), (Bytes{0x02, 0xDD, 0x0B, 0xB8, 0x0C, 0x80, 0x01}));

  // A read clears the sensor choice.
  Bring();
  EXPECT_FALSE(Checked(page, 1033));
}

// A spin step while NoData is 1 leaves the edit as it was; after NoData becomes 0 and the page is
// refreshed, the same step adds 100 mV.
TEST_F(AcceleratorPageTest, SpinsStepInMillivoltsAndOnlyWithLiveData) {
  Bring();
  test::SetNoData(bench.ctx, 1);
  SpinOf(page, 1056)->Step(1);
  EXPECT_EQ(TextOf(page, 1042), "4500");
  test::SetNoData(bench.ctx, 0);
  page.Refresh();
  SpinOf(page, 1056)->Step(1);
  EXPECT_EQ(TextOf(page, 1042), "4600");
  EditOf(page, 1041)->setText("1000");
  test::Press(page, 1017);
  const Bytes group = bench.controller.Group(Cmd::AcceleratorRead);
  // 1000 x 2 / 3 = 666.67, kept as 666.
  EXPECT_EQ(ReadWord(&group[0]), 666);
  EXPECT_EQ(ReadWord(&group[2]), 3066);  // 4600 x 2 / 3
}

// Code 2 checks radio 1060; code 0 checks neither radio, and Update writes the 0 back unchanged
// instead of replacing it with a choice.
TEST_F(AcceleratorPageTest, AdjustModeIsShownOrKept) {
  const Bytes factory = SimulatedController::Factory(Cmd::AcceleratorRead);
  bench.controller.SetGroup(Cmd::AcceleratorRead, WithBytes(factory, AcceleratorGroup().Field("adjust_mode")->infoOffset, {2}));
  Bring();
  EXPECT_TRUE(Checked(page, 1060));
  EXPECT_FALSE(Checked(page, 1059));
  bench.controller.SetGroup(Cmd::AcceleratorRead, WithBytes(factory, AcceleratorGroup().Field("adjust_mode")->infoOffset, {0}));
  Bring();
  EXPECT_FALSE(Checked(page, 1059) || Checked(page, 1060));
  test::Press(page, 1017);
  EXPECT_EQ(bench.controller.Group(Cmd::AcceleratorRead)[AcceleratorGroup().Field("adjust_mode")->infoOffset], 0);
}

// The read group is not the factory one; Restore (button 1026) brings back the factory values in
// millivolts and re-checks radio 1059.
TEST_F(AcceleratorPageTest, RestoreShowsMillivolts) {
  bench.controller.SetGroup(Cmd::AcceleratorRead, Bytes{0, 0x42, 0x0A, 0x6A, 0x0C, 0x80, 2});
  Bring();
  EXPECT_EQ(TextOf(page, 1041), "99");
  test::Press(page, 1026);
  test::Flush();
  EXPECT_EQ(Texts(page, {1041, 1042, 1043}), (std::vector<std::string>{"1099", "4500", "4800"}));
  EXPECT_TRUE(Checked(page, 1059));
}

// ---- Revise

struct RevisePageTest : ::testing::Test {
  void Bring() { test::BringForward(page, bench.ctx, RevisePageIndex, UM_REVISE_READ); }
  test::SimBench bench;
  RevisePage page{bench.ctx};
};

// The ids are listed in wire order; the screen shows the same fields in a different order.
TEST_F(RevisePageTest, ShowsWireOrderInScreenOrderWithReadouts) {
  Bring();
  EXPECT_EQ(Texts(page, {1047, 1048, 1045, 1046, 1049, 1050, 1051}),
            (std::vector<std::string>{"10", "500", "100", "200", "2048", "2000", "2500"}));
  // Before the Controller page has been read the phase limit is unknown.
  EXPECT_EQ(Texts(page, {1052, 1053}), (std::vector<std::string>{"---", "---"}));

  ControllerPage controller(bench.ctx);
  test::BringForward(controller, bench.ctx, ControllerPageIndex, UM_CONTROLLER_READ);
  Bring();
  EXPECT_EQ(TextOf(page, 1052), "1.044K 300A");

  // Word 1500 at offset 16 of the Controller group gives the phase limit of 150.0 checked at the
  // end of this test.
  bench.controller.SetGroupWord(Cmd::ControllerRead, 16, 1500);
  // Reads the Controller group through the session directly, without the Controller page, and the
  // ASSERT stops the test if that read brought no info.
  ASSERT_TRUE(bench.ctx.session.Read(ControllerGroup()).info);
  bench.controller.SetGroup(Cmd::ReviseRead, WithBytes(SimulatedController::Factory(Cmd::ReviseRead), 6, {0x01, 0xF4}));
  Bring();
  EXPECT_EQ(TextOf(page, 1053), "1.947K 150A");
  EXPECT_DOUBLE_EQ(test::PhaseLimit(bench.ctx), 150.0);
}

// Each Revise field is read-only and its tooltip says so, every spin is disabled, and typed keys
// leave the text as it was.
TEST_F(RevisePageTest, FieldsAreReadOnlyAndSayWhy) {
  Bring();
  for (int id : {1045, 1046, 1047, 1048, 1049, 1050, 1051}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(EditOf(page, id)->isReadOnly());
    EXPECT_TRUE(EditOf(page, id)->toolTip().contains("Read only: the controller does not accept writes"));
  }
  for (int id : {1057, 1058, 1059, 1060}) EXPECT_FALSE(SpinOf(page, id)->isEnabled()) << id;
  QTest::keyClicks(EditOf(page, 1045), "9");
  EXPECT_EQ(TextOf(page, 1045), "100");
}

// "Factore Update Only" is enabled but does nothing: even after an edit, no write reaches the
// device and no message is shown.
TEST_F(RevisePageTest, FactoreUpdateOnlyIsInert) {
  Bring();
  const int written = bench.device.WriteCount();
  EXPECT_TRUE(ButtonOf(page, 1017)->isEnabled());
  EXPECT_EQ(ButtonOf(page, 1017)->text().toStdString(), "Factore Update Only");
  EditOf(page, 1045)->setText("123");
  test::Press(page, 1017);
  test::Flush();
  EXPECT_EQ(bench.device.WriteCount(), written);
  EXPECT_TRUE(bench.notifier.Messages().empty());
}

// The bytes at offset 4 set field 1045 so that one step up still shows 32000, and position 1
// stepped down still shows 1; each spin stops at its range end.
TEST_F(RevisePageTest, SpinsHoldTheirRangeEnds) {
  bench.controller.SetGroup(Cmd::ReviseRead, WithBytes(SimulatedController::Factory(Cmd::ReviseRead), 4, {0x7D, 0x00}));
  Bring();
  test::SetNoData(bench.ctx, 0);
  SpinOf(page, 1057)->Step(1);
  EXPECT_EQ(TextOf(page, 1045), "32000");
  SpinOf(page, 1058)->SetPosition(1);
  SpinOf(page, 1058)->Step(-1);
  EXPECT_EQ(TextOf(page, 1046), "1");
}

// The first read, with the controller present, fills the page; after the unplug only the four
// Revise edits show dashes, while 1049 keeps 2048 and readout 1052 stays "---".
TEST(RevisePageNoController, DashesOnlyInTheReviseColumn) {
  test::SimBench bench(5);
  RevisePage page(bench.ctx);
  test::BringForward(page, bench.ctx, RevisePageIndex, UM_REVISE_READ);
  bench.device.Unplug();
  test::BringForward(page, bench.ctx, RevisePageIndex, UM_REVISE_READ);
  EXPECT_EQ(Texts(page, {1045, 1046, 1047, 1048}), (std::vector<std::string>{"--", "--", "--", "--"}));
  EXPECT_EQ(Texts(page, {1049, 1052}), (std::vector<std::string>{"2048", "---"}));
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
}

// ---- Battery

struct BatteryPageTest : ::testing::Test {
  void Bring() { test::BringForward(page, bench.ctx, BatteryPageIndex, UM_BATTERY_READ); }
  test::SimBench bench;
  BatteryPage page{bench.ctx};
};

// Spin positions are the values divided by the step of 5: 50 / 5 = 10 and 72 / 5 = 14.4, shown as
// 14.
TEST_F(BatteryPageTest, ShowsAndWritesTheFeedbackValues) {
  Bring();
  EXPECT_EQ(Texts(page, {1053, 1027}), (std::vector<std::string>{"50", "72"}));
  EXPECT_EQ(SpinOf(page, 1054)->Position(), 10);
  EXPECT_EQ(SpinOf(page, 1028)->Position(), 14);
  test::Press(page, 1017);
  EXPECT_EQ(bench.controller.Group(Cmd::BatteryRead), (Bytes{0x01, 0xF4, 0x02, 0xD0}));

  bench.controller.SetGroup(Cmd::BatteryRead, Bytes{0x01, 0xF4, 0x02, 0xD5});  // 72.5 V
  Bring();
  // The page keeps 72.5 V internally while the edit shows 72, and Update writes back 725, so the
  // half volt is not lost.
  EXPECT_DOUBLE_EQ(page.Value(1027), 72.5);
  EXPECT_EQ(TextOf(page, 1027), "72");
  test::Press(page, 1017);
  EXPECT_EQ(ReadWord(&bench.controller.Group(Cmd::BatteryRead)[2]), 725);
}

// A step sets the value to position x 5 rather than adding 5: 72 sits at position 14, so one step
// up gives 75 (not 77), and two steps down from 15 give 65.
TEST_F(BatteryPageTest, BothSpinsStepByFive) {
  Bring();
  test::SetNoData(bench.ctx, 0);
  SpinOf(page, 1054)->Step(1);
  EXPECT_EQ(TextOf(page, 1053), "55");
  EXPECT_DOUBLE_EQ(page.Value(1053), 55.0);
  SpinOf(page, 1028)->Step(1);
  EXPECT_EQ(TextOf(page, 1027), "75");
  SpinOf(page, 1028)->Step(-2);
  EXPECT_EQ(TextOf(page, 1027), "65");
}

}  // namespace
}  // namespace zepra
