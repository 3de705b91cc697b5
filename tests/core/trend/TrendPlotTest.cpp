/*
 * Checks the trend code in several parts. TrendHistory stores timed samples and gap marks in a
 * ring and reduces them into per-column extremes. LaneFromColumns turns those columns into a
 * drawable line, and TrendColumns caches the columns across frames. Further helpers cover axis
 * ranges, flag spans, saved choices, readout text and CSV export. The History helper appends at
 * times given in seconds on the history's own axis, so each test states its samples as plain
 * numbers, and the cache test checks each frame against a fresh full reduction of the same grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/trend/TrendPlot.h"
#include "model/ControllerModel.h"

namespace zepra {
namespace {

using Clock = TrendHistory::Clock;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Appends at `seconds` after the history's start, so tests speak in its own times.
struct History {
  explicit History(std::size_t channels = 2, std::size_t capacity = TrendHistory::kDefaultCapacity)
      : h(channels, 4, capacity), start(Clock::now()) {}
  // Converts seconds on the history's axis to a clock time: SecondsOf(start) is start's own
  // position, so the offset from start is the requested seconds minus it.
  Clock::time_point At(double seconds) const {
    // The history's epoch is its construction; SecondsOf tells where `start` lies on its axis.
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds - h.SecondsOf(start)));
  }
  void Add(double t, std::vector<float> v, std::uint64_t flags = 0) { h.Append(At(t), v, flags); }
  void Gap(double t) { h.AppendGap(At(t)); }
  TrendHistory h;
  Clock::time_point start;
};

TEST(TrendHistoryTest, ColumnsKeepExtremesAndWhereTheGapFell) {
  History hist;
  hist.Add(0.05, {1, 10});
  hist.Add(0.06, {-3, 10});
  hist.Add(0.07, {2, kNaN});  // a channel without a value breaks only itself
  hist.Gap(0.15);             // column 1: gap, then a value
  hist.Add(0.16, {5, 11});
  hist.Add(0.25, {6, 12});    // column 2: a value, then a gap
  hist.Gap(0.26);
  hist.Gap(0.27);             // a run of gaps is one
  std::vector<std::vector<TrendHistory::Column>> out;
  // Four columns over 0–0.4 s, each 0.1 s wide: the first three samples fall in column 0, with min
  // −3 and max 2.
  hist.h.Reduce(0, 0.4, 4, out);
  ASSERT_EQ(out.size(), 2u);
  const auto& a = out[0];
  EXPECT_TRUE(a[0].any && !a[0].gap);
  EXPECT_FLOAT_EQ(a[0].min, -3);
  EXPECT_FLOAT_EQ(a[0].max, 2);
  // Column 1 holds the gap at 0.15 s before the value at 0.16 s, column 2 holds the value at 0.25
  // s before the gaps, and column 3 holds nothing.
  EXPECT_TRUE(a[1].gapBefore && !a[1].gapAfter);
  EXPECT_TRUE(a[2].gapAfter && !a[2].gapBefore);
  EXPECT_FALSE(a[3].any || a[3].gap);
  EXPECT_TRUE(out[1][0].gapAfter);  // its NaN came after 10
  // Five values and three gap calls give 7 entries, since the two back-to-back gaps are stored as
  // one.
  EXPECT_EQ(hist.h.Size(), 7u);
  EXPECT_EQ(hist.h.Count(0, 1), 5u);  // gaps are no samples
  // Only the 0.16 s value lies in 0.1–0.2 s; the gap there is not counted.
  EXPECT_EQ(hist.h.Count(0.1, 0.2), 1u);
}

TEST(TrendHistoryTest, FullRingDropsTheOldestAndStillFindsByTime) {
  History hist(1, 100);
  // 250 samples into 100 slots keep samples 150 to 249, at 1.50 to 2.49 s.
  for (int i = 0; i < 250; ++i) hist.Add(i * 0.01, {float(i)});
  EXPECT_EQ(hist.h.Size(), 100u);
  const auto span = hist.h.Span();
  ASSERT_TRUE(span);
  EXPECT_NEAR(span->first, 1.50, 1e-9);
  EXPECT_NEAR(span->second, 2.49, 1e-9);
  // 1.995–2.025 s holds the samples at 2.00, 2.01 and 2.02 s, with values 200 to 202.
  const auto rows = hist.h.Rows(1.995, 2.025);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FLOAT_EQ(rows[0].values[0], 200);
  const auto nearest = hist.h.Nearest(0.3);  // before what is held: the oldest kept
  ASSERT_TRUE(nearest);
  EXPECT_FLOAT_EQ(nearest->values[0], 150);
  std::vector<std::vector<TrendHistory::Column>> out;
  hist.h.Reduce(1.5, 2.5, 1, out);
  EXPECT_FLOAT_EQ(out[0][0].min, 150);
  EXPECT_FLOAT_EQ(out[0][0].max, 249);
}

TEST(TrendHistoryTest, LongWindowsReduceEverySample) {
  History hist(1);
  // 60000 samples every 2 ms span 0 to 119.998 s, and every thousandth is negated. Each 40 s
  // column therefore has its minimum at its last negated sample and its maximum at the sample just
  // before it; column 0 holds samples 0 to 19999, giving min −19999 and max 19998.
  for (int i = 0; i < 60000; ++i) hist.Add(i * 0.002, {float(i % 1000 == 999 ? -i : i)});
  std::vector<std::vector<TrendHistory::Column>> out;
  // The value Reduce returns here equals the newest sample's time, 59999 × 0.002.
  EXPECT_DOUBLE_EQ(hist.h.Reduce(0, 120, 3, out), 119.998);
  const float want[3][2] = {{-19999, 19998}, {-39999, 39998}, {-59999, 59998}};
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(out[0][std::size_t(c)].min, want[c][0]) << c;
    EXPECT_FLOAT_EQ(out[0][std::size_t(c)].max, want[c][1]) << c;
  }
}

// The lane's line must never join two values with a gap between them.
void ExpectNoJoinAcross(const LanePoints& p, double gapTime) {
  // Two neighbouring points that both have values form a segment, and the check fails if their
  // keys lie on either side of gapTime.
  for (std::size_t i = 0; i + 1 < p.keys.size(); ++i)
    if (!std::isnan(p.values[i]) && !std::isnan(p.values[i + 1])) {
      EXPECT_FALSE(p.keys[i] < gapTime && p.keys[i + 1] > gapTime) << "joined " << p.keys[i] << " to " << p.keys[i + 1];
    }
}

TEST(LaneFromColumnsTest, GapsBreakTheLineAndNegativeValuesStay) {
  History hist(1);
  // Values −20 to 79 at 0 to 0.99 s, then after the gap values 150 to 199 at 1.5 to 1.99 s.
  for (int i = 0; i < 100; ++i) hist.Add(i * 0.01, {-20.0f + float(i)});
  hist.Gap(1.0);  // unplugged for half a second
  for (int i = 150; i < 200; ++i) hist.Add(i * 0.01, {float(i)});
  for (int columns : {7, 50, 200, 1000}) {  // coarser and finer than the samples
    std::vector<std::vector<TrendHistory::Column>> out;
    hist.h.Reduce(0, 2, columns, out);
    const LanePoints p = LaneFromColumns(out[0], 0, 2);
    ASSERT_TRUE(p.range);
    EXPECT_FLOAT_EQ(p.range->first, -20) << columns;
    EXPECT_FLOAT_EQ(p.range->second, 199) << columns;
    // Whatever the column count, exactly one NaN point breaks the line at the gap, and the range
    // spans −20 to 199.
    EXPECT_EQ(std::count_if(p.values.begin(), p.values.end(), [](double v) { return std::isnan(v); }), 1) << columns;
    ExpectNoJoinAcross(p, 1.0);
    for (std::size_t i = 1; i < p.keys.size(); ++i) EXPECT_LE(p.keys[i - 1], p.keys[i]);
  }
}

TEST(LaneFromColumnsTest, GapInsideAColumnBreaksOnItsSide) {
  History hist(1);
  hist.Add(0.1, {1});
  hist.Gap(1.2);
  hist.Add(1.3, {2});  // same column as the gap, after it
  hist.Add(2.2, {3});
  hist.Add(3.4, {4});
  hist.Gap(3.6);       // same column, before it
  hist.Add(4.5, {5});
  std::vector<std::vector<TrendHistory::Column>> out;
  // Five columns of 1 s each: each gap shares its column with one value, coming before it in the
  // second column and after it in the fourth.
  hist.h.Reduce(0, 5, 5, out);
  const LanePoints p = LaneFromColumns(out[0], 0, 5);
  ExpectNoJoinAcross(p, 1.2);
  ExpectNoJoinAcross(p, 3.6);
  // 1 | NaN 2 | 3 | 4 NaN | 5: the 2-3-4 stretch is drawn whole.
  ASSERT_EQ(p.values.size(), 7u);
  EXPECT_TRUE(std::isnan(p.values[1]));
  EXPECT_TRUE(std::isnan(p.values[5]));
  EXPECT_EQ(p.values[4], 4);
}

// Compares two column sets field by field; min and max are compared only where a column holds a
// value.
bool SameColumns(const TrendColumns::Columns& a, const TrendColumns::Columns& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t ch = 0; ch < a.size(); ++ch) {
    if (a[ch].size() != b[ch].size()) return false;
    for (std::size_t i = 0; i < a[ch].size(); ++i) {
      const auto &x = a[ch][i], &y = b[ch][i];
      if (x.any != y.any || x.gap != y.gap || x.gapBefore != y.gapBefore || x.gapAfter != y.gapAfter ||
          (x.any && (x.min != y.min || x.max != y.max)))
        return false;
    }
  }
  return true;
}

// A view following the newest samples frame by frame must see what a full reduction sees.
TEST(TrendColumnsTest, FramesThatFollowTheNewestMatchAFullReduction) {
  History hist(2);
  TrendColumns cache;
  double t = 0;
  int partial = 0;
  for (int frame = 0; frame < 200; ++frame) {
    for (int s = 0; s < 17; ++s, t += 0.002) {
      // Every 37 frames one sample is replaced by a gap, and every 23 frames the second channel
      // has no value, so both kinds of break pass through the cache.
      if (frame % 37 == 5 && s == 3) hist.Gap(t);
      else hist.Add(t, {float(std::sin(t * 9) * 100), frame % 23 == 7 ? kNaN : float(frame)});
    }
    // Switching the window from 10 s to 60 s at frame 120 forces a new grid.
    const double window = frame < 120 ? 10 : 60;  // a new grid halfway
    // Asked for 997 columns, the cache builds a grid of 998, one more than asked, and Remade
    // counts the columns rebuilt for this frame.
    const auto& got = cache.Update(hist.h, t - window, t, 997);
    if (cache.Remade() < 998) ++partial;
    const double width = (cache.GridEnd() - cache.GridStart()) / 998;
    TrendColumns::Columns full;
    // The cached result must match a full reduction with the same column width and starting column
    // index.
    hist.h.ReduceGrid(width, std::llround(cache.GridStart() / width), 998, full);
    ASSERT_TRUE(SameColumns(got, full)) << "frame " << frame;
    // The grid covers the view, by less than a column more on each side.
    EXPECT_LE(cache.GridStart(), t - window);
    EXPECT_GT(cache.GridStart(), t - window - width);
    EXPECT_GT(cache.GridEnd(), t);
    EXPECT_LE(cache.GridEnd(), t + width);
  }
  EXPECT_GT(partial, 150);  // most frames reused what they had
  // Paused on an older part while samples keep coming: nothing changes there.
  const auto& before = cache.Update(hist.h, 1, 5, 500);
  const TrendColumns::Columns kept = before;
  hist.Add(t + 0.01, {1, 1});
  EXPECT_TRUE(SameColumns(cache.Update(hist.h, 1, 5, 500), kept));
  // A new sample beyond the view rebuilds at most one column.
  EXPECT_LE(cache.Remade(), 1);
  // A cleared history is never shown from the columns of the old one.
  hist.h.Clear();
  const auto& cleared = cache.Update(hist.h, 1, 5, 500);
  EXPECT_TRUE(std::none_of(cleared[0].begin(), cleared[0].end(), [](const auto& c) { return c.any; }));
}

TEST(NiceRangeTest, HoldsTheValuesWithRoomOnRoundNumbers) {
  // Reversed input (120, 60), single values, zero and tiny ranges are all included; each result
  // must hold the values with room on both sides.
  const struct { double lo, hi; } cases[] = {
      {0, 100}, {71.1, 72.4}, {-35.5, 120}, {-10.7, -10.7}, {0, 0}, {2449, 2449}, {0.001, 0.002}, {-5, 3}, {120, 60},
  };
  for (const auto& c : cases) {
    const auto [lo, hi] = NiceRange(c.lo, c.hi);
    const double a = std::min(c.lo, c.hi), b = std::max(c.lo, c.hi);
    EXPECT_LT(lo, a) << c.lo << " " << c.hi;
    EXPECT_GT(hi, b) << c.lo << " " << c.hi;
    // The span must stay under three times the larger of the data range and a floor of 10% of |a|
    // or 1, which keeps the room modest.
    EXPECT_LT(hi - lo, 3 * std::max(b - a, std::max(std::abs(a) * 0.1, 1.0))) << c.lo << " " << c.hi;
    if (a < 0 && b > 0) {
      EXPECT_TRUE(lo < 0 && hi > 0);  // the zero line stays inside
    }
  }
  // A NaN input falls back to 0–1.
  EXPECT_EQ(NiceRange(NAN, 3), std::make_pair(0.0, 1.0));
  EXPECT_EQ(NiceRange(0, 100), std::make_pair(-10.0, 110.0));
}

TEST(FlagSpansTest, EachSetStretchIsOneSpan) {
  // Bit 0 from the start to 2, bit 1 from 1 to the end, bit 0 again from 3.
  const std::vector<std::pair<double, std::uint64_t>> edges = {{0, 1}, {1, 3}, {2, 2}, {3, 3}};
  const auto spans = FlagSpans(edges, 4);
  // Spans come ordered by flag, then by start time.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].flag, 0);
  EXPECT_EQ(spans[0].from, 0);
  EXPECT_EQ(spans[0].to, 2);
  EXPECT_EQ(spans[1].from, 3);
  EXPECT_EQ(spans[1].to, 4);
  EXPECT_EQ(spans[2].flag, 1);
  EXPECT_EQ(spans[2].from, 1);
  EXPECT_EQ(spans[2].to, 4);
  // A mask with no bits set gives no spans.
  EXPECT_TRUE(FlagSpans({{0, 0}}, 4).empty());
}

TEST(FlagSpansTest, AGapEndsEveryMarkAndTheNextAnswerStartsItAgain) {
  History f(1);
  f.Add(1, {0}, 0b01);
  f.Add(2, {0}, 0b11);
  f.Gap(3);  // unplugged: nobody knows whether the switches stayed on
  f.Add(5, {0}, 0b01);
  // The gap at 3 ends both flags; bit 0 starts again with the answer at 5, bit 1 does not.
  const auto spans = FlagSpans(f.h.FlagEdges(0, 6), 6);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].flag, 0);
  EXPECT_NEAR(spans[0].from, 1, 1e-6);
  EXPECT_NEAR(spans[0].to, 3, 1e-6);
  EXPECT_NEAR(spans[1].from, 5, 1e-6);
  EXPECT_EQ(spans[2].flag, 1);
  EXPECT_NEAR(spans[2].from, 2, 1e-6);
  EXPECT_NEAR(spans[2].to, 3, 1e-6);
  // A view that starts inside the gap shows nothing set until the answers come back.
  EXPECT_EQ(f.h.FlagEdges(4, 6).front().second, 0u);
}

TEST(TrendChoicesTest, KeptAndReadBackWithBadValuesRefused) {
  const auto channels = TrendChannels(StandardModel());
  TrendChoices c;
  c.picked = {"motor_speed", "battery_current", "motor_temperature"};
  c.windowSeconds = 600;
  c.fastHz = 200;
  c.manual["battery_current"] = {-50.5, 120};
  // Choices written to settings and read back must come out unchanged.
  const TrendChoices back = TrendChoices::FromSettings(c.ToSettings(), channels);
  EXPECT_EQ(back.picked, c.picked);
  EXPECT_EQ(back.windowSeconds, 600);
  EXPECT_EQ(back.fastHz, 200);
  EXPECT_EQ(back.manual, c.manual);

  const TrendChoices defaults = TrendChoices::Defaults(channels);
  // Having no settings at all gives the defaults, which pick at least one channel.
  EXPECT_EQ(TrendChoices::FromSettings({}, channels).picked, defaults.picked);
  EXPECT_FALSE(defaults.picked.empty());
  const TrendChoices bad = TrendChoices::FromSettings(
      {{"channels", "phase_current,accelerator,,motor_speed"},  // unknown keys go; the channels' order stays
       {"window", "45"},
       {"fast", "1000"},
       {"scale/motor_speed", "5,1"},
       {"scale/battery_voltage", "40,abc"},
       {"scale/phase_current", "0,400"},
       {"scale/nothing", "0,1"}},
      channels);
  // accelerator and the empty entry are dropped, and the result follows the channel list's order
  // rather than the stored order.
  EXPECT_EQ(bad.picked, (std::vector<std::string>{"motor_speed", "phase_current"}));
  // The window 45 reads back as 60 and the fast rate 1000 as 0. Scales with min above max, a
  // non-number, or an unknown channel are dropped, leaving only phase_current.
  EXPECT_EQ(bad.windowSeconds, 60);
  EXPECT_EQ(bad.fastHz, 0);
  ASSERT_EQ(bad.manual.size(), 1u);
  EXPECT_EQ(bad.manual.at("phase_current"), std::make_pair(0.0, 400.0));
  // An empty channels entry means no channels, not the defaults.
  EXPECT_TRUE(TrendChoices::FromSettings({{"channels", ""}}, channels).picked.empty());
}

TEST(TrendTextTest, ReadoutAndCsvCarryUnitsGapsAndFlags) {
  const std::vector<TrendChannel> channels = {{"motor_speed", "Motor speed", "rpm", 0},
                                              {"battery_current", "Battery current", "A", 2}};
  const std::vector<std::string> flags = {"Motor Hall Error", "Brake", "Cruise"};
  TrendHistory::Row row{12.3456, false, 0b110, {2449.0f, -10.7f}};
  // The time to three decimals, each channel with its unit, then the names of the set flags.
  EXPECT_EQ(TrendReadout(channels, flags, row),
            "12.346 s   Motor speed 2449 rpm   Battery current -10.7 A   Flags: Brake, Cruise");
  row.flags = 0;
  row.values[1] = kNaN;
  // A channel without a value shows ---, and no set flags shows none.
  EXPECT_EQ(TrendReadout(channels, flags, row), "12.346 s   Motor speed 2449 rpm   Battery current --- A   Flags: none");
  row.gap = true;
  // A gap row shows only its time and no answer.
  EXPECT_EQ(TrendReadout(channels, flags, row), "12.346 s   no answer");
  // A small negative value rounds to 0 without a minus sign.
  EXPECT_EQ(TrendNumber(-0.04), "0");
  EXPECT_EQ(TrendNumber(71.06), "71.1");

  History hist(2);
  hist.Add(1.0, {1500, -10.5f}, 0b001);
  hist.Gap(1.5);
  hist.Add(2.0, {1600, 20}, 0b011);
  hist.Add(9.0, {1700, 21});  // outside the part asked for
  // Columns come in the order given, battery current first, and only rows within 0.5–2.5 s are
  // written, including the gap at 1.5 s.
  const std::string csv = TrendCsv(hist.h, channels, {1, 0}, flags, 0.5, 2.5);
  std::istringstream in(csv);
  std::vector<std::vector<std::string>> cells;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> r;
    std::istringstream l(line);
    for (std::string cell; std::getline(l, cell, ',');) r.push_back(cell);
    // getline drops an empty last cell, so a trailing comma adds it back.
    if (!line.empty() && line.back() == ',') r.push_back("");
    cells.push_back(r);
  }
  // A header and three rows: 1.0 s, the gap, and 2.0 s.
  ASSERT_EQ(cells.size(), 4u) << csv;
  EXPECT_EQ(cells[0], (std::vector<std::string>{"Time (s)", "Local time", "Battery current (A)", "Motor speed (rpm)", "Flags"}));
  EXPECT_EQ(cells[1][0], "1.000");
  // The local time cell is the sample's wall time in ISO form, 23 characters long with T at index
  // 10.
  EXPECT_EQ(cells[1][1], IsoLocalTime(hist.h.WallTimeOf(1.0)));
  EXPECT_EQ(cells[1][1].size(), 23u);  // 2026-12-13T10:21:36.123
  EXPECT_EQ(cells[1][1][10], 'T');
  EXPECT_EQ(std::vector<std::string>(cells[1].begin() + 2, cells[1].end()),
            (std::vector<std::string>{"-10.5", "1500", "Motor Hall Error"}));
  // The gap row leaves every value and flag cell empty.
  EXPECT_EQ(std::vector<std::string>(cells[2].begin() + 2, cells[2].end()), (std::vector<std::string>{"", "", ""}));
  // Several set flags are joined with "; ".
  EXPECT_EQ(std::vector<std::string>(cells[3].begin() + 2, cells[3].end()),
            (std::vector<std::string>{"20", "1600", "Motor Hall Error; Brake"}));
}

}  // namespace
}  // namespace zepra
