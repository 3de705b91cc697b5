/*
 * Reads each configuration group's INFO bytes from the controller over the HID link, and writes
 * back the groups that a comparison found differing. ReadGroupInfo is the single read exchange.
 * ReadAllGroups calls it in ConfigGroups() order, and WriteConfiguration calls it again after each
 * acknowledged write to see what the controller actually stored. The outcome types turn the
 * per-group results into lines for people. The stop token is checked before each group and is also
 * passed into every exchange.
 */
#include "core/ConfigTransfer.h"

#include <algorithm>

#include "core/ParamWrite.h"

namespace zepra {

std::optional<InfoBytes> ReadGroupInfo(HidLink& link, const ConfigGroup& group, std::stop_token stop) {
  const Cmd cmd = group.params.read;
  const ReportBuffer request = BuildRequest(cmd);
  std::array<std::uint8_t, kReportDataSize> response{};
  const int len = ResponseFrameLength(cmd);
  // A failed exchange yields nullopt, so a stop during the exchange looks the same as no answer.
  if (!link.Exchange(request, RequestFrameLength(cmd), response, len, ExchangeMode::Read, kExchangeAttempts,
                     Supervise::Yes, stop)
           .ok)
    return std::nullopt;
  // Copies infoSize bytes starting at the INFO offset of the reply. This relies on INFO plus the
  // group's infoSize fitting within kReportDataSize.
  return InfoBytes(response.begin() + INFO, response.begin() + INFO + group.infoSize);
}

ReadAllResult ReadAllGroups(HidLink& link, std::stop_token stop) {
  ReadAllResult out;
  GroupInfos infos;
  const auto all = ConfigGroups();
  // The loop index is also the slot in infos, so slot i holds the group at position i of
  // ConfigGroups().
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (stop.stop_requested()) {
      // A stop or a missing answer returns with infos unset: a partial set is never handed out.
      out.error = std::string("The read was stopped before the ") + all[i].name + " group.";
      return out;
    }
    auto info = ReadGroupInfo(link, all[i], stop);
    if (!info) {
      out.error = std::string("The controller did not answer the read of the ") + all[i].name + " group.";
      return out;
    }
    infos[i] = std::move(*info);
  }
  out.infos = std::move(infos);
  return out;
}

std::string GroupWrite::Text() const {
  const std::string name = group->name;
  // Checked in this order because checked and differences only mean something once the write was
  // acknowledged.
  if (!acknowledged) return name + ": the controller did not acknowledge the write.\n";
  if (!checked) return name + ": written and acknowledged, but the read-back gave no answer, so it is not checked.\n";
  if (differences.empty()) return name + ": written; the read-back matches.\n";
  return name + ": written, but the controller stores other values:\n" + differences + "\n";
}

std::string RestoreOutcome::Text() const {
  std::string out;
  for (const std::string& s : skipped) out += s + ": not written; the controller has no write for this group.\n";
  for (const GroupWrite& w : writes) out += w.Text();
  if (stoppedBefore) out += std::string("Stopped before the ") + stoppedBefore->name + " group was written.\n";
  if (writes.empty() && skipped.empty() && !stoppedBefore)
    out += "Nothing to write: the chosen groups already match the file.\n";
  return out;
}

RestoreOutcome WriteConfiguration(HidLink& link, const ConfigComparison& cmp, const std::vector<std::string>& chosen,
                                  std::stop_token stop) {
  RestoreOutcome out;
  for (const GroupPlan& plan : cmp.groups) {
    const ConfigGroup& g = *plan.group;
    // An empty chosen list selects every group. A group with no differing fields is never written,
    // even when chosen.
    const bool wanted = chosen.empty() || std::find(chosen.begin(), chosen.end(), g.key) != chosen.end();
    if (!wanted || plan.differing == 0) continue;
    if (!g.Writable()) {
      out.skipped.push_back(g.name);
      continue;
    }
    if (stop.stop_requested()) {
      out.stoppedBefore = &g;
      out.ok = false;
      break;
    }
    GroupWrite w;
    w.group = &g;
    const Cmd cmd = *g.params.write;
    const ReportBuffer request = BuildRequest(cmd, plan.write);
    std::array<std::uint8_t, kReportDataSize> response{};
    // The acknowledgement is expected to be the frame overhead plus one byte, retried up to the
    // group's own writeAttempts.
    w.acknowledged = link.Exchange(request, RequestFrameLength(cmd), response, int(kFrameOverhead) + 1,
                                   ExchangeMode::Write, g.params.writeAttempts, Supervise::Yes, stop)
                         .ok;
    if (w.acknowledged) {
      // The read-back runs only after an acknowledgement. If it gets no answer, checked stays
      // false and differences stays empty.
      if (const auto back = ReadGroupInfo(link, g, stop)) {
        w.checked = true;
        w.differences = ReadBackDifferences(g.params, plan.write, *back);
      }
    }
    // Once any write is unacknowledged, unchecked or stored with other values, ok stays false for
    // the rest of the loop.
    out.ok = out.ok && w.acknowledged && w.checked && w.differences.empty();
    out.writes.push_back(std::move(w));
    if (!out.writes.back().acknowledged) break;  // a refusing controller gets nothing more
  }
  // Unwritable groups make ok false only when the caller named groups. With an empty chosen list
  // they are still listed in skipped, but ok stays as the writes left it.
  if (!out.skipped.empty() && chosen.size() > 0) out.ok = false;
  return out;
}

}  // namespace zepra
