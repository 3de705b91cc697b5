// The one session with the controller: every group read, write with read-back, restore, read-all and apply.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/config/ConfigCompare.h"
#include "core/config/ConfigSchema.h"
#include "core/screen/WindowTitle.h"
#include "link/HidLink.h"

namespace zepra {

// A group's answer: the exchange's outcome and, when it was valid, the INFO.
struct GroupAnswer {
  ExchangeResult result;
  std::optional<InfoBytes> info;
};

// A write and its read-back.
struct WriteAnswer {
  ExchangeResult result;    // of the write; ok = acknowledged
  GroupAnswer readBack;     // asked only after an acknowledged write
};

struct ReadAllResult {
  std::optional<GroupInfos> infos;
  std::string error;  // names the group that gave no answer, or that the read was stopped
};

// Outcome of writing one group of a configuration.
struct GroupWrite {
  const ConfigGroup* group = nullptr;
  bool acknowledged = false;
  bool checked = false;     // the read-back gave a valid answer
  std::string differences;  // fields stored otherwise than sent, one line each
  std::string Text() const; // one line (and the mismatches) for people
};

struct RestoreOutcome {
  std::vector<GroupWrite> writes;
  std::vector<std::string> skipped;  // groups chosen but not writable
  const ConfigGroup* stoppedBefore = nullptr;  // the program was closing: this group and those after it were not written
  bool ok = true;                    // every write acknowledged and read back as sent
  std::string Text() const;
};

// Runs on the link thread (or a command-line tool's only thread). Every
// operation takes the stop request, which ends the exchange under way and
// stops between exchanges; failures come back as values. The session keeps
// the last image of every group the controller gave, for any thread to read.
class ControllerSession {
 public:
  explicit ControllerSession(HidLink& link) : link_(link) {}
  ControllerSession(const ControllerSession&) = delete;
  ControllerSession& operator=(const ControllerSession&) = delete;

  HidLink& Link() { return link_; }
  const ControllerModel& Model() const { return link_.Model(); }

  GroupAnswer Read(const ParamGroup& group, std::stop_token stop = {});
  // Writes `info` and, when acknowledged, reads the group back.
  WriteAnswer Write(const ParamGroup& group, const InfoBytes& info, std::stop_token stop = {});
  GroupAnswer Restore(const ParamGroup& group, std::stop_token stop = {});
  // Every group in the model's order; stops at the first without an answer.
  ReadAllResult ReadAll(std::stop_token stop = {});
  // Writes the chosen groups of a comparison that differ, each read back;
  // stops at the first write the controller does not acknowledge. `chosen`
  // holds group keys; empty means every group.
  RestoreOutcome Apply(const ConfigComparison& cmp, const std::vector<std::string>& chosen,
                       std::stop_token stop = {});
  // The Test page's "Set": one write of the accelerator calibration that
  // leaves link supervision alone and closes the link when it fails.
  ExchangeResult SetAccelerator(const ReportBuffer& request, std::stop_token stop = {});

  // What the controller last gave for a group in a read (or a write's
  // read-back); nullopt before that or after an unchecked write.
  std::optional<InfoBytes> LastImage(const ParamGroup& group) const;
  // A field of the last image in display units.
  std::optional<double> LastValue(std::string_view group, std::string_view field) const;
  // The firmware of the last Start read.
  std::optional<FirmwareVersion> Firmware() const;
  // The link went: the next controller plugged in may run other firmware.
  void ForgetFirmware();

 private:
  // One exchange of `cmd` with the lengths the model gives it.
  ExchangeResult Send(Cmd cmd, const ReportBuffer& request, ExchangeMode mode, int attempts, Supervise supervise,
                      std::span<std::uint8_t> response, std::stop_token stop);
  GroupAnswer Exchange(const ParamGroup& group, Cmd cmd, ExchangeMode mode, std::stop_token stop);
  void Keep(const ParamGroup& group, const std::optional<InfoBytes>& info);

  HidLink& link_;
  mutable std::mutex mutex_;
  std::map<std::string, InfoBytes> images_;  // by group key
  std::optional<FirmwareVersion> firmware_;   // only a read tells it
};

}  // namespace zepra
