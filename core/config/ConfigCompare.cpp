/*
 * Compares a loaded configuration with the INFO bytes read from a controller, one group at a time.
 * For each group of the model, CompareConfiguration builds a plan whose write bytes are the
 * controller's bytes with spare fields zeroed and each file field laid over them. It also makes
 * one display row per field, plus warnings when the firmware differs or when a differing group has
 * no write. DifferingFields and Summary count the plans' differing fields, and ComparisonText lays
 * the warnings, rows and summary out as aligned columns.
 */
#include "core/config/ConfigCompare.h"

#include <algorithm>

#include "core/screen/Format.h"
#include "core/screen/ShownText.h"

namespace zepra {

// Sums the per-group counts kept in the plans. Equal() is defined by this count, not by the rows'
// flags.
int ConfigComparison::DifferingFields() const {
  int n = 0;
  for (const GroupPlan& g : groups) n += g.differing;
  return n;
}

std::string ConfigComparison::Summary() const {
  const int fields = DifferingFields();
  if (fields == 0) return "The controller holds the file's configuration: no field differs.";
  std::string names;
  int count = 0;
  for (const GroupPlan& g : groups) {
    if (g.differing == 0) continue;
    // Only groups with at least one difference are named, comma-separated, in group order.
    names += std::string(count ? ", " : "") + g.group->name;
    ++count;
  }
  // Agreement by count: 1 field in 1 group gives "1 field differs in 1 group: ...", and 3 fields
  // in 2 groups give "3 fields differ in 2 groups: ...".
  return Format("%d field%s differ%s in %d group%s: ", fields, fields == 1 ? "" : "s", fields == 1 ? "s" : "", count,
                count == 1 ? "" : "s") +
         names + ".";
}

ConfigComparison CompareConfiguration(const GroupInfos& controller, const Configuration& file,
                                      const ControllerModel& model) {
  ConfigComparison cmp;
  const auto all = ConfigGroups(model);
  cmp.groups.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const ConfigGroup& g = all[i];
    GroupPlan& plan = cmp.groups[i];
    plan.group = &g;
    // A controller list shorter than the model's groups leaves current empty. The resize then
    // fills it with zeros up to infoSize, or cuts a longer one, so later reads stay within
    // infoSize bytes.
    if (i < controller.size()) plan.current = controller[i];
    plan.current.resize(std::size_t(g.infoSize));
    plan.write = plan.current;
    // Spare bytes go as 0, as the pages send them.
    for (const ParamRow& f : g.params.fields)
      if (f.role == FieldRole::Spare) PutRaw(f, plan.write, 0);
    for (std::size_t k = 0; k < g.fields.size(); ++k) {
      const ConfigField& f = g.fields[k];
      const FileField& v = file.groups[i].fields[k];
      // The loader has refused every value the field cannot carry.
      const int wire = v.value == FieldValue(f, v.raw) ? v.raw : FieldWire(f, v.value).value_or(v.raw);
      PutFieldRaw(f, plan.write, wire);
      const int now = FieldRaw(f, plan.current);
      // Wire values are compared, not display texts, so two raws that print alike still count as
      // differing.
      FieldCompare row{&g, &f, FieldText(f, FieldValue(f, now)), FieldText(f, FieldValue(f, wire)), wire != now};
      // A value the wire cannot hold exactly is shown as the file has it and as it would land.
      if (FieldValue(f, wire) != v.value) row.file = ValueText(v.value) + " (sent as " + row.file + ")";
      if (row.differs) ++plan.differing;
      cmp.rows.push_back(std::move(row));
    }
    // One warning per differing group that has no write; its plan is still built and counted.
    if (plan.differing && !g.Writable())
      cmp.warnings.push_back(std::string(g.name) + " differs but cannot be written: the controller has no write for it.");
  }
  // An empty firmware text (no group carries it) skips the check. A mismatch is put first among
  // the warnings.
  if (const std::string fw = FirmwareOf(model, controller); !fw.empty()) {
    if (fw != file.firmware)
      cmp.warnings.insert(cmp.warnings.begin(),
                          "The file was saved from firmware " + ShownText(file.firmware) + "; the controller runs " + fw + ".");
  }
  return cmp;
}

std::string ComparisonText(const ConfigComparison& cmp, bool all) {
  // The starting widths are the header words' own lengths: "field" 5, "controller" 10, "file" 4.
  std::size_t wLabel = 5, wCtl = 10, wFile = 4;
  for (const FieldCompare& r : cmp.rows) {
    if (!all && !r.differs) continue;
    // The label column holds group name and field label joined by one space.
    wLabel = std::max(wLabel, std::string(r.group->name).size() + 1 + std::string(r.field->label).size());
    wCtl = std::max(wCtl, r.controller.size());
    wFile = std::max(wFile, r.file.size());
  }
  const auto pad = [](std::string s, std::size_t w) {
    // Pads only; a text longer than w is kept whole, so widths from the first pass fit every row.
    s.resize(std::max(s.size(), w), ' ');
    return s;
  };
  std::string out;
  for (const std::string& w : cmp.warnings) out += "warning: " + w + "\n";
  // The header is printed only when a row will follow: with all, or when something differs.
  if (all || !cmp.Equal())
    out += "  " + pad("field", wLabel) + "  " + pad("controller", wCtl) + "  " + pad("file", wFile) + "  unit\n";
  for (const FieldCompare& r : cmp.rows) {
    if (!all && !r.differs) continue;
    // Differing rows start with "* ", the others with two spaces; trailing padding is trimmed
    // afterwards.
    std::string line = std::string(r.differs ? "* " : "  ") +
                       pad(std::string(r.group->name) + " " + r.field->label, wLabel) + "  " + pad(r.controller, wCtl) +
                       "  " + pad(r.file, wFile) + "  " + r.field->unit;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  // The summary always ends the text, even when no row was printed.
  out += cmp.Summary() + "\n";
  return out;
}

}  // namespace zepra
