/*
 * Computes the numbers the Chart page draws from a ChartHistory: series maxima, rounded scale tops
 * and labels, sample spacing, pixel rows, time-strip labels, and the slot under the mouse with its
 * text.
 */
#include "core/recording/ChartMath.h"

#include <cstdio>

namespace zepra {

namespace {

int MaxOf(const std::array<int, ChartHistory::kSlots>& series, int count) {
  int m = 0;
  for (int i = 0; i < count; ++i) m = series[std::size_t(i)] > m ? series[std::size_t(i)] : m;
  return m;
}

}  // namespace

ChartMaxima ComputeMaxima(const ChartHistory& c) {
  // SampleCount is clamped to 0..256 before any slot is read.
  const int n = c.SampleCount < 0 ? 0 : (c.SampleCount > ChartHistory::kSlots ? ChartHistory::kSlots : c.SampleCount);
  return {MaxOf(c.Rpm, n), MaxOf(c.Volts, n), MaxOf(c.Amps, n), MaxOf(c.CtDeg, n), MaxOf(c.MtDeg, n)};
}

std::string MaxText(const ChartMaxima& m) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "MAX=%drpm %dV %dA %d'C %d'C", m.rpm, m.volts, m.amps, m.ctDeg, m.mtDeg);
  return buf;
}

int ScaleTop(int maximum) {
  // 1234 gives 1300, 123 gives 130, and 99 stays 99; ScaleLabel(1300, 3) then shows 910.
  if (maximum >= 1000) return (maximum + 99) / 100 * 100;
  if (maximum >= 100) return (maximum + 9) / 10 * 10;
  return maximum;
}

std::string ScaleLabel(int top, int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4d", int((10LL - k) * top / 10));
  return buf;
}

double ChartStep(int width, int sampleCount) {
  // From 199 samples on, the step is fixed at width/200, e.g. 3.0 px in 600; fewer samples spread
  // across the whole width.
  return sampleCount >= 199 ? width / 200.0 : double(width) / sampleCount;
}

int CurveY(int height, int value, int maximum) {
  // Rows grow downward: a value of 0 gives `height`, and a value equal to maximum gives 2.
  return int(height - (long long)(height - 2) * value / maximum);
}

std::string TimeLabel(int lastMs, int i) {
  // Label i marks i tenths of the recording: lastMs 120000 with i 5 gives 60 s, shown as "1:0".
  const long long t = (long long)(lastMs / 10) * i / 1000;
  const long long minutes = t / 60;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%lld", minutes, t - 60 * minutes);
  return buf;
}

std::optional<int> ReadoutIndex(int x, int y, int sampleCount) {
  if (sampleCount <= 0 || x <= kReadoutLeft || x >= kReadoutRight || y <= kReadoutTop || y >= kReadoutBottom) {
    return std::nullopt;
  }
  // x 268 with 200 samples gives 262 * 200 / 524 = 100.
  return (x - kReadoutLeft) * sampleCount / kReadoutSpan;
}

std::string ReadoutText(const ChartHistory& c, int n) {
  const auto i = std::size_t(n);
  const int t = c.TimeMs[i];
  const int s = t / 1000;
  const int m = s / 60;
  char buf[128];
  std::snprintf(buf, sizeof buf, "time=%d:%d:%d rpm=%d V=%d A=%d C/T=%d M/T=%d", m, s - 60 * m,
                t - 60000 * m - 1000 * (s - 60 * m), c.Rpm[i], c.Volts[i], c.Amps[i], c.CtDeg[i], c.MtDeg[i]);
  return buf;
}

}  // namespace zepra
