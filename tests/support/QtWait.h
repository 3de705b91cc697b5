// Waiting in widget tests while the event loop keeps running.
#pragma once

#include <QTest>

#include <chrono>

#include "tests/support/Wait.h"

namespace zepra::test {

// Serves events between checks, since what a page waits for arrives as queued
// signals; gives up after `ms`.
template <class Pred>
bool WaitFor(Pred pred, int ms = 3000) {
  return WaitFor(pred, std::chrono::milliseconds(ms), [] { QTest::qWait(10); });
}

}  // namespace zepra::test
