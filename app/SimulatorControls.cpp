#include "app/SimulatorControls.h"

#include <QAction>
#include <QWidget>

#include "sim/SimulatedDevice.h"

namespace zepra {

SimulatorControls::SimulatorControls(QWidget* window, SimulatedController& controller,
                                     SimulatedDevice& device)
    : QObject(window) {
  const auto add = [&](const char* text, const char* keys, auto apply) {
    auto* action = new QAction(tr(text), window);
    action->setObjectName(QString("sim_") + keys);
    action->setCheckable(true);
    action->setShortcut(QKeySequence(tr(keys)));
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::toggled, this, apply);
    window->addAction(action);
  };
  add("Simulator: controller unplugged", "Ctrl+Shift+U", [&device](bool on) {
    if (on) device.Unplug();
    else device.Plug();
  });
  add("Simulator: refuse writes", "Ctrl+Shift+R",
      [&controller](bool on) { controller.SetRefuseWrites(on); });
  // Phase max current(A) sits at INFO 16 in tenths of an ampere.
  add("Simulator: store at most 250 A phase max current", "Ctrl+Shift+C", [&controller](bool on) {
    controller.SetWriteClamp(on ? std::optional(SimulatedController::WriteClamp{Cmd::ControllerRead, 16, 2500})
                                : std::nullopt);
  });
  // A device fault toggled on and off: `set` changes the one field it is about.
  const auto fault = [&](const char* text, const char* keys, auto set) {
    add(text, keys, [&device, set](bool on) {
      SimFaults f = device.Faults();
      set(f, on);
      device.SetFaults(f);
    });
  };
  fault("Simulator: stay silent", "Ctrl+Shift+S", [](SimFaults& f, bool on) { f.silent = on; });
  fault("Simulator: answer 150 ms late", "Ctrl+Shift+L",
        [](SimFaults& f, bool on) { f.latencyMs = on ? 150 : 0; });
  fault("Simulator: writes stall 1.5 s", "Ctrl+Shift+W",
        [](SimFaults& f, bool on) { f.writeStallMs = on ? 1500 : 0; });
  fault("Simulator: garbled answers", "Ctrl+Shift+G",
        [](SimFaults& f, bool on) { f.garbleRate = on ? 1.0 : 0.0; });
  add("Simulator: no permission on the device node", "Ctrl+Shift+P", [&device](bool on) {
    SimFaults f = device.Faults();
    f.unopenable = on;
    device.SetFaults(f);
    // As if it had been replugged without the udev rule: the open handle goes.
    if (on) {
      device.Unplug();
      device.Plug();
    }
  });
  // The controller changed behind the pages' back, as by a second program:
  // Voltage high shutdown, Revserse max speed and Phase max current in wire units.
  auto* change = new QAction(tr("Simulator: another tool changes the Controller values"), window);
  change->setObjectName("sim_Ctrl+Shift+V");
  change->setShortcut(QKeySequence(tr("Ctrl+Shift+V")));
  change->setShortcutContext(Qt::WindowShortcut);
  connect(change, &QAction::triggered, this, [&controller] {
    controller.SetGroupWord(Cmd::ControllerRead, 6, 850);
    controller.SetGroupWord(Cmd::ControllerRead, 10, 2500);
    controller.SetGroupWord(Cmd::ControllerRead, 16, 2500);
  });
  window->addAction(change);
  window->setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace zepra
