/*
 * Builds, for each controller model, the list of fields explained by tooltips and the Help page,
 * and derives each field's limits, unit and tooltip text. AllFields walks the pages in order,
 * taking the model's parameter-group rows and then that page's entries from kControls. FieldHelps
 * caches the result per model. FieldTooltip and HelpRowPlace index HelpRows() directly and find a
 * row's section in kHeadings, so both tables must follow the Help page's row order.
 */
#include "core/screen/FieldHelp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

#include "core/screen/HelpRows.h"
#include "core/screen/PageTable.h"

namespace zepra {
namespace {

using K = FieldKind;
// The helpRow of a control that no Help row explains.
constexpr int kNone = -1;

// The controls beside the parameter groups' fields, whose help the model holds.
// The Help page names some otherwise than their pages do and has no row for
// some; those carry a note of our own.
constexpr FieldHelp kControls[] = {

    {MotorPageIndex, K::Radio, 1041, "BLDCM", kNone, "Brushless DC motor; sent as motor type 1.", ""},
    {MotorPageIndex, K::Radio, 1040, "PMSM", kNone, "Permanent-magnet synchronous motor; sent as motor type 0.", ""},
    {MotorPageIndex, K::Radio, 1067, "ACIM", kNone, "AC induction motor; sent as motor type 2.", ""},

    {AcceleratorPageIndex, K::Radio, 1059, "Linearity adjust", 25, "Sent as adjust mode 1.", ""},
    {AcceleratorPageIndex, K::Radio, 1060, "Index adjust", 26, "Sent as adjust mode 2.", ""},
    {AcceleratorPageIndex, K::Radio, 1033, "Hall", kNone,
     "Fills the three voltages with typical values of a Hall sensor; nothing is sent before \"Update\".", ""},
    {AcceleratorPageIndex, K::Radio, 1034, "3-Wire Resistance", kNone,
     "Fills the three voltages with typical values of a 3-wire resistance sensor; nothing is sent before "
     "\"Update\".",
     ""},
    {AcceleratorPageIndex, K::Radio, 1035, "2-Wire Resistance", kNone,
     "Fills the three voltages with typical values of a 2-wire resistance sensor; nothing is sent before "
     "\"Update\".",
     ""},



    {StartPageIndex, K::Radio, 1037, "Accelerator is zero", kNone,
     "The motor may start only while the accelerator is at zero; sent as start mode 0.", ""},
    {StartPageIndex, K::Radio, 1038, "Neither", kNone, "No start condition; sent as start mode 1.", ""},
    {StartPageIndex, K::Radio, 1039, "Torque control", kNone, "The accelerator sets the torque; control mode 0.", ""},
    {StartPageIndex, K::Radio, 1040, "Power control", kNone, "The accelerator sets the power; control mode 1.", ""},
    {StartPageIndex, K::Radio, 1041, "Speed control", kNone, "The accelerator sets the speed; control mode 2.", ""},
    {StartPageIndex, K::Check, 1055, "Auto hold", kNone, "Auto hold on (sent as 1) or off (0).", ""},

    {VehiclePageIndex, K::Edit, 1028, "Wheel diameter(cm)", 34,
     "Kept by this program for the vehicle speed; saved in \"radio.sav\".", kWheelDiameterUnit},
    {VehiclePageIndex, K::Edit, 1030, "Gear ratio", 35,
     "Motor turns per wheel turn, kept by this program; saved in \"radio.sav\".", kGearRatioUnit},
    {VehiclePageIndex, K::Radio, 1035, "Positive ", kNone,
     "Direction sense for the dashboard's direction letter; takes effect at once.", ""},
    {VehiclePageIndex, K::Radio, 1036, "Reverse", kNone,
     "Direction sense for the dashboard's direction letter; takes effect at once.", ""},

    {TablePageIndex, K::Combo, 1001, "Sampling(s):", 38, "Length of one recording batch, in seconds.", "s"},
    {TablePageIndex, K::Button, 1003, "BEGIN", 38, "Batches follow one another until STOP.", ""},
    {TablePageIndex, K::Button, 1004, "STOP", 39, nullptr, ""},
    {TablePageIndex, K::Button, 1007, "SAVE-DATA", 39, "Copies the last recording to a dated file.", ""},
    {TablePageIndex, K::Button, 1005, "LOAD-DATA", 40, "Loads a dated file into the table and the chart.", ""},
};

// The Help page's section headings and the page each one describes.
struct Heading {
  int row;
  int page;  // -1: the toolbar
};
// The rows must ascend, because lookups keep the last heading at or before a row: row 35 falls
// under the heading at 33.
constexpr Heading kHeadings[] = {{0, MonitorPageIndex},      {2, ControllerPageIndex}, {18, MotorPageIndex},
                                 {24, AcceleratorPageIndex}, {31, RevisePageIndex},    {33, VehiclePageIndex},
                                 {37, TablePageIndex},       {41, ChartPageIndex},     {43, -1}};

// A name without its trailing colon and surrounding blanks.
std::string Bare(std::string_view s) {
  while (!s.empty() && (s.back() == ':' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// Names compared as a reader would: case, a trailing colon and blanks aside.
std::string Plain(std::string_view s) {
  // Lower-cases after Bare, so "Linearity adjust:" and "Linearity adjust" both give "linearity
  // adjust".
  std::string out = Bare(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The Vehicle page's "Update" refuses values that leave the speed without a finite result.
constexpr double kMinWheelDiameter = 0.1;
constexpr double kMinGearRatio = 0.01;

// Unlike Bare, this keeps colons and leading blanks and drops only trailing spaces, so "Positive "
// becomes "Positive".
std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Page by page: the group's fields as the model describes them, then the page's other controls.
std::vector<FieldHelp> AllFields(const ControllerModel& model) {
  std::vector<FieldHelp> out;
  for (const PageInfo& page : Pages()) {
    // Group rows get a null unit, so FieldUnit later takes it from the group row, while kControls
    // entries keep their own.
    if (const ParamGroup* group = page.Group(model))
      for (const ParamRow& row : group->rows)
        out.push_back({page.index, FieldKind::Edit, row.editId, row.label, row.helpRow, row.note, nullptr});
    for (const FieldHelp& f : kControls)
      if (f.page == page.index) out.push_back(f);
  }
  return out;
}

}  // namespace

// The map is keyed by the model's address and is never erased, and std::map keeps each vector in
// place, so the span stays valid. The lock makes concurrent first calls build the list only once.
std::span<const FieldHelp> FieldHelps(const ControllerModel& model) {
  // One list per model, made on first use and kept for the model's life.
  static std::mutex mutex;
  static std::map<const ControllerModel*, std::vector<FieldHelp>> made;
  std::lock_guard lock(mutex);
  auto [it, added] = made.try_emplace(&model);
  if (added) it->second = AllFields(model);
  return it->second;
}

// Searches only the standard model's list and returns the first entry matching both page and id,
// because ids repeat across pages.
const FieldHelp* FindFieldHelp(int page, int controlId) {
  for (const FieldHelp& f : FieldHelps())
    if (f.page == page && f.controlId == controlId) return &f;
  return nullptr;
}

// Vehicle-page edits belong to no group, so their limits are fixed here with steps of 0.1 and
// 0.01. Other edits use the group row with the same edit id: low is 0, high is DisplayMax, and
// there is a step only when the row has a spin.
std::optional<FieldLimits> LimitsOf(const FieldHelp& f, const ControllerModel& model) {
  if (f.kind != FieldKind::Edit) return std::nullopt;
  if (f.page == VehiclePageIndex) {
    if (f.controlId == 1028) return FieldLimits{kMinWheelDiameter, kMaxWheelDiameter, 0.1};
    if (f.controlId == 1030) return FieldLimits{kMinGearRatio, kMaxGearRatio, 0.01};
    return std::nullopt;
  }
  const ParamGroup* group = PageAt(f.page).Group(model);
  if (!group) return std::nullopt;
  for (const ParamRow& row : group->rows) {
    if (row.editId != f.controlId) continue;
    FieldLimits limits{0.0, DisplayMax(row), std::nullopt};
    if (row.spinId != 0) limits.step = double(row.spinStep);
    return limits;
  }
  return std::nullopt;
}

// An entry's own unit wins, "" included. Only nullptr falls back to the group row with the same
// edit id, and to "" when there is none.
const char* FieldUnit(const FieldHelp& f, const ControllerModel& model) {
  if (f.unit) return f.unit;
  if (const ParamGroup* group = PageAt(f.page).Group(model))
    for (const ParamRow& row : group->rows)
      if (row.editId == f.controlId) return row.unit;
  return "";
}

// Appends, in order: the Help row's explanation, the note, a unit and range line for edits with
// limits, the Revise notice, and where the Help page lists the row. For Gear ratio (row 35), the
// range starts at 0.01 with a step of 0.01, and the place names the heading at row 33.
std::string FieldTooltip(const FieldHelp& f, const ControllerModel& model) {
  std::string text;
  const auto rows = HelpRows();
  // A helpRow of -1, or one past the table, adds neither the explanation nor the place.
  const bool hasRow = f.helpRow >= 0 && std::size_t(f.helpRow) < rows.size();
  if (hasRow) text += rows[std::size_t(f.helpRow)].explanation;
  if (f.note) text += (text.empty() ? "" : "\n") + std::string(f.note);
  if (const auto limits = LimitsOf(f, model)) {
    text += "\n";
    const std::string unit = FieldUnit(f, model);
    text += !unit.empty() ? "Unit: " + unit + ". " : std::string("A plain number. ");
    text += "Accepts " + ShortText(limits->low) + " to " + ShortText(limits->high);
    text += limits->step ? "; the spin steps by " + ShortText(*limits->step) + "." : "; no spin.";
  }
  if (f.page == RevisePageIndex) text += "\nRead and restored only: this program does not write the group.";
  if (hasRow) {
    // Name the row and the section it sits under, so it is found in the list.
    const std::string name = Trimmed(rows[std::size_t(f.helpRow)].parameter);
    text += "\nHelp page:";
    if (!name.empty()) text += " \"" + name + "\"";
    const Heading* section = nullptr;
    for (const Heading& h : kHeadings)
      if (h.row <= f.helpRow) section = &h;
    // A heading row is its own section, so it gets no "under" part.
    if (section && section->row != f.helpRow)
      text += " under \"" + std::string(rows[std::size_t(section->row)].parameter) + "\"";
    text += ".";
  }
  return text;
}

// A heading row gives its page, and the -1 page gives the toolbar. For any other row, fields whose
// plain name matches the row, or whose bare name appears as [name] in its explanation, are left
// out. Row 38 names [Sampling(s)] and [BEGIN], so both of those fields are skipped.
std::string HelpRowPlace(int row) {
  for (const Heading& h : kHeadings)
    if (h.row == row) return h.page < 0 ? std::string("Toolbar: Exit") : std::string(PageAt(h.page).title) + " page";
  const auto rows = HelpRows();
  if (row < 0 || std::size_t(row) >= rows.size()) return {};
  const std::string name = Plain(rows[std::size_t(row)].parameter);
  const std::string_view explanation = rows[std::size_t(row)].explanation;
  // Called the same: the row's name, or "[name]" in its explanation.
  const auto same = [&](const FieldHelp& f) {
    return Plain(f.field) == name || explanation.find("[" + Bare(f.field) + "]") != std::string_view::npos;
  };
  // The section's heading names its page; only a field elsewhere names its own.
  int sectionPage = -1;
  // Starts from the page of the last heading before the row, so fields on that page get no page
  // prefix.
  for (const Heading& h : kHeadings)
    if (h.row < row) sectionPage = h.page;
  std::string out;
  int lastPage = sectionPage;
  for (const FieldHelp& f : FieldHelps()) {
    if (f.helpRow != row || same(f)) continue;
    // Fields on the same page are joined with ", ". A change of page uses "; " and puts the new
    // page's title before the field.
    if (!out.empty()) out += f.page == lastPage ? ", " : "; ";
    if (f.page != lastPage) out += std::string(PageAt(f.page).title) + ": ";
    lastPage = f.page;
    out += Trimmed(f.field);
  }
  return out;
}

}  // namespace zepra
