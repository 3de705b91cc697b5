// Whether the link counts as up: renewed by valid answers, cleared by failed exchanges, counted down once a second.
#pragma once

#include <atomic>

namespace zepra {

class LinkSupervision {
 public:
  static constexpr int kFresh = 3;  // ticks a valid answer keeps the link up

  // A valid answer from the controller.
  void AnswerReceived() { count_ = kFresh; }
  // An exchange that ended without a good answer.
  void ExchangeFailed() { count_ = 0; }

  struct Tick {
    bool lampUp;     // what the "USB:" lamp shows
    bool closeLink;  // the link counts as lost: close it, the dashboard has no data
  };
  // The one-second supervision tick. The count goes down only while the
  // dashboard is shown; the lamp is chosen before the count goes down, so it
  // stays up for the tick on which the count reaches 0.
  Tick OnTick(bool countDown) {
    int c = count_.load();
    if (c == 0) return {false, true};
    // An answer arriving meanwhile wins over the count-down.
    if (countDown) count_.compare_exchange_strong(c, c - 1);
    return {true, false};
  }

  // 0 until the first valid answer: the lamp starts dark.
  int Count() const { return count_.load(); }
  bool Down() const { return count_.load() == 0; }

 private:
  std::atomic<int> count_{0};
};

}  // namespace zepra
