/*
 * Tests how HidLink follows a simulated fleet of controllers through plug and unplug events, and
 * how UdevDeviceWatcher describes itself. FleetRig builds the fleet and a link over it, then hands
 * the fleet to the link as its watcher, so events reach the link without any exchange running.
 * Each test drives events and faults on the fleet and then checks the link's supervision,
 * connection, open node and diagnosis. It also checks the fleet's enumeration count, which shows
 * whether the link asked the watcher or enumerated.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/HidLink.h"
#include "link/UdevDeviceWatcher.h"
#include "sim/SimulatedFleet.h"

namespace zepra {
namespace {

// The fleet is declared before the link, so it is built first and can be passed to the link's
// constructor.
struct FleetRig {
  explicit FleetRig(int units) : fleet(units), link(fleet, 5) {
    for (int i = 0; i < units; ++i) fleet.Controller(i).SetStill(true);
    link.Watch(&fleet);
  }
  // Runs one StatusRead exchange in Read mode, with the request INFO filled with 0x01 at its table
  // length, and returns only whether it succeeded. attempts bounds the tries.
  bool AskStatus(int attempts = kExchangeAttempts) {
    const ReportBuffer req = BuildRequest(Cmd::StatusRead, Bytes(CommandInfo(Cmd::StatusRead).requestInfo, 0x01));
    std::array<std::uint8_t, kReportDataSize> response{};
    return link.Exchange(req, RequestFrameLength(Cmd::StatusRead), response, ResponseFrameLength(Cmd::StatusRead),
                         ExchangeMode::Read, attempts)
        .ok;
  }
  SimulatedFleet fleet;
  HidLink link;
};

TEST(Hotplug, UnplugMarksTheLinkLostAtOnceAndAPlugBringsItBackWithoutEnumerating) {
  FleetRig rig(1);
  ASSERT_TRUE(rig.AskStatus());
  ASSERT_FALSE(rig.link.Supervision().Down());

  // No exchange runs: the event alone takes the link down.
  rig.fleet.Unplug(0);
  // Down at once, although no report was written or read since the unplug.
  EXPECT_TRUE(rig.link.Supervision().Down());
  EXPECT_FALSE(rig.link.Connected());
  EXPECT_EQ(rig.link.Diagnosis().state, LinkState::Lost);

  // Failed exchanges look at the watcher's list only.
  EXPECT_FALSE(rig.AskStatus(3));
  EXPECT_FALSE(rig.link.FollowAttached());
  EXPECT_EQ(rig.fleet.EnumerateCount(), 0);

  rig.fleet.Plug(0);
  // The plug event alone lets the link reopen from the watcher's list, and the enumeration count
  // stays zero through the next exchange.
  EXPECT_TRUE(rig.link.FollowAttached());
  EXPECT_EQ(rig.link.OpenNode(), SimulatedDevice::kControllerPath);
  EXPECT_TRUE(rig.AskStatus(1));
  EXPECT_EQ(rig.fleet.EnumerateCount(), 0);
}

// With the watcher removed, each failed attempt falls back to enumerating, so three attempts give
// at least three enumerations.
TEST(Hotplug, WithoutAWorkingWatcherEveryConnectEnumeratesAsBefore) {
  FleetRig rig(1);
  rig.link.Watch(nullptr);
  rig.fleet.Unplug(0);
  EXPECT_FALSE(rig.AskStatus(3));
  EXPECT_GE(rig.fleet.EnumerateCount(), 3);
  rig.fleet.Plug(0);
  EXPECT_TRUE(rig.AskStatus(1));
}

TEST(Hotplug, TheLinkTalksToTheChosenControllerOnly) {
  FleetRig rig(3);
  ASSERT_EQ(rig.fleet.Attached().size(), 3u);
  struct Case {
    std::string choice;
    int unit;  // the one that must answer
  };
  // A choice is either empty, a node path or a serial number. Each case must reach only the listed
  // unit.
  const std::vector<Case> cases = {
      {"", 0},                          // none chosen: the first attached
      {rig.fleet.Unit(2).node, 2},      // by node
      {rig.fleet.Unit(1).serial, 1},    // by serial number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("choice '" + c.choice + "'");
    rig.link.Choose(c.choice);
    std::vector<int> before;
    for (int i = 0; i < 3; ++i) before.push_back(rig.fleet.Device(i).WriteCount());
    ASSERT_TRUE(rig.AskStatus(1));
    EXPECT_EQ(rig.link.OpenNode(), rig.fleet.Unit(c.unit).node);
    // Exactly one write lands on the chosen unit and none on the others.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.fleet.Device(i).WriteCount() - before[std::size_t(i)], i == c.unit ? 1 : 0);
  }

  // Another unit going does not touch the link; the chosen one going leaves
  // it down, and it does not wander off to another unit.
  rig.fleet.Unplug(0);
  EXPECT_TRUE(rig.link.Connected());
  rig.fleet.Unplug(1);
  EXPECT_TRUE(rig.link.Supervision().Down());
  // Records unit 2's writes so the failed exchanges can be shown to leave the remaining attached
  // unit alone.
  const int third = rig.fleet.Device(2).WriteCount();
  EXPECT_FALSE(rig.AskStatus(2));
  EXPECT_EQ(rig.fleet.Device(2).WriteCount(), third);
  rig.fleet.Plug(1);
  EXPECT_TRUE(rig.link.FollowAttached());
  EXPECT_EQ(rig.link.OpenNode(), rig.fleet.Unit(1).node);
}

TEST(Hotplug, AControllerPulledOutDuringAWriteIsLostWithoutHangingTheLink) {
  FleetRig rig(1);
  SimFaults f;
  // The device drops out after its first write, so the exchange loses the controller mid-request
  // instead of timing out.
  f.unplugAfterWrites = 1;
  rig.fleet.Device(0).SetFaults(f);
  EXPECT_FALSE(rig.AskStatus(2));
  EXPECT_TRUE(rig.link.Supervision().Down());
  EXPECT_FALSE(rig.link.Connected());
  EXPECT_TRUE(rig.fleet.Attached().empty());
}

TEST(UdevWatcher, WithoutUdevItSaysSoAndStillListsFromTheSystem) {
  // The third argument points at a udev directory that does not exist, so the watcher falls back.
  // rfind at 0 checks that each listed node starts with /dev/.
  UdevDeviceWatcher w(StandardModel().VendorId(), StandardModel().ProductId(), "/nonexistent/udev");
  EXPECT_FALSE(w.Working());
  EXPECT_EQ(w.Describe(), "hotplug: off (no udev), looking on demand");
  for (const AttachedController& c : w.Attached()) EXPECT_EQ(c.node.rfind("/dev/", 0), 0u) << c.node;
}

TEST(UdevWatcher, WithUdevItListensAndStopsCleanly) {
  if (!std::filesystem::is_directory("/run/udev")) GTEST_SKIP() << "no udev on this machine";
  UdevDeviceWatcher w(StandardModel().VendorId(), StandardModel().ProductId());
  EXPECT_TRUE(w.Working());
  EXPECT_EQ(w.Describe(), "hotplug: udev");
  (void)w.Attached();
}

}  // namespace
}  // namespace zepra
