/*
 * Turns a --theme word and the desktop's preference into a light or dark scheme and installs the
 * palette for it. ParseThemeChoice reads the word, ChooseScheme settles System against the desktop
 * value, SchemePalette gives the style's own palette for light or a hand-built one for dark, and
 * ApplyScheme sets the result application-wide.
 */
#include "app/ColourScheme.h"

#include <QApplication>
#include <QStyle>

namespace zepra {

// Matching is exact and case-sensitive: "Dark" or " dark" give no value.
std::optional<ThemeChoice> ParseThemeChoice(const std::string& word) {
  if (word == "system") return ThemeChoice::System;
  if (word == "light") return ThemeChoice::Light;
  if (word == "dark") return ThemeChoice::Dark;
  return std::nullopt;
}

ColourScheme ChooseScheme(ThemeChoice choice, std::optional<unsigned> desktop) {
  switch (choice) {
    case ThemeChoice::Light:
      return ColourScheme::Light;
    case ThemeChoice::Dark:
      return ColourScheme::Dark;
    case ThemeChoice::System:
      break;
  }
  // Only System reaches here. 1 gives Dark; 0, 2 or no value at all give Light, since an empty
  // optional never equals 1u.
  return desktop == 1u ? ColourScheme::Dark : ColourScheme::Light;
}

QPalette SchemePalette(ColourScheme scheme, const QPalette& light) {
  if (scheme == ColourScheme::Light) return light;
  const QColor window(50, 50, 50), base(32, 32, 32), text(230, 230, 230), off(128, 128, 128);
  // Starts from a default-constructed palette, so any role not set below keeps what that palette
  // holds.
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(44, 44, 44));
  p.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(58, 58, 58));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 110, 110));
  p.setColor(QPalette::Light, QColor(85, 85, 85));
  p.setColor(QPalette::Midlight, QColor(70, 70, 70));
  p.setColor(QPalette::Mid, QColor(40, 40, 40));
  p.setColor(QPalette::Dark, QColor(30, 30, 30));
  p.setColor(QPalette::Shadow, QColor(12, 12, 12));
  p.setColor(QPalette::Highlight, QColor(45, 115, 200));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(110, 170, 255));
  p.setColor(QPalette::LinkVisited, QColor(175, 145, 255));
  // The one-argument setColor calls above fill every colour group, so these Disabled overrides
  // must come after them or they would be overwritten.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, off);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
  p.setColor(QPalette::Disabled, QPalette::Light, window);
  return p;
}

void ApplyScheme(ColourScheme scheme) {
  QApplication::setPalette(SchemePalette(scheme, QApplication::style()->standardPalette()));
}

}  // namespace zepra
