// Reading all six groups from the controller and writing a compared configuration back, with the read-back check.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ConfigCompare.h"
#include "link/HidLink.h"

namespace zepra {

// A stop request ends each of these between exchanges and an exchange between
// its attempts; what was not done counts as failed.

// One group's INFO from a read exchange; nullopt without a valid answer.
std::optional<InfoBytes> ReadGroupInfo(HidLink& link, const ConfigGroup& group, std::stop_token stop = {});

struct ReadAllResult {
  std::optional<GroupInfos> infos;
  std::string error;  // names the group that gave no answer
};
ReadAllResult ReadAllGroups(HidLink& link, std::stop_token stop = {});

// Outcome of writing one group.
struct GroupWrite {
  const ConfigGroup* group = nullptr;
  bool acknowledged = false;
  bool checked = false;                  // the read-back gave a valid answer
  std::string differences;               // fields stored otherwise than sent, one line each
  std::string Text() const;              // one line (and the mismatches) for people
};

struct RestoreOutcome {
  std::vector<GroupWrite> writes;
  std::vector<std::string> skipped;  // groups chosen but not writable
  const ConfigGroup* stoppedBefore = nullptr;  // a stop request came before this group was written
  bool ok = true;                    // every write acknowledged and read back as sent
  std::string Text() const;
};

// Writes the chosen groups of a comparison that differ, each followed by a
// read-back; stops at the first write the controller does not acknowledge.
// `chosen` holds group keys; empty means every group.
RestoreOutcome WriteConfiguration(HidLink& link, const ConfigComparison& cmp, const std::vector<std::string>& chosen,
                                  std::stop_token stop = {});

}  // namespace zepra
