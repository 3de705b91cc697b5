// Fuzz target: a configuration file of any content loaded, compared with a simulated
// controller and written to it: what the comparison plans is what the controller then holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ConfigCompare.h"
#include "core/ConfigFile.h"
#include "core/ConfigTransfer.h"
#include "link/HidLink.h"
#include "sim/SimulatedDevice.h"

using namespace zepra;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConfigLoad load = ParseConfiguration(std::string(reinterpret_cast<const char*>(data), size));
  Check(load.config.has_value() == load.error.empty());
  if (!load.config) return 0;
  const Configuration& file = *load.config;

  SimulatedController controller;
  controller.SetStill(true);
  SimulatedDevice device(controller);
  HidLink link(device, 0);
  const ReadAllResult before = ReadAllGroups(link);
  Check(before.infos.has_value());
  const ConfigComparison cmp = CompareConfiguration(*before.infos, file);
  ComparisonText(cmp, true);
  ComparisonText(cmp, false);

  const RestoreOutcome restore = WriteConfiguration(link, cmp, {});
  Check(restore.ok);
  const ReadAllResult after = ReadAllGroups(link);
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
  return 0;
}
