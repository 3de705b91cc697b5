// The user messages that the tab sheet and the main window send to pages.
#pragma once

namespace zepra {

enum UserMessage : int {
  UM_MONITOR_REFRESH = 0x465,
  UM_CONTROLLER_READ = 0x466,
  UM_MOTOR_READ = 0x467,
  UM_ACCELERATOR_READ = 0x468,
  UM_REVISE_READ = 0x469,
  UM_BATTERY_READ = 0x46A,
  UM_START_READ = 0x46B,
};

}  // namespace zepra
