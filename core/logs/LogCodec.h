// How a second of log samples is packed into the database, and its summary per twentieth of a second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zepra {

inline constexpr std::int64_t kUsPerSecond = 1000000;
inline constexpr int kBucketsPerSecond = 20;
inline constexpr std::int64_t kUsPerBucket = kUsPerSecond / kBucketsPerSecond;
// A row's flags with this bit set is a gap: no values, no flags.
inline constexpr std::uint64_t kLogGapBit = std::uint64_t(1) << 63;

// The rows of one second of a session, in time order.
struct LogBlock {
  std::int64_t second = 0;
  std::vector<std::uint32_t> offsetUs;  // since the second began
  std::vector<std::uint64_t> flags;     // kLogGapBit: a gap
  std::vector<float> values;            // rows x channels, row by row

  std::size_t Rows() const { return offsetUs.size(); }
  std::size_t MemoryBytes() const {
    return sizeof(*this) + offsetUs.capacity() * 4 + flags.capacity() * 8 + values.capacity() * 4;
  }
  void Clear() {
    offsetUs.clear();
    flags.clear();
    values.clear();
  }
};

// Times as steps, flags and values as the bits that changed from the row
// before, each split into byte planes: what stays the same becomes runs of
// zeros that deflate packs tightly.
std::string EncodeBlock(const LogBlock& block, std::size_t channels);
// False when the bytes are no block of `channels` channels.
bool DecodeBlock(std::string_view data, std::size_t channels, LogBlock& out);

// One twentieth of a second of a block.
struct LogBucket {
  std::uint16_t rowBegin = 0;  // its first row in the block
  std::uint16_t rows = 0;      // gaps included
  std::uint16_t valid = 0;     // gaps not counted
  std::uint16_t changes = 0;   // flag changes between its rows (a gap has none set); saturates
  std::uint32_t firstUs = 0;   // since the second began
  std::uint32_t lastUs = 0;
  std::uint64_t flagsFirst = 0;  // of its first row, 0 for a gap
  std::uint64_t flagsLast = 0;
};
// One channel over a bucket.
struct LogBucketChannel {
  float min = 0;
  float max = 0;
  std::uint8_t bits = 0;  // kAny | kGapBefore | kGapAfter
  static constexpr std::uint8_t kAny = 1, kGapBefore = 2, kGapAfter = 4;
};

// The buckets of a block that hold rows, each followed by its channels.
std::string EncodeSummary(const LogBlock& block, std::size_t channels);
// Calls `each(bucketIndex, bucket, channels)` for every bucket kept; false when the bytes are damaged.
template <typename Each>
bool DecodeSummary(std::string_view data, std::size_t channels, Each each);

// --- implementation of the template ---
namespace logcodec {
inline constexpr std::size_t kBucketBytes = 1 + 4 * 2 + 4 * 2 + 8 * 2;
inline constexpr std::size_t kChannelBytes = 4 + 4 + 1;
void ReadBucket(const char* p, int& index, LogBucket& b);
void ReadChannel(const char* p, LogBucketChannel& c);
}  // namespace logcodec

template <typename Each>
bool DecodeSummary(std::string_view data, std::size_t channels, Each each) {
  const std::size_t one = logcodec::kBucketBytes + channels * logcodec::kChannelBytes;
  if (data.size() % one) return false;
  std::vector<LogBucketChannel> ch(channels);
  for (std::size_t at = 0; at < data.size(); at += one) {
    int index = 0;
    LogBucket b;
    logcodec::ReadBucket(data.data() + at, index, b);
    if (index >= kBucketsPerSecond) return false;
    for (std::size_t c = 0; c < channels; ++c)
      logcodec::ReadChannel(data.data() + at + logcodec::kBucketBytes + c * logcodec::kChannelBytes, ch[c]);
    each(index, b, ch.data());
  }
  return true;
}

}  // namespace zepra
