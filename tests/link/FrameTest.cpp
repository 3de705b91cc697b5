#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "link/Frame.h"

namespace zepra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ResponseFor(Cmd cmd, const Bytes& info) {
  Bytes out(kFrameOverhead + info.size());
  EXPECT_EQ(BuildResponseFrame(CommandInfo(cmd).cid1, info, out), out.size());
  return out;
}

Bytes ControllerInfo() {
  Bytes info(26);
  std::iota(info.begin(), info.end(), std::uint8_t(0x30));
  return info;
}

TEST(FrameTest, LengthFieldVectors) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {0, 0x0000},  {2, 0xE002},  {4, 0xC004},  {6, 0xA006},   {7, 0x9007},
      {14, 0x200E}, {16, 0xF010}, {22, 0x9016}, {26, 0x501A}, {0xFFF, 0x3FFF},
  };
  for (const auto& [lenid, word] : cases) EXPECT_EQ(LengthField(lenid), word) << "LENID " << lenid;
}

TEST(FrameTest, RequestsWithoutInfoAreConstantFrames) {
  // Every request without INFO: 00 81 7E 00 00 CID1 00 00, sum 0x10000 - CID1, 0D, zeros.
  for (std::size_t i = 0; i < CommandTable().size(); ++i) {
    const Cmd cmd = static_cast<Cmd>(i);
    const Command& c = CommandInfo(cmd);
    if (c.requestInfo) continue;
    const ReportBuffer r = BuildRequest(cmd);
    const std::uint16_t sum = std::uint16_t(0x10000 - c.cid1);
    const std::uint8_t expected[] = {0x00, 0x81, 0x7E, 0x00, 0x00, c.cid1, 0x00, 0x00,
                                     std::uint8_t(sum >> 8), std::uint8_t(sum), 0x0D};
    for (std::size_t k = 0; k < std::size(expected); ++k) EXPECT_EQ(r[k], expected[k]) << c.name << " byte " << k;
    for (std::size_t k = std::size(expected); k < r.size(); ++k) EXPECT_EQ(r[k], 0) << c.name << " byte " << k;
  }
}

TEST(FrameTest, KnownRequestBytes) {
  struct Case {
    Cmd cmd;
    Bytes info;
    Bytes frame;  // from SOI to EOI
  };
  const Case cases[] = {
      {Cmd::StatusRead, {}, {0x7E, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFC, 0x0D}},
      {Cmd::ControllerRead, {}, {0x7E, 0x00, 0x00, 0x0D, 0x00, 0x00, 0xFF, 0xF3, 0x0D}},
      {Cmd::StartRestore, {}, {0x7E, 0x00, 0x00, 0x56, 0x00, 0x00, 0xFF, 0xAA, 0x0D}},
      {Cmd::TestRead, {0x01, 0x00}, {0x7E, 0x00, 0x00, 0x20, 0xE0, 0x02, 0x01, 0x00, 0xFE, 0xFD, 0x0D}},
      {Cmd::TestRead, {0x00, 0x00}, {0x7E, 0x00, 0x00, 0x20, 0xE0, 0x02, 0x00, 0x00, 0xFE, 0xFE, 0x0D}},
      // 0x21 + 0x90 + 0x07 + 0x01 + 0xC2 + 0x0F + 0x6E + 0x10 + 0x04 = 0x20C; 0x10000 - 0x20C = 0xFDF4
      {Cmd::TestWrite,
       {0x01, 0xC2, 0x0F, 0x6E, 0x10, 0x04, 0x00},
       {0x7E, 0x00, 0x00, 0x21, 0x90, 0x07, 0x01, 0xC2, 0x0F, 0x6E, 0x10, 0x04, 0x00, 0xFD, 0xF4, 0x0D}},
  };
  for (const Case& c : cases) {
    const ReportBuffer r = BuildRequest(c.cmd, c.info);
    EXPECT_EQ(r[0], 0x00);
    EXPECT_EQ(r[1], 0x81);
    EXPECT_EQ(Bytes(r.begin() + 2, r.begin() + 2 + std::ptrdiff_t(c.frame.size())), c.frame) << CommandInfo(c.cmd).name;
    EXPECT_EQ(RequestFrameLength(c.cmd), int(c.frame.size()));
  }
}

TEST(FrameTest, SealRequestFollowsChangedInfo) {
  ReportBuffer r = BuildRequest(Cmd::TestRead, Bytes{0x01, 0x00});
  r[2 + INFO] = 0x00;
  SealRequest(r);
  EXPECT_EQ(ReadWord(&r[2 + 8]), 0xFEFE);
  EXPECT_EQ(r[2 + 10], kEOI);
}

TEST(FrameTest, ChecksumOfSumThatIsMultipleOf65536IsZero) {
  // LENID 257: LENGTH E1 01; 256 bytes of FF and one of 26 make VER..INFO sum to 0x10000.
  Bytes frame(kFrameOverhead + 257, 0xFF);
  frame[SOI] = kSOI;
  frame[VER] = frame[ADR] = 0;
  frame[CID1] = 0x04;
  WriteWord(&frame[LENGTH], LengthField(257));
  frame[INFO + 256] = 26;
  EXPECT_EQ(LengthField(257), 0xE101);
  EXPECT_EQ(FrameChecksum(frame, 257), 0x0000);
  EXPECT_EQ(FrameChecksum(frame, 0), std::uint16_t(0x10000 - 0x04 - 0xE1 - 0x01));
}

TEST(FrameTest, CommandTableIsComplete) {
  // Distinct codes, restores carry the read group's INFO, writes answer one byte.
  std::set<std::uint8_t> codes;
  for (const Command& c : CommandTable()) {
    EXPECT_TRUE(codes.insert(c.cid1).second) << c.name;
    const std::string name = c.name;
    if (name.ends_with("Write")) {
      EXPECT_EQ(c.responseInfo, 1) << name;
    }
  }
  EXPECT_EQ(CommandTable().size(), 20u);
  EXPECT_EQ(CommandInfo(Cmd::StartRead).cid1, 0x19);
  EXPECT_EQ(CommandInfo(Cmd::StartWrite).cid1, 0x18);
  EXPECT_EQ(ResponseFrameLength(Cmd::StatusRead), 31);
  EXPECT_EQ(ResponseFrameLength(Cmd::ControllerRead), 35);
  EXPECT_EQ(ResponseFrameLength(Cmd::TestRead), 15);
  EXPECT_EQ(ResponseFrameLength(Cmd::BatteryWrite), 10);
  const std::pair<Cmd, Cmd> groups[] = {
      {Cmd::ControllerRead, Cmd::ControllerRestore}, {Cmd::MotorRead, Cmd::MotorRestore},
      {Cmd::AcceleratorRead, Cmd::AcceleratorRestore}, {Cmd::ReviseRead, Cmd::ReviseRestore},
      {Cmd::BatteryRead, Cmd::BatteryRestore}, {Cmd::StartRead, Cmd::StartRestore}};
  for (const auto& [read, restore] : groups)
    EXPECT_EQ(CommandInfo(read).responseInfo, CommandInfo(restore).responseInfo) << CommandInfo(read).name;
}

class ValidateTest : public ::testing::Test {
 protected:
  const ReportBuffer request = BuildRequest(Cmd::ControllerRead);
  const int n = RequestFrameLength(Cmd::ControllerRead);
  const int m = ResponseFrameLength(Cmd::ControllerRead);
  Bytes good = ResponseFor(Cmd::ControllerRead, ControllerInfo());

  // The number of the check that fails, 0 when valid.
  int FailingCheck(const Bytes& response, int expected) { return ResponseCheck(request, n, response, expected); }
};

TEST_F(ValidateTest, EachCheckFailsAlone) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
    int check;
  };
  const auto reseal = [](Bytes& f) { WriteWord(&f[f.size() - 3], FrameChecksum(f, std::uint16_t(f.size() - 9))); };
  const Case cases[] = {
      {"SOI", [](Bytes& f) { f[SOI] = 0x7F; }, 1},
      {"VER", [&](Bytes& f) { f[VER] = 0x01; reseal(f); }, 2},
      {"ADR", [&](Bytes& f) { f[ADR] = 0x01; reseal(f); }, 3},
      // A status frame arriving while the page waits for its group.
      {"CID1 of another command", [&](Bytes& f) { f = ResponseFor(Cmd::StatusRead, Bytes(26, 0)); }, 4},
      {"EOI, sums right", [](Bytes& f) { f.back() = 0x0A; }, 5},
      {"LCHKSUM, LENID right", [&](Bytes& f) { f[LENGTH] = 0x60 | (f[LENGTH] & 0x0F); reseal(f); }, 6},
      {"LCHKSUM and LENID both wrong", [&](Bytes& f) { f[LENGTH + 1] = 27; reseal(f); }, 6},
      {"LENID one short, well formed", [&](Bytes& f) { WriteWord(&f[LENGTH], LengthField(25)); reseal(f); }, 7},
      {"CHKSUM high byte", [&](Bytes& f) { f[m - 3] ^= 0x01; }, 8},
      {"CHKSUM low byte", [&](Bytes& f) { f[m - 2] ^= 0x80; }, 8},
      {"INFO byte changed", [](Bytes& f) { f[INFO + 3] ^= 0x10; }, 8},
      {"first failure wins", [&](Bytes& f) { f[SOI] = 0; f.back() = 0; f[m - 2] ^= 1; }, 1},
  };
  ASSERT_EQ(FailingCheck(good, m), 0);
  for (const Case& c : cases) {
    Bytes f = good;
    c.mutate(f);
    EXPECT_EQ(FailingCheck(f, m), c.check) << c.what;
  }
}

TEST_F(ValidateTest, InfoOneByteLongerThanTableFailsCheck7) {
  // 27 INFO bytes, the last chosen so the longer frame's CHKSUM low byte is
  // 0D: that byte sits where a 35-byte frame has its EOI, so only the length check can tell.
  Bytes info = ControllerInfo();
  info.push_back(0);
  Bytes f = ResponseFor(Cmd::ControllerRead, info);
  info.back() = std::uint8_t(f[34] - 0x0D);
  f = ResponseFor(Cmd::ControllerRead, info);
  ASSERT_EQ(f[34], 0x0D);
  EXPECT_EQ(FailingCheck(f, m), 7);
  EXPECT_EQ(FailingCheck(f, m + 1), 0);
}

TEST_F(ValidateTest, WrongExpectedLengthFails) {
  // The expectation decides: the same good frame fails for another length.
  EXPECT_EQ(FailingCheck(good, m - 1), 5);
  Bytes longer = good;
  longer.resize(64, 0);
  EXPECT_EQ(FailingCheck(longer, m + 1), 5);
}

TEST_F(ValidateTest, EachCheckAnswersForItsOwnResponse) {
  // The failing check comes back with its call; another thread's check or an
  // earlier failure never shows through.
  Bytes f = good;
  f[ADR] = 9;
  EXPECT_EQ(FailingCheck(f, m), 3);
  EXPECT_EQ(FailingCheck(good, m), 0);
  f = good;
  f[m - 2] ^= 1;
  EXPECT_EQ(FailingCheck(f, m), 8);
  EXPECT_TRUE(ValidateResponse(request, n, good, m));
  EXPECT_EQ(FailingCheck(f, m), 8);
}

TEST_F(ValidateTest, ResponseBufferIsNotChanged) {
  Bytes f = good;
  f[m - 2] ^= 1;
  const Bytes before = f;
  EXPECT_FALSE(ValidateResponse(request, n, f, m));
  EXPECT_EQ(f, before);
}

TEST_F(ValidateTest, BuffersShorterThanTheLengthsFailWithoutReadingPastThem) {
  // Heap buffers of exact size, so the address sanitizer sees any stray read.
  // A good frame cut at any length fails; with the cut past the header it is check 5.
  for (std::size_t len = 0; len < good.size(); ++len) {
    const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(len));
    const int check = FailingCheck(cut, m);
    EXPECT_EQ(check, len == 0 ? 1 : len < 4 ? int(len) + 1 : 5) << "length " << len;
  }
  // A request buffer shorter than its claimed frame fails at the first byte it lacks.
  for (std::size_t len = 0; len < 11; ++len) {
    const Bytes req(request.begin(), request.begin() + std::ptrdiff_t(len));
    EXPECT_FALSE(ValidateResponse(req, n, good, m)) << "request length " << len;
  }
  // Odd lengths given by a caller.
  for (const int bad : {-100, -1, 0, 1, 5, 8, 9, 36, 65, 4096, 1 << 30}) {
    EXPECT_FALSE(ValidateResponse(request, n, good, bad)) << "expected " << bad;
    if (bad != n) {
      EXPECT_FALSE(ValidateResponse(request, bad, good, m)) << "request " << bad;
    }
  }
}

TEST_F(ValidateTest, MalformedBytesOfEveryLength) {
  // Random and crafted bytes of every length up to one report never pass by
  // accident and never make the check read past the buffer.
  std::mt19937 rng(20240613);
  std::uniform_int_distribution<int> byte(0, 255);
  const int expectations[] = {0, 9, 10, 15, 31, 35, 64, 65};
  for (std::size_t len = 0; len <= kReportDataSize; ++len) {
    for (int round = 0; round < 20; ++round) {
      Bytes f(len);
      for (auto& b : f) b = std::uint8_t(byte(rng));
      // Crafted: the right header, so the later checks run on random lengths and sums.
      if (round % 2 && len >= 4) std::copy_n(good.begin(), 4, f.begin());
      if (round % 4 == 3 && len >= 6) {
        f[LENGTH] = 0x50;
        f[LENGTH + 1] = 0x1A;
      }
      for (const int e : expectations) {
        const int check = ResponseCheck(request, n, f, e);
        if (check == 0) {  // only a frame that really is valid may pass
          EXPECT_EQ(e, m);
          EXPECT_EQ(f[e - 1], kEOI);
        } else {
          EXPECT_LE(check, 8);
        }
      }
    }
  }
}

TEST(FrameTest, EveryResponseBuiltValidatesForItsRequest) {
  for (std::size_t i = 0; i < CommandTable().size(); ++i) {
    const Cmd cmd = static_cast<Cmd>(i);
    const ReportBuffer req = BuildRequest(cmd, Bytes(CommandInfo(cmd).requestInfo, 0x11));
    const Bytes resp = ResponseFor(cmd, Bytes(CommandInfo(cmd).responseInfo, 0xA5));
    EXPECT_EQ(ResponseCheck(req, RequestFrameLength(cmd), resp, ResponseFrameLength(cmd)), 0) << CommandInfo(cmd).name;
  }
}

TEST(FrameTest, BuildResponseFrameRefusesSmallBuffer) {
  Bytes out(12, 0xEE);
  EXPECT_EQ(BuildResponseFrame(0x0D, Bytes(4), out), 0u);
  EXPECT_EQ(out, Bytes(12, 0xEE));
}

}  // namespace
}  // namespace zepra
