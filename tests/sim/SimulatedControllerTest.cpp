/*
 * Checks the simulated controller at the level of raw frames: every command in the table gets a
 * valid answer, reads return the factory groups, status is fixed in still mode and comes from a
 * time function otherwise, writes are stored and restores bring back the factory values. The
 * test-page exchange is checked as well, along with a silent, in-bounds refusal of malformed or
 * cut-short frames. Requests are built with BuildRequest and passed as frames to Answer; InfoOf
 * takes the info bytes back out of each answer for comparison.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>

#include "sim/SimulatedController.h"

namespace zepra {
namespace {

// Drops the first two bytes of the report buffer and keeps the rest, including any trailing bytes
// past the frame.
Bytes Frame(const ReportBuffer& req) { return Bytes(req.begin() + 2, req.end()); }

Bytes Ask(SimulatedController& c, Cmd cmd, const Bytes& info = {}) {
  // With no info given, sends as many zero bytes as the table says the request carries.
  return c.Answer(Frame(BuildRequest(cmd, info.empty() ? Bytes(CommandInfo(cmd).requestInfo) : info)));
}

// Keeps the bytes from INFO up to the three trailing bytes, which hold the checksum and EOI.
Bytes InfoOf(const Bytes& frame) { return Bytes(frame.begin() + INFO, frame.end() - 3); }

int Word(const Bytes& b, std::size_t at) { return ReadWord(&b[at]); }
// Reads the word as two's complement: the factory current 0xFF9C comes out as -100.
int Signed(const Bytes& b, std::size_t at) { return std::int16_t(ReadWord(&b[at])); }

TEST(SimulatedControllerTest, AnswersEveryCommandWithAValidFrame) {
  for (const bool still : {true, false}) {
    SimulatedController c;
    c.SetStill(still);
    for (std::size_t i = 0; i < CommandTable().size(); ++i) {
      const Cmd cmd = static_cast<Cmd>(i);
      // Each request carries the table's number of info bytes, all set to 0x01, so that writes
      // carry data too.
      const ReportBuffer req = BuildRequest(cmd, Bytes(CommandInfo(cmd).requestInfo, 0x01));
      const Bytes answer = c.Answer(Frame(req));
      ASSERT_EQ(answer.size(), std::size_t(ResponseFrameLength(cmd))) << CommandInfo(cmd).name;
      // A result of 0 means the answer passed every check against its request.
      EXPECT_EQ(ResponseCheck(req, RequestFrameLength(cmd), answer, ResponseFrameLength(cmd)), 0)
          << CommandInfo(cmd).name;
    }
  }
}

TEST(SimulatedControllerTest, FactoryGroups) {
  SimulatedController c;
  c.SetStill(true);
  const std::pair<Cmd, Bytes> groups[] = {
      {Cmd::ControllerRead, {0x07, 0xD0, 0x02, 0x80, 0x02, 0x58, 0x03, 0x84, 0x17, 0x70, 0x07, 0xD0, 0x1E,
                             0x3E, 0x03, 0xE8, 0x0B, 0xB8, 0x00, 0x37, 0x4D, 0x20, 0x01, 0x2C, 0x75, 0x30}},
      {Cmd::MotorRead, {0x04, 0x04, 0xB0, 0x01, 0xE0, 0x00, 0x78, 0x00, 0x78, 0x01, 0x00, 0x1E, 0x01, 0x4A}},
      {Cmd::AcceleratorRead, {0x02, 0xDD, 0x0B, 0xB8, 0x0C, 0x80, 0x01}},
      {Cmd::ReviseRead, {0x00, 0x0A, 0x01, 0xF4, 0x00, 0x64, 0x00, 0xC8, 0x08, 0x00, 0x07, 0xD0, 0x09, 0xC4}},
      {Cmd::BatteryRead, {0x01, 0xF4, 0x02, 0xD0}},
      {Cmd::StartRead, {0x00, 0x01, 0x02, 0x03, 0x07, 0x00}},
  };
  for (const auto& [cmd, info] : groups) {
    EXPECT_EQ(SimulatedController::Factory(cmd), info) << CommandInfo(cmd).name;
    EXPECT_EQ(InfoOf(Ask(c, cmd)), info) << CommandInfo(cmd).name;
  }
}

TEST(SimulatedControllerTest, StillStatusNeverMoves) {
  SimulatedController c;
  c.SetStill(true);
  const Bytes factory = {0x05, 0xDC, 0x01, 0xF4, 0xFF, 0x9C, 0x01, 0x2C, 0x00, 0x0A, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x58, 0x01, 0x00};
  // In still mode the status is this fixed factory block on every read.
  EXPECT_EQ(SimulatedController::FactoryStatus(), factory);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(InfoOf(Ask(c, Cmd::StatusRead)), factory);
  c.SetStatus(Bytes(22, 0x11));
  EXPECT_EQ(InfoOf(Ask(c, Cmd::StatusRead)), Bytes(22, 0x11));
  // Clearing the override returns the status to the factory block.
  c.SetStatus(std::nullopt);
  EXPECT_EQ(InfoOf(Ask(c, Cmd::StatusRead)), factory);
}

TEST(SimulatedControllerTest, MovingStatusLooksLikeATestStand) {
  // An hour of status, one sample a second: values in range, and every
  // switch and the fault conditions it produces come and go.
  std::set<int> rpms;
  int cruise = 0, reverse = 0, brake = 0, mixed = 0, faults = 0, prevRpm = -1, maxStep = 0;
  for (int t = 0; t < 3600; ++t) {
    // StatusAt is called with no controller, so the status for a time depends only on that time.
    const Bytes s = SimulatedController::StatusAt(t);
    ASSERT_EQ(s.size(), 22u);
    const int rpm = Word(s, 0), volts = Word(s, 2), amps = Signed(s, 4), ctemp = Signed(s, 6);
    const int hours = Word(s, 8), mtemp = Signed(s, 18), phase = Word(s, 20);
    EXPECT_TRUE(rpm >= 0 && rpm <= 6000) << t;
    EXPECT_TRUE(volts >= 600 && volts <= 800) << t;  // a 72 V pack, in tenths
    EXPECT_TRUE(amps >= -600 && amps <= 600) << t;
    EXPECT_TRUE(ctemp >= 200 && ctemp <= 900) << t;
    EXPECT_TRUE(mtemp >= 200 && mtemp <= 1200) << t;
    // Both stay below 0x7FFF, so they are never read as negative.
    EXPECT_TRUE(phase < 0x7FFF && hours < 0x7FFF) << t;
    // Voltage sags as current rises.
    if (amps > 300) {
      EXPECT_LT(volts, 720) << t;
    }
    // At most one voltage-low state; no shutdown bytes in normal running.
    EXPECT_NE(s[12] & 0x05, 0x05) << t;
    EXPECT_EQ(s[10] | s[11] | s[13], 0) << t;
    if (prevRpm >= 0) maxStep = std::max(maxStep, std::abs(rpm - prevRpm));
    prevRpm = rpm;
    // Counts 500 rpm bands; at least six distinct bands must be seen.
    rpms.insert(rpm / 500);
    cruise += (s[14] >> 2) & 1;
    reverse += (s[14] >> 3) & 1;
    brake += (s[14] >> 4) & 1;
    mixed += (s[12] >> 1) & 1;
    // A sample counts once however many fault bits it has.
    faults += (s[12] & 1) || (s[14] & 3) || s[15] || s[16] || s[17];
  }
  EXPECT_GE(rpms.size(), 6u);  // the speed ramps over a wide range
  EXPECT_LT(maxStep, 400);     // and ramps, not jumps
  for (const int on : {cruise, reverse, brake, mixed, faults}) {
    // Each state must be on for more than 60 and fewer than 3000 of the 3600 samples.
    EXPECT_GT(on, 60);
    EXPECT_LT(on, 3000);
  }
  // Temperatures creep up over the first half hour.
  EXPECT_GT(Signed(SimulatedController::StatusAt(1800), 18), Signed(SimulatedController::StatusAt(0), 18));
}

TEST(SimulatedControllerTest, StatusInNormalModeComesFromTheClock) {
  SimulatedController c;  // normal mode
  const Bytes s = InfoOf(Ask(c, Cmd::StatusRead));
  EXPECT_NE(s, SimulatedController::FactoryStatus());
  // A new controller's clock starts near t = 0, so its speed is within 200 rpm of StatusAt(0).
  EXPECT_NEAR(Word(s, 0), Word(SimulatedController::StatusAt(0), 0), 200);
}

TEST(SimulatedControllerTest, WritesAreStoredRestoresGoBackToFactory) {
  SimulatedController c;
  const Bytes values = {0x00, 0x02, 0x01, 0x00, 0x05, 0x01};
  // An answer info byte of 1 means the write was accepted.
  EXPECT_EQ(InfoOf(Ask(c, Cmd::StartWrite, values)), Bytes{1});
  EXPECT_EQ(c.Group(Cmd::StartRead), values);
  EXPECT_EQ(InfoOf(Ask(c, Cmd::StartRead)), values);
  EXPECT_EQ(c.WriteCount(Cmd::StartWrite), 1);

  EXPECT_EQ(InfoOf(Ask(c, Cmd::StartRestore)), SimulatedController::Factory(Cmd::StartRead));
  EXPECT_EQ(c.Group(Cmd::StartRead), SimulatedController::Factory(Cmd::StartRead));

  c.SetRefuseWrites(true);
  // A refused write answers 0 and leaves the group alone, yet it is still counted, bringing the
  // count to 2.
  EXPECT_EQ(InfoOf(Ask(c, Cmd::StartWrite, values)), Bytes{0});
  EXPECT_EQ(c.Group(Cmd::StartRead), SimulatedController::Factory(Cmd::StartRead));
  EXPECT_EQ(c.WriteCount(Cmd::StartWrite), 2);
}

TEST(SimulatedControllerTest, TestPageInputs) {
  SimulatedController c;
  // The accelerator values of "Set" land in the Accelerator group.
  const Bytes set = {0x01, 0xC2, 0x0F, 0x6E, 0x10, 0x04, 0x00};
  EXPECT_EQ(InfoOf(Ask(c, Cmd::TestWrite, set)), Bytes{1});
  EXPECT_EQ(c.LastTestWrite(), set);
  // Only the first six bytes come from the test write; byte 6 keeps the factory 0x01.
  EXPECT_EQ(c.Group(Cmd::AcceleratorRead), (Bytes{0x01, 0xC2, 0x0F, 0x6E, 0x10, 0x04, 0x01}));

  // Ten seconds of 20 ms polls: Hall bits walk the six-step sequence, the
  // accelerator sweeps 400..4000, the switches toggle, the contactor follows the flag.
  std::set<int> halls;
  int lowest = 1 << 20, highest = 0, reverse = 0, brake = 0, cruise = 0, prevHall = -1, hallSteps = 0;
  for (int i = 0; i < 500; ++i) {
    // The flag is 0 for the first 250 polls and 1 for the rest.
    const std::uint8_t flag = std::uint8_t(i / 250);
    const Bytes r = InfoOf(Ask(c, Cmd::TestRead, Bytes{flag, 0x00}));
    EXPECT_EQ(c.ContactorTestFlag(), flag);
    // Byte 5 is 0 exactly when the contactor flag is 1.
    EXPECT_EQ(r[5] == 0, flag == 1) << i;  // 0 = contactor on
    const int hall = r[2];
    EXPECT_TRUE(hall >= 1 && hall <= 6) << hall;  // never all equal
    if (prevHall >= 0 && hall != prevHall) {
      ++hallSteps;
      // Successive Hall states differ in one bit, like a Gray code.
      EXPECT_EQ(std::popcount(unsigned(hall ^ prevHall)), 1) << "one sensor at a time";
    }
    prevHall = hall;
    halls.insert(hall);
    const int accel = Word(r, 3);
    lowest = std::min(lowest, accel);
    highest = std::max(highest, accel);
    reverse += (r[0] >> 3) & 1;
    brake += (r[0] >> 4) & 1;
    cruise += (r[1] >> 6) & 1;
  }
  EXPECT_EQ(halls.size(), 6u);
  EXPECT_GT(hallSteps, 50);
  EXPECT_EQ(lowest, 400);
  EXPECT_EQ(highest, 4000);
  for (const int on : {reverse, brake, cruise}) {
    EXPECT_GT(on, 0);
    EXPECT_LT(on, 500);
  }
  // A fixed reply replaces the generated values, whatever the flag.
  c.SetTestReply(Bytes{0x18, 0x40, 0x05, 0x03, 0xE8, 0x00});
  EXPECT_EQ(InfoOf(Ask(c, Cmd::TestRead, Bytes{1, 0})), (Bytes{0x18, 0x40, 0x05, 0x03, 0xE8, 0x00}));
}

TEST(SimulatedControllerTest, StaysSilentOnMalformedRequests) {
  SimulatedController c;
  Bytes good = Frame(BuildRequest(Cmd::ControllerRead));
  // Trimmed to the 9-byte frame, so the indexes below (CHKSUM at 7, EOI at 8) fall inside it.
  good.resize(9);
  ASSERT_FALSE(c.Answer(good).empty());
  const auto silent = [&](Bytes f, const char* what) { EXPECT_TRUE(c.Answer(f).empty()) << what; };
  Bytes f = good;
  f[SOI] = 0x7F;
  silent(f, "SOI");
  f = good;
  f[CID1] = 0x99;
  silent(f, "unknown command");
  f = good;
  f[7] ^= 1;
  silent(f, "CHKSUM");
  f = good;
  f[8] = 0x0A;
  silent(f, "EOI");
  f = good;
  // The length field declares 2 info bytes, which does not match what the table gives this
  // command.
  WriteWord(&f[LENGTH], LengthField(2));
  silent(f, "LENID not the table's");
  silent(Bytes(good.begin(), good.end() - 1), "cut short");
}

TEST(SimulatedControllerTest, MalformedBytesOfEveryLengthStayInBounds) {
  // Exact-size heap buffers so the address sanitizer sees any stray access.
  SimulatedController c;
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t len = 0; len <= kReportDataSize; ++len) {
    for (int round = 0; round < 40; ++round) {
      Bytes f(len);
      for (auto& b : f) b = std::uint8_t(byte(rng));
      if (len > 0 && round % 2) f[SOI] = kSOI;
      // A known command with its table length, but not enough bytes behind it.
      if (len > 5 && round % 4 == 1) {
        const Command& cmd = CommandTable()[std::size_t(round / 4) % CommandTable().size()];
        f[VER] = f[ADR] = 0;
        f[CID1] = cmd.cid1;
        WriteWord(&f[LENGTH], LengthField(cmd.requestInfo));
      }
      const Bytes answer = c.Answer(f);
      if (!answer.empty()) {
        // Any answer to random bytes must still be a frame that starts with SOI.
        EXPECT_EQ(answer[SOI], kSOI);
      }
    }
  }
  // Every prefix of every valid request.
  for (const Command& cmd : CommandTable()) {
    // The command is the entry's index in the table, taken from the pointer difference.
    const Bytes full = Frame(BuildRequest(static_cast<Cmd>(&cmd - CommandTable().data()), Bytes(cmd.requestInfo)));
    // Every length short of a full request, down to zero, must get no answer.
    for (std::size_t len = 0; len < kFrameOverhead + cmd.requestInfo; ++len)
      EXPECT_TRUE(c.Answer(Bytes(full.begin(), full.begin() + std::ptrdiff_t(len))).empty()) << cmd.name << len;
  }
}

TEST(SimulatedControllerTest, ShortGroupsSetByATestDoNotBreakTheController) {
  SimulatedController c;
  c.SetGroup(Cmd::AcceleratorRead, Bytes{1, 2});
  // The 7-byte test write is accepted without copying into the 2-byte group, which stays as it was
  // set.
  EXPECT_EQ(InfoOf(Ask(c, Cmd::TestWrite, Bytes(7, 9))), Bytes{1});
  EXPECT_EQ(c.Group(Cmd::AcceleratorRead), (Bytes{1, 2}));
}

}  // namespace
}  // namespace zepra
