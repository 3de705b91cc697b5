// printf-style formatting into a std::string, for the display texts.
#pragma once

#include <cstdio>
#include <string>

namespace zepra {

// The program runs with LC_NUMERIC "C" (set at start-up), so "%.1f" always
// writes a decimal point whatever the user's locale.
template <class... Args>
std::string Format(const char* fmt, Args... args) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return n < 0 ? std::string() : std::string(buf, std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1);
}

}  // namespace zepra
