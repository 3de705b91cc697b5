// Which values of a page the controller does not hold yet, and the question asked before they are lost.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/params/ParamWrite.h"
#include "core/screen/Notifier.h"

namespace zepra {

// Per row: whether "Update" would send something other than what the
// controller last gave. A text that cannot be sent counts: it would be lost
// just the same. All false before a valid read.
std::vector<bool> UnsentRows(const GroupEdits& edits, std::span<const ParamRow> rows,
                             std::span<const std::string> texts);

// INFO offsets of a group's option codes (motor type, adjust mode, start options).
std::vector<int> OptionOffsets(const ParamGroup& group);

// How many option codes of `info` (as "Update" would send them) differ from the read `readInfo`.
int UnsentOptions(const ParamGroup& group, std::span<const std::uint8_t> readInfo,
                  std::span<const std::uint8_t> info);

// "Update" with the number of unsent values: "Update (2 unsent)"; the plain caption at 0.
std::string UpdateCaption(const std::string& caption, int unsent);

// Leaving a page with unsent values.
constexpr const char* kLeaveCaption = "Values not written";
enum class LeaveChoice { Write, Discard, Stay };
std::string LeaveQuestion(const ParamGroup& group, int unsent);
// Asks "Write now", "Discard" or "Stay" (no "Write now" when the page cannot
// write); closing the box stays.
LeaveChoice AskLeave(Notifier& notifier, const ParamGroup& group, int unsent, bool canWrite);

}  // namespace zepra
