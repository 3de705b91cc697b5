/*
 * Tests how HidLink's Diagnosis turns what the link saw into a LinkState, a node path and a kept
 * failure reason. Rig wires a still simulated controller to a simulated device and a link over it.
 * Faults edits the device's current fault set. Read runs one BatteryRead exchange with the default
 * attempt count. Each test applies faults, unplugs, closes or writes, then reads the diagnosis.
 * The tests show that single stray events, reopenings and drained answers leave the state as it
 * was.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "link/HidLink.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

// Declaration order builds the controller, then the device from it, then the link on the device.
struct Rig {
  Rig() : link(device, 5) { controller.SetStill(true); }
  // Starts from the device's current faults, so earlier settings stay in force unless the change
  // resets them.
  void Faults(const std::function<void(SimFaults&)>& change) {
    SimFaults f = device.Faults();
    change(f);
    device.SetFaults(f);
  }
  bool Read() {
    std::array<std::uint8_t, 64> response{};
    return link.Exchange(BuildRequest(Cmd::BatteryRead), RequestFrameLength(Cmd::BatteryRead), response,
                         ResponseFrameLength(Cmd::BatteryRead), ExchangeMode::Read)
        .ok;
  }
  LinkState State() const { return link.Diagnosis().state; }

  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link;
};

// pathKnown says whether the diagnosis path must be the simulated node's path or empty.
struct StateCase {
  const char* name;
  std::function<void(Rig&)> act;
  LinkState state;
  bool pathKnown;
};

TEST(LinkDiagnosisTest, EachStateFromWhatTheLinkSaw) {
  const auto read = [](Rig& r) { r.Read(); };
  const StateCase cases[] = {
      {"nothing asked yet", [](Rig&) {}, LinkState::NotLookedFor, false},
      {"unplugged", [&](Rig& r) { r.device.Unplug(); read(r); }, LinkState::NotFound, false},
      {"no permission on the node",
       [&](Rig& r) { r.Faults([](SimFaults& f) { f.unopenable = true; }); read(r); }, LinkState::NoPermission, true},
      {"opened, nothing read yet", [](Rig& r) { r.link.EnsureConnected(); }, LinkState::Waiting, true},
      {"silent", [&](Rig& r) { r.Faults([](SimFaults& f) { f.silent = true; }); read(r); }, LinkState::Silent, true},
      {"every answer garbled", [&](Rig& r) { r.Faults([](SimFaults& f) { f.garbleRate = 1.0; }); read(r); },
       LinkState::Garbled, true},
      // Junk before the frame is still the answer the poller accepts.
      {"answer at an offset", [&](Rig& r) { r.Faults([](SimFaults& f) { f.frameOffset = 3; }); read(r); },
       LinkState::Connected, true},
      {"answering", read, LinkState::Connected, true},
      {"unplugged while open",
       [&](Rig& r) {
         // The read opens and connects, so the write after the unplug is the link's first sight of
         // the loss.
         read(r);
         r.device.Unplug();
         r.link.WriteReport(BuildRequest(Cmd::StatusRead));
       },
       LinkState::Lost, true},
  };
  for (const StateCase& c : cases) {
    // A fresh rig for each case keeps one case's state from leaking into the next.
    Rig r;
    c.act(r);
    const LinkDiagnosis d = r.link.Diagnosis();
    EXPECT_EQ(d.state, c.state) << c.name;
    // The path is empty only where no node was opened: before any attempt and when nothing was
    // found.
    EXPECT_EQ(d.path, c.pathKnown ? SimulatedDevice::kControllerPath : "") << c.name;
  }
}

TEST(LinkDiagnosisTest, ReasonsAreKept) {
  Rig r;
  r.Faults([](SimFaults& f) { f.unopenable = true; });
  r.Read();
  LinkDiagnosis d = r.link.Diagnosis();
  // The errno, message and node mode come from the simulated unopenable node.
  EXPECT_EQ(d.failure.error, EACCES);
  EXPECT_EQ(d.failure.reason, "Permission denied");
  EXPECT_EQ(d.failure.mode, 0600u);

  r.Faults([](SimFaults& f) { f.unopenable = false; });
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.link.Diagnosis().failure.error, 0);  // a good answer forgets the old reason
  r.device.Unplug();
  r.link.WriteReport(BuildRequest(Cmd::StatusRead));
  d = r.link.Diagnosis();
  EXPECT_EQ(d.state, LinkState::Lost);
  // A write after the unplug records ENODEV along with the Lost state.
  EXPECT_EQ(d.failure.error, ENODEV);
}

TEST(LinkDiagnosisTest, OneStrayOrLateReportIsNoDiagnosis) {
  Rig r;
  ASSERT_TRUE(r.Read());
  // One garbled answer, retried successfully: still connected.
  r.Faults([](SimFaults& f) { f.corruptChecksumNext = 1; });
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.State(), LinkState::Connected);
  // Two unanswered reads and then an answer: still connected.
  r.Faults([](SimFaults& f) { f.dropNext = 2; });
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.State(), LinkState::Connected);
  // A queued answer drained before an exchange tells nothing either.
  r.link.WriteReport(BuildRequest(Cmd::StatusRead));
  r.link.DiscardQueued();
  EXPECT_EQ(r.State(), LinkState::Connected);
}

TEST(LinkDiagnosisTest, SilenceSurvivesReconnectsAndEndsWithAnAnswer) {
  Rig r;
  r.Faults([](SimFaults& f) { f.silent = true; });
  r.Read();
  ASSERT_EQ(r.State(), LinkState::Silent);
  // Supervision closes a silent link and the next user reopens it: the
  // reopening is no news about the controller.
  r.link.Close();
  ASSERT_TRUE(r.link.EnsureConnected());
  // Still Silent after a reopen; only an answer changes it.
  EXPECT_EQ(r.State(), LinkState::Silent);
  r.Faults([](SimFaults& f) { f.silent = false; });
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.State(), LinkState::Connected);
  // Garbled answers after silence: reports arrive, so it is no longer silent.
  r.Faults([](SimFaults& f) { f.garbleRate = 1.0; });
  r.Read();
  EXPECT_EQ(r.State(), LinkState::Garbled);
}

TEST(LinkDiagnosisTest, AnswerFoundAnywhereInTheReportButOnlyForTheRequest) {
  const ReportBuffer req = BuildRequest(Cmd::BatteryRead);
  std::array<std::uint8_t, 64> data{};
  const std::uint8_t info[4] = {1, 2, 3, 4};
  // The frame starts at byte 5 of the report, after five zero bytes.
  BuildResponseFrame(CommandInfo(Cmd::BatteryRead).cid1, info, std::span(data).subspan(5));
  EXPECT_TRUE(HoldsAnswer(req, data));
  EXPECT_FALSE(HoldsAnswer(BuildRequest(Cmd::MotorRead), data));
  // The offset counts from the frame start, so this flips an INFO byte covered by the checksum.
  data[5 + INFO + 2] ^= 1;  // the sum no longer matches
  EXPECT_FALSE(HoldsAnswer(req, data));
  EXPECT_FALSE(HoldsAnswer(ReportBuffer{}, data));  // nothing written yet
}

}  // namespace
}  // namespace zepra
