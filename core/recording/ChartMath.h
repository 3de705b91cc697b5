// The numbers behind the chart: maxima, scales, steps, time labels and the mouse read-out.
#pragma once

#include <optional>
#include <string>

#include "core/recording/ChartHistory.h"

namespace zepra {

struct ChartMaxima {
  int rpm = 0, volts = 0, amps = 0, ctDeg = 0, mtDeg = 0;
  // Both temperatures share one scale.
  int Temperature() const { return ctDeg > mtDeg ? ctDeg : mtDeg; }
};

// Largest value of each series over the valid slots, never below 0.
ChartMaxima ComputeMaxima(const ChartHistory& chart);

// "MAX=%drpm %dV %dA %d'C %d'C".
std::string MaxText(const ChartMaxima& m);

// Top of a scale column: 1000 and above round up to 100s, 100..999 to 10s, below 100 unchanged.
int ScaleTop(int maximum);
// "%4d" of (10 - k) x top / 10, for k = 0..10 from the top of the column.
std::string ScaleLabel(int top, int k);

// Horizontal distance between samples in a plot `width` pixels wide.
double ChartStep(int width, int sampleCount);
// Pixel row of value v in a plot `height` pixels high scaled to maximum m (> 0); may fall outside.
int CurveY(int height, int value, int maximum);

// Label i (0..9) of the time strip for a recording lasting lastMs: "%d:%d" of minutes and seconds.
std::string TimeLabel(int lastMs, int i);

// The read-out's active area and span, in the page's pixels.
inline constexpr int kReadoutLeft = 6, kReadoutRight = 530, kReadoutTop = 12, kReadoutBottom = 318;
inline constexpr int kReadoutSpan = 524;
// Slot under the page point (x, y), or nullopt outside the active area or with no samples.
std::optional<int> ReadoutIndex(int x, int y, int sampleCount);
// "time=%d:%d:%d rpm=%d V=%d A=%d C/T=%d M/T=%d" of slot n.
std::string ReadoutText(const ChartHistory& chart, int n);

}  // namespace zepra
