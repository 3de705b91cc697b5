/*
 * Maps page indexes to poll modes: the Monitor and Test pages poll, and any other page idles.
 */
#include "core/AppContext.h"

#include "core/UserMessages.h"

namespace zepra {

PollMode PollModeForPage(int index) {
  switch (index) {
    case MonitorPageIndex: return PollMode::Monitor;
    case TestPageIndex: return PollMode::Test;
    default: return PollMode::Idle;
  }
}

}  // namespace zepra
