// Test page logic: the TestRead poll, reply decoding, the Hall and accelerator steps and "Set".
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include "link/Frame.h"
#include "link/HidLink.h"

namespace zepra {

struct AppContext;

// What the page's indicators show; empty until the first valid reply.
struct TestTexts {
  std::string direction;  // 1056 "FWD" / "REV"
  std::string brake;      // 1057 "BRAKE" / "NO"
  std::string cruise;     // 1058 "CRUISE" / "NO"
  std::string hall;       // 1059 Hall progress
  std::string accelMin;   // 1060 mV
  std::string accelMax;   // 1061 mV
  std::string initial;    // 1064 mV
  std::string finalMv;    // 1065 mV, before the lower limit
  std::string threshold;  // 1066 mV, before the cap
  std::string contactor;  // 1063 "ON" / "OFF"
};

constexpr int kTestReplyInfo = 6;
constexpr int kTestPollWaitMs = 100;
constexpr int kAccelMinStart = 32767;

// Everything the Test page accumulates. Built once with the page and never
// reset, so flags and extremes survive every visit.
class TestLogic {
 public:
  TestLogic();

  std::uint8_t ContactorTestFlag() const { return contactorTestFlag_; }
  // "Test": the next poll carries the other value.
  void ToggleContactor() { contactorTestFlag_ = std::uint8_t(1 - contactorTestFlag_); }

  // The TestRead request with the current ContactorTestFlag and its CHKSUM.
  const ReportBuffer& PollRequest();

  // Applies the six INFO bytes of a validated TestRead reply.
  void Decode(std::span<const std::uint8_t> info);

  // The TestWrite request carrying the limited accelerator values.
  ReportBuffer WriteRequest() const;

  // True once a reply has carried an accelerator reading inside the accepted
  // range, so the values "Set" sends come from a real sweep.
  bool HasValues() const { return hasValues_; }
  bool TestBusy() const { return testBusy_; }
  void SetTestBusy(bool busy) { testBusy_ = busy; }

  const TestTexts& Texts() const { return texts_; }
  bool HallSeen(int bit) const { return hallSeen_[bit]; }
  bool HallDone() const { return hallDone_; }
  int AccelMin() const { return accelMin_; }
  int AccelMax() const { return accelMax_; }
  std::uint16_t AccelInitial() const { return accelInitial_; }
  std::uint16_t AccelFinal() const { return accelFinal_; }
  std::uint16_t AccelThreshold() const { return accelThreshold_; }

 private:
  void HallStep(std::uint8_t hall);
  void AccelStep(int v);

  ReportBuffer pollRequest_;
  std::uint8_t contactorTestFlag_ = 1;
  bool firstSample_ = false;
  std::uint8_t hallReference_ = 0;
  bool hallSeen_[3] = {false, false, false};
  bool hallDone_ = false;
  int accelMin_ = kAccelMinStart;
  int accelMax_ = 0;
  std::uint16_t accelInitial_ = 0;
  std::uint16_t accelFinal_ = 0;
  std::uint16_t accelThreshold_ = 0;
  bool hasValues_ = false;
  bool testBusy_ = false;
  TestTexts texts_;
};

enum class TestPollResult {
  Skipped,       // busy, or the Test page is not current
  NotConnected,  // no controller found
  NoReply,       // nothing within the wait: link closed, supervision failed
  Invalid,       // a reply that failed validation; nothing changes
  Updated,       // a valid reply was decoded
};

struct TestReply {
  TestPollResult result = TestPollResult::Skipped;
  std::array<std::uint8_t, kTestReplyInfo> info{};  // when Updated
};

// The link thread's half of a tick: one exchange of `request`, no retry.
// Skipped when the Test page is no longer the one shown.
TestReply ExchangeTestPoll(AppContext& ctx, const ReportBuffer& request, std::stop_token stop = {});
// The window's half: decodes an Updated reply into the page state.
TestPollResult ApplyTestReply(TestLogic& test, const TestReply& reply);
// One timer tick from start to end, on one thread.
TestPollResult TestPoll(TestLogic& test, AppContext& ctx);

// The question before "Set", with the values it writes; Enter answers No.
constexpr const char* kSetCaption = "Set";
std::string SetQuestion(const TestLogic& test);
bool AskSet(const TestLogic& test, AppContext& ctx);

// The result box of "Set"; shown as a warning when it failed.
void TellSet(AppContext& ctx, const ExchangeResult& result);

}  // namespace zepra
