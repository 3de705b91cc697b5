// What the live trend draws and exports, without drawing: the technician's choices, scales, lane points, readout, CSV.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/trend/TrendHistory.h"

namespace zepra {

// The time windows the trend offers, in seconds, and the paces of its "Fast" choice (0: normal).
inline constexpr int kTrendWindows[] = {10, 60, 600};
inline constexpr int kTrendFastPaces[] = {0, 50, 100, 200, 500};

// What the technician chose, kept per user between sessions.
struct TrendChoices {
  std::vector<std::string> picked;  // channel keys, in the channels' order
  int windowSeconds = 60;
  int fastHz = 0;
  std::map<std::string, std::pair<double, double>> manual;  // channel key -> fixed min, max

  // The first time: the figures a diagnosis starts from.
  static TrendChoices Defaults(const std::vector<TrendChannel>& channels);
  // Kept as simple keys and texts ("channels", "window", "fast", "scale/<key>").
  std::map<std::string, std::string> ToSettings() const;
  // What cannot be read, or names what this model does not have, falls back to the defaults.
  static TrendChoices FromSettings(const std::map<std::string, std::string>& settings,
                                   const std::vector<TrendChannel>& channels);
};

// A value range a lane's axis shows: a little room around what it holds,
// widened to round numbers; a flat line gets a band around it.
std::pair<double, double> NiceRange(double lo, double hi);

// A lane's line from one channel's reduced columns over [t0, t1): each column
// with values gives its lowest and highest point at its middle; a gap gives
// NaN, so the line breaks there and never joins across it.
struct LanePoints {
  std::vector<double> keys;
  std::vector<double> values;
  std::optional<std::pair<double, double>> range;  // lowest and highest value drawn
};
LanePoints LaneFromColumns(const std::vector<TrendSource::Column>& columns, double t0, double t1);

// The reduced columns of a view, kept between frames. The columns lie on a
// fixed grid of (t1 - t0) / columns seconds; a view that follows the newest
// samples moves by whole columns, so the next frame reduces only the columns
// that came into view and the newest one again.
class TrendColumns {
 public:
  using Columns = std::vector<std::vector<TrendSource::Column>>;
  // The columns covering [t0, t1]: `columns` + 1 of them, the first starting
  // at the last grid line at or before t0.
  const Columns& Update(const TrendSource& history, double t0, double t1, int columns);
  double GridStart() const { return double(first_) * width_; }
  double GridEnd() const { return double(first_ + count_) * width_; }
  // The grid of the last Update: column i covers [(First() + i) * Width(), ...).
  const Columns& Reduced() const { return columns_; }
  long long First() const { return first_; }
  double Width() const { return width_; }
  int Count() const { return count_; }
  // How many columns the last Update made again; all of them on a new grid.
  int Remade() const { return remade_; }

 private:
  Columns columns_;
  double width_ = 0;
  long long first_ = 0;
  int count_ = 0;
  double newest_ = 0;  // the newest sample the columns hold
  std::uint64_t generation_ = 0;
  bool valid_ = false;
  int remade_ = 0;
};

// The event-mark lane: for each flag, the intervals in [t0, t1] it was set.
struct FlagSpan {
  int flag = 0;
  double from = 0;
  double to = 0;
};
std::vector<FlagSpan> FlagSpans(const std::vector<std::pair<double, std::uint64_t>>& edges, double t1);

// A value as the readout and the CSV show it: one decimal, none when it is whole.
std::string TrendNumber(double v);

// The readout at a sample: every channel with its unit, then the active flags.
std::string TrendReadout(const std::vector<TrendChannel>& channels, const std::vector<std::string>& flagLabels,
                         const TrendSource::Row& row);

// The ISO local time of a wall-clock instant, to the millisecond.
std::string IsoLocalTime(std::chrono::system_clock::time_point at);

// The rows of [t0, t1] as CSV: time in seconds, ISO local time, the chosen
// channels with their units, and the active flags. A gap is a row without values.
std::string TrendCsv(const TrendSource& history, const std::vector<TrendChannel>& channels,
                     const std::vector<int>& columns, const std::vector<std::string>& flagLabels, double t0, double t1);

}  // namespace zepra
