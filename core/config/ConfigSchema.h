// The six parameter groups as a configuration sees them: stable keys, labels, units and value rules per field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params/ParamTables.h"

namespace zepra {

using InfoBytes = std::vector<std::uint8_t>;

// A field as a configuration holds it: a Value or an Option field of its group.
struct ConfigField {
  const char* key;    // stable name in files and on the command line
  const char* label;  // the page's label
  const char* unit;   // as files spell it; "" for counts and codes
  const ParamRow* row;
  std::span<const CodeName> codes = {};

  int InfoOffset() const { return row->infoOffset; }
  bool IsCode() const { return row->role == FieldRole::Option; }
};

struct ConfigGroup {
  const char* key;   // "controller"
  const char* name;  // "Controller", as its tab
  const ParamGroup& params;
  std::vector<ConfigField> fields;  // in INFO order
  int infoSize;                     // bytes of the read answer's INFO
  bool Writable() const { return params.write.has_value(); }
};

// The groups of a model in its order (Controller, Motor, Accelerator, Revise,
// Battery, Start for the standard one). Made once per model and kept, so a
// model must live as long as the program (models are made once, as statics).
std::span<const ConfigGroup> ConfigGroups(const ControllerModel& model = StandardModel());
const ConfigGroup* FindConfigGroup(std::string_view key, const ControllerModel& model = StandardModel());
// The group whose page uses this parameter group; null for none.
const ConfigGroup* ConfigGroupOf(const ParamGroup& params, const ControllerModel& model = StandardModel());

// Each group's INFO as read, in ConfigGroups() order.
using GroupInfos = std::vector<InfoBytes>;

// Raw wire value of a field in a group's INFO.
int FieldRaw(const ConfigField& f, std::span<const std::uint8_t> info);
// Value in display units of a raw wire value.
double FieldValue(const ConfigField& f, int raw);
// Wire value of a display value by the rules of typed values (scale, truncate
// toward zero), or nullopt when the field cannot carry it.
std::optional<int> FieldWire(const ConfigField& f, double value);
void PutFieldRaw(const ConfigField& f, std::span<std::uint8_t> info, int raw);
// Largest display value a field carries.
double FieldMaxValue(const ConfigField& f);

// A value as people read it: the shortest decimal text ("72.5", "200"), and
// for a code its name when it has one ("1 BLDCM").
std::string ValueText(double value);
std::string FieldText(const ConfigField& f, double value);

// "3.07" style firmware text.
std::string FirmwareText(int major, int minor);
// The firmware a model's groups report ("3.07"); "" when no group carries it.
std::string FirmwareOf(const ControllerModel& model, const GroupInfos& infos);

}  // namespace zepra
