// The recording handshake between the Table page and the status poller.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zepra {

constexpr std::size_t kSampleRecordSize = 15;
using SampleRecordBytes = std::array<std::uint8_t, kSampleRecordSize>;

struct RecordingControl {
  std::atomic<int> RecordActive{0};
  std::atomic<int> RecordOpenPending{0};
  std::atomic<int> RecordRemaining{0};
  std::atomic<int> RecordCount{0};
  std::atomic<int> RecordInterval{0};  // milliseconds
  std::atomic<int> RecordStop{0};
  std::atomic<int> RecordDone{0};      // 0 idle, 1 batch completed, 2 stop requested

  void SetLastRecord(const SampleRecordBytes& r) {
    std::lock_guard lock(lastMutex_);
    last_ = r;
  }
  SampleRecordBytes LastRecord() const {
    std::lock_guard lock(lastMutex_);
    return last_;
  }

 private:
  mutable std::mutex lastMutex_;
  SampleRecordBytes last_{};
};

}  // namespace zepra
