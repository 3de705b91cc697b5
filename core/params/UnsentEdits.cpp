/*
 * Works out which values of a page the controller does not hold yet. It encodes the current texts
 * as Update would and compares the raw values with the last read. UnsentOptions counts differing
 * option bytes, and AskLeave offers the leave choices through the Notifier.
 */
#include "core/params/UnsentEdits.h"

#include <algorithm>

namespace zepra {

std::vector<bool> UnsentRows(const GroupEdits& edits, std::span<const ParamRow> rows,
                             std::span<const std::string> texts) {
  std::vector<bool> unsent(rows.size(), false);
  if (!edits.Loaded()) return unsent;
  std::vector<std::string> t(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    t[i] = i < texts.size() ? texts[i] : std::string();
    // A refused text is unsent; its base stands in so the others can be compared.
    if (edits.Touched(i, t[i]) && !EncodeField(rows[i], t[i]).wire) {
      unsent[i] = true;
      t[i] = edits.BaseText(i);
    }
  }
  const auto read = edits.Info();
  std::vector<std::uint8_t> info(read.begin(), read.end());
  // If the remaining texts still cannot encode, only the refused rows are marked.
  if (!edits.Encode(t, info).ok) return unsent;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (RawValue(rows[i], info) != RawValue(rows[i], read)) unsent[i] = true;
  return unsent;
}

std::vector<int> OptionOffsets(const ParamGroup& group) {
  std::vector<int> out;
  for (const ParamRow& f : group.fields)
    if (f.role == FieldRole::Option) out.push_back(f.infoOffset);
  return out;
}

int UnsentOptions(const ParamGroup& group, std::span<const std::uint8_t> readInfo,
                  std::span<const std::uint8_t> info) {
  int n = 0;
  for (int at : OptionOffsets(group)) {
    const auto i = std::size_t(at);
    // Offsets outside either buffer are not counted.
    if (i < readInfo.size() && i < info.size() && readInfo[i] != info[i]) ++n;
  }
  return n;
}

std::string UpdateCaption(const std::string& caption, int unsent) {
  return unsent > 0 ? caption + " (" + std::to_string(unsent) + " unsent)" : caption;
}

std::string LeaveQuestion(const ParamGroup& group, int unsent) {
  // "1 value", but "0 values" and "3 values".
  const std::string values = unsent == 1 ? "1 value" : std::to_string(unsent) + " values";
  return "The " + std::string(group.name) + " page has " + values +
         " that the controller does not hold yet.\nWrite them now, discard them, or stay on the page?";
}

LeaveChoice AskLeave(Notifier& notifier, const ParamGroup& group, int unsent, bool canWrite) {
  std::vector<LeaveChoice> offered;
  if (canWrite) offered.push_back(LeaveChoice::Write);
  offered.push_back(LeaveChoice::Discard);
  offered.push_back(LeaveChoice::Stay);
  std::vector<std::string> labels;
  for (LeaveChoice c : offered)
    labels.push_back(c == LeaveChoice::Write ? "Write now" : c == LeaveChoice::Discard ? "Discard" : "Stay");
  // Stay is always last; with canWrite false only Discard and Stay are offered, so stay is 1.
  const int stay = int(offered.size()) - 1;
  const int i = notifier.Choose(LeaveQuestion(group, unsent), kLeaveCaption, labels, stay, stay);
  // An index outside 0..stay falls back to Stay.
  return offered[std::size_t(i >= 0 && i <= stay ? i : stay)];
}

}  // namespace zepra
