/*
 * Holds the Test page's state and drives its exchanges. TestLogic builds the TestRead request
 * carrying the contactor flag. It decodes validated replies into indicator texts while tracking
 * Hall changes and accelerator extremes, and builds the TestWrite request from the limited
 * extremes. ExchangeTestPoll does the link's half of a poll and ApplyTestReply the page's half;
 * TestPoll runs both on one thread. SetQuestion, AskSet and TellSet surround "Set" with a
 * confirmation and a result box.
 */
#include "core/session/TestLogic.h"

#include <algorithm>

#include "core/params/ParamWrite.h"
#include "core/screen/PageTable.h"
#include "core/session/AppContext.h"
#include "link/HidLink.h"

namespace zepra {
namespace {

// Position of the first INFO byte in the report buffer, where the contactor flag is written.
constexpr std::size_t kFlagByte = kFrameOffset + INFO;
constexpr const char* kHallIdle = "  ";

// Integer arithmetic truncates: raw 1000 gives "1500", and raw 1001 gives "1501".
std::string Millivolts(int raw) { return std::to_string(raw * 3 / 2); }

}  // namespace

TestLogic::TestLogic() {
  const std::uint8_t info[] = {contactorTestFlag_, 0x00};
  pollRequest_ = BuildRequest(Cmd::TestRead, info);
}

const ReportBuffer& TestLogic::PollRequest() {
  // The flag is rewritten and the request resealed on every call, so a ToggleContactor between
  // polls shows up in the next request.
  pollRequest_[kFlagByte] = contactorTestFlag_;
  SealRequest(pollRequest_);
  return pollRequest_;
}

void TestLogic::Decode(std::span<const std::uint8_t> info) {
  // A reply too short to hold the six bytes leaves every text and extreme as it was.
  if (info.size() < std::size_t(kTestReplyInfo)) return;
  texts_.direction = (info[0] & 0x08) ? "REV" : "FWD";
  texts_.brake = (info[0] & 0x10) ? "BRAKE" : "NO";
  texts_.cruise = (info[1] & 0x40) ? "CRUISE" : "NO";
  // The hall text is reset on each decode; HallStep then overwrites it.
  texts_.hall = kHallIdle;
  HallStep(info[2]);
  AccelStep(ReadWord(&info[3]));
  texts_.contactor = info[5] == 0 ? "ON" : "OFF";
  // Without one reading inside the accepted range, AccelInitial is 32817: no value anyone meant.
  hasValues_ = accelMin_ < kAccelMinStart;
}

void TestLogic::HallStep(std::uint8_t hall) {
  // The first reply only sets the reference. After that, a bit counts as seen once it has differed
  // from that first reading.
  if (!firstSample_) {
    firstSample_ = true;
    hallReference_ = hall;
    return;
  }
  for (int bit = 0; bit < 3; ++bit)
    if (((hall ^ hallReference_) >> bit) & 1) hallSeen_[bit] = true;
  // hallDone_ never clears, so "OK" stays once all three bits have changed.
  if (hallSeen_[0] && hallSeen_[1] && hallSeen_[2]) hallDone_ = true;
  if (hallDone_) {
    texts_.hall = "OK";
    return;
  }
  std::string text = kHallIdle;
  // With only B seen, the text becomes "  -HOLL_B=OK", because it starts from kHallIdle.
  if (hallSeen_[0]) text = "HOLL_A=OK";
  if (hallSeen_[1]) text += "-HOLL_B=OK";
  if (hallSeen_[2]) text += "-HOLL_C=OK";
  texts_.hall = text;
}

void TestLogic::AccelStep(int v) {
  // Only readings from 201 to 4999 can lower the minimum, while any reading can raise the maximum.
  if (v > 200 && v < 5000 && v < accelMin_) accelMin_ = v;
  if (v > accelMax_) accelMax_ = v;
  // Example: min 800 and max 3600 give initial 850, final 3550 and threshold 3700. The final value
  // never drops below initial, and the threshold is capped at 5000.
  const int initial = accelMin_ + 50;
  const int finalRaw = accelMax_ - 50;
  const int thresholdRaw = accelMax_ + 100;
  // Extremes stay within 0..65535, so the limited values fit a word.
  accelInitial_ = std::uint16_t(initial);
  accelFinal_ = std::uint16_t(std::max(finalRaw, initial));
  accelThreshold_ = std::uint16_t(std::min(thresholdRaw, 5000));
  texts_.accelMin = Millivolts(accelMin_);
  texts_.initial = Millivolts(initial);
  texts_.accelMax = Millivolts(accelMax_);
  texts_.finalMv = Millivolts(finalRaw);
  texts_.threshold = Millivolts(thresholdRaw);
}

ReportBuffer TestLogic::WriteRequest() const {
  // The seventh INFO byte is left at zero.
  std::uint8_t info[7] = {};
  WriteWord(&info[0], accelInitial_);
  WriteWord(&info[2], accelFinal_);
  WriteWord(&info[4], accelThreshold_);
  return BuildRequest(Cmd::TestWrite, info);
}

TestReply ExchangeTestPoll(AppContext& ctx, const ReportBuffer& request, std::stop_token stop) {
  TestReply reply;
  // Returns Skipped without touching the link when the Test page is no longer current or a stop
  // was asked for.
  if (ctx.linkThread.Mode() != PollMode::Test || stop.stop_requested()) return reply;
  HidLink& link = ctx.link;
  if (link.EnsureConnected()) link.WriteReport(request);
  // Checked again so a link that dropped during the write reports NotConnected.
  if (!link.EnsureConnected()) {
    reply.result = TestPollResult::NotConnected;
    return reply;
  }
  const ReadStatus st = link.ReadReport(kTestPollWaitMs);
  if (st != ReadStatus::Report) {
    // A device lost mid-read is treated like a silent one: the lamp must go down too.
    link.Close();
    link.Supervision().ExchangeFailed();
    reply.result = TestPollResult::NoReply;
    return reply;
  }
  const auto input = link.InputReport();
  const std::span<const std::uint8_t> frame(input.data() + 1, input.size() - 1);
  // An invalid reply changes neither the link nor supervision.
  if (!ValidateResponse(request, RequestFrameLength(Cmd::TestRead), frame, ResponseFrameLength(Cmd::TestRead))) {
    reply.result = TestPollResult::Invalid;
    return reply;
  }
  link.Supervision().AnswerReceived();
  std::copy_n(frame.begin() + INFO, kTestReplyInfo, reply.info.begin());
  reply.result = TestPollResult::Updated;
  return reply;
}

TestPollResult ApplyTestReply(TestLogic& test, const TestReply& reply) {
  if (reply.result == TestPollResult::Updated) test.Decode(reply.info);
  return reply.result;
}

TestPollResult TestPoll(TestLogic& test, AppContext& ctx) {
  // While the page is busy no exchange happens at all.
  if (test.TestBusy()) return TestPollResult::Skipped;
  return ApplyTestReply(test, ExchangeTestPoll(ctx, test.PollRequest()));
}

std::string SetQuestion(const TestLogic& test) {
  return "Write this accelerator calibration to the controller?\n\nInitial: " + Millivolts(test.AccelInitial()) +
         " mV\nFinal: " + Millivolts(test.AccelFinal()) + " mV\nThreshold: " + Millivolts(test.AccelThreshold()) +
         " mV";
}

bool AskSet(const TestLogic& test, AppContext& ctx) {
  return ctx.notifier.Question(SetQuestion(test), kSetCaption, Notifier::Answer::No);
}

void TellSet(AppContext& ctx, const ExchangeResult& result) {
  // An empty title when the Test page is still current; otherwise the Test page's title is passed
  // to ResultMessage.
  const char* leftPage = ctx.CurrentPage == TestPageIndex ? "" : PageAt(TestPageIndex).title;
  const std::string told =
      ResultMessage(ExchangeMode::Write, result.ok, "Accelerator calibration", leftPage, result.failure);
  if (result.ok)
    ctx.notifier.Message(told);
  else
    ctx.notifier.Warning(told);
}

}  // namespace zepra
