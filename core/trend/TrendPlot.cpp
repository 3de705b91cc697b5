/*
 * Turns trend history into what the trend view shows and exports, without drawing anything.
 * TrendChoices round-trips the user's selection through string settings and accepts only known
 * channels, listed windows and paces, and well-formed scale pairs. TrendColumns::Update keeps
 * reduced columns on a fixed grid across frames and asks the source, through ReduceGrid, only for
 * columns that may have changed. LaneFromColumns turns one channel's columns into line points, and
 * NiceRange rounds the axis. FlagSpans turns flag edge lists into per-flag intervals, while
 * TrendReadout and TrendCsv format rows.
 */
#include "core/trend/TrendPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sstream>

namespace zepra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Contains(const int* begin, const int* end, int v) { return std::find(begin, end, v) != end; }

std::optional<int> ParseInt(const std::string& s) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  // Empty text or any character after the digits rejects the value, so "60s" is not read as 60.
  if (s.empty() || *end != '\0') return std::nullopt;
  return int(v);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

std::string CsvField(const std::string& s) {
  // Only text with a comma, quote or newline is quoted, and inner quotes are doubled: a"b becomes
  // "a""b".
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string FlagNames(std::uint64_t bits, const std::vector<std::string>& labels, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < labels.size() && i < 63; ++i)
    if (bits & (std::uint64_t(1) << i)) out += (out.empty() ? "" : sep) + labels[i];
  return out;
}

}  // namespace

TrendChoices TrendChoices::Defaults(const std::vector<TrendChannel>& channels) {
  TrendChoices c;
  for (const TrendChannel& ch : channels)
    if (ch.key == "motor_speed" || ch.key == "battery_voltage" || ch.key == "battery_current") c.picked.push_back(ch.key);
  return c;
}

std::map<std::string, std::string> TrendChoices::ToSettings() const {
  std::map<std::string, std::string> s;
  std::string keys;
  // Keys are joined with commas, and FromSettings splits on the same character.
  for (const std::string& k : picked) keys += (keys.empty() ? "" : ",") + k;
  s["channels"] = keys;
  s["window"] = std::to_string(windowSeconds);
  s["fast"] = std::to_string(fastHz);
  for (const auto& [key, range] : manual) {
    char buf[64];
    // Seventeen significant digits let a double read back unchanged.
    std::snprintf(buf, sizeof buf, "%.17g,%.17g", range.first, range.second);
    s["scale/" + key] = buf;
  }
  return s;
}

TrendChoices TrendChoices::FromSettings(const std::map<std::string, std::string>& settings,
                                        const std::vector<TrendChannel>& channels) {
  TrendChoices c = Defaults(channels);
  if (auto it = settings.find("channels"); it != settings.end()) {
    // The picked list follows the channels' order, not the saved one, and keys this model lacks
    // are dropped. A saved empty list leaves nothing picked.
    const std::vector<std::string> keys = Split(it->second, ',');
    c.picked.clear();
    for (const TrendChannel& ch : channels)
      if (std::find(keys.begin(), keys.end(), ch.key) != keys.end()) c.picked.push_back(ch.key);
  }
  if (auto it = settings.find("window"); it != settings.end())
    if (auto v = ParseInt(it->second); v && Contains(std::begin(kTrendWindows), std::end(kTrendWindows), *v))
      c.windowSeconds = *v;
  if (auto it = settings.find("fast"); it != settings.end())
    if (auto v = ParseInt(it->second); v && Contains(std::begin(kTrendFastPaces), std::end(kTrendFastPaces), *v))
      c.fastHz = *v;
  for (const TrendChannel& ch : channels) {
    auto it = settings.find("scale/" + ch.key);
    if (it == settings.end()) continue;
    double lo = 0, hi = 0;
    char extra = 0;
    // The trailing %c counts any extra text as a third item. Only exactly two finite numbers with
    // lo < hi are accepted.
    if (std::sscanf(it->second.c_str(), "%lf,%lf%c", &lo, &hi, &extra) == 2 && std::isfinite(lo) && std::isfinite(hi) &&
        lo < hi)
      c.manual[ch.key] = {lo, hi};
  }
  return c;
}

std::pair<double, double> NiceRange(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0, 1};
  if (lo > hi) std::swap(lo, hi);
  // A range that is tiny relative to its magnitude counts as flat and gets at least half a unit on
  // either side.
  if (hi - lo < 1e-9 * std::max(1.0, std::abs(hi))) {
    const double pad = std::max(std::abs(lo) * 0.05, 0.5);
    lo -= pad;
    hi += pad;
  } else {
    const double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;
  }
  // The ends on round numbers: 1, 2 or 5 times a power of ten, about a
  // twentieth of the range, so little room is lost and small changes do not move them.
  const double raw = (hi - lo) / 20;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power * 10;
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) {
      step = m * power;
      break;
    }
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step};
}

LanePoints LaneFromColumns(const std::vector<TrendSource::Column>& columns, double t0, double t1) {
  LanePoints out;
  const std::size_t n = columns.size();
  out.keys.reserve(2 * n + 8);
  out.values.reserve(2 * n + 8);
  if (!n) return out;
  const double width = (t1 - t0) / double(n);
  const auto add = [&](double x, double v) {
    if (std::isnan(v) && (out.values.empty() || std::isnan(out.values.back()))) return;  // one break is enough
    out.keys.push_back(x);
    out.values.push_back(v);
  };
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (std::size_t i = 0; i < n; ++i) {
    const TrendSource::Column& c = columns[i];
    // Each column's points sit at its middle. Min, then max, at one x draws a vertical stroke over
    // the column's spread.
    const double x = t0 + (double(i) + 0.5) * width;
    if (c.any) {
      if (c.gapBefore) add(x, kNaN);
      add(x, c.min);
      if (c.max != c.min) add(x, c.max);
      if (c.gapAfter) add(x, kNaN);
      lo = std::min(lo, double(c.min));
      hi = std::max(hi, double(c.max));
    } else if (c.gap) {
      add(x, kNaN);
    }
  }
  // Columns with no values leave lo above hi, so no range is given.
  if (lo <= hi) out.range = std::make_pair(lo, hi);
  return out;
}

const TrendColumns::Columns& TrendColumns::Update(const TrendSource& history, double t0, double t1, int columns) {
  columns = std::max(columns, 1);
  const double width = (t1 - t0) / columns;
  // A width that is not positive or finite, or a t1 too large for the grid, resets to an empty,
  // invalid grid. The next valid call then rebuilds fully.
  if (!(width > 0) || !std::isfinite(width) || !std::isfinite(t1 / width)) {
    valid_ = false;
    width_ = 1;
    first_ = 0;
    count_ = 0;
    columns_.assign(history.ChannelCount(), {});
    remade_ = 0;
    return columns_;
  }
  // One column more than asked, so the grid covers all of [t0, t1] wherever its lines fall.
  const int count = columns + 1;
  // Example: t0 0.05, t1 10.05 and 100 columns give a width of 0.1, a count of 101 and a first of
  // 0, so the grid covers 0 to about 10.1.
  const long long first = (long long)std::floor(t1 / width) + 1 - count;
  int from = 0;
  // Reuse needs the same width, count and generation, and a grid that moved forward by less than
  // its length. Otherwise every column is made again.
  if (valid_ && width == width_ && count == count_ && history.Generation() == generation_ && first >= first_ &&
      first - first_ < count) {
    const auto shift = std::ptrdiff_t(first - first_);
    for (auto& c : columns_) {
      // Columns shift left by the number of grid steps the view moved, and the newly exposed
      // columns on the right are emptied.
      std::move(c.begin() + shift, c.end(), c.begin());
      std::fill(c.end() - shift, c.end(), TrendSource::Column{});
    }
    // Only the column of the newest sample seen and those after it can have changed.
    from = int(std::clamp((long long)std::floor(newest_ / width) - first, 0LL, (long long)count));
  }
  generation_ = history.Generation();
  width_ = width;
  first_ = first;
  count_ = count;
  const double newest = history.ReduceGrid(width, first, count, columns_, from);
  // When no row was found, GridStart is stored so the next partial pass begins at the grid's first
  // column.
  if (from == 0 || newest > newest_) newest_ = std::isfinite(newest) ? newest : GridStart();
  valid_ = true;
  remade_ = count - from;
  return columns_;
}

std::vector<FlagSpan> FlagSpans(const std::vector<std::pair<double, std::uint64_t>>& edges, double t1) {
  std::vector<FlagSpan> out;
  for (int bit = 0; bit < 63; ++bit) {
    const std::uint64_t mask = std::uint64_t(1) << bit;
    std::optional<double> from;
    // The edges are walked once per bit. A bit still on at the last edge stays open until t1.
    for (const auto& [t, bits] : edges) {
      if ((bits & mask) && !from) from = t;
      if (!(bits & mask) && from) {
        out.push_back({bit, *from, t});
        from.reset();
      }
    }
    if (from) out.push_back({bit, *from, t1});
  }
  return out;
}

std::string TrendNumber(double v) {
  if (!std::isfinite(v)) return "---";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  // Example: 12.0 prints as 12.0 and becomes 12. -0.04 prints as -0.0, becomes -0 and then 0.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  if (s == "-0") s = "0";
  return s;
}

std::string TrendReadout(const std::vector<TrendChannel>& channels, const std::vector<std::string>& flagLabels,
                         const TrendSource::Row& row) {
  char at[48];
  std::snprintf(at, sizeof at, "%.3f s", row.time);
  std::string out = at;
  // A gap row shows only its time.
  if (row.gap) return out + "   no answer";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // A channel the row has no value for shows as ---.
    const double v = i < row.values.size() ? double(row.values[i]) : kNaN;
    out += "   " + channels[i].label + " " + TrendNumber(v) + " " + channels[i].unit;
  }
  const std::string flags = FlagNames(row.flags, flagLabels, ", ");
  return out + "   Flags: " + (flags.empty() ? "none" : flags);
}

std::string IsoLocalTime(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // Negative instants borrow a second so milliseconds stay in 0 to 999: -1500 ms becomes second -2
  // and 500 ms.
  std::time_t secs = std::time_t(ms / 1000);
  long milli = long(ms % 1000);
  if (milli < 0) {
    milli += 1000;
    --secs;
  }
  std::tm tm{};
  // localtime_r writes into tm rather than a shared static buffer.
  localtime_r(&secs, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03ld", milli);
  return buf;
}

std::string TrendCsv(const TrendSource& history, const std::vector<TrendChannel>& channels,
                     const std::vector<int>& columns, const std::vector<std::string>& flagLabels, double t0, double t1) {
  std::string out = "Time (s),Local time";
  // Each chosen index selects a channel, and the header gives its label and unit.
  for (int c : columns) out += "," + CsvField(channels[std::size_t(c)].label + " (" + channels[std::size_t(c)].unit + ")");
  out += ",Flags\n";
  for (const TrendSource::Row& r : history.Rows(t0, t1)) {
    char t[48];
    std::snprintf(t, sizeof t, "%.3f", r.time);
    out += t;
    out += "," + IsoLocalTime(history.WallTimeOf(r.time));
    for (int c : columns) {
      const float v = std::size_t(c) < r.values.size() ? r.values[std::size_t(c)] : NAN;
      out += ",";
      // Gap rows and non-finite values leave the cell empty rather than printing NaN.
      if (!r.gap && std::isfinite(v)) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.6g", double(v));
        out += buf;
      }
    }
    // A gap row also gets an empty flag cell.
    out += "," + CsvField(r.gap ? std::string() : FlagNames(r.flags, flagLabels, "; ")) + "\n";
  }
  return out;
}

}  // namespace zepra
