// A simulated controller wired to a link and a fresh shared context, as the program builds them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/screen/Notifier.h"
#include "core/screen/PageTable.h"
#include "core/session/AppContext.h"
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

// Whole-file helpers for the recording and settings tests.
Bytes ReadAll(const std::filesystem::path& p);
void WriteAll(const std::filesystem::path& p, const Bytes& b);
// The dated recording copies ("*.dat") in a folder.
std::vector<std::filesystem::path> DatedFiles(const std::filesystem::path& dir);

// Puts link supervision at `count` (0..3) through its own operations.
inline void SetSupervision(HidLink& link, int count) {
  LinkSupervision& s = link.Supervision();
  if (count == 0) {
    s.ExchangeFailed();
    return;
  }
  s.AnswerReceived();
  for (int i = count; i < LinkSupervision::kFresh; ++i) s.OnTick(true);
}

// What the tab sheet does when page `index` is shown: CurrentPage and the link thread's mode.
inline void ShowPage(AppContext& ctx, int index) {
  ctx.CurrentPage = index;
  ctx.linkThread.SetMode(PageAt(index).poll);
}

// The phase current limit the Revise page computes with: the Controller group's last read.
inline double PhaseLimit(AppContext& ctx) {
  return ctx.session.LastValue("controller", "phase_max_current").value_or(0.0);
}

struct SimBench {
  explicit SimBench(int exchangeWaitMs = kExchangeWaitMs, const ControllerModel& model = StandardModel())
      : controller(model), link(device, model, exchangeWaitMs), ctx(link, notifier, dir.path()) {
    controller.SetStill(true);
    ctx.logDir = dir.path() / "logs";  // never the user's own log database
  }
  TempDir dir;
  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link;
  RecordingNotifier notifier;
  AppContext ctx;
};

}  // namespace zepra::test
