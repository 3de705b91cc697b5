// Fuzz target: a technician's typed text, read as a number and checked against the C library's strtod.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/params/TypedValue.h"

using namespace zepra;

namespace {

bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// Characters of a plain decimal number: no hex, no "inf" or "nan", which strtod also takes.
bool PlainNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }

struct Strtod {
  std::size_t length = 0;  // characters strtod took as a plain number; 0 for none
  double value = 0;
};

// strtod in the "C" locale (a fuzzer never sets another) on the start of `text`.
Strtod PlainPrefix(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  const std::size_t n = std::size_t(end - s.c_str());
  for (std::size_t i = 0; i < n; ++i)
    if (!PlainNumberChar(s[i])) return {};
  return {n, v};
}

bool SameNumber(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TypedValue parsed = ParseTypedValue(text);
  if (parsed.ok() == !parsed.error.empty()) __builtin_trap();
  if (parsed.ok() && std::isnan(*parsed.value)) __builtin_trap();
  if (TypedValueProblem("Field", text, parsed).empty() != parsed.ok()) __builtin_trap();

  const std::string_view trimmed = Trimmed(text);
  const Strtod c = PlainPrefix(trimmed);
  // A text that is nothing but a plain number counts, as strtod reads it.
  if (c.length > 0 && c.length == trimmed.size()) {
    if (!parsed.ok() || !SameNumber(*parsed.value, c.value)) __builtin_trap();
  }
  // Whatever follows the number, an accepted text holds strtod's number.
  if (parsed.ok()) {
    if (c.length == 0 || !SameNumber(*parsed.value, c.value)) __builtin_trap();
  }
  return 0;
}
