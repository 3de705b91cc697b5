// Fuzz target: a configuration file loaded, compared with a simulated controller and
// written to it: what the comparison plans is what the controller then holds. The
// input is taken once as the file and once as edits of a controller's saved file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config/ConfigCompare.h"
#include "core/config/ConfigFile.h"
#include "core/screen/Format.h"
#include "core/session/ControllerSession.h"
#include "link/HidLink.h"
#include "sim/SimulatedDevice.h"

using namespace zepra;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Most mutations of a whole file break its JSON or its info bytes; edits of the
// values alone reach the comparison and the writes with odd numbers far more often.
std::string EditedSavedFile(FuzzedDataProvider& in) {
  static const std::string saved = [] {
    GroupInfos infos;
    for (const ConfigGroup& g : ConfigGroups()) infos.push_back(SimulatedController::Factory(g.params.read));
    return ConfigurationJson(ConfigurationOf(infos, "2026-12-12T10:00:00", "zepra"));
  }();
  std::string text = saved;
  const auto groups = ConfigGroups();
  for (int edits = in.ConsumeIntegralInRange(1, 8); edits > 0 && in.remaining_bytes() > 0; --edits) {
    const ConfigGroup& g = groups[in.ConsumeIntegralInRange<std::size_t>(0, groups.size() - 1)];
    const ConfigField& f = g.fields[in.ConsumeIntegralInRange<std::size_t>(0, g.fields.size() - 1)];
    std::string number;
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: number = std::to_string(in.ConsumeIntegralInRange(-70000, 70000)); break;
      case 1: {
        const double n = in.ConsumeIntegralInRange(-7000000, 7000000);
        number = Format("%.17g", n / in.ConsumeIntegralInRange(1, 1000));
        break;
      }
      default: number = Format("%.17g", in.ConsumeFloatingPoint<double>()); break;
    }
    std::size_t at = text.find(std::string("\"") + g.key + "\": {");
    at = text.find(std::string("\"") + f.key + "\": {", at);
    at = text.find("\"value\": ", at) + 9;
    text.replace(at, text.find_first_of(",}", at) - at, number);
  }
  return text;
}

void RoundTrip(const std::string& text) {
  const ConfigLoad load = ParseConfiguration(text);
  Check(load.config.has_value() == load.error.empty());
  if (!load.config) return;
  const Configuration& file = *load.config;

  // One link for all runs: connecting costs more than the rest of a run.
  static SimulatedController controller;
  static SimulatedDevice device(controller);
  static HidLink link(device, 0);
  static ControllerSession session(link);
  controller.SetStill(true);
  for (const ConfigGroup& g : ConfigGroups()) controller.SetGroup(g.params.read, SimulatedController::Factory(g.params.read));
  const ReadAllResult before = session.ReadAll();
  Check(before.infos.has_value());
  const ConfigComparison cmp = CompareConfiguration(*before.infos, file);
  ComparisonText(cmp, true);
  ComparisonText(cmp, false);

  const RestoreOutcome restore = session.Apply(cmp, {});
  Check(restore.ok);
  const ReadAllResult after = session.ReadAll();
  Check(after.infos.has_value());
  const ConfigComparison again = CompareConfiguration(*after.infos, file);
  for (std::size_t i = 0; i < cmp.groups.size(); ++i) {
    const GroupPlan& plan = cmp.groups[i];
    const bool written = plan.group->Writable() && plan.differing > 0;
    // The controller holds exactly the planned bytes of a written group and keeps every other group.
    Check((*after.infos)[i] == (written ? plan.write : (*before.infos)[i]));
    if (plan.group->Writable()) Check(again.groups[i].differing == 0);
    else Check(again.groups[i].differing == plan.differing);
  }

  // A backup of what the controller now holds loads back and matches it.
  const ConfigLoad backup = ParseConfiguration(ConfigurationJson(ConfigurationOf(*after.infos, "2026-12-12T10:00:00", "zepra")));
  Check(backup.config.has_value());
  Check(CompareConfiguration(*after.infos, *backup.config).Equal());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoundTrip(std::string(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider in(data, size);
  RoundTrip(EditedSavedFile(in));
  return 0;
}
