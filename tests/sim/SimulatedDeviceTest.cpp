#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

using Report = std::array<std::uint8_t, kReportSize>;

struct Sim {
  Sim() {
    controller.SetStill(true);
    EXPECT_TRUE(device.Open(SimulatedDevice::kControllerPath));
  }
  bool Send(Cmd cmd) {
    const ReportBuffer req = BuildRequest(cmd, Bytes(CommandInfo(cmd).requestInfo));
    return device.Write(req);
  }
  // The check that fails for the next report (0 = valid, -1 = nothing to read).
  int NextCheck(Cmd cmd, int timeoutMs = 0) {
    Report in{};
    if (device.Read(in, timeoutMs) <= 0) return -1;
    const ReportBuffer req = BuildRequest(cmd, Bytes(CommandInfo(cmd).requestInfo));
    return ResponseCheck(req, RequestFrameLength(cmd), std::span(in).subspan(1), ResponseFrameLength(cmd));
  }
  void Faults(const std::function<void(SimFaults&)>& change) {
    SimFaults f = device.Faults();
    change(f);
    device.SetFaults(f);
  }
  SimulatedController controller;
  SimulatedDevice device{controller};
};

TEST(SimulatedDeviceTest, EnumeratesLikeAHidDevice) {
  Sim s;
  auto list = s.device.Enumerate(StandardModel().VendorId(), StandardModel().ProductId());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, SimulatedDevice::kControllerPath);
  EXPECT_TRUE(s.device.Enumerate(0x1234, 0x5678).empty());
  const auto attr = s.device.Attributes();
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr->vendorId, StandardModel().VendorId());
  EXPECT_EQ(attr->productId, StandardModel().ProductId());
  EXPECT_EQ(s.device.Lengths().input, 65);
  EXPECT_EQ(s.device.Lengths().output, 65);

  s.Faults([](SimFaults& f) { f.unrelatedDeviceFirst = true; });
  list = s.device.Enumerate(StandardModel().VendorId(), StandardModel().ProductId());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, SimulatedDevice::kUnrelatedPath);
  ASSERT_TRUE(s.device.Open(SimulatedDevice::kUnrelatedPath));
  EXPECT_NE(s.device.Attributes()->vendorId, StandardModel().VendorId());
  EXPECT_FALSE(s.Send(Cmd::StatusRead));  // only the controller talks
}

TEST(SimulatedDeviceTest, AnswersInOrderWithTheReportIdInFront) {
  Sim s;
  ASSERT_TRUE(s.Send(Cmd::StatusRead));
  ASSERT_TRUE(s.Send(Cmd::MotorRead));
  Report in;
  in.fill(0xEE);
  ASSERT_EQ(s.device.Read(in, 0), 65);
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(in[1], kSOI);
  EXPECT_EQ(in[1 + CID1], CommandInfo(Cmd::StatusRead).cid1);
  EXPECT_EQ(in[64], 0);  // the rest of the report is zero
  EXPECT_EQ(s.NextCheck(Cmd::MotorRead), 0);
  EXPECT_EQ(s.NextCheck(Cmd::MotorRead), -1);
  EXPECT_EQ(s.device.WriteCount(), 2);
  EXPECT_EQ(s.device.LastWritten().size(), 65u);
}

TEST(SimulatedDeviceTest, LatencyAndAQueueLikeHidraw) {
  Sim s;
  s.Faults([](SimFaults& f) { f.latencyMs = 300; });
  ASSERT_TRUE(s.Send(Cmd::BatteryRead));
  EXPECT_EQ(s.NextCheck(Cmd::BatteryRead, 0), -1);    // not there yet
  EXPECT_EQ(s.NextCheck(Cmd::BatteryRead, 2000), 0);  // a later read gets it

  // The ring keeps the newest 64 reports.
  s.Faults([](SimFaults& f) { f.latencyMs = 0; });
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(s.Send(Cmd::StartRead));
  int queued = 0;
  while (s.NextCheck(Cmd::StartRead) == 0) ++queued;
  EXPECT_EQ(queued, 64);

  // Closing the handle drops what was queued.
  ASSERT_TRUE(s.Send(Cmd::StartRead));
  s.device.Close();
  ASSERT_TRUE(s.device.Open(SimulatedDevice::kControllerPath));
  EXPECT_EQ(s.NextCheck(Cmd::StartRead), -1);
}

TEST(SimulatedDeviceTest, FrameOffsetAndInjectedReports) {
  Sim s;
  s.Faults([](SimFaults& f) { f.frameOffset = 2; });
  ASSERT_TRUE(s.Send(Cmd::StatusRead));
  Report in{};
  ASSERT_GT(s.device.Read(in, 0), 0);
  EXPECT_EQ(in[3], kSOI);
  EXPECT_EQ(in[3 + CID1], 0x04);

  std::array<std::uint8_t, 64> data;
  data.fill(0x42);
  s.device.InjectReport(data);
  ASSERT_GT(s.device.Read(in, 0), 0);
  EXPECT_EQ(in[1], 0x42);
  EXPECT_EQ(in[64], 0x42);
}

TEST(SimulatedDeviceTest, EachGarbleCounterHitsExactlyTheNextAnswers) {
  struct Case {
    const char* name;
    int SimFaults::*field;
    int check;
  };
  const Case cases[] = {
      {"corrupted CHKSUM", &SimFaults::corruptChecksumNext, 8},
      {"wrong CID1", &SimFaults::wrongCommandNext, 4},
      {"one INFO byte too many", &SimFaults::wrongLengthNext, 5},
      {"bad EOI", &SimFaults::badEoiNext, 5},
      {"dropped", &SimFaults::dropNext, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim s;
    s.Faults([&](SimFaults& f) { f.*c.field = 2; });
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(s.Send(Cmd::ControllerRead));
      EXPECT_EQ(s.NextCheck(Cmd::ControllerRead), i < 2 ? c.check : 0) << "answer " << i;
    }
    EXPECT_EQ(s.device.Faults().*c.field, 0);
  }
}

TEST(SimulatedDeviceTest, LongerAnswerStillHoldsAWellFormedFrame) {
  Sim s;
  s.Faults([](SimFaults& f) { f.wrongLengthNext = 1; });
  ASSERT_TRUE(s.Send(Cmd::BatteryRead));
  Report in{};
  ASSERT_GT(s.device.Read(in, 0), 0);
  // Valid as a frame with five INFO bytes: only the expected length tells it apart.
  const ReportBuffer req = BuildRequest(Cmd::BatteryRead);
  EXPECT_TRUE(ValidateResponse(req, 9, std::span(in).subspan(1), 14));
}

// What a run of 200 answers looked like: -1 dropped, else the failing check.
std::vector<int> Pattern(const SimFaults& faults) {
  Sim s;
  s.device.SetFaults(faults);
  std::vector<int> out;
  for (int i = 0; i < 200; ++i) {
    s.Send(Cmd::StatusRead);
    out.push_back(s.NextCheck(Cmd::StatusRead));
  }
  return out;
}

TEST(SimulatedDeviceTest, RandomFaultsRepeatForTheSameSeed) {
  SimFaults f;
  f.dropRate = 0.3;
  f.garbleRate = 0.3;
  f.seed = 42;
  const std::vector<int> a = Pattern(f);
  EXPECT_EQ(Pattern(f), a);
  f.seed = 43;
  EXPECT_NE(Pattern(f), a);
  // Both kinds happen, and plenty of good answers in between.
  const auto count = [&](int v) { return std::count(a.begin(), a.end(), v); };
  EXPECT_GT(count(-1), 30);
  EXPECT_GT(count(0), 60);
  EXPECT_GT(count(8), 5);
  EXPECT_GT(count(4), 5);
  EXPECT_GT(count(5), 5);
}

TEST(SimulatedDeviceTest, SilentAndUnopenable) {
  Sim s;
  s.Faults([](SimFaults& f) { f.silent = true; });
  ASSERT_TRUE(s.Send(Cmd::StatusRead));
  EXPECT_EQ(s.NextCheck(Cmd::StatusRead), -1);
  s.device.Close();
  s.Faults([](SimFaults& f) { f.unopenable = true; });
  EXPECT_FALSE(s.device.Open(SimulatedDevice::kControllerPath));
  EXPECT_FALSE(s.device.IsOpen());
}

TEST(SimulatedDeviceTest, UnplugFailsTheHandleAndPlugBringsItBack) {
  Sim s;
  // A read waiting for an answer ends with -1 when the device goes away.
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.device.Unplug();
  });
  Report in{};
  EXPECT_EQ(s.device.Read(in, 10000), -1);
  unplug.join();
  EXPECT_FALSE(s.Send(Cmd::StatusRead));
  EXPECT_FALSE(s.device.Attributes());
  EXPECT_TRUE(s.device.Enumerate(StandardModel().VendorId(), StandardModel().ProductId()).empty());
  EXPECT_FALSE(s.device.Open(SimulatedDevice::kControllerPath));

  s.device.Plug();
  EXPECT_EQ(s.device.Enumerate(StandardModel().VendorId(), StandardModel().ProductId()).size(), 1u);
  ASSERT_TRUE(s.device.Open(SimulatedDevice::kControllerPath));
  ASSERT_TRUE(s.Send(Cmd::StatusRead));
  EXPECT_EQ(s.NextCheck(Cmd::StatusRead), 0);
}

// Garbage of every length, half of it starting like a frame: too short a
// report is refused, the rest is taken and left unanswered as a controller
// would, and a good request afterwards still gets its answer.
TEST(SimulatedDeviceTest, MalformedReportsAreTakenButNeverAnswered) {
  Sim s;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t len = 0; len <= kReportSize; ++len) {
    for (int round = 0; round < 20; ++round) {
      Bytes report(len);
      for (auto& b : report) b = std::uint8_t(byte(rng));
      if (len > 2 && round % 2) report[2] = kSOI;
      EXPECT_EQ(s.device.Write(report), len >= 3) << len;
    }
    Bytes in(len);  // reads into buffers of every size, too; below two bytes is no buffer
    EXPECT_EQ(s.device.Read(in, 0), len < 2 ? -1 : 0) << len;
  }
  ASSERT_TRUE(s.Send(Cmd::StatusRead));
  EXPECT_EQ(s.NextCheck(Cmd::StatusRead), 0);
}

}  // namespace
}  // namespace zepra
