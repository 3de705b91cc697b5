// Waiting in widget tests while the event loop keeps running.
#pragma once

#include <QTest>

#include <chrono>

namespace zepra::test {

// Serves events until `pred` holds or `ms` have passed; whether it held.
template <class Pred>
bool WaitFor(Pred pred, int ms = 3000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace zepra::test
