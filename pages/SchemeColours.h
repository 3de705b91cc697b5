// Colours for what the pages paint themselves, taken from the palette so they
// follow the light or dark scheme.
#pragma once

#include <QColor>
#include <QPalette>

namespace zepra {

// A dark scheme: light text on a dark ground.
inline bool IsDark(const QPalette& p) { return p.color(QPalette::Base).lightness() < 128; }

// `ink` drawn at `alpha` over `paper`, as one opaque colour.
inline QColor Blend(const QColor& paper, const QColor& ink, int alpha) {
  const auto mix = [alpha](int i, int p) { return (i * alpha + p * (255 - alpha)) / 255; };
  return QColor(mix(ink.red(), paper.red()), mix(ink.green(), paper.green()), mix(ink.blue(), paper.blue()));
}

// A shade of the text colour over the ground, `alpha` of the way from the ground.
inline QColor TextShade(const QPalette& p, int alpha) {
  return Blend(p.color(QPalette::Base), p.color(QPalette::Text), alpha);
}

// A colour picked for a white ground, made to read on a dark one: mixed with
// white until it is about as bright as a mid grey, its hue kept.
inline QColor OnGround(const QPalette& p, const QColor& c) {
  constexpr double kLeast = 150;
  const double luma = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
  if (!IsDark(p) || luma >= kLeast) return c;
  const double t = (kLeast - luma) / (255 - luma);
  const auto up = [t](int v) { return int(v + (255 - v) * t + 0.5); };
  return QColor(up(c.red()), up(c.green()), up(c.blue()));
}

}  // namespace zepra
