// A simulated controller wired to a link and a fresh shared context, as the program builds them.
#pragma once

#include <filesystem>
#include <string>

#include "core/AppContext.h"
#include "core/Notifier.h"
#include "link/HidLink.h"
#include "sim/SimulatedDevice.h"

namespace zepra::test {

// A fresh, empty folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct SimBench {
  explicit SimBench(int exchangeWaitMs = kExchangeWaitMs)
      : link(device, exchangeWaitMs), ctx(link, notifier, dir.path()) {
    controller.SetStill(true);
  }
  TempDir dir;
  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link;
  RecordingNotifier notifier;
  AppContext ctx;
};

}  // namespace zepra::test
