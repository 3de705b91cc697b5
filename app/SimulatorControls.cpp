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
  add("Simulator: stay silent", "Ctrl+Shift+S", [&device](bool on) {
    SimFaults f = device.Faults();
    f.silent = on;
    device.SetFaults(f);
  });
  add("Simulator: answer 150 ms late", "Ctrl+Shift+L", [&device](bool on) {
    SimFaults f = device.Faults();
    f.latencyMs = on ? 150 : 0;
    device.SetFaults(f);
  });
  add("Simulator: writes stall 1.5 s", "Ctrl+Shift+W", [&device](bool on) {
    SimFaults f = device.Faults();
    f.writeStallMs = on ? 1500 : 0;
    device.SetFaults(f);
  });
  add("Simulator: garbled answers", "Ctrl+Shift+G", [&device](bool on) {
    SimFaults f = device.Faults();
    f.garbleRate = on ? 1.0 : 0.0;
    device.SetFaults(f);
  });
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
  window->setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace zepra
