/*
 * Checks the arithmetic behind the recording chart. It covers rounding the axis top from the
 * largest sample, the ten axis and time labels, and the maxima over the filled slots. It also
 * tests the horizontal step and vertical position of the curve points, and the mapping from a
 * pointer position to a sample slot with its readout text.
 */
#include "core/recording/ChartMath.h"

#include <gtest/gtest.h>

namespace zepra {
namespace {

TEST(ChartScale, TopsRoundUpByMagnitude) {
  // Values up to 100 stay as they are. Above that, the top rounds up to the next multiple of
  // 10^(digits−2): 3456 steps by 100 to 3500, 251 by 10 to 260, and 999 to 1000.
  const std::pair<int, int> cases[] = {{3456, 3500}, {3500, 3500}, {1000, 1000}, {1001, 1100}, {999, 1000},
                                       {250, 250},   {251, 260},   {100, 100},   {99, 99},     {87, 87},
                                       {0, 0}};
  for (const auto& [max, top] : cases) EXPECT_EQ(ScaleTop(max), top) << max;
}

TEST(ChartScale, LabelsStepDownFromTheTop) {
  std::vector<std::string> labels;
  // Label k is top·(10−k)/10, truncated and right-aligned to four characters. For 87, k = 3 gives
  // 60.9, shown as "  60".
  for (int k = 0; k <= 10; ++k) labels.push_back(ScaleLabel(3500, k));
  EXPECT_EQ(labels, (std::vector<std::string>{"3500", "3150", "2800", "2450", "2100", "1750", "1400", "1050",
                                              " 700", " 350", "   0"}));
  labels.clear();
  for (int k = 0; k <= 10; ++k) labels.push_back(ScaleLabel(87, k));
  EXPECT_EQ(labels, (std::vector<std::string>{"  87", "  78", "  69", "  60", "  52", "  43", "  34", "  26",
                                              "  17", "   8", "   0"}));
}

TEST(ChartScale, MaximaStartAtZeroAndTemperaturesShareOne) {
  ChartHistory c;
  c.SampleCount = 3;
  c.Rpm = {100, 3456, 20};
  c.Volts = {48, 52, 50};
  c.Amps = {-5, -30, -1};
  c.CtDeg = {30, 45, 40};
  c.MtDeg = {60, 80, 79};
  // Slot 3 lies beyond SampleCount and must not raise the rpm maximum.
  c.Rpm[3] = 9999;  // beyond SampleCount
  const ChartMaxima m = ComputeMaxima(c);
  EXPECT_EQ(m.rpm, 3456);
  EXPECT_EQ(m.volts, 52);
  // Maxima start at 0, so all-negative currents give 0 rather than -1. Temperature() takes the
  // larger of the two temperature maxima, here 80.
  EXPECT_EQ(m.amps, 0);
  EXPECT_EQ(m.Temperature(), 80);
  EXPECT_EQ(MaxText(m), "MAX=3456rpm 52V 0A 45'C 80'C");
}

TEST(ChartGeometry, StepIsAFixedFractionFrom199Samples) {
  // Below 199 samples the width is divided by the sample count; from 199 samples on, it is always
  // divided by 200.
  EXPECT_DOUBLE_EQ(ChartStep(531, 198), 531 / 198.0);
  EXPECT_DOUBLE_EQ(ChartStep(531, 199), 531 / 200.0);
  EXPECT_DOUBLE_EQ(ChartStep(531, 200), 531 / 200.0);
}

TEST(ChartGeometry, CurveRowsScaleToTheMaximum) {
  // Row 309 is the baseline and row 2 the top, so the 307 rows between them are scaled by
  // value/max. Negative values fall below the baseline.
  EXPECT_EQ(CurveY(309, 0, 80), 309);
  EXPECT_EQ(CurveY(309, 80, 80), 2);
  EXPECT_EQ(CurveY(309, 45, 80), 309 - 307 * 45 / 80);
  EXPECT_GT(CurveY(309, -10, 80), 309);  // below the plot
}

TEST(ChartTime, LabelsSplitTheRecordingInTenths) {
  std::vector<std::string> labels;
  for (int i = 0; i < 10; ++i) labels.push_back(TimeLabel(125000, i));
  // Label i marks i/10 of 125000 ms as unpadded minutes:seconds; 62500 ms shows as "1:2".
  EXPECT_EQ(labels, (std::vector<std::string>{"0:0", "0:12", "0:25", "0:37", "0:50", "1:2", "1:15", "1:27",
                                              "1:40", "1:52"}));
}

TEST(ChartReadout, ActiveAreaAndIndex) {
  // The active area runs from x 7 to 529 and y 13 to 317 inclusive, and no slot exists when there
  // are no samples. The right edge maps to the last slot: 199 of 200, or 0 when there is only one.
  EXPECT_FALSE(ReadoutIndex(6, 100, 200));
  EXPECT_FALSE(ReadoutIndex(100, 12, 200));
  EXPECT_FALSE(ReadoutIndex(530, 100, 200));
  EXPECT_FALSE(ReadoutIndex(100, 318, 200));
  EXPECT_FALSE(ReadoutIndex(100, 100, 0));
  EXPECT_EQ(ReadoutIndex(7, 13, 200), 0);
  EXPECT_EQ(ReadoutIndex(529, 317, 200), 199);
  EXPECT_EQ(ReadoutIndex(529, 317, 1), 0);
}

TEST(ChartReadout, TextShowsTheSlotWithSigns) {
  ChartHistory c;
  c.SampleCount = 2;
  c.TimeMs[1] = 125042;
  c.Rpm[1] = 1500;
  c.Volts[1] = 48;
  c.Amps[1] = -12;
  c.CtDeg[1] = -3;
  c.MtDeg[1] = 61;
  // 125042 ms shows as 2:5:42, i.e. minutes, seconds and milliseconds, unpadded; signed values
  // keep their minus sign. Unset slot 0 reads as all zeros.
  EXPECT_EQ(ReadoutText(c, 1), "time=2:5:42 rpm=1500 V=48 A=-12 C/T=-3 M/T=61");
  EXPECT_EQ(ReadoutText(c, 0), "time=0:0:0 rpm=0 V=0 A=0 C/T=0 M/T=0");
}

}  // namespace
}  // namespace zepra
