/*
 * Carries every parameter-group exchange with the controller through one HidLink and remembers
 * what the controller last reported. Send takes a command's frame lengths from the model; Exchange
 * adds the retry count and cuts the group's INFO from the response; Read, Write and Restore build
 * on it. A successful Read stores the image under the group key and, for a group with version
 * fields, the firmware; Write drops the image and then reads back. ReadAll and Apply walk the
 * groups in order, checking the stop request between them. One mutex guards the image map and the
 * firmware, so other threads may read them.
 */
#include "core/session/ControllerSession.h"

#include <algorithm>

#include "core/params/ParamWrite.h"

namespace zepra {

ExchangeResult ControllerSession::Send(Cmd cmd, const ReportBuffer& request, ExchangeMode mode, int attempts,
                                       Supervise supervise, std::span<std::uint8_t> response, std::stop_token stop) {
  const ControllerModel& model = Model();
  return link_.Exchange(request, model.RequestFrameLength(cmd), response, model.ResponseFrameLength(cmd), mode,
                        attempts, supervise, stop);
}

GroupAnswer ControllerSession::Exchange(const ParamGroup& group, Cmd cmd, ExchangeMode mode, std::stop_token stop) {
  GroupAnswer a;
  std::array<std::uint8_t, kReportDataSize> response{};
  a.result = Send(cmd, BuildRequest(Model(), cmd), mode, kExchangeAttempts, Supervise::Yes, response, stop);
  // The INFO is the group's infoSize bytes starting at offset INFO in the response; a failed
  // exchange leaves info empty.
  if (a.result.ok) a.info = InfoBytes(response.begin() + INFO, response.begin() + INFO + group.infoSize);
  return a;
}

// A null `info` erases the image, so LastImage gives nullopt until the next successful read.
void ControllerSession::Keep(const ParamGroup& group, const std::optional<InfoBytes>& info) {
  std::lock_guard lock(mutex_);
  if (info)
    images_[group.key] = *info;
  else
    images_.erase(group.key);
}

GroupAnswer ControllerSession::Read(const ParamGroup& group, std::stop_token stop) {
  GroupAnswer a = Exchange(group, group.read, ExchangeMode::Read, stop);
  if (!a.info) return a;
  Keep(group, a.info);
  const ParamRow* major = group.Field("version_major");
  const ParamRow* minor = group.Field("version_minor");
  // Only a group that defines both version fields sets the firmware, taken as the raw values of
  // those fields.
  if (major && minor) {
    std::lock_guard lock(mutex_);
    firmware_ = FirmwareVersion{RawValue(*major, *a.info), RawValue(*minor, *a.info)};
  }
  return a;
}

GroupAnswer ControllerSession::Restore(const ParamGroup& group, std::stop_token stop) {
  // The image stays the last read: the Revise page computes with the limit the
  // controller last reported, and what stood before a restore is still known.
  return Exchange(group, group.restore, ExchangeMode::Restore, stop);
}

WriteAnswer ControllerSession::Write(const ParamGroup& group, const InfoBytes& info, std::stop_token stop) {
  WriteAnswer w;
  // A group without a write command returns at once, with no exchange made and an empty read-back.
  if (!group.write) return w;
  const Cmd cmd = *group.write;
  std::array<std::uint8_t, kReportDataSize> response{};
  w.result = Send(cmd, BuildRequest(Model(), cmd, info), ExchangeMode::Write, group.writeAttempts, Supervise::Yes,
                  response, stop);
  if (!w.result.ok) return w;
  // Acknowledged: the controller holds the sent values or something else, and
  // until the read-back says which, no earlier image of it is true.
  Keep(group, std::nullopt);
  // A stop that arrives after the acknowledge skips the read-back, leaving readBack without info,
  // which Apply reports as unchecked.
  if (!stop.stop_requested()) w.readBack = Read(group, stop);
  return w;
}

ReadAllResult ControllerSession::ReadAll(std::stop_token stop) {
  ReadAllResult out;
  GroupInfos infos;
  // Stops at the first group that is not read, so infos holds either every group in model order or
  // nothing at all.
  for (const ParamGroup& g : Model().Groups()) {
    if (stop.stop_requested()) {
      out.error = std::string("The read was stopped before the ") + g.name + " group.";
      return out;
    }
    GroupAnswer a = Read(g, stop);
    if (!a.info) {
      out.error = std::string("The controller did not answer the read of the ") + g.name + " group.";
      return out;
    }
    infos.push_back(std::move(*a.info));
  }
  out.infos = std::move(infos);
  return out;
}

std::string GroupWrite::Text() const {
  const std::string name = group->name;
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

RestoreOutcome ControllerSession::Apply(const ConfigComparison& cmp, const std::vector<std::string>& chosen,
                                        std::stop_token stop) {
  RestoreOutcome out;
  for (const GroupPlan& plan : cmp.groups) {
    const ConfigGroup& g = *plan.group;
    // An empty `chosen` selects every group; a group with no differing fields is never written.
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
    const WriteAnswer a = Write(g.params, plan.write, stop);
    GroupWrite w;
    w.group = &g;
    w.acknowledged = a.result.ok;
    if (a.readBack.info) {
      w.checked = true;
      w.differences = ReadBackDifferences(g.params, plan.write, *a.readBack.info);
    }
    // ok stays true only while every write so far was acknowledged, read back and matched.
    out.ok = out.ok && w.acknowledged && w.checked && w.differences.empty();
    out.writes.push_back(std::move(w));
    if (!out.writes.back().acknowledged) break;  // a refusing controller gets nothing more
  }
  // Skipped groups fail the outcome only when the caller named groups; with an empty `chosen`,
  // groups that cannot be written are passed over quietly.
  if (!out.skipped.empty() && chosen.size() > 0) out.ok = false;
  return out;
}

ExchangeResult ControllerSession::SetAccelerator(const ReportBuffer& request, std::stop_token stop) {
  std::array<std::uint8_t, kReportDataSize> response{};
  const ExchangeResult r =
      Send(Cmd::TestWrite, request, ExchangeMode::Write, kExchangeAttempts, Supervise::No, response, stop);
  // Any failed set closes the link, unlike the group writes, which only return their failure.
  if (!r.ok) link_.Close();
  return r;
}

std::optional<InfoBytes> ControllerSession::LastImage(const ParamGroup& group) const {
  std::lock_guard lock(mutex_);
  const auto it = images_.find(group.key);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> ControllerSession::LastValue(std::string_view group, std::string_view field) const {
  const ParamGroup* g = Model().Group(group);
  const ParamRow* f = g ? g->Field(field) : nullptr;
  if (!f) return std::nullopt;
  const auto image = LastImage(*g);
  if (!image) return std::nullopt;
  // The raw field is read from the stored image and converted to display units by DecodeRaw; an
  // unknown group or field, or no image yet, gives nullopt.
  return DecodeRaw(*f, RawValue(*f, *image));
}

std::optional<FirmwareVersion> ControllerSession::Firmware() const {
  std::lock_guard lock(mutex_);
  return firmware_;
}

void ControllerSession::ForgetFirmware() {
  std::lock_guard lock(mutex_);
  firmware_.reset();
}

}  // namespace zepra
