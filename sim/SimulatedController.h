// A controller in software: answers every command of the table like the real one.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "link/Frame.h"

namespace zepra {

using Bytes = std::vector<std::uint8_t>;

class SimulatedController {
 public:
  explicit SimulatedController(const ControllerModel& model = StandardModel());
  const ControllerModel& Model() const { return model_; }

  // Still mode: the status never moves and always reads the factory status.
  void SetStill(bool still);
  // Answers one request frame (SOI first). Empty when the request is not in
  // the command table or its frame is malformed: a controller stays silent.
  Bytes Answer(std::span<const std::uint8_t> requestFrame);

  // Parameter groups by their read command (ControllerRead ... StartRead), as
  // the standard controller and this one leave the factory.
  static Bytes Factory(Cmd readCmd);
  Bytes FactoryGroup(Cmd readCmd) const;
  Bytes Group(Cmd readCmd) const;
  void SetGroup(Cmd readCmd, Bytes info);
  // Changes one stored word (high byte first) of a group, as another program
  // writing the controller behind the pages' back would.
  void SetGroupWord(Cmd readCmd, std::size_t offset, std::uint16_t value);

  // Fixes the status INFO (22 bytes) or the TestRead reply INFO (6 bytes);
  // nullopt goes back to the generated values.
  void SetStatus(std::optional<Bytes> info);
  void SetTestReply(std::optional<Bytes> info);
  // Acknowledge writes with 0 instead of 1.
  void SetRefuseWrites(bool refuse);
  // Acknowledge a write but store at most `max` in the word at `offset` of the
  // group: a controller that keeps something else than it was sent.
  struct WriteClamp {
    Cmd read;
    std::size_t offset;
    std::uint16_t max;
  };
  void SetWriteClamp(std::optional<WriteClamp> clamp);
  // Never answer this command (nullopt: answer all).
  void SetIgnored(std::optional<Cmd> cmd);

  int WriteCount(Cmd writeCmd) const;
  // Well-formed requests of `cmd` received, answered or not.
  int RequestCount(Cmd cmd) const;
  std::uint8_t ContactorTestFlag() const;
  Bytes LastTestWrite() const;
  // INFO of the last request of a write command, as it came over the wire.
  Bytes LastWrite(Cmd writeCmd) const;

  static Bytes FactoryStatus();
  // The moving status `seconds` after the controller was made (its normal mode).
  static Bytes StatusAt(double seconds);

 private:
  Bytes StatusNow() const;
  Bytes TestReplyNow(std::uint8_t contactorFlag);

  const ControllerModel& model_;
  mutable std::mutex mutex_;
  bool still_ = false;
  bool refuseWrites_ = false;
  std::optional<WriteClamp> clamp_;
  std::optional<Cmd> ignored_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::map<Cmd, Bytes> groups_;
  std::map<Cmd, int> writes_;
  std::map<Cmd, int> requests_;
  std::optional<Bytes> status_;
  std::optional<Bytes> testReply_;
  std::uint8_t contactorFlag_ = 1;
  unsigned testPolls_ = 0;
  Bytes lastTestWrite_;
  std::map<Cmd, Bytes> lastWrites_;
};

}  // namespace zepra
