// A configuration file against what the controller holds: the differing fields and the writes that would remove them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/config/ConfigFile.h"

namespace zepra {

struct FieldCompare {
  const ConfigGroup* group;
  const ConfigField* field;
  std::string controller;  // value text of what the controller holds
  std::string file;        // value text of what would be written
  bool differs = false;
};

// What writing one group would send. `write` is the controller's INFO with
// the file's fields laid over it: a file value equal to the decoding of its
// saved raw value goes as that raw value, any other value is encoded like a
// typed one. The firmware version travels as the controller reports it.
struct GroupPlan {
  const ConfigGroup* group = nullptr;
  InfoBytes current;
  InfoBytes write;
  int differing = 0;  // fields
};

struct ConfigComparison {
  std::vector<FieldCompare> rows;                    // every field, in group order
  std::vector<GroupPlan> groups;
  std::vector<std::string> warnings;                 // firmware differs, unwritable group differs
  int DifferingFields() const;
  bool Equal() const { return DifferingFields() == 0; }
  // "3 fields differ in 2 groups: Controller, Battery." or that nothing differs.
  std::string Summary() const;
};

ConfigComparison CompareConfiguration(const GroupInfos& controller, const Configuration& file,
                                      const ControllerModel& model = StandardModel());

// The comparison as plain text: differing rows (all rows with `all`), then the summary.
std::string ComparisonText(const ConfigComparison& cmp, bool all);

}  // namespace zepra
