/*
 * Keeps a session's status samples in a fixed-capacity ring that one thread appends to and others
 * read, and turns model readings into trend rows. TrendChannels and TrendValues fix the channel
 * layout, adding a derived vehicle speed after motor speed, and TrendFlags packs the model's flags
 * into bits 0 to 62. Append and AppendGap write through PushLocked under the mutex, keep times
 * from going backwards and bump the version. The readers binary-search those times with LowerBound
 * and map logical to physical slots through Physical. Clear empties the ring and bumps the
 * generation, so cached reductions know to start over.
 */
#include "core/trend/TrendHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zepra {
namespace {

// Bit 63 of a row's flag word marks a gap, and model flags live in bits 0 to 62. This is why
// TrendFlags and the constructor stop at 63.
constexpr std::uint64_t kGapBit = std::uint64_t(1) << 63;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

std::vector<TrendChannel> TrendChannels(const ControllerModel& model) {
  std::vector<TrendChannel> out;
  const auto channels = model.Channels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const StatusChannel& c = channels[i];
    out.push_back({c.key, c.label, c.unit, int(i)});
    // The derived channel carries modelChannel -1, which TrendValues reads as computed from motor
    // speed rather than taken from the reading.
    if (std::string_view(c.key) == "motor_speed") out.push_back({"vehicle_speed", "Vehicle speed", "km/h", -1});
  }
  return out;
}

std::vector<float> TrendValues(const std::vector<TrendChannel>& channels, const std::vector<std::optional<double>>& reading,
                               double wheelDiameterCm, double gearRatio) {
  std::vector<float> out;
  out.reserve(channels.size());
  std::optional<double> rpm;
  // A first pass finds the motor speed, so the derived speed can be filled wherever it sits in the
  // channel list.
  for (const TrendChannel& c : channels)
    if (c.key == "motor_speed" && std::size_t(c.modelChannel) < reading.size()) rpm = reading[std::size_t(c.modelChannel)];
  for (const TrendChannel& c : channels) {
    std::optional<double> v;
    if (c.modelChannel >= 0) {
      // An index past the end of the reading leaves the value unset, so the column becomes NaN.
      if (std::size_t(c.modelChannel) < reading.size()) v = reading[std::size_t(c.modelChannel)];
    } else if (rpm) {
      // The dashboard's own arithmetic, so the two never disagree.
      const double kmh = *rpm / gearRatio * 60 * 3.1415 * wheelDiameterCm / 100000;
      // A zero gear ratio gives a non-finite result, which is dropped and shows as NaN.
      if (std::isfinite(kmh)) v = kmh;
    }
    out.push_back(v ? float(*v) : kNaN);
  }
  return out;
}

std::uint64_t TrendFlags(const std::vector<bool>& flags) {
  std::uint64_t bits = 0;
  // Flags past the 63rd are dropped, since bit 63 is the gap bit.
  for (std::size_t i = 0; i < flags.size() && i < 63; ++i)
    if (flags[i]) bits |= std::uint64_t(1) << i;
  return bits;
}

// A capacity below 2 is raised to 2.
TrendHistory::TrendHistory(std::size_t channels, std::size_t flags, std::size_t capacity)
    : channels_(channels), capacity_(std::max<std::size_t>(capacity, 2)) {
  // A row keeps one bit a flag beside its gap bit; a model with more would lose marks unseen.
  if (flags > 63) throw std::logic_error("the trend keeps at most 63 flags");
  // Reserved, not touched: the pages become memory only as samples fill them.
  times_.reserve(capacity_);
  flags_.reserve(capacity_);
  values_.reserve(capacity_ * channels_);
}

double TrendHistory::SecondsOf(Clock::time_point at) const {
  return std::chrono::duration<double>(at - epoch_).count();
}

std::chrono::system_clock::time_point TrendHistory::WallTimeOf(double seconds) const {
  return epochWall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

// The caller must already hold the lock. While the ring fills, each row takes the next new slot.
// Once it is full, the row overwrites the oldest slot and advances start_, so logical index 0
// stays the oldest. Example: with capacity 3, after four pushes start_ is 1, and logical 0 maps to
// physical 1.
void TrendHistory::PushLocked(double time, bool gap, const float* values, std::uint64_t flags) {
  std::size_t slot;
  if (size_ < capacity_) {
    // start_ stays 0 until the ring is full.
    slot = size_++;
    times_.push_back(0);
    flags_.push_back(0);
    values_.resize(size_ * channels_);
  } else {
    slot = start_;
    start_ = (start_ + 1) % capacity_;
  }
  times_[slot] = time;
  // A gap row stores only the gap bit, so its model flags read as zero. A sample row has bit 63
  // cleared, so a flag can never pose as a gap.
  flags_[slot] = gap ? kGapBit : (flags & ~kGapBit);
  float* row = values_.data() + slot * channels_;
  if (gap || !values) std::fill_n(row, channels_, kNaN);
  else std::copy_n(values, channels_, row);
  // The version only signals that something changed; this release pairs with the acquire load in
  // Version().
  version_.fetch_add(1, std::memory_order_release);
}

void TrendHistory::Append(Clock::time_point at, std::span<const float> values, std::uint64_t flags) {
  std::vector<float> padded;
  const float* data = values.data();
  // A short span is padded with NaN up to channels_ values. A longer one has only its first
  // channels_ values copied.
  if (values.size() < channels_) {
    padded.assign(values.begin(), values.end());
    padded.resize(channels_, kNaN);
    data = padded.data();
  }
  // The padding is built before the lock, so the lock covers only the time check and the push.
  std::lock_guard lock(mutex_);
  // Times only go forward, so the searches stay valid.
  double t = SecondsOf(at);
  // An earlier time is raised to the newest row's time, which keeps times nondecreasing for
  // LowerBound. Equal times stay allowed.
  if (size_ && t < times_[Physical(size_ - 1)]) t = times_[Physical(size_ - 1)];
  PushLocked(t, false, data, flags);
}

void TrendHistory::AppendGap(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  // A gap right after a gap adds nothing, so a long silence costs one row.
  if (size_ && (flags_[Physical(size_ - 1)] & kGapBit)) return;
  double t = SecondsOf(at);
  if (size_ && t < times_[Physical(size_ - 1)]) t = times_[Physical(size_ - 1)];
  PushLocked(t, true, nullptr, 0);
}

std::size_t TrendHistory::Size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

std::optional<std::pair<double, double>> TrendHistory::Span() const {
  std::lock_guard lock(mutex_);
  if (!size_) return std::nullopt;
  return std::make_pair(times_[Physical(0)], times_[Physical(size_ - 1)]);
}

// This binary search over logical indices is valid because times never decrease. Example: with
// times 1, 2, 2, 3, t = 2 gives 1 and t = 4 gives size_.
std::size_t TrendHistory::LowerBound(double t) const {
  std::size_t lo = 0, hi = size_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (times_[Physical(mid)] < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

template <typename ColumnOf>
double TrendHistory::ReduceWith(double t0, int columns, std::vector<std::vector<Column>>& out, int from,
                                ColumnOf column) const {
  // Returns the time of the last row visited, or minus infinity when none was.
  double newest = -std::numeric_limits<double>::infinity();
  from = std::clamp(from, 0, std::max(columns, 0));
  // A full rebuild, or a channel count that does not match, clears every column and starts at 0. A
  // partial redo resets only the columns from `from` on and keeps the earlier ones from the last
  // call.
  if (from == 0 || out.size() != channels_) {
    from = 0;
    out.resize(channels_);
    for (auto& c : out) c.assign(std::size_t(std::max(columns, 0)), Column{});
  } else {
    for (auto& c : out) {
      c.resize(std::size_t(columns));
      std::fill(c.begin() + from, c.end(), Column{});
    }
  }
  if (columns <= 0) return newest;
  // The link thread appends under this lock: it is let go every few
  // thousand samples, so a long window never holds up a poll for more than a moment.
  constexpr std::size_t kRowsPerHold = 8192;
  std::unique_lock lock(mutex_);
  std::size_t held = 0;
  for (std::size_t i = LowerBound(t0); i < size_; ++i) {
    if (++held == kRowsPerHold) {
      held = 0;
      // The row's time, not its index, marks where to go on, because indices shift while the lock
      // is released.
      const double resume = times_[Physical(i)];
      lock.unlock();
      lock.lock();
      // Indices move when the ring drops its oldest; times do not. A sample
      // looked at twice changes no lowest or highest value.
      i = LowerBound(resume);
      // After a Clear while unlocked, no row may remain at or after resume.
      if (i == size_) break;
    }
    const std::size_t p = Physical(i);
    const double t = times_[p];
    const long long col = column(t);
    // Times never decrease, so once a row's column is at or past the end, every later row's is
    // too.
    if (col >= columns) break;
    // Rows before `from` still count as seen, so the caller learns the newest time even when none
    // of them is remade.
    newest = t;
    if (col < from) continue;
    // A gap marks its column on every channel instead of adding values.
    if (flags_[p] & kGapBit) {
      for (std::size_t ch = 0; ch < channels_; ++ch) out[ch][std::size_t(col)].AddGap();
      continue;
    }
    const float* row = values_.data() + p * channels_;
    for (std::size_t ch = 0; ch < channels_; ++ch) out[ch][std::size_t(col)].Add(row[ch]);
  }
  return newest;
}

double TrendHistory::Reduce(double t0, double t1, int columns, std::vector<std::vector<Column>>& out, int from) const {
  if (columns <= 0 || !(t1 > t0)) {
    out.resize(channels_);
    for (auto& c : out) c.assign(std::size_t(std::max(columns, 0)), Column{});
    return -std::numeric_limits<double>::infinity();
  }
  // This is columns per second. Example: t0 0, t1 10 and 100 columns give 10, so a sample at 2.37
  // s lands in column 23.
  const double perColumn = double(columns) / (t1 - t0);
  from = std::clamp(from, 0, columns);
  // The search starts at column `from`'s first time, skipping rows that touch only kept columns. A
  // time at or past t1 maps to `columns`, which stops the pass, and the min keeps times just under
  // t1 in the last column.
  return ReduceWith(t0 + from / perColumn, columns, out, from, [&](double t) -> long long {
    if (t >= t1) return columns;
    return (long long)std::min(double(columns - 1), (t - t0) * perColumn);
  });
}

double TrendHistory::ReduceGrid(double width, long long first, int columns, std::vector<std::vector<Column>>& out,
                                int from) const {
  // A zero, negative or NaN width yields empty columns through Reduce's early return.
  if (!(width > 0)) return Reduce(0, 0, columns, out);
  from = std::clamp(from, 0, std::max(columns, 0));
  // A little early: the column formula, not the search, decides where a sample on a boundary goes.
  const double start = (double(first + from) - 0.5) * width;
  // Example: width 0.5 and first 10 put t = 5.2 in column 0 and t = 5.6 in column 1. A row picked
  // up by the early start gets a column below `from` and is skipped.
  return ReduceWith(start, columns, out, from, [&](double t) { return (long long)std::floor(t / width) - first; });
}

// Counts sample rows in [t0, t1) and leaves gaps out. Unlike Rows, t1 itself is excluded.
std::size_t TrendHistory::Count(double t0, double t1) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (std::size_t i = LowerBound(t0); i < size_; ++i) {
    const std::size_t p = Physical(i);
    if (times_[p] >= t1) break;
    if (!(flags_[p] & kGapBit)) ++n;
  }
  return n;
}

TrendHistory::Row TrendHistory::RowLocked(std::size_t p) const {
  Row r;
  r.time = times_[p];
  r.gap = (flags_[p] & kGapBit) != 0;
  r.flags = flags_[p] & ~kGapBit;
  r.values.assign(values_.begin() + std::ptrdiff_t(p * channels_), values_.begin() + std::ptrdiff_t((p + 1) * channels_));
  return r;
}

std::optional<TrendHistory::Row> TrendHistory::Nearest(double t) const {
  std::lock_guard lock(mutex_);
  if (!size_) return std::nullopt;
  std::size_t i = LowerBound(t);
  if (i == size_) i = size_ - 1;
  else if (i > 0 && t - times_[Physical(i - 1)] < times_[Physical(i)] - t) --i;
  const std::size_t p = Physical(i);
  return RowLocked(p);
}

std::vector<TrendHistory::Row> TrendHistory::Rows(double t0, double t1) const {
  std::vector<Row> out;
  std::lock_guard lock(mutex_);
  for (std::size_t i = LowerBound(t0); i < size_; ++i) {
    const std::size_t p = Physical(i);
    // t1 is inclusive here, so a row exactly at t1 is returned.
    if (times_[p] > t1) break;
    out.push_back(RowLocked(p));
  }
  return out;
}

std::vector<std::pair<double, std::uint64_t>> TrendHistory::FlagEdges(double t0, double t1) const {
  std::vector<std::pair<double, std::uint64_t>> out;
  std::lock_guard lock(mutex_);
  std::size_t i = LowerBound(t0);
  // The state at t0 is that of the row before it; after a gap nothing is known to be set.
  std::uint64_t state = i > 0 ? flags_[Physical(i - 1)] & ~kGapBit : 0;
  // The first entry gives the state at t0, so a mark already on when the window starts is drawn
  // from its left edge.
  out.emplace_back(t0, state);
  for (; i < size_; ++i) {
    const std::size_t p = Physical(i);
    if (times_[p] > t1) break;
    // A gap ends every mark: whether a switch stayed on while nobody answered is unknown.
    const std::uint64_t bits = (flags_[p] & kGapBit) ? 0 : flags_[p];
    if (bits != state) {
      state = bits;
      out.emplace_back(times_[p], state);
    }
  }
  return out;
}

std::size_t TrendHistory::MemoryBytes() const {
  std::lock_guard lock(mutex_);
  // Counts the vectors' capacities, not their sizes, so reserved room is included.
  return sizeof(*this) + times_.capacity() * sizeof(double) + values_.capacity() * sizeof(float) +
         flags_.capacity() * sizeof(std::uint64_t);
}

void TrendHistory::Clear() {
  std::lock_guard lock(mutex_);
  start_ = 0;
  size_ = 0;
  times_.clear();
  flags_.clear();
  values_.clear();  // keeps the reservation
  // The new generation tells cached reductions such as TrendColumns that their earlier columns no
  // longer match.
  generation_.fetch_add(1, std::memory_order_release);
  version_.fetch_add(1, std::memory_order_release);
}

}  // namespace zepra
