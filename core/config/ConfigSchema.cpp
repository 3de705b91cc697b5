/*
 * Builds, once per controller model, the configuration view of its parameter groups. Each group
 * keeps its key, name and INFO size, and only its Value and Option rows become fields.
 * ConfigGroups builds that list under a mutex on first use and hands out spans into it, so
 * pointers taken from it stay valid. The Field* functions forward to the parameter tables' raw and
 * display conversions, and FirmwareOf reads the version from the first group that carries it.
 */
#include "core/config/ConfigSchema.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "core/screen/Format.h"

namespace zepra {
namespace {

// Configuration files have always said "°C" where the pages say ℃; files
// written today must still load in the versions already out there.
const char* FileUnit(const char* unit) { return std::string_view(unit) == "\xE2\x84\x83" ? "\xC2\xB0" "C" : unit; }

// Rows with any other role, such as Spare, get no ConfigField. Option rows keep their code names.
std::vector<ConfigGroup> BuildGroups(const ControllerModel& model) {
  std::vector<ConfigGroup> out;
  for (const ParamGroup& g : model.Groups()) {
    ConfigGroup cg{g.key, g.name, g, {}, g.infoSize};
    for (const ParamRow& f : g.fields)
      if (f.role == FieldRole::Value || f.role == FieldRole::Option)
        cg.fields.push_back({f.key, f.label, FileUnit(f.unit), &f, f.codes});
    out.push_back(std::move(cg));
  }
  return out;
}

}  // namespace

std::span<const ConfigGroup> ConfigGroups(const ControllerModel& model) {
  // One set per model, made on first use and kept for the model's life.
  static std::mutex mutex;
  // Keyed by the model's address. Entries are never erased, so the vectors, and spans into them,
  // live as long as the program.
  static std::map<const ControllerModel*, std::unique_ptr<std::vector<ConfigGroup>>> made;
  // The lock is held through the build, so two callers arriving first at once build a single set.
  std::lock_guard lock(mutex);
  auto& groups = made[&model];
  if (!groups) groups = std::make_unique<std::vector<ConfigGroup>>(BuildGroups(model));
  return *groups;
}

const ConfigGroup* FindConfigGroup(std::string_view key, const ControllerModel& model) {
  for (const ConfigGroup& g : ConfigGroups(model))
    if (key == g.key) return &g;
  return nullptr;
}

// Matches by address, so only the ParamGroup objects of this same model are found.
const ConfigGroup* ConfigGroupOf(const ParamGroup& params, const ControllerModel& model) {
  for (const ConfigGroup& g : ConfigGroups(model))
    if (&g.params == &params) return &g;
  return nullptr;
}

int FieldRaw(const ConfigField& f, std::span<const std::uint8_t> info) { return RawValue(*f.row, info); }

// Codes stay as their raw numbers; other fields are decoded by their row's rule.
double FieldValue(const ConfigField& f, int raw) { return f.IsCode() ? double(raw) : DecodeRaw(*f.row, raw); }

std::optional<int> FieldWire(const ConfigField& f, double value) { return EncodeValue(*f.row, value); }

void PutFieldRaw(const ConfigField& f, std::span<std::uint8_t> info, int raw) { PutRaw(*f.row, info, raw); }

double FieldMaxValue(const ConfigField& f) { return DisplayMax(*f.row); }

// to_chars with no format gives the shortest text that reads back exactly: 72.5 gives "72.5" and
// 200.0 gives "200". A failure shows "---".
std::string ValueText(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("---");
}

std::string FieldText(const ConfigField& f, double value) {
  std::string text = ValueText(value);
  for (const CodeName& c : f.codes)
    if (c.code == value) text += std::string(" ") + c.text;
  return text;
}

// The minor number is always two digits: 3 and 7 give "3.07".
std::string FirmwareText(int major, int minor) { return Format("%d.%02d", major, minor); }

// The first group, in model order, that has both version fields and an INFO of full size gives the
// answer; shorter INFOs are passed over.
std::string FirmwareOf(const ControllerModel& model, const GroupInfos& infos) {
  const auto groups = model.Groups();
  for (std::size_t i = 0; i < groups.size() && i < infos.size(); ++i) {
    const ParamRow* major = groups[i].Field("version_major");
    const ParamRow* minor = groups[i].Field("version_minor");
    if (major && minor && infos[i].size() >= std::size_t(groups[i].infoSize))
      return FirmwareText(RawValue(*major, infos[i]), RawValue(*minor, infos[i]));
  }
  return {};
}

}  // namespace zepra
