/*
 * Checks TestLogic, which turns replies of the controller's test command into switch, hall and
 * accelerator readouts, and TestPoll, which runs one exchange for it through the simulated link.
 * Decode-only tests feed replies built by Reply straight into TestLogic. Fixture tests set the
 * simulator's reply and then call TestPoll with the Test page current. Each poll returns a
 * TestPollResult telling whether the texts were updated or the poll was skipped, unanswered,
 * invalid or not connected. The tests also check the link's supervision count and how many writes
 * reached the device.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/PageTable.h"
#include "core/session/TestLogic.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// Builds the six info bytes of a reply: two switch bytes, the hall byte, the accelerator word with
// its high byte first, then the contactor byte.
Bytes Reply(std::uint8_t sw0, std::uint8_t sw1, std::uint8_t hall, int accel, std::uint8_t contactor) {
  return {sw0, sw1, hall, std::uint8_t(accel >> 8), std::uint8_t(accel & 0xFF), contactor};
}

// The Test page's logic against the simulated controller, with the page current.
struct TestPollFixture : ::testing::Test {
  // TestPoll skips on any other page, so the fixture makes the Test page current first.
  TestPollFixture() { test::ShowPage(b.ctx, TestPageIndex); }

  TestPollResult PollWith(const Bytes& info) {
    b.controller.SetTestReply(info);
    return TestPoll(test, b.ctx);
  }

  test::SimBench b;
  TestLogic test;
};

TEST_F(TestPollFixture, FirstReplyShowsSwitchesAndAcceleratorReadouts) {
  // Accelerator 1000 gives min and max 1000, initial 1000 + 50 = 1050 and threshold 1000 + 100 =
  // 1100; final stays at initial because 1000 − 50 lies below it. Texts are values × 3 / 2: 1500,
  // 1575 and 1650, while finalMv shows (1000 − 50) × 3 / 2 = 1425.
  ASSERT_EQ(PollWith({0x18, 0x40, 0x05, 0x03, 0xE8, 0x00}), TestPollResult::Updated);
  const TestTexts& t = test.Texts();
  EXPECT_EQ(t.direction, "REV");
  EXPECT_EQ(t.brake, "BRAKE");
  EXPECT_EQ(t.cruise, "CRUISE");
  EXPECT_EQ(t.contactor, "ON");
  EXPECT_EQ(t.hall, "  ");
  EXPECT_EQ(t.accelMin, "1500");
  EXPECT_EQ(t.accelMax, "1500");
  EXPECT_EQ(t.initial, "1575");
  EXPECT_EQ(t.finalMv, "1425");
  EXPECT_EQ(t.threshold, "1650");
  EXPECT_EQ(test.AccelInitial(), 1050);
  EXPECT_EQ(test.AccelFinal(), 1050);
  EXPECT_EQ(test.AccelThreshold(), 1100);
  EXPECT_EQ(b.link.Supervision().Count(), 3);
}

TEST_F(TestPollFixture, SwitchBitsDecodeOneByOne) {
  struct Case {
    Bytes info;
    const char* direction;
    const char* brake;
    const char* cruise;
    const char* contactor;
  };
  // Bit 0x08 of the first switch byte gives REV and 0x10 gives BRAKE, and bit 0x40 of the second
  // gives CRUISE; a contactor byte of 0 reads ON and any other value reads OFF.
  const Case cases[] = {
      {Reply(0x00, 0x00, 0, 1000, 0x00), "FWD", "NO", "NO", "ON"},
      {Reply(0x08, 0x00, 0, 1000, 0x01), "REV", "NO", "NO", "OFF"},
      {Reply(0x10, 0x00, 0, 1000, 0xFF), "FWD", "BRAKE", "NO", "OFF"},
      {Reply(0xE7, 0xBF, 0, 1000, 0x00), "FWD", "NO", "NO", "ON"},  // every other bit set
      {Reply(0x00, 0x40, 0, 1000, 0x00), "FWD", "NO", "CRUISE", "ON"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PollWith(c.info), TestPollResult::Updated);
    EXPECT_EQ(test.Texts().direction, c.direction);
    EXPECT_EQ(test.Texts().brake, c.brake);
    EXPECT_EQ(test.Texts().cruise, c.cruise);
    EXPECT_EQ(test.Texts().contactor, c.contactor);
  }
}

TEST(TestLogicHall, SequencesBuildStickyFlags) {
  struct Case {
    std::vector<std::uint8_t> hall;  // C B A in bits 2 1 0, first entry is the reference
    std::vector<std::string> shown;
  };
  // The first reply of a sequence is the reference, and a hall line is marked once its bit has
  // differed from the reference and stays marked. A missing A shows as two spaces, B and C are
  // appended after '-', and all three together read OK. For example, 101 then 100 flips A, 110
  // flips B, and 010 flips C.
  const Case cases[] = {
      {{0b101, 0b100, 0b110, 0b010}, {"  ", "HOLL_A=OK", "HOLL_A=OK-HOLL_B=OK", "OK"}},
      {{0b000, 0b110}, {"  ", "  -HOLL_B=OK-HOLL_C=OK"}},
      {{0b000, 0b010, 0b000, 0b100}, {"  ", "  -HOLL_B=OK", "  -HOLL_B=OK", "  -HOLL_B=OK-HOLL_C=OK"}},
      {{0b111, 0b110, 0b111, 0b111}, {"  ", "HOLL_A=OK", "HOLL_A=OK", "HOLL_A=OK"}},
      {{0b000, 0b101}, {"  ", "HOLL_A=OK-HOLL_C=OK"}},
      {{0b000, 0b111, 0b000, 0b000}, {"  ", "OK", "OK", "OK"}},
      {{0b011, 0b011, 0b011}, {"  ", "  ", "  "}},
  };
  for (const Case& c : cases) {
    TestLogic test;
    for (std::size_t i = 0; i < c.hall.size(); ++i) {
      test.Decode(Reply(0, 0, c.hall[i], 1000, 0));
      EXPECT_EQ(test.Texts().hall, c.shown[i]) << "step " << i << " of sequence starting " << int(c.hall[0]);
    }
  }
}

TEST(TestLogicAccelerator, SamplesOutsideTheWindowNeverLowerTheMinimum) {
  TestLogic test;
  // Only readings strictly inside (200, 5000) may lower the minimum, so 150, 200, 5000 and 0 leave
  // it at 1000, and 201 then lowers it.
  for (int v : {1000, 150, 200, 5000, 0}) test.Decode(Reply(0, 0, 0, v, 0));
  EXPECT_EQ(test.AccelMin(), 1000);
  test.Decode(Reply(0, 0, 0, 201, 0));
  EXPECT_EQ(test.AccelMin(), 201);
  // initial is the minimum plus 50: 201 + 50 = 251.
  EXPECT_EQ(test.AccelInitial(), 251);
}

TEST(TestLogicAccelerator, HighSampleRaisesMaximumAndThresholdIsCapped) {
  TestLogic test;
  test.Decode(Reply(0, 0, 0, 1000, 0));
  test.Decode(Reply(0, 0, 0, 6000, 0));
  EXPECT_EQ(test.AccelMax(), 6000);
  EXPECT_EQ(test.AccelMin(), 1000);
  // 6000 + 100 is capped at 5000 for the value sent, while the threshold text still shows (6000 +
  // 100) × 3 / 2 = 9150; final is 6000 − 50.
  EXPECT_EQ(test.AccelThreshold(), 5000);
  EXPECT_EQ(test.AccelFinal(), 5950);
  EXPECT_EQ(test.Texts().threshold, "9150");
  EXPECT_EQ(test.Texts().accelMax, "9000");
}

TEST(TestLogicAccelerator, FullScaleWordDoesNotWrap) {
  TestLogic test;
  // A word of 0xFFFF reads as 65535, not as a negative number, and its text 65535 × 3 / 2
  // truncates to 98302.
  test.Decode(Reply(0, 0, 0, 0xFFFF, 0));
  EXPECT_EQ(test.AccelMax(), 65535);
  EXPECT_EQ(test.AccelFinal(), 65485);
  EXPECT_EQ(test.AccelThreshold(), 5000);
  EXPECT_EQ(test.Texts().accelMax, "98302");
  // Nothing inside the window yet: the minimum keeps its start value.
  EXPECT_EQ(test.AccelInitial(), kAccelMinStart + 50);
}

TEST(TestLogicAccelerator, MaximumBelowFiftyKeepsFinalAtInitial) {
  TestLogic test;
  for (int v : {10, 49, 0}) test.Decode(Reply(0, 0, 0, v, 0));
  EXPECT_EQ(test.AccelMax(), 49);
  // 49 − 50 falls below initial, so final is held at initial; the threshold 49 + 100 = 149 stays
  // under the cap.
  EXPECT_EQ(test.AccelFinal(), test.AccelInitial());
  EXPECT_EQ(test.Texts().finalMv, "-1");  // (49 - 50) * 3 / 2 truncates toward zero
  EXPECT_EQ(test.AccelThreshold(), 149);
}

TEST_F(TestPollFixture, SweepLimitsTheValuesSetWouldSend) {
  // The simulator's own accelerator sweeps 400 -> 4000 over its first 151 polls.
  b.controller.SetTestReply(std::nullopt);
  // Every one of the 151 polls must update, giving min 400 and max 4000; from these follow initial
  // 450, final 3950 and threshold 4100.
  for (int i = 0; i <= 150; ++i) ASSERT_EQ(TestPoll(test, b.ctx), TestPollResult::Updated) << i;
  EXPECT_EQ(test.AccelMin(), 400);
  EXPECT_EQ(test.AccelMax(), 4000);
  EXPECT_EQ(test.AccelInitial(), 450);
  EXPECT_EQ(test.AccelFinal(), 3950);
  EXPECT_EQ(test.AccelThreshold(), 4100);
  // The write request built from these values is compared whole with BuildRequest's frame for the
  // test-write command.
  EXPECT_EQ(test.WriteRequest(), BuildRequest(Cmd::TestWrite, Bytes{0x01, 0xC2, 0x0F, 0x6E, 0x10, 0x04, 0x00}));
}

TEST_F(TestPollFixture, SetHasNoValuesBeforeAReadingInsideTheAcceptedRange) {
  EXPECT_FALSE(test.HasValues());
  // Valid replies, but the accelerator never inside (200, 5000): 32817/32817/100 would go out.
  for (int v : {0, 200, 5000, 6000}) ASSERT_EQ(PollWith(Reply(0, 0, 0, v, 0)), TestPollResult::Updated);
  EXPECT_FALSE(test.HasValues());
  ASSERT_EQ(PollWith(Reply(0, 0, 0, 201, 0)), TestPollResult::Updated);
  EXPECT_TRUE(test.HasValues());
}

TEST_F(TestPollFixture, TestButtonTogglesTheFlagCarriedByEachPoll) {
  // Takes the 11 frame bytes that follow the first two bytes of the last report written to the
  // device.
  const auto sentFrame = [&] {
    const auto w = b.device.LastWritten();
    return Bytes(w.begin() + 2, w.begin() + 2 + 11);
  };
  ASSERT_EQ(PollWith(Reply(0, 0, 0, 1000, 0)), TestPollResult::Updated);
  EXPECT_EQ(sentFrame(), (Bytes{0x7E, 0x00, 0x00, 0x20, 0xE0, 0x02, 0x01, 0x00, 0xFE, 0xFD, 0x0D}));
  // The whole report is written, not only the frame.
  EXPECT_EQ(b.device.LastWritten().size(), kReportSize);

  // The flag starts at 1, as the second toggle's check shows, and each toggle flips it; the next
  // poll carries the new value, which the simulator records.
  test.ToggleContactor();
  ASSERT_EQ(TestPoll(test, b.ctx), TestPollResult::Updated);
  EXPECT_EQ(sentFrame(), (Bytes{0x7E, 0x00, 0x00, 0x20, 0xE0, 0x02, 0x00, 0x00, 0xFE, 0xFE, 0x0D}));
  EXPECT_EQ(b.controller.ContactorTestFlag(), 0);

  test.ToggleContactor();
  EXPECT_EQ(test.ContactorTestFlag(), 1);
  ASSERT_EQ(TestPoll(test, b.ctx), TestPollResult::Updated);
  EXPECT_EQ(sentFrame(), (Bytes{0x7E, 0x00, 0x00, 0x20, 0xE0, 0x02, 0x01, 0x00, 0xFE, 0xFD, 0x0D}));
  EXPECT_EQ(b.controller.ContactorTestFlag(), 1);
}

TEST_F(TestPollFixture, NoReplyWithinTheWaitClosesTheLink) {
  ASSERT_EQ(PollWith(Reply(0x08, 0, 0, 1000, 0)), TestPollResult::Updated);
  SimFaults f;
  f.silent = true;
  b.device.SetFaults(f);
  const int opens = b.device.OpenCount();
  const int writes = b.device.WriteCount();

  // A silent controller gives NoReply after a single exchange: the link closes and supervision
  // drops to 0, while the texts keep the last decoded reply.
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::NoReply);
  EXPECT_FALSE(b.link.Connected());
  EXPECT_EQ(b.link.Supervision().Count(), 0);
  EXPECT_EQ(b.device.WriteCount(), writes + 1);  // one exchange, no retry
  EXPECT_EQ(test.Texts().direction, "REV");

  b.device.SetFaults({});
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::Updated);
  // The next poll reopens the device once, and a valid answer restores supervision to 3.
  EXPECT_EQ(b.device.OpenCount(), opens + 1);
  EXPECT_EQ(b.link.Supervision().Count(), 3);
}

TEST_F(TestPollFixture, UnpluggedControllerLeavesEverythingAsItWas) {
  ASSERT_EQ(PollWith(Reply(0x08, 0, 0, 1000, 0)), TestPollResult::Updated);
  b.device.Unplug();
  // Supervision is set to 2 so the checks can show it stays unchanged while nothing is connected.
  test::SetSupervision(b.link, 2);
  // The failed write closes the link; both connection attempts then find nothing.
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::NotConnected);
  EXPECT_FALSE(b.link.Connected());
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::NotConnected);
  EXPECT_EQ(b.link.Supervision().Count(), 2);
  EXPECT_EQ(test.Texts().direction, "REV");
  b.device.Plug();
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::Updated);
}

TEST_F(TestPollFixture, InvalidRepliesAreIgnored) {
  ASSERT_EQ(PollWith(Reply(0x08, 0, 0b001, 1000, 0)), TestPollResult::Updated);
  b.controller.SetTestReply(Reply(0x10, 0x40, 0b110, 3000, 1));
  // Each index selects one fault for the next answer only: checksum, command, length, end byte, or
  // a frame moved within the report.
  const auto faults = [](int which) {
    SimFaults f;
    (which == 0 ? f.corruptChecksumNext : which == 1 ? f.wrongCommandNext
     : which == 2 ? f.wrongLengthNext : which == 3 ? f.badEoiNext : f.frameOffset) = 1;
    return f;
  };
  for (int which = 0; which < 5; ++which) {
    b.device.SetFaults(faults(which));
    test::SetSupervision(b.link, 2);
    // Every faulty answer gives Invalid but leaves the link connected and supervision at 2, unlike
    // a missing answer.
    EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::Invalid) << which;
    EXPECT_EQ(b.link.Supervision().Count(), 2) << which;
    EXPECT_TRUE(b.link.Connected()) << which;
  }
  // The texts still show the first reply, including a brake that the pending reply would set.
  EXPECT_EQ(test.Texts().direction, "REV");
  EXPECT_EQ(test.Texts().brake, "NO");
  EXPECT_EQ(test.Texts().hall, "  ");
  EXPECT_EQ(test.AccelMax(), 1000);

  b.device.SetFaults({});
  // With the faults cleared, the pending reply is decoded and BRAKE appears.
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::Updated);
  EXPECT_EQ(test.Texts().brake, "BRAKE");
}

TEST_F(TestPollFixture, TicksDoNothingOnAnotherPageOrWhileBusy) {
  ASSERT_EQ(PollWith(Reply(0, 0, 0b000, 1000, 0)), TestPollResult::Updated);
  ASSERT_EQ(PollWith(Reply(0, 0, 0b001, 2000, 0)), TestPollResult::Updated);
  const int writes = b.device.WriteCount();
  // On any page but Test, TestPoll skips without writing, even though the simulator has a new
  // reply ready.
  for (int page : {int(MonitorPageIndex), int(ControllerPageIndex), int(HelpPageIndex)}) {
    test::ShowPage(b.ctx, page);
    EXPECT_EQ(PollWith(Reply(0, 0, 0b110, 3000, 0)), TestPollResult::Skipped);
  }
  test::ShowPage(b.ctx, TestPageIndex);
  // While the test is busy, the poll skips as well.
  test.SetTestBusy(true);
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::Skipped);
  test.SetTestBusy(false);
  EXPECT_EQ(b.device.WriteCount(), writes);
  EXPECT_EQ(test.Texts().hall, "HOLL_A=OK");

  // Back on the page: the reference and flags of the earlier visit still count.
  EXPECT_EQ(TestPoll(test, b.ctx), TestPollResult::Updated);
  EXPECT_EQ(test.Texts().hall, "OK");
  EXPECT_EQ(test.AccelMin(), 1000);
  EXPECT_EQ(test.AccelMax(), 3000);
}

}  // namespace
}  // namespace zepra
