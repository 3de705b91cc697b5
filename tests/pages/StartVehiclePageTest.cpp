// Start and Vehicle pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include "pages/BatteryPage.h"
#include "pages/StartPage.h"
#include "pages/VehiclePage.h"
#include "tests/pages/PageBench.h"

namespace zepra {
namespace {

using test::ButtonOf;
using test::EditOf;
using test::SpinOf;
using test::TextOf;

QRadioButton* RadioOf(QWidget& page, int id) { return page.findChild<QRadioButton*>(QStringLiteral("radio%1").arg(id)); }
std::vector<bool> Checks(QWidget& page, std::initializer_list<int> ids) {
  std::vector<bool> out;
  for (int id : ids) out.push_back(RadioOf(page, id)->isChecked());
  return out;
}

// Tests that need no controller pass a 5 ms wait through this constructor, so their failing
// exchanges end quickly.
struct StartPageTest : ::testing::Test {
  explicit StartPageTest(int waitMs = kExchangeWaitMs) : bench(waitMs) {}
  void Bring() { test::BringForward(page, bench.ctx, StartPageIndex, UM_START_READ); }
  std::string Version() { return page.findChild<QLabel*>("static1066")->text().toStdString(); }
  QCheckBox* AutoHold() { return page.findChild<QCheckBox*>("check1055"); }
  test::SimBench bench;
  StartPage page{bench.ctx};
};

struct StartPageNoController : StartPageTest {
  StartPageNoController() : StartPageTest(5) {}
};

// Byte 0 picks 1037 or 1038, byte 1 is the auto-hold box, byte 2 picks 1039, 1040 or 1041 (codes
// 0, 1, 2), and bytes 3 and 4 form the version.
TEST_F(StartPageTest, ShowsOptionsAndVersion) {
  Bring();
  EXPECT_EQ(Checks(page, {1037, 1038}), (std::vector<bool>{true, false}));
  EXPECT_EQ(Checks(page, {1039, 1040, 1041}), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(AutoHold()->isChecked());
  EXPECT_EQ(Version(), " Controller Ver:  3.07");
  EXPECT_TRUE(ButtonOf(page, 1017)->isEnabled());

  bench.controller.SetGroup(Cmd::StartRead, Bytes{1, 0, 3, 12, 10, 0});
  Bring();
  // The major number is padded to two characters ("  3.07" above), so 12 takes the place of the
  // padding space.
  EXPECT_EQ(Version(), " Controller Ver: 12.10");
  EXPECT_EQ(Checks(page, {1037, 1038}), (std::vector<bool>{false, true}));  // "Neither" is code 1
  // Code 3 has no radio, so none of the three is checked.
  EXPECT_EQ(Checks(page, {1039, 1040, 1041}), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(AutoHold()->isChecked());
}

TEST_F(StartPageTest, UpdateSendsOptionsWithTheReadVersion) {
  Bring();
  RadioOf(page, 1039)->click();
  AutoHold()->setChecked(false);
  test::Press(page, 1017);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Successed:\nStart values written.");
  // 1039 gives code 0 in byte 2, and the unchecked auto-hold gives 0 in byte 1; the version bytes
  // 3 and 7 are those that were read.
  EXPECT_EQ(bench.controller.Group(Cmd::StartRead), (Bytes{0, 0, 0, 3, 7, 0}));

  RadioOf(page, 1038)->click();
  RadioOf(page, 1040)->click();
  test::Press(page, 1017);
  EXPECT_EQ(bench.controller.Group(Cmd::StartRead), (Bytes{1, 0, 1, 3, 7, 0}));
}

TEST_F(StartPageTest, RestoreKeepsTheVersion) {
  bench.controller.SetGroup(Cmd::StartRead, Bytes{1, 0, 0, 4, 1, 0});
  Bring();
  ASSERT_EQ(Version(), " Controller Ver:  4.01");
  test::Press(page, 1026);
  test::Flush();
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Restore factory settings successfully!\nStart values restored to the factory settings.");
  EXPECT_EQ(Version(), " Controller Ver:  4.01");
  EXPECT_EQ(Checks(page, {1037, 1038}), (std::vector<bool>{true, false}));
  EXPECT_EQ(Checks(page, {1039, 1040, 1041}), (std::vector<bool>{false, false, true}));
  test::Press(page, 1017);
  // The factory options, 0, 1 and 2, are written together with the version 4.01 that was read, not
  // a factory version.
  EXPECT_EQ(bench.controller.Group(Cmd::StartRead), (Bytes{0, 1, 2, 4, 1, 0}));
}

// With no controller, Restore fails, the page falls back to showing no data, and the link reports
// that it is not connected.
TEST_F(StartPageNoController, FailedRestoreFallsBackToTheNoDataDisplay) {
  Bring();
  bench.device.Unplug();
  test::Press(page, 1026);
  test::Flush();
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Failed to restore factory settings!\nStart values not restored: no controller is connected.");
  EXPECT_EQ(Checks(page, {1037, 1038}), (std::vector<bool>{false, false}));
  EXPECT_EQ(Version(), " Controller Ver: ");
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
  EXPECT_FALSE(bench.link.Connected());
}

// While the device stays silent, one Update on the Start page makes 8 write attempts and one on
// the Battery page makes 12.
TEST_F(StartPageNoController, UpdateGivesUpAfterEightAttempts) {
  Bring();
  BatteryPage battery(bench.ctx);
  test::BringForward(battery, bench.ctx, BatteryPageIndex, UM_BATTERY_READ);
  SimFaults silent;
  silent.silent = true;
  bench.device.SetFaults(silent);

  int before = bench.device.WriteCount();
  test::Press(page, 1017);
  EXPECT_EQ(bench.device.WriteCount() - before, 8);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Failed!\nStart values not written: the controller did not answer.");

  before = bench.device.WriteCount();
  test::Press(battery, 1017);
  EXPECT_EQ(bench.device.WriteCount() - before, 12);
}

// ---- Vehicle

struct VehiclePageTest : ::testing::Test {
  // No read message is sent; the Vehicle page shows what is stored in the context.
  void Bring() {
    test::ShowPage(bench.ctx, VehiclePageIndex);
    page.show();
    test::Flush();
  }
  // Hiding and showing the page again reloads it from `ctx.vehicle`, which drops any unsaved
  // edits.
  void Recover() {
    page.hide();
    Bring();
  }
  test::SimBench bench;
  VehiclePage page{bench.ctx};
};

TEST_F(VehiclePageTest, ShowsDefaultsWithoutTalkingToTheController) {
  Bring();
  EXPECT_EQ(TextOf(page, 1028), "50.0");
  EXPECT_EQ(TextOf(page, 1030), "10.25");
  // The positions are the values scaled: 50.0 x 10 = 500 and 10.25 x 100 = 1025.
  EXPECT_EQ(SpinOf(page, 1029)->Position(), 500);
  EXPECT_EQ(SpinOf(page, 1031)->Position(), 1025);
  EXPECT_TRUE(RadioOf(page, 1035)->isChecked());
  EXPECT_EQ(RadioOf(page, 1035)->text().toStdString(), "Positive ");
  EXPECT_EQ(bench.device.WriteCount(), 0);
}

TEST_F(VehiclePageTest, SpinProposesAndUpdateStores) {
  Bring();
  test::SetNoData(bench.ctx, 1);  // the spins work without a controller
  // One step moves 0.1 and changes only the edit; the stored diameter stays 50.0 until Update.
  SpinOf(page, 1029)->Step(1);
  EXPECT_EQ(TextOf(page, 1028), "50.1");
  EXPECT_DOUBLE_EQ(bench.ctx.vehicle.WheelDiameter, 50.0);
  Recover();
  EXPECT_EQ(TextOf(page, 1028), "50.0");

  EditOf(page, 1028)->setText("52.5");
  // Position 1025 - 25 = 1000 shows 10.00.
  SpinOf(page, 1031)->Step(-25);
  EXPECT_EQ(TextOf(page, 1030), "10.00");
  test::Press(page, 1017);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Successed:\nVehicle values saved.");
  // The speed computation reads these at once.
  EXPECT_DOUBLE_EQ(bench.ctx.vehicle.WheelDiameter, 52.5);
  EXPECT_DOUBLE_EQ(bench.ctx.vehicle.GearRatio, 10.0);
  Recover();
  EXPECT_EQ(TextOf(page, 1028), "52.5");
  // 52.5 x 10 = 525.
  EXPECT_EQ(SpinOf(page, 1029)->Position(), 525);
}

// A radio click stores the direction at once, with no Update: 1036 gives 2 and 1035 gives 1; any
// other value leaves both radios unchecked.
TEST_F(VehiclePageTest, DirectionTakesEffectAtOnce) {
  Bring();
  RadioOf(page, 1036)->click();
  EXPECT_EQ(bench.ctx.vehicle.Direction, 2);
  RadioOf(page, 1035)->click();
  EXPECT_EQ(bench.ctx.vehicle.Direction, 1);
  bench.ctx.vehicle.Direction = 7;
  Recover();
  EXPECT_FALSE(RadioOf(page, 1035)->isChecked() || RadioOf(page, 1036)->isChecked());
}

// Each bad pair yields exactly one message naming the field at fault and leaves both stored values
// as they were. This includes zero, a negative value, 6553.6, 655.36, text, and a number followed
// by a unit.
TEST_F(VehiclePageTest, RefusesWhatTheSettingsFileCannotHold) {
  Bring();
  struct Case { const char* diameter; const char* ratio; const char* named; };
  const Case cases[] = {{"0", "10.25", "Wheel diameter(cm)"},   {"-3", "10.25", "Wheel diameter(cm)"},
                        {"6553.6", "10.25", "Wheel diameter(cm)"}, {"50", "no number", "Gear ratio"},
                        {"50", "655.36", "Gear ratio"},       {"20 in", "10.25", "Wheel diameter(cm)"},
                        {"50", "10 rpm", "Gear ratio"}};
  for (const auto& c : cases) {
    bench.notifier.Clear();
    EditOf(page, 1028)->setText(c.diameter);
    EditOf(page, 1030)->setText(c.ratio);
    test::Press(page, 1017);
    ASSERT_EQ(bench.notifier.Messages().size(), 1u);
    EXPECT_NE(bench.notifier.LastMessage().find(c.named), std::string::npos) << bench.notifier.LastMessage();
    EXPECT_DOUBLE_EQ(bench.ctx.vehicle.WheelDiameter, 50.0);
    EXPECT_DOUBLE_EQ(bench.ctx.vehicle.GearRatio, 10.25);
  }
}

}  // namespace
}  // namespace zepra
