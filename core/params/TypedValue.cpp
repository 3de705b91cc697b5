/*
 * Reads a technician's text as a decimal number with an optional unit and refuses everything else
 * with a reason. ParseTypedValue trims blanks and scans the sign, digits, fraction and exponent by
 * hand. It checks the rest with IsUnit and only then converts with from_chars. ParseFieldValue
 * holds a typed unit to the field's through Canonical, and TypedValueProblem words a refusal with
 * the field's label.
 */
#include "core/params/TypedValue.h"

#include <charconv>
#include <limits>

namespace zepra {
namespace {

// Blank covers the space and the control characters from tab through carriage return.
bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Letters, '%', or the degree signs of the temperature labels ("℃", "°C");
// a '/' only between letters, for "rpm/s" and "km/h".
bool IsUnit(std::string_view u) {
  if (u.empty()) return false;
  for (std::size_t i = 0; i < u.size();) {
    if (Letter(u[i]) || u[i] == '%') {
      ++i;
    } else if (u[i] == '/' && i > 0 && Letter(u[i - 1]) && i + 1 < u.size() && Letter(u[i + 1])) {
      ++i;
    } else if (u.substr(i, 3) == "\xE2\x84\x83") {
      i += 3;
    } else if (u.substr(i, 2) == "\xC2\xB0") {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

TypedValue Refused(std::string reason) {
  TypedValue t;
  t.error = std::move(reason);
  return t;
}

constexpr std::string_view kCelsius = "\xE2\x84\x83";  // ℃

// A unit in one spelling per unit: ASCII letters lowered, every way of writing
// degrees Celsius as ℃, "sec" as "s".
std::string Canonical(std::string_view u) {
  std::string out;
  // Only ASCII letters are lowered, so the bytes of the degree signs pass unchanged.
  for (char c : u) out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  if (out == "c" || out == "\xC2\xB0" "c" || out == "degc") return std::string(kCelsius);
  if (out == "sec") return "s";
  return out;
}

}  // namespace

bool SameUnit(std::string_view typed, std::string_view fieldUnit) {
  return !typed.empty() && !fieldUnit.empty() && Canonical(typed) == Canonical(fieldUnit);
}

TypedValue ParseFieldValue(std::string_view text, std::string_view fieldUnit) {
  TypedValue t = ParseTypedValue(text);
  // A text with no unit is accepted whatever the field's unit; "0.3kA" in an "A" field compares
  // "ka" against "a" and is refused.
  if (!t.ok() || t.unit.empty() || SameUnit(t.unit, fieldUnit)) return t;
  t.value.reset();
  t.error = "has the unit \"" + t.unit + "\", but the field takes " +
            (fieldUnit.empty() ? std::string("a plain number") : std::string(fieldUnit)) +
            " (no other unit or prefix)";
  return t;
}

TypedValue ParseTypedValue(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return Refused("is empty");

  std::size_t i = 0;
  bool negative = false;
  // The sign is stepped over here and applied after conversion, since from_chars reads from
  // `start`.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const std::size_t start = i;
  if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") return Refused("is hex; type a decimal number");
  std::size_t digits = 0;
  while (i < text.size() && Digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && Digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return Refused("is not a number");
  bool negativeExponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
    if (j < text.size() && Digit(text[j])) {
      while (j < text.size() && Digit(text[j])) ++j;
      i = j;
    } else {
      return Refused("has an incomplete exponent");
    }
  }
  const std::size_t end = i;
  // "1,5" is refused as a decimal comma; "1,x" falls through and is refused as text after the
  // number.
  if (i + 1 < text.size() && text[i] == ',' && Digit(text[i + 1]))
    return Refused("has a decimal comma; use a point");

  std::string_view rest = text.substr(i);
  while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && !IsUnit(rest)) return Refused("has \"" + std::string(rest) + "\" after the number");

  // from_chars ignores the locale, which the widget toolkit sets from the environment.
  double value = 0.0;
  const auto r = std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
  // Out of range reads as 0 when the exponent is negative and as infinity otherwise: "1e-999"
  // gives 0, "1e999" gives infinity.
  if (r.ec == std::errc::result_out_of_range)
    value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
  TypedValue t;
  t.value = negative ? -value : value;
  t.unit = std::string(rest);
  return t;
}

std::string TypedValueProblem(std::string_view label, std::string_view text, const TypedValue& parsed) {
  if (parsed.ok()) return {};
  // An empty text gets no quoted text in its message.
  if (parsed.error == "is empty") return std::string(label) + " is empty.";
  return std::string(label) + ": \"" + std::string(text) + "\" " + parsed.error + ".";
}

}  // namespace zepra
