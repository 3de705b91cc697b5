// zepractl: the controller's configuration, status and recordings from the command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "model/ControllerModel.h"

namespace zepra {

class DeviceWatcher;
class ReportDevice;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitDifferent = 1;   // diff: the controller differs from the file
constexpr int kExitUsage = 2;       // bad options, unreadable or refused files
constexpr int kExitController = 3;  // no controller, no answer, refused write, read-back differs

// Runs one command line (args[0] is the program name). `device` replaces
// USB and --simulate, for tests that keep the simulated controller, and
// `watcher` (with it) lists the controllers attached; `model` is the
// controller looked for and spoken to.
int ZepractlMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 ReportDevice* device = nullptr, const ControllerModel& model = StandardModel(),
                 DeviceWatcher* watcher = nullptr);

}  // namespace zepra
