// Close to the end of teardown with a request pending: from the window's close
// until the link thread is joined, everything the program holds is gone and
// the one-instance lock is free again, per kind of pending request.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QStyleFactory>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/config/ConfigFile.h"
#include "core/files/UserFolders.h"
#include "core/recording/Recording.h"
#include "core/session/ControllerSession.h"
#include "pages/BackupPage.h"
#include "pages/PageWindow.h"
#include "sim/SimulatedDevice.h"

namespace zepra {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the Qt event loop in slices of at most 5 ms until done returns true, and gives false once
// the limit (10 s by default) passes first. The condition is checked before the deadline, so one
// that already holds returns true without serving any event.
bool Serve(const std::function<bool()>& done, milliseconds limit = milliseconds(10000)) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A wait that keeps the window's events flowing, unlike a sleep on this thread; the condition
// never holds, so it always lasts the full d.
void Pause(milliseconds d) {
  Serve([] { return false; }, d);
}

// What the program holds, built and torn down in the program's order: the
// lock first and last, the window last and first.
struct Rig {
  // Members are built in declaration order, not initializer order: the lock is taken before
  // anything else, and link and notifier exist before ctx takes them. Destruction runs in reverse,
  // so the window goes first and the lock last. The controller is set still before the window
  // exists.
  explicit Rig(const std::filesystem::path& dir)
      : dir(dir), lock(AcquireInstanceLock({dir / "lock"})), ctx(link, notifier, dir) {
    controller.SetStill(true);
    window = std::make_unique<MainWindow>(ctx, dir / "radio.sav");
    window->show();
  }
  // Looks up the child named "button<id>" on the given tab page; findChild gives null when no such
  // child exists.
  QPushButton* Button(int page, int id) {
    return window->Tabs().Page(page)->findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
  }
  // Read, change, write back, so a scenario that sets one fault keeps the simulator's other fault
  // settings.
  void Faults(const std::function<void(SimFaults&)>& change) {
    SimFaults f = device.Faults();
    change(f);
    device.SetFaults(f);
  }
  // Records the device's write count, so Asked only accepts writes made after this call.
  void Mark() { mark = device.WriteCount(); }
  // Waits up to Serve's default 10 s for a write after the mark whose byte at kFrameOffset + CID1
  // is the command's cid1. The size check comes first so a short frame is never indexed past its
  // end. Only the latest write is looked at.
  bool Asked(Cmd cmd) {
    return Serve([&] {
      const std::vector<std::uint8_t> last = device.LastWritten();
      return device.WriteCount() > mark && last.size() > kFrameOffset + CID1 &&
             last[kFrameOffset + CID1] == CommandInfo(cmd).cid1;
    });
  }
  // Saves the configuration just read through the session to van12.json, then changes byte 3 of
  // the simulator's BatteryRead group, so the file and the controller differ in that one group.
  std::string DifferingFile() {
    const std::string file = (dir / "van12.json").string();
    SaveConfiguration(file, ConfigurationOf(*ctx.session.ReadAll().infos, "2026-12-13T08:00:00", "zepra"));
    Bytes battery = controller.Group(Cmd::BatteryRead);
    battery[3] = 0xD5;
    controller.SetGroup(Cmd::BatteryRead, battery);
    return file;
  }

  std::filesystem::path dir;
  std::unique_ptr<InstanceLock> lock;
  SimulatedController controller;
  SimulatedDevice device{controller};
  HidLink link{device};
  RecordingNotifier notifier;
  AppContext ctx;
  std::unique_ptr<MainWindow> window;
  // Device write count at the last Mark; Asked compares against it.
  int mark = 0;
};

// A named scenario; start drives a freshly built Rig into its pending state before the window is
// closed.
struct Kind {
  const char* name;
  std::function<bool(Rig&)> start;  // false when the state could not be reached
};

// The faults are the simulator's own: a command never answered, writes stuck 1.5 s.
const Kind kKinds[] = {
    {"monitor, nothing pending", [](Rig&) { return true; }},
    {"page read, silent",
     [](Rig& r) {
       // The ignore is set before the tab is selected, so the ControllerRead awaited after
       // selecting goes unanswered.
       r.controller.SetIgnored(Cmd::ControllerRead);
       r.Mark();
       r.window->SelectTab(ControllerPageIndex);
       return r.Asked(Cmd::ControllerRead);
     }},
    {"page write, silent",
     [](Rig& r) {
       r.window->SelectTab(ControllerPageIndex);
       // The ignore comes only after the button is enabled, so only the write sent by the click
       // goes unanswered.
       if (!Serve([&] { return r.Button(ControllerPageIndex, 1017)->isEnabled(); })) return false;
       r.controller.SetIgnored(Cmd::ControllerWrite);
       r.Mark();
       r.Button(ControllerPageIndex, 1017)->click();
       return r.Asked(Cmd::ControllerWrite);
     }},
    {"page restore, silent",
     [](Rig& r) {
       r.window->SelectTab(ControllerPageIndex);
       if (!Serve([&] { return r.Button(ControllerPageIndex, 1026)->isEnabled(); })) return false;
       r.controller.SetIgnored(Cmd::ControllerRestore);
       r.Mark();
       r.Button(ControllerPageIndex, 1026)->click();
       return r.Asked(Cmd::ControllerRestore);
     }},
    {"Backup save, silent",
     [](Rig& r) {
       // The notifier hands back this path when the save asks for a file, so the click proceeds
       // without a dialog.
       r.notifier.SetSaveFileAnswer((r.dir / "saved.json").string());
       r.window->SelectTab(BackupPageIndex);
       r.controller.SetIgnored(Cmd::BatteryRead);
       r.Mark();
       r.Button(BackupPageIndex, 1101)->click();
       return r.Asked(Cmd::BatteryRead);
     }},
    {"Backup save, writes stall 1.5 s",
     [](Rig& r) {
       r.notifier.SetSaveFileAnswer((r.dir / "saved.json").string());
       r.window->SelectTab(BackupPageIndex);
       // Nothing is ignored here; every write is held 1.5 s instead.
       r.Faults([](SimFaults& f) { f.writeStallMs = 1500; });
       r.Mark();
       r.Button(BackupPageIndex, 1101)->click();
       // Closed halfway through the second group's stuck write.
       if (!r.Asked(Cmd::ControllerRead)) return false;
       // 750 ms is half the 1.5 s stall, so the close lands mid-write.
       Pause(milliseconds(750));
       return true;
     }},
    {"page write, silent, writes stall 1.5 s",
     [](Rig& r) {
       r.window->SelectTab(ControllerPageIndex);
       if (!Serve([&] { return r.Button(ControllerPageIndex, 1017)->isEnabled(); })) return false;
       r.controller.SetIgnored(Cmd::ControllerWrite);
       r.Faults([](SimFaults& f) { f.writeStallMs = 1500; });
       r.Mark();
       r.Button(ControllerPageIndex, 1017)->click();
       // Closed halfway through the second attempt's stuck write.
       if (!r.Asked(Cmd::ControllerWrite)) return false;
       Pause(milliseconds(750));
       return true;
     }},
    {"Backup compare, silent",
     [](Rig& r) {
       const std::string file = r.DifferingFile();
       r.window->SelectTab(BackupPageIndex);
       r.controller.SetIgnored(Cmd::StartRead);
       r.Mark();
       // The reference dynamic_cast throws std::bad_cast if the page is not a BackupPage. When
       // CompareWith returns false, && skips Asked and the scenario reports failure.
       return dynamic_cast<BackupPage&>(*r.window->Tabs().Page(BackupPageIndex)).CompareWith(file) &&
              r.Asked(Cmd::StartRead);
     }},
    {"Backup write, silent",
     [](Rig& r) {
       const std::string file = r.DifferingFile();
       r.window->SelectTab(BackupPageIndex);
       if (!dynamic_cast<BackupPage&>(*r.window->Tabs().Page(BackupPageIndex)).CompareWith(file))
         return false;
       if (!Serve([&] { return r.Button(BackupPageIndex, 1103)->isEnabled(); })) return false;
       r.controller.SetIgnored(Cmd::BatteryWrite);
       r.Mark();
       r.Button(BackupPageIndex, 1103)->click();
       return r.Asked(Cmd::BatteryWrite);
     }},
    {"Test Set, silent",
     [](Rig& r) {
       r.window->SelectTab(TestPageIndex);
       if (!Serve([&] { return r.Button(TestPageIndex, 1067)->isEnabled(); })) return false;
       r.controller.SetIgnored(Cmd::TestWrite);
       r.Mark();
       r.Button(TestPageIndex, 1067)->click();
       return r.Asked(Cmd::TestWrite);
     }},
    {"recording batch",
     [](Rig& r) {
       // Waits until at least three steps are done; for example, a count of 20 needs remaining at
       // 17 or below.
       r.ctx.recording.Begin(*PlanRecording(20));
       return Serve([&] { return r.ctx.recording.State().remaining < r.ctx.recording.State().count - 2; });
     }},
};

void BM_CloseToTeardown(benchmark::State& state) {
  // DenseRange below gives each index of kKinds its own run.
  const Kind& kind = kKinds[std::size_t(state.range(0))];
  state.SetLabel(kind.name);
  // One folder per process, reused by every iteration and emptied at the end of each.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zepra-bench-close-" + std::to_string(getpid()));
  double hiddenMax = 0, joinedMax = 0, endMax = 0, endSum = 0;
  bool lockFree = true;
  for (auto _ : state) {
    std::filesystem::create_directories(dir);
    auto rig = std::make_unique<Rig>(dir);
    // Breaking after SkipWithError ends the run at once, leaving the counters from the iterations
    // completed.
    if (rig->lock->result() != InstanceLock::Result::Acquired) {
      state.SkipWithError("the instance lock was not acquired");
      break;
    }
    // Gives the freshly shown window 300 ms of served events before the scenario starts.
    Pause(milliseconds(300));
    if (!kind.start(*rig)) {
      state.SkipWithError("the pending state was not reached");
      break;
    }
    const auto t0 = Clock::now();
    // close() returns once the window is hidden; the join and the rest of teardown are timed
    // separately below.
    rig->window->close();
    const auto hidden = Clock::now();
    rig->window.reset();  // joins the link thread
    const auto joined = Clock::now();
    // The rest of the Rig, destroyed in reverse declaration order, so the lock is released last.
    rig.reset();  // the rest, the lock last
    const auto end = Clock::now();
    // A second start would get the lock now.
    lockFree = lockFree && InstanceLock(dir / "lock", true).result() == InstanceLock::Result::Acquired;
    hiddenMax = std::max(hiddenMax, Ms(hidden - t0));
    joinedMax = std::max(joinedMax, Ms(joined - t0));
    endMax = std::max(endMax, Ms(end - t0));
    endSum += Ms(end - t0);
    std::filesystem::remove_all(dir);
  }
  state.counters["close_to_hidden_max_ms"] = hiddenMax;
  state.counters["close_to_joined_max_ms"] = joinedMax;
  state.counters["close_to_end_max_ms"] = endMax;
  // Guards the mean against zero iterations.
  state.counters["close_to_end_mean_ms"] = state.iterations() ? endSum / double(state.iterations()) : 0;
  state.counters["lock_free_after_end"] = lockFree ? 1 : 0;
}
// One run per scenario, five iterations each, measured in wall time because the work spans
// threads.
BENCHMARK(BM_CloseToTeardown)
    ->DenseRange(0, int(std::size(kKinds)) - 1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zepra
