// Light or dark: what the technician asked for, what the desktop prefers, and
// the palette each of them paints with.
#pragma once

#include <QPalette>
#include <optional>
#include <string>

namespace zepra {

enum class ThemeChoice { System, Light, Dark };  // --theme
enum class ColourScheme { Light, Dark };

// "light", "dark" or "system"; nothing for any other word.
std::optional<ThemeChoice> ParseThemeChoice(const std::string& word);

// The desktop's color-scheme setting: 1 prefers dark, 2 light, 0 says nothing;
// no value when there is no portal to ask. Anything but a dark preference is light.
ColourScheme ChooseScheme(ThemeChoice choice, std::optional<unsigned> desktop);

// The palette of a scheme for `style`'s look: its own standard palette when
// light (what the program always drew with), a dark one of the same roles when dark.
QPalette SchemePalette(ColourScheme scheme, const QPalette& light);

// Sets the application's palette; every widget repaints with it.
void ApplyScheme(ColourScheme scheme);

}  // namespace zepra
