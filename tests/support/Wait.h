// Waiting for what another thread, or the event loop, brings about.
#pragma once

#include <chrono>
#include <thread>

namespace zepra::test {

// A short sleep that leaves any event loop alone: tests that drive a page's
// tick themselves must not have its timer fire while they wait.
inline void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// Checks `pred` until it holds or `limit` has passed; whether it held.
// `pause` runs between checks (widget tests serve events there: QtWait.h).
template <class Pred, class Pause = void (*)()>
bool WaitFor(Pred pred, std::chrono::milliseconds limit, Pause pause = Nap) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pause();
  }
  return true;
}

}  // namespace zepra::test
