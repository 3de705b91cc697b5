// What each field of the pages means: its Help row, unit, accepted range and spin step, for tooltips and the Help page.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/params/ParamTables.h"

namespace zepra {

enum class FieldKind { Edit, Radio, Check, Combo, Button };

struct FieldHelp {
  int page;           // tab index of the page that shows the field
  FieldKind kind;
  int controlId;      // edit, radio button, check box, combo box or button id
  const char* field;  // its name on the page: the label, or the button's text
  int helpRow;        // row of HelpRows() that explains it; -1 when the Help page has none
  const char* note;   // our own explanation where the Help page has none, or what a button sends
  const char* unit;   // "" for a plain number; nullptr: the unit of its parameter-group row
};

// The field's unit, "" for a plain number.
const char* FieldUnit(const FieldHelp& f, const ControllerModel& model = StandardModel());

// Every field of every page, page by page, for the controller model's groups.
std::span<const FieldHelp> FieldHelps(const ControllerModel& model = StandardModel());
// The entry of control `controlId` on page `page`; nullptr when there is none.
const FieldHelp* FindFieldHelp(int page, int controlId);

// What "Update" accepts and how the spin moves, in display units.
struct FieldLimits {
  double low;
  double high;
  std::optional<double> step;  // none: the field has no spin
};
// Limits of an edit field; nullopt for buttons and unknown fields.
std::optional<FieldLimits> LimitsOf(const FieldHelp& f, const ControllerModel& model = StandardModel());

// The tooltip of the field and of its label: explanation, unit, range, step
// and where the Help page lists it.
std::string FieldTooltip(const FieldHelp& f, const ControllerModel& model = StandardModel());

// For row `row` of the Help page: the fields it explains where the row
// calls them differently ("Bus max current(A)"), with their page when it is not
// the one its section describes ("Battery: Current of feed back(A)"); a
// section heading gives its page ("Controller page"); "" otherwise.
std::string HelpRowPlace(int row);

}  // namespace zepra
