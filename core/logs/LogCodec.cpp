/*
 * Packs one second of log rows into a compressed blob, and into a summary per twentieth of a
 * second. EncodeBlock turns times into steps, and flags and value bits into XOR differences from
 * the row before. It then splits each array into byte planes with Shuffle and deflates them behind
 * a 4-byte raw-size header. DecodeBlock checks the sizes and undoes each step. EncodeSummary
 * writes one fixed-size record per occupied bucket, followed by one record per channel;
 * DecodeSummary reads these back through ReadBucket and ReadChannel. Numbers are stored in the
 * machine's own byte order.
 */
#include "core/logs/LogCodec.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zepra {
namespace {

template <typename T>
void Put(std::string& out, T v) {
  // memcpy lets Put and Get work at any alignment within the string.
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

template <typename T>
T Get(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Byte i of every element together: the high bytes of small changes are all zero.
void Shuffle(const unsigned char* in, std::size_t n, std::size_t size, unsigned char* out) {
  // With two 4-byte elements a0..a3 and b0..b3, the output is a0 b0 a1 b1 a2 b2 a3 b3.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t b = 0; b < size; ++b) out[b * n + i] = in[i * size + b];
}

void Unshuffle(const unsigned char* in, std::size_t n, std::size_t size, unsigned char* out) {
  for (std::size_t b = 0; b < size; ++b)
    for (std::size_t i = 0; i < n; ++i) out[i * size + b] = in[b * n + i];
}

}  // namespace

std::string EncodeBlock(const LogBlock& block, std::size_t channels) {
  const std::size_t n = block.Rows();
  std::vector<std::uint32_t> times(n);
  std::vector<std::uint64_t> flags(n);
  std::vector<std::uint32_t> values(n * channels);
  std::uint32_t prevT = 0;
  std::uint64_t prevF = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Offsets 0, 1000 and 2000 become steps 0, 1000 and 1000. Unsigned wraparound lets the running
    // sums in DecodeBlock give them back exactly.
    times[i] = block.offsetUs[i] - prevT;
    prevT = block.offsetUs[i];
    flags[i] = block.flags[i] ^ prevF;
    prevF = block.flags[i];
  }
  // Values are regrouped channel by channel, so each XOR is against the same channel's previous
  // row.
  for (std::size_t c = 0; c < channels; ++c) {
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(block.values[i * channels + c]);
      values[c * n + i] = bits ^ prev;
      prev = bits;
    }
  }
  // The size is a count word, plus per row 4 time bytes, 8 flag bytes and 4 bytes per channel. For
  // 20 rows of 3 channels that is 4 + 20 × 24 = 484.
  const std::size_t rawSize = 4 + n * (4 + 8 + 4 * channels);
  std::vector<unsigned char> raw(rawSize);
  const auto count = std::uint32_t(n);
  std::memcpy(raw.data(), &count, 4);
  unsigned char* p = raw.data() + 4;
  Shuffle(reinterpret_cast<const unsigned char*>(times.data()), n, 4, p);
  p += n * 4;
  Shuffle(reinterpret_cast<const unsigned char*>(flags.data()), n, 8, p);
  p += n * 8;
  Shuffle(reinterpret_cast<const unsigned char*>(values.data()), n * channels, 4, p);

  // compressBound is the largest deflate output for rawSize bytes, so the buffer holds any result
  // before the shrink below.
  uLongf packed = compressBound(uLong(rawSize));
  std::string out(4 + packed, '\0');
  const auto rawSize32 = std::uint32_t(rawSize);
  std::memcpy(out.data(), &rawSize32, 4);
  // The fastest level: a second of samples is rewritten at every commit until it is over.
  compress2(reinterpret_cast<Bytef*>(out.data() + 4), &packed, raw.data(), uLong(rawSize), 1);
  out.resize(4 + packed);
  return out;
}

bool DecodeBlock(std::string_view data, std::size_t channels, LogBlock& out) {
  if (data.size() < 4) return false;
  const auto rawSize = Get<std::uint32_t>(data.data());
  // A size under the 4-byte count or over 64 MiB is refused before anything is allocated.
  if (rawSize < 4 || rawSize > 64u * 1024 * 1024) return false;
  std::vector<unsigned char> raw(rawSize);
  uLongf got = rawSize;
  if (uncompress(raw.data(), &got, reinterpret_cast<const Bytef*>(data.data() + 4), uLong(data.size() - 4)) !=
          Z_OK ||
      got != rawSize)
    return false;
  const std::uint32_t n = Get<std::uint32_t>(reinterpret_cast<const char*>(raw.data()));
  // The row and channel counts must account for the raw size exactly, so a block read with the
  // wrong channel count fails here.
  if (std::size_t(rawSize) != 4 + std::size_t(n) * (4 + 8 + 4 * channels)) return false;
  out.offsetUs.resize(n);
  out.flags.resize(n);
  out.values.resize(std::size_t(n) * channels);
  const unsigned char* p = raw.data() + 4;
  Unshuffle(p, n, 4, reinterpret_cast<unsigned char*>(out.offsetUs.data()));
  p += std::size_t(n) * 4;
  Unshuffle(p, n, 8, reinterpret_cast<unsigned char*>(out.flags.data()));
  p += std::size_t(n) * 8;
  std::vector<std::uint32_t> values(std::size_t(n) * channels);
  Unshuffle(p, std::size_t(n) * channels, 4, reinterpret_cast<unsigned char*>(values.data()));
  std::uint32_t t = 0;
  std::uint64_t f = 0;
  // Running sums and running XORs undo the steps and differences made by EncodeBlock.
  for (std::uint32_t i = 0; i < n; ++i) {
    t += out.offsetUs[i];
    out.offsetUs[i] = t;
    f ^= out.flags[i];
    out.flags[i] = f;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      v ^= values[c * n + i];
      out.values[i * channels + c] = std::bit_cast<float>(v);
    }
  }
  return true;
}

std::string EncodeSummary(const LogBlock& block, std::size_t channels) {
  std::string out;
  std::vector<LogBucketChannel> ch(channels);
  const std::size_t n = block.Rows();
  for (std::size_t i = 0; i < n;) {
    // The bucket is the offset in 50000 µs units. For example, 123456 gives 2, and anything from
    // 950000 on, including offsets past the second, lands in 19.
    const int index = int(std::min<std::int64_t>(block.offsetUs[i] / kUsPerBucket, kBucketsPerSecond - 1));
    LogBucket b;
    b.rowBegin = std::uint16_t(i);
    b.firstUs = block.offsetUs[i];
    std::fill(ch.begin(), ch.end(), LogBucketChannel{});
    std::uint64_t state = 0;
    // Rows are taken while they stay in the same bucket, relying on the block's time order.
    for (; i < n && std::min<std::int64_t>(block.offsetUs[i] / kUsPerBucket, kBucketsPerSecond - 1) == index;
         ++i) {
      const bool gap = block.flags[i] & kLogGapBit;
      const std::uint64_t bits = gap ? 0 : block.flags[i];
      if (b.rows == 0)
        b.flagsFirst = bits;
      else if (bits != state && b.changes < 0xffff)
        ++b.changes;
      state = bits;
      ++b.rows;
      if (!gap) ++b.valid;
      b.lastUs = block.offsetUs[i];
      for (std::size_t c = 0; c < channels; ++c) {
        LogBucketChannel& s = ch[c];
        const float v = gap ? NAN : block.values[i * channels + c];
        if (std::isnan(v)) {
          // A gap or NaN before the channel's first value sets kGapBefore; one after it sets
          // kGapAfter.
          s.bits |=
              (s.bits & LogBucketChannel::kAny) ? LogBucketChannel::kGapAfter : LogBucketChannel::kGapBefore;
        } else if (!(s.bits & LogBucketChannel::kAny)) {
          s.min = s.max = v;
          s.bits |= LogBucketChannel::kAny;
        } else {
          s.min = std::min(s.min, v);
          s.max = std::max(s.max, v);
        }
      }
    }
    b.flagsLast = state;
    // Written in the order ReadBucket expects: 1 + 4 × 2 + 2 × 4 + 2 × 8 = 33 bytes, then 9 per
    // channel.
    Put(out, std::uint8_t(index));
    Put(out, b.rowBegin);
    Put(out, b.rows);
    Put(out, b.valid);
    Put(out, b.changes);
    Put(out, b.firstUs);
    Put(out, b.lastUs);
    Put(out, b.flagsFirst);
    Put(out, b.flagsLast);
    for (const LogBucketChannel& s : ch) {
      Put(out, s.min);
      Put(out, s.max);
      Put(out, s.bits);
    }
  }
  return out;
}

namespace logcodec {

void ReadBucket(const char* p, int& index, LogBucket& b) {
  // The offsets follow the field sizes written by EncodeSummary: 1, 3, 5, 7, 9, 13, 17 and 25.
  index = Get<std::uint8_t>(p);
  b.rowBegin = Get<std::uint16_t>(p + 1);
  b.rows = Get<std::uint16_t>(p + 3);
  b.valid = Get<std::uint16_t>(p + 5);
  b.changes = Get<std::uint16_t>(p + 7);
  b.firstUs = Get<std::uint32_t>(p + 9);
  b.lastUs = Get<std::uint32_t>(p + 13);
  b.flagsFirst = Get<std::uint64_t>(p + 17);
  b.flagsLast = Get<std::uint64_t>(p + 25);
}

void ReadChannel(const char* p, LogBucketChannel& c) {
  c.min = Get<float>(p);
  c.max = Get<float>(p + 4);
  c.bits = Get<std::uint8_t>(p + 8);
}

}  // namespace logcodec
}  // namespace zepra
