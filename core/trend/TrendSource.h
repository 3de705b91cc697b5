// What the trend view draws from: the live history of this session, or a log session read back from disk.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zepra {

// A line the trend can draw: a status channel of the model, or the vehicle
// speed made from the motor speed by the vehicle's wheel and gear.
struct TrendChannel {
  std::string key;
  std::string label;
  std::string unit;
  int modelChannel = -1;  // index into the model's channels; -1 for the vehicle speed
};

// Times are seconds on the source's own axis (since the live history began,
// or since a log session started); all calls are safe from the window thread.
class TrendSource {
 public:
  virtual ~TrendSource() = default;

  // One pixel column of a channel between two times: the lowest and highest
  // value in it, and whether a gap falls in it.
  struct Column {
    float min = 0;
    float max = 0;
    bool any = false;        // a value fell in this column
    bool gap = false;        // a gap fell in this column
    bool gapBefore = false;  // before its first value
    bool gapAfter = false;   // after a value

    // A gap at this point: after the values the column has so far, or before any.
    void AddGap() {
      gap = true;
      (any ? gapAfter : gapBefore) = true;
    }
    void Add(float lo, float hi) {
      min = any ? std::min(min, lo) : lo;
      max = any ? std::max(max, hi) : hi;
      any = true;
    }
    // A sample's value; NaN (not available) is a gap.
    void Add(float v) {
      if (std::isnan(v))
        AddGap();
      else
        Add(v, v);
    }
  };
  struct Row {
    double time = 0;
    bool gap = false;
    std::uint64_t flags = 0;
    std::vector<float> values;
  };

  virtual std::size_t ChannelCount() const = 0;
  // The wall-clock time of `seconds` on the axis, for exports and labels.
  virtual std::chrono::system_clock::time_point WallTimeOf(double seconds) const = 0;
  // Changes whenever what the source holds changes, so a view redraws only then.
  virtual std::uint64_t Version() const = 0;
  // Changes when the source is cleared: what was made from it before is void.
  virtual std::uint64_t Generation() const = 0;
  // First and last time held; nullopt while empty.
  virtual std::optional<std::pair<double, double>> Span() const = 0;

  // Every channel on a fixed grid: out[channel][i] covers
  // [(first + i) * width, (first + i + 1) * width). With `from` > 0 only the
  // columns from there on are made again; `out` must hold the others already.
  // Returns the time of the newest sample looked at, or -infinity.
  virtual double ReduceGrid(double width, long long first, int columns, std::vector<std::vector<Column>>& out,
                            int from = 0) const = 0;
  // Valid samples (gaps not counted) in [t0, t1).
  virtual std::size_t Count(double t0, double t1) const = 0;
  // The sample nearest to `t` (a gap included), or nullopt while empty.
  virtual std::optional<Row> Nearest(double t) const = 0;
  // Every row in [t0, t1], in order.
  virtual std::vector<Row> Rows(double t0, double t1) const = 0;
  // Flag changes in [t0, t1]: the time and the new bits, one entry per change,
  // the first entry the state at t0.
  virtual std::vector<std::pair<double, std::uint64_t>> FlagEdges(double t0, double t1) const = 0;
};

}  // namespace zepra
