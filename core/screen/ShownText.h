// Text from a file or the controller as it may be echoed to a person: no control codes, no endless lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zepra {

constexpr std::size_t kShownChars = 80;

// Control characters, invalid UTF-8 and the invisible direction marks come
// out as escapes ("\x1b", "\u0085", "\u202e", a backslash as "\\"), so a
// terminal or a box shows them instead of acting on them; text longer than
// `maxChars` characters is cut to that many, the last being "…".
std::string ShownText(std::string_view text, std::size_t maxChars = kShownChars);

}  // namespace zepra
