// What the live trend has seen this session: every status sample the poller took, with its time, and the gaps between.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/trend/TrendSource.h"
#include "model/ControllerModel.h"

namespace zepra {

// The model's channels in its order, the vehicle speed right after the motor speed.
std::vector<TrendChannel> TrendChannels(const ControllerModel& model);

// A fixed-size ring of samples, appended by the link thread and read by the
// window thread. The oldest samples go when it is full: `capacity` samples
// at 500 a second is ten minutes.
class TrendHistory final : public TrendSource {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kDefaultCapacity = 600 * 500;

  TrendHistory(std::size_t channels, std::size_t flags, std::size_t capacity = kDefaultCapacity);
  TrendHistory(const TrendHistory&) = delete;
  TrendHistory& operator=(const TrendHistory&) = delete;

  std::size_t ChannelCount() const override { return channels_; }

  // Link thread. `values` holds one value per channel (NaN: not available);
  // `flags` one bit per model flag, in order.
  void Append(Clock::time_point at, std::span<const float> values, std::uint64_t flags);
  // No valid answer at `at`: the lines break here until the next sample. A
  // run of gaps is kept as one.
  void AppendGap(Clock::time_point at);

  // Seconds since the history began; the trend's time axis.
  double SecondsOf(Clock::time_point at) const;
  // The wall-clock time of `seconds` on that axis, for exports.
  std::chrono::system_clock::time_point WallTimeOf(double seconds) const override;

  std::uint64_t Version() const override { return version_.load(std::memory_order_acquire); }
  std::uint64_t Generation() const override { return generation_.load(std::memory_order_acquire); }
  std::size_t Size() const;
  std::optional<std::pair<double, double>> Span() const override;

  // Every channel in one pass: out[channel][column] over [t0, t1) in
  // `columns` equal columns, as ReduceGrid does on its grid.
  double Reduce(double t0, double t1, int columns, std::vector<std::vector<Column>>& out, int from = 0) const;
  double ReduceGrid(double width, long long first, int columns, std::vector<std::vector<Column>>& out,
                    int from = 0) const override;

  std::size_t Count(double t0, double t1) const override;
  std::optional<Row> Nearest(double t) const override;
  std::vector<Row> Rows(double t0, double t1) const override;
  std::vector<std::pair<double, std::uint64_t>> FlagEdges(double t0, double t1) const override;

  void Clear();
  // What the samples take in memory now, the object itself included.
  std::size_t MemoryBytes() const;

 private:
  std::size_t Physical(std::size_t logical) const { return (start_ + logical) % capacity_; }
  // First logical index with time >= t.
  std::size_t LowerBound(double t) const;
  Row RowLocked(std::size_t physical) const;
  void PushLocked(double time, bool gap, const float* values, std::uint64_t flags);
  // `column(t)` gives a sample's column, below `from` for none made again.
  template <typename ColumnOf>
  double ReduceWith(double t0, int columns, std::vector<std::vector<Column>>& out, int from, ColumnOf column) const;

  const std::size_t channels_;
  const std::size_t capacity_;
  const Clock::time_point epoch_ = Clock::now();
  const std::chrono::system_clock::time_point epochWall_ = std::chrono::system_clock::now();

  mutable std::mutex mutex_;
  std::vector<double> times_;
  std::vector<float> values_;          // capacity x channels
  std::vector<std::uint64_t> flags_;   // bit 63: a gap
  std::size_t start_ = 0;
  std::size_t size_ = 0;
  std::atomic<std::uint64_t> version_{0};
  std::atomic<std::uint64_t> generation_{0};
};

// The values a status reading gives the trend's channels, in their order.
std::vector<float> TrendValues(const std::vector<TrendChannel>& channels, const std::vector<std::optional<double>>& reading,
                               double wheelDiameterCm, double gearRatio);
std::uint64_t TrendFlags(const std::vector<bool>& flags);

}  // namespace zepra
