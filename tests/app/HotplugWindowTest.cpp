// Controllers plugged in and pulled out while the window runs, and the chooser between several, against the simulated bench.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/ControllerChooser.h"
#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/params/UnsentEdits.h"
#include "core/session/LinkStatus.h"
#include "sim/SimulatedFleet.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::WaitFor;

// Builds its own fleet of simulated units, rather than the single-device bench, so that several
// controllers can be attached at once.
class HotplugWindowTest : public ::testing::Test {
 protected:
  // The objects are built in the order they depend on each other: fleet, link, context, window.
  // Members are destroyed in reverse declaration order, so the window goes first and the fleet
  // last.
  void Open(int units) {
    fleet = std::make_unique<SimulatedFleet>(units);
    for (int i = 0; i < units; ++i) fleet->Controller(i).SetStill(true);
    link = std::make_unique<HidLink>(*fleet, StandardModel(), 5);
    // Watch subscribes the link to the fleet's plug and unplug events.
    link->Watch(fleet.get());
    ctx = std::make_unique<AppContext>(*link, notifier, dir.path());
    window = std::make_unique<MainWindow>(*ctx, dir.path() / "radio.sav");
    // No supervision tick helps: what is seen comes from the plug events and the poller.
    window->findChild<QTimer*>("timer1")->stop();
    window->show();
  }
  // This reads the status line shown beside the lamp.
  std::string Line() { return window->findChild<QLabel*>("staticLinkStatus")->text().toStdString(); }
  ControllerChooser& Chooser() { return window->Chooser(); }
  // This reads the text of the field "edit<id>" on the Controller page.
  std::string Edit(int id) {
    return window->Tabs().Page(ControllerPageIndex)->findChild<QLineEdit*>(QString("edit%1").arg(id))->text().toStdString();
  }

  test::TempDir dir;
  RecordingNotifier notifier;
  std::unique_ptr<SimulatedFleet> fleet;
  std::unique_ptr<HidLink> link;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<MainWindow> window;
};

TEST_F(HotplugWindowTest, UnplugDarkensTheLampAtOnceAndAPlugLightsItAgain) {
  Open(1);
  ASSERT_TRUE(WaitFor([&] { return window->LampUp(); }));
  EXPECT_FALSE(Chooser().isVisible());

  fleet->Unplug(0);
  QApplication::processEvents();  // the event's queued call, nothing else
  EXPECT_FALSE(window->LampUp());
  // The line must be exactly the text that LinkStatusLine gives for the link's current diagnosis.
  EXPECT_EQ(Line(), LinkStatusLine(link->Diagnosis()));
  EXPECT_EQ(link->Diagnosis().state, LinkState::Lost);
  EXPECT_FALSE(link->Connected());

  fleet->Plug(0);
  // With no tick running, only the plug event and the poller can light the lamp again.
  EXPECT_TRUE(WaitFor([&] { return window->LampUp(); }));
  EXPECT_EQ(Line(), LinkStatusLine(link->Diagnosis()));
  // Whether plugs are heard is said where the line explains itself.
  EXPECT_TRUE(window->findChild<QLabel*>("staticLinkStatus")->toolTip().endsWith("\nhotplug: simulator"));
}

// The build line says whether plugs are heard, by the machine it runs on.
TEST(HotplugVersion, VersionSaysWhetherUdevIsHeard) {
  // This runs the built program with --version and collects all of its output. pclose returning 0
  // means the program exited with status 0.
  FILE* p = popen((std::string(ZEPRA_PROGRAM) + " --version").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) said += buf;
  ASSERT_EQ(pclose(p), 0) << said;
  // The expected line depends on whether /run/udev exists on the machine that runs the test.
  const bool udev = std::filesystem::is_directory("/run/udev");
  EXPECT_NE(said.find(udev ? "\nhotplug: udev\n" : "\nhotplug: off (no udev), looking on demand\n"),
            std::string::npos)
      << said;
}

TEST(ControllerChooserText, NamesByTheSerialElseTheBusPositionThenFirmwareAndNode) {
  struct Case {
    AttachedController c;
    std::optional<FirmwareVersion> firmware;
    const char* text;
  };
  // The serial comes first when there is one, otherwise "bus <position>", otherwise the node
  // leads. The firmware minor is printed with two digits, so {3, 7} shows as "3.07" while {12, 10}
  // stays "12.10".
  const Case cases[] = {
      {{"/dev/hidraw3", "A17", "1-1.2"}, FirmwareVersion{3, 7}, "A17, firmware 3.07, /dev/hidraw3"},
      {{"/dev/hidraw3", "", "1-1.2"}, std::nullopt, "bus 1-1.2, /dev/hidraw3"},
      {{"/dev/hidraw3", "", ""}, FirmwareVersion{12, 10}, "/dev/hidraw3, firmware 12.10"},
  };
  for (const Case& c : cases) EXPECT_EQ(ControllerChooser::ItemText(c.c, c.firmware).toStdString(), c.text);
}

TEST_F(HotplugWindowTest, TheChooserListsTheControllersAttachedWhenThereIsAChoice) {
  Open(3);
  ASSERT_TRUE(WaitFor([&] { return window->LampUp(); }));
  // With three units attached, the chooser appears and lists all three.
  EXPECT_TRUE(Chooser().isVisible());
  ASSERT_EQ(Chooser().count(), 3);
  // The text shows the serial and node only: no firmware has been read from this unit.
  EXPECT_EQ(Chooser().itemText(1).toStdString(), "ZS0002, sim://controller2");
  EXPECT_EQ(Chooser().currentIndex(), 0);

  fleet->Unplug(2);
  QApplication::processEvents();
  EXPECT_EQ(Chooser().Nodes(), (std::vector<std::string>{fleet->Unit(0).node, fleet->Unit(1).node}));
  // Unit 2 was not the open one, so the lamp stays lit.
  EXPECT_TRUE(window->LampUp());  // not the one in use
  fleet->Unplug(1);
  QApplication::processEvents();
  // With one unit left there is no choice, so the chooser hides.
  EXPECT_FALSE(Chooser().isVisible());
  fleet->Plug(2);
  QApplication::processEvents();
  EXPECT_TRUE(Chooser().isVisible());
  // The list keeps the units in order, 0 then 2, after the replug.
  EXPECT_EQ(Chooser().Nodes(), (std::vector<std::string>{fleet->Unit(0).node, fleet->Unit(2).node}));

  // The firmware read from a controller stays on its line.
  window->SelectTab(StartPageIndex);
  // Only item 0, the open controller, has had its firmware read.
  ASSERT_TRUE(WaitFor([&] { return Chooser().itemText(0).contains("firmware"); }));
  EXPECT_FALSE(Chooser().itemText(1).contains("firmware"));
}

TEST_F(HotplugWindowTest, SwitchingAsksAboutUnsentEditsThenReadsThePageFromTheOtherController) {
  Open(2);
  window->SelectTab(ControllerPageIndex);
  ASSERT_TRUE(WaitFor([&] { return Edit(1027) == "300"; }));
  QTest::qWait(20);
  auto* bus = window->Tabs().Page(ControllerPageIndex)->findChild<QLineEdit*>("edit1002");
  bus->setFocus();
  bus->selectAll();
  // Typing "250" over the selected value leaves an edit that has not been sent.
  QTest::keyClicks(bus, "250");

  notifier.SetChoice(int(LeaveChoice::Stay));
  Chooser().activated(1);
  QTest::qWait(50);
  // Choosing Stay asks exactly once, keeps unit 0 open, moves the chooser back to item 0 and keeps
  // the typed value.
  ASSERT_EQ(notifier.Questions().size(), 1u);
  EXPECT_EQ(link->OpenNode(), fleet->Unit(0).node);
  EXPECT_EQ(Chooser().currentIndex(), 0);
  EXPECT_EQ(Edit(1002), "250");

  notifier.SetChoice(int(LeaveChoice::Discard));
  // Choosing Discard drops the edit, opens unit 1 and reads the page again.
  Chooser().activated(1);
  // The other unit keeps 10 A less: its values are on the page now.
  EXPECT_TRUE(WaitFor([&] { return Edit(1027) == "290"; }));
  EXPECT_EQ(link->OpenNode(), fleet->Unit(1).node);
  EXPECT_EQ(Chooser().currentIndex(), 1);
  // The typed 250 is gone: unit 1's own value is shown.
  EXPECT_EQ(Edit(1002), "200");
  // Nothing was written to either.
  EXPECT_EQ(fleet->Controller(0).WriteCount(Cmd::ControllerWrite), 0);
  EXPECT_EQ(fleet->Controller(1).WriteCount(Cmd::ControllerWrite), 0);
}

}  // namespace
}  // namespace zepra
