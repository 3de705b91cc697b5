/*
 * Tests HidLink's exchanges and connection handling against a simulated controller and device. A
 * Rig ties the three together. Each test sets faults, unplugs the device or makes the controller
 * refuse writes, then checks the result's ok flag, attempt count, failure reason and rejected
 * check, the supervision count and whether the link stays connected. Timing tests give the link
 * the full kExchangeWaitMs and use answer latencies within one wait or past it; other rigs wait
 * kShortWaitMs. Connection tests cover enumeration, a dead handle, repeated Close, raw reports for
 * a poller and use from a second thread.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "link/HidLink.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

// The 100 ms wait only matters where lateness is what is tested; elsewhere
// a short wait keeps silent-controller cases fast.
constexpr int kShortWaitMs = 5;

// Members are initialized in declaration order: the device is built on the controller, and the
// link is built on the device in the constructor's list. The link must therefore stay declared
// after both.
struct Rig {
  explicit Rig(int waitMs = kShortWaitMs) : link(device, waitMs) { controller.SetStill(true); }

  // The request info is requestInfo bytes of 0x01. The answer lands in the rig's 64-byte response,
  // which later checks and Info read.
  ExchangeResult Run(Cmd cmd, ExchangeMode mode, int attempts = kExchangeAttempts) {
    const ReportBuffer req = BuildRequest(cmd, Bytes(CommandInfo(cmd).requestInfo, 0x01));
    return link.Exchange(req, RequestFrameLength(cmd), response, ResponseFrameLength(cmd), mode, attempts);
  }
  // Reads the device's current faults, lets the caller change them and stores them back, so a
  // change adds to the faults already set.
  void Faults(const std::function<void(SimFaults&)>& change) {
    SimFaults f = device.Faults();
    change(f);
    device.SetFaults(f);
  }
  // Copies n info bytes that start at offset INFO of the last response.
  Bytes Info(std::size_t n) const { return Bytes(response.begin() + INFO, response.begin() + INFO + std::ptrdiff_t(n)); }

  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link;
  std::array<std::uint8_t, 64> response{};
};

// One row of EachModeAgainstTheSimulator: command, mode, fault setup, and the expected ok flag,
// attempt count and connection state afterwards.
struct ModeCase {
  const char* name;
  Cmd cmd;
  ExchangeMode mode;
  std::function<void(Rig&)> setup;
  bool ok;
  int attempts;
  bool connectedAfter;
  int lastCheck = 0;  // the check that rejected the last answer, when one was rejected
};

// The reason a failed exchange gives, which the result boxes and the pages tell.
TEST(ExchangeTest, FailureSaysWhy) {
  // A mode, a setup that provokes one failure, and the ExchangeFailure the result must report,
  // with None for success.
  struct Case {
    const char* name;
    ExchangeMode mode;
    std::function<void(Rig&)> setup;
    ExchangeFailure failure;
  };
  using M = ExchangeMode;
  // Turns a change of SimFaults into a setup that applies it through Rig::Faults.
  const auto faults = [](std::function<void(SimFaults&)> change) {
    return [change](Rig& r) { r.Faults(change); };
  };
  const Case cases[] = {
      {"clean read", M::Read, [](Rig&) {}, ExchangeFailure::None},
      {"silent read", M::Read, faults([](SimFaults& f) { f.silent = true; }), ExchangeFailure::NoAnswer},
      {"silent write", M::Write, faults([](SimFaults& f) { f.silent = true; }), ExchangeFailure::NoAnswer},
      {"unplugged read", M::Read, [](Rig& r) { r.device.Unplug(); }, ExchangeFailure::NotConnected},
      {"unplugged restore", M::Restore, [](Rig& r) { r.device.Unplug(); }, ExchangeFailure::NotConnected},
      {"garbled read", M::Read, faults([](SimFaults& f) { f.garbleRate = 1.0; }), ExchangeFailure::Garbled},
      {"refused write", M::Write, [](Rig& r) { r.controller.SetRefuseWrites(true); }, ExchangeFailure::Refused},
      {"stalled silent write", M::Write, faults([](SimFaults& f) {
         f.silent = true;
         f.writeStallMs = kWriteStallMs;
       }),
       ExchangeFailure::Stalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    c.setup(r);
    // Each mode uses the controller group's command of that mode.
    const Cmd cmd = c.mode == M::Read ? Cmd::ControllerRead : c.mode == M::Write ? Cmd::ControllerWrite
                                                                                 : Cmd::ControllerRestore;
    // The stalled case gets a single attempt; every other case uses kExchangeAttempts.
    const ExchangeResult res = r.Run(cmd, c.mode, c.failure == ExchangeFailure::Stalled ? 1 : kExchangeAttempts);
    EXPECT_EQ(res.ok, c.failure == ExchangeFailure::None);
    EXPECT_EQ(res.failure, c.failure);
  }
}

TEST(ExchangeTest, EachModeAgainstTheSimulator) {
  const auto none = [](Rig&) {};
  const auto silent = [](Rig& r) { r.Faults([](SimFaults& f) { f.silent = true; }); };
  const auto unplugged = [](Rig& r) { r.device.Unplug(); };
  // Sets one int counter of SimFaults to 1 through a pointer to member. The expected attempts of 2
  // in those rows show one answer spoiled, then a good one.
  const auto once = [](int SimFaults::*field) {
    return [field](Rig& r) { r.Faults([field](SimFaults& f) { f.*field = 1; }); };
  };
  using M = ExchangeMode;
  // The silent rows expect 12 attempts from Run's default, so kExchangeAttempts is 12 here. Three
  // dropped answers give 4 attempts, the fourth being answered. A silent read leaves the link
  // connected, while a silent restore or write does not. lastCheck lists the check number the link
  // reports for the rejected answer: 8, 4, 5 or 1 depending on the fault.
  const ModeCase cases[] = {
      {"read, clean", Cmd::ControllerRead, M::Read, none, true, 1, true},
      {"read, silent", Cmd::ControllerRead, M::Read, silent, false, 12, true},
      {"read, no device", Cmd::ControllerRead, M::Read, unplugged, false, 12, false, 1},
      {"read, corrupted sum", Cmd::MotorRead, M::Read, once(&SimFaults::corruptChecksumNext), true, 2, true, 8},
      {"read, wrong command", Cmd::MotorRead, M::Read, once(&SimFaults::wrongCommandNext), true, 2, true, 4},
      {"read, INFO too long", Cmd::MotorRead, M::Read, once(&SimFaults::wrongLengthNext), true, 2, true, 5},
      {"read, bad EOI", Cmd::MotorRead, M::Read, once(&SimFaults::badEoiNext), true, 2, true, 5},
      {"read, three answers dropped", Cmd::BatteryRead, M::Read,
       [](Rig& r) { r.Faults([](SimFaults& f) { f.dropNext = 3; }); }, true, 4, true},
      {"restore, clean", Cmd::MotorRestore, M::Restore, none, true, 1, true},
      {"restore, corrupted sum", Cmd::MotorRestore, M::Restore, once(&SimFaults::corruptChecksumNext), true, 2,
       true, 8},
      {"restore, silent", Cmd::MotorRestore, M::Restore, silent, false, 12, false},
      {"restore, no device", Cmd::MotorRestore, M::Restore, unplugged, false, 12, false, 1},
      {"write, clean", Cmd::BatteryWrite, M::Write, none, true, 1, true},
      {"write, acknowledgement 0", Cmd::BatteryWrite, M::Write, [](Rig& r) { r.controller.SetRefuseWrites(true); },
       false, 1, false},
      // The garbled acknowledgement still has 1 in byte 6: tried again.
      {"write, corrupted sum, byte 6 set", Cmd::BatteryWrite, M::Write, once(&SimFaults::corruptChecksumNext), true,
       2, true, 8},
      {"write, wrong command, byte 6 set", Cmd::BatteryWrite, M::Write, once(&SimFaults::wrongCommandNext), true, 2,
       true, 4},
      // A garbled refusal has 0 in byte 6: the attempts end at once.
      {"write, corrupted sum, byte 6 zero", Cmd::BatteryWrite, M::Write,
       [](Rig& r) {
         r.controller.SetRefuseWrites(true);
         r.Faults([](SimFaults& f) { f.corruptChecksumNext = 1; });
       },
       false, 1, false, 8},
      {"write, silent", Cmd::BatteryWrite, M::Write, silent, false, 12, false},
      // Nothing read leaves byte 6 at 0, which ends a write at once.
      {"write, no device", Cmd::BatteryWrite, M::Write, unplugged, false, 1, false, 1},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    c.setup(r);
    // Primes supervision to a count of 2. A success must then raise it to 3, and any failure must
    // bring it to 0.
    r.link.Supervision().AnswerReceived();
    r.link.Supervision().OnTick(true);  // 2: neither the start nor the end value
    const ExchangeResult res = r.Run(c.cmd, c.mode);
    EXPECT_EQ(res.ok, c.ok);
    EXPECT_EQ(res.attempts, c.attempts);
    EXPECT_EQ(r.link.Supervision().Count(), c.ok ? 3 : 0);
    EXPECT_EQ(r.link.Connected(), c.connectedAfter);
    if (c.lastCheck) {
      EXPECT_TRUE(res.sawInvalid);
      EXPECT_EQ(res.lastCheck, c.lastCheck);
    }
    // Reads show no message whatever their outcome; writes and restores always get one.
    const char* message = ExchangeMessage(c.mode, res.ok);
    EXPECT_EQ(message == nullptr, c.mode == ExchangeMode::Read);
  }
}

// A clean read copies the 26 info bytes of the controller group.
TEST(ExchangeTest, ReadDeliversTheGroup) {
  Rig r;
  const ExchangeResult res = r.Run(Cmd::ControllerRead, ExchangeMode::Read);
  ASSERT_TRUE(res.ok);
  EXPECT_EQ(r.Info(26), SimulatedController::Factory(Cmd::ControllerRead));
  // Only the expected frame is copied; the rest of the caller's buffer is clear.
  EXPECT_EQ(r.response[35], 0);
  // The request went out as a 65-byte report, the same length as the input report in
  // RawReportsForThePoller.
  EXPECT_EQ(r.device.LastWritten().size(), 65u);
}

TEST(ExchangeTest, WriteStoresAndRestoreResets) {
  Rig r;
  const Bytes values = {0x01, 0x90, 0x02, 0x00};
  ReportBuffer req = BuildRequest(Cmd::BatteryWrite, values);
  // Request frame 13 and acknowledgement frame 10 are passed directly. An accepted write leaves 1
  // at INFO and stores the four values as the battery group, counted once.
  ASSERT_TRUE(r.link.Exchange(req, 13, r.response, 10, ExchangeMode::Write).ok);
  EXPECT_EQ(r.response[INFO], 1);
  EXPECT_EQ(r.controller.Group(Cmd::BatteryRead), values);
  EXPECT_EQ(r.controller.WriteCount(Cmd::BatteryWrite), 1);

  // The restore's answer and the controller's stored group both go back to the factory values.
  ASSERT_TRUE(r.Run(Cmd::BatteryRestore, ExchangeMode::Restore).ok);
  EXPECT_EQ(r.Info(4), SimulatedController::Factory(Cmd::BatteryRead));
  EXPECT_EQ(r.controller.Group(Cmd::BatteryRead), SimulatedController::Factory(Cmd::BatteryRead));
}

TEST(ExchangeTest, WriteCopiesThirtySixBytesAndNoMoreThanTheBufferHolds) {
  // Silence keeps the simulator from answering, so the injected report is the only answer. The
  // connection is opened first so that the report arrives on an open handle.
  Rig r(kExchangeWaitMs);
  r.Faults([](SimFaults& f) { f.silent = true; });
  ASSERT_TRUE(r.link.EnsureConnected());
  // One report: a good acknowledgement followed by bytes that are not part of it.
  std::array<std::uint8_t, 64> report;
  // Filled before the frame is built, so every byte past the acknowledgement frame stays 0xEE.
  report.fill(0xEE);
  BuildResponseFrame(CommandInfo(Cmd::BatteryWrite).cid1, Bytes{1}, report);
  // Arriving after the exchange has started, so it is not taken for a leftover.
  r.device.InjectReport(report, 20);
  ASSERT_TRUE(r.Run(Cmd::BatteryWrite, ExchangeMode::Write).ok);
  // Bytes up to index 35 come from the report and index 36 is left at 0: exactly 36 bytes are
  // copied.
  EXPECT_EQ(r.response[35], 0xEE);
  EXPECT_EQ(r.response[36], 0x00);

  // A caller with a buffer of just the acknowledgement frame.
  r.device.InjectReport(report, 20);
  // A 10-byte buffer takes just the acknowledgement frame, ending with kEOI, and nothing past it.
  std::vector<std::uint8_t> small(10);
  const ReportBuffer req = BuildRequest(Cmd::BatteryWrite, Bytes(4));
  EXPECT_TRUE(r.link.Exchange(req, 13, small, 10, ExchangeMode::Write).ok);
  EXPECT_EQ(small[9], kEOI);
}

TEST(ExchangeTest, WriteNeverTakesAnOldAcknowledgement) {
  Rig r;
  ASSERT_TRUE(r.Run(Cmd::BatteryWrite, ExchangeMode::Write).ok);  // response holds a good ack now
  r.Faults([](SimFaults& f) { f.silent = true; });
  // The good acknowledgement left in response from the first write must not count; the silent
  // write fails and drops the connection.
  EXPECT_FALSE(r.Run(Cmd::BatteryWrite, ExchangeMode::Write).ok);
  EXPECT_FALSE(r.link.Connected());
}

TEST(ExchangeTest, ReadNeverTakesTheLastReportAgain) {
  Rig r;
  ASSERT_TRUE(r.Run(Cmd::ControllerRead, ExchangeMode::Read).ok);
  r.device.Unplug();
  // The input report still held a valid answer to this request.
  const ExchangeResult res = r.Run(Cmd::ControllerRead, ExchangeMode::Read);
  // Fails even though the input report still held a valid answer, and byte 1 of that report has
  // been cleared.
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(r.link.InputReport()[1], 0);
}

TEST(ExchangeTest, AttemptsAsAsked) {
  Rig r;
  r.Faults([](SimFaults& f) { f.silent = true; });
  // A silent controller uses exactly the attempts asked for, one request written per attempt, 8 in
  // all; once it answers again, one attempt is enough.
  EXPECT_EQ(r.Run(Cmd::StartRead, ExchangeMode::Read, 8).attempts, 8);
  EXPECT_EQ(r.device.WriteCount(), 8);
  r.Faults([](SimFaults& f) { f.silent = false; });
  EXPECT_EQ(r.Run(Cmd::StartRead, ExchangeMode::Read, 8).attempts, 1);
}

// A stop that came while the request was being written (a stalled write can
// last long) ends the exchange there: no read, no further attempt, in every mode.
TEST(ExchangeTest, StopDuringTheWriteEndsTheExchangeBeforeItsRead) {
  for (const auto& [cmd, mode] : {std::pair{Cmd::StartRead, ExchangeMode::Read},
                                  std::pair{Cmd::StartWrite, ExchangeMode::Write},
                                  std::pair{Cmd::StartRestore, ExchangeMode::Restore}}) {
    SCOPED_TRACE(int(mode));
    Rig r;
    std::stop_source stop;
    const ReportBuffer req = BuildRequest(cmd, Bytes(CommandInfo(cmd).requestInfo, 0x01));
    // Asked for while the answering controller is being written to.
    struct StopOnWrite final : ReportDevice {
      StopOnWrite(SimulatedDevice& d, std::stop_source& s) : d(d), s(s) {}
      std::vector<DeviceEntry> Enumerate(std::uint16_t v, std::uint16_t p) override { return d.Enumerate(v, p); }
      bool Open(const std::string& path) override { return d.Open(path); }
      bool IsOpen() const override { return d.IsOpen(); }
      std::optional<DeviceAttributes> Attributes() override { return d.Attributes(); }
      ReportLengths Lengths() override { return d.Lengths(); }
      bool Write(std::span<const std::uint8_t> report) override {
        s.request_stop();
        return d.Write(report);
      }
      int Read(std::span<std::uint8_t> report, int timeoutMs) override { return d.Read(report, timeoutMs); }
      void Close() override { d.Close(); }
      DeviceFailure LastFailure() const override { return d.LastFailure(); }
      SimulatedDevice& d;
      std::stop_source& s;
    } device(r.device, stop);
    // A separate link over the wrapper; the rig's own link is not used in this test.
    HidLink link(device, kShortWaitMs);
    const ExchangeResult result =
        link.Exchange(req, RequestFrameLength(cmd), r.response, ResponseFrameLength(cmd), mode, kExchangeAttempts,
                      Supervise::Yes, stop.get_token());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.attempts, 1);
    // The simulator saw one request, so no second attempt was written after the stop.
    EXPECT_EQ(r.device.WriteCount(), 1);
  }
}

TEST(ExchangeTest, LateAnswerIsTakenByTheNextAttempt) {
  Rig r(kExchangeWaitMs);
  // Later than one wait, sooner than two: attempt 1 times out, attempt 2 reads
  // attempt 1's answer. Attempt 2's wait starts after attempt 1's ended, so
  // it always covers the answer; 195 ms leaves room for a slow machine between
  // attempt 1's write and its read.
  r.Faults([](SimFaults& f) { f.latencyMs = 195; });
  // Attempt 1 times out; attempt 2 takes attempt 1's answer, which is valid, so no invalid answer
  // is seen.
  ExchangeResult res = r.Run(Cmd::ControllerRead, ExchangeMode::Read);
  EXPECT_TRUE(res.ok);
  EXPECT_EQ(res.attempts, 2);
  EXPECT_FALSE(res.sawInvalid);

  // The answer to attempt 2 is left queued; the next exchange discards it
  // rather than take it as its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r.Faults([](SimFaults& f) { f.latencyMs = 0; });
  res = r.Run(Cmd::MotorRead, ExchangeMode::Read);
  EXPECT_TRUE(res.ok);
  EXPECT_EQ(res.attempts, 1);
  EXPECT_FALSE(res.sawInvalid);
  // The info bytes are the motor group's, not the controller group left queued by the earlier
  // read.
  EXPECT_EQ(r.Info(14), SimulatedController::Factory(Cmd::MotorRead));
}

// Even when the leftover answer belongs to the same command, the read must show the values set
// after it was queued.
TEST(ExchangeTest, LeftoverAnswerOfTheSameGroupNeverShowsOldValues) {
  Rig r(kExchangeWaitMs);
  r.Faults([](SimFaults& f) { f.latencyMs = 195; });
  ASSERT_TRUE(r.Run(Cmd::BatteryRead, ExchangeMode::Read).ok);  // attempt 2's answer stays queued
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r.Faults([](SimFaults& f) { f.latencyMs = 0; });
  r.controller.SetGroup(Cmd::BatteryRead, Bytes{0x00, 0x64, 0x03, 0x20});
  // The second read must return the values set just before it, not the queued leftover.
  ASSERT_TRUE(r.Run(Cmd::BatteryRead, ExchangeMode::Read).ok);
  EXPECT_EQ(r.Info(4), (Bytes{0x00, 0x64, 0x03, 0x20}));
}

TEST(ExchangeTest, AnswerWithinTheWaitIsTakenAtOnce) {
  Rig r(kExchangeWaitMs);
  // A 60 ms latency lies within one wait, so the first attempt is answered.
  r.Faults([](SimFaults& f) { f.latencyMs = 60; });
  const ExchangeResult res = r.Run(Cmd::ControllerRead, ExchangeMode::Read);
  EXPECT_TRUE(res.ok);
  EXPECT_EQ(res.attempts, 1);
}

TEST(ConnectTest, NoDevice) {
  Rig r;
  r.device.Unplug();
  EXPECT_FALSE(r.link.Connect());
  EXPECT_FALSE(r.link.EnsureConnected());
  EXPECT_FALSE(r.link.Connected());
  // With no device listed, nothing is opened.
  EXPECT_EQ(r.device.OpenCount(), 0);
}

TEST(ConnectTest, ControllerListedAfterAnotherDevice) {
  Rig r;
  r.Faults([](SimFaults& f) { f.unrelatedDeviceFirst = true; });
  EXPECT_TRUE(r.link.Connect());
  EXPECT_EQ(r.device.OpenedPaths(),
            (std::vector<std::string>{SimulatedDevice::kUnrelatedPath, SimulatedDevice::kControllerPath}));
  // The unrelated device is opened first and closed again; the controller is opened second and
  // stays open.
  EXPECT_EQ(r.device.CloseCount(), 1);  // the other device, closed again
  EXPECT_TRUE(r.device.IsOpen());
  // Connect leaves Connected to its callers.
  EXPECT_FALSE(r.link.Connected());
  EXPECT_TRUE(r.Run(Cmd::ControllerRead, ExchangeMode::Read).ok);
}

TEST(ConnectTest, ControllerThatCannotBeOpened) {
  Rig r;
  r.Faults([](SimFaults& f) { f.unopenable = true; });
  EXPECT_FALSE(r.link.Connect());
  EXPECT_FALSE(r.device.IsOpen());
}

TEST(ConnectTest, UnplugAndReplug) {
  Rig r;
  ASSERT_TRUE(r.Run(Cmd::ControllerRead, ExchangeMode::Read).ok);
  r.device.Unplug();
  // The failed read after Unplug drops the connection; after Plug the next exchange reconnects,
  // giving two opens in all.
  EXPECT_FALSE(r.Run(Cmd::ControllerRead, ExchangeMode::Read).ok);
  EXPECT_FALSE(r.link.Connected());
  r.device.Plug();
  EXPECT_TRUE(r.Run(Cmd::ControllerRead, ExchangeMode::Read).ok);
  EXPECT_TRUE(r.link.Connected());
  EXPECT_EQ(r.device.OpenCount(), 2);
}

TEST(ConnectTest, LostHandleIsClosedAndReopenedNeverReadAsData) {
  Rig r;
  ASSERT_TRUE(r.link.EnsureConnected());
  r.device.Unplug();
  r.device.Plug();  // back, but the open handle is dead
  // A dead handle gives Lost, never a report, and the link is no longer connected.
  EXPECT_EQ(r.link.ReadReport(5), ReadStatus::Lost);
  EXPECT_FALSE(r.link.Connected());

  ASSERT_TRUE(r.link.EnsureConnected());
  r.device.Unplug();
  r.device.Plug();
  // Emptying the queue before attempt 1 finds the dead handle and closes it;
  // attempt 1 reconnects and is answered.
  const ExchangeResult res = r.Run(Cmd::ControllerRead, ExchangeMode::Read);
  EXPECT_TRUE(res.ok);
  EXPECT_EQ(res.attempts, 1);
  EXPECT_FALSE(res.sawInvalid);
}

TEST(ConnectTest, CloseIsIdempotent) {
  Rig r;
  ASSERT_TRUE(r.link.EnsureConnected());
  r.link.Close();
  r.link.Close();
  EXPECT_FALSE(r.link.Connected());
  // The second Close does nothing more. A closed link reads NotConnected and refuses writes.
  EXPECT_EQ(r.device.CloseCount(), 1);
  EXPECT_EQ(r.link.ReadReport(5), ReadStatus::NotConnected);
  EXPECT_FALSE(r.link.WriteReport(BuildRequest(Cmd::StatusRead)));
}

TEST(ConnectTest, RawReportsForThePoller) {
  Rig r;
  ASSERT_TRUE(r.link.EnsureConnected());
  // The input report is 65 bytes: byte 0 is 0 and the response frame starts at byte 1, which is
  // why the validation uses subspan(1).
  EXPECT_EQ(r.link.Lengths().input, 65);
  EXPECT_TRUE(r.link.WriteReport(BuildRequest(Cmd::StatusRead)));
  ASSERT_EQ(r.link.ReadReport(20), ReadStatus::Report);
  const auto in = r.link.InputReport();
  EXPECT_EQ(in[0], 0);
  EXPECT_TRUE(ValidateResponse(BuildRequest(Cmd::StatusRead), 9, std::span(in).subspan(1), 31));
  // One answer per request: a second read within 1 ms times out.
  EXPECT_EQ(r.link.ReadReport(1), ReadStatus::Timeout);
  // Clearing zeroes byte 1 of the input report.
  r.link.ClearInputReport();
  EXPECT_EQ(r.link.InputReport()[1], 0);
}

TEST(ConnectTest, ConcurrentUsersDoNotCollide) {
  // A poller-like thread and supervision closing the link while pages exchange.
  Rig r;
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    const ReportBuffer req = BuildRequest(Cmd::StatusRead);
    for (int i = 0; !stop; ++i) {
      r.link.EnsureConnected();
      r.link.WriteReport(req);
      r.link.ReadReport(1);
      (void)r.link.InputReport();
      // The link is closed on every seventh loop, from i = 0, while the main thread runs its
      // exchanges.
      if (i % 7 == 0) r.link.Close();
    }
  });
  // The results of the 100 concurrent reads of 3 attempts each are not checked; the test only asks
  // that everything finishes and that a read succeeds afterwards.
  for (int i = 0; i < 100; ++i) r.Run(Cmd::ControllerRead, ExchangeMode::Read, 3);
  stop = true;
  poller.join();
  EXPECT_TRUE(r.Run(Cmd::ControllerRead, ExchangeMode::Read).ok);
}

TEST(ExchangeMessageTest, OneTextPerOutcome) {
  // The exact texts are checked, spelling included.
  EXPECT_STREQ(ExchangeMessage(ExchangeMode::Write, true), "Setup Successed:");
  EXPECT_STREQ(ExchangeMessage(ExchangeMode::Write, false), "Setup Failed!");
  EXPECT_STREQ(ExchangeMessage(ExchangeMode::Restore, true), "Restore factory settings successfully!");
  EXPECT_STREQ(ExchangeMessage(ExchangeMode::Restore, false), "Failed to restore factory settings!");
  EXPECT_EQ(ExchangeMessage(ExchangeMode::Read, true), nullptr);
  EXPECT_EQ(ExchangeMessage(ExchangeMode::Read, false), nullptr);
}

}  // namespace
}  // namespace zepra
