// Typed values: the one rule for what a technician's text means as a number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zepra {

// A decimal number (sign, fraction and exponent allowed), optionally followed
// by spaces and a unit of letters or '%' ("6000rpm", "12.5 A", "40 %", "100 rpm/s").
// ParseTypedValue only reads the unit; ParseFieldValue holds it to the field's.
// Anything else is refused with the reason, never read as 0 or as its
// leading digits: a wrong value in a traction controller is worse than a refused one.
struct TypedValue {
  std::optional<double> value;  // set when the text counts
  std::string unit;             // as typed, empty when none
  std::string error;            // why the text does not count, e.g. "has a decimal comma"
  bool ok() const { return value.has_value(); }
};
TypedValue ParseTypedValue(std::string_view text);

// ParseTypedValue for a field whose unit is `fieldUnit` ("" for a plain
// number): a typed unit must be that one in one of its usual spellings, any
// case; "0.3kA" in an A field is refused, never read as 0.3 or as 300.
TypedValue ParseFieldValue(std::string_view text, std::string_view fieldUnit);

// Whether `typed` names the unit `fieldUnit` ("RPM/S" and "rpm/s", "°C", "C" and "℃").
bool SameUnit(std::string_view typed, std::string_view fieldUnit);

// "<label>: <reason> ("<text>")." for a refusal message, or empty when the text counts.
std::string TypedValueProblem(std::string_view label, std::string_view text, const TypedValue& parsed);

}  // namespace zepra
