// With --simulate: menu and shortcuts that unplug the simulated controller or make it misbehave.
#pragma once

#include <QObject>

class QWidget;

namespace zepra {

class SimulatedController;
class SimulatedDevice;

// Right-click on the window (or the shortcuts) toggles:
//   Ctrl+Shift+U  controller unplugged / plugged back
//   Ctrl+Shift+R  writes refused (acknowledgement 0)
//   Ctrl+Shift+C  writes of the Controller group stored with Phase max current at most 250 A
//   Ctrl+Shift+S  controller silent (never answers)
//   Ctrl+Shift+L  every answer 150 ms late
//   Ctrl+Shift+W  every write stalls 1.5 s
//   Ctrl+Shift+G  every answer garbled
//   Ctrl+Shift+P  the device node may not be opened (no udev rule)
// and, once per press:
//   Ctrl+Shift+V  another tool writes 85 V / 2500 rpm / 250 A into the Controller group
// so the link lamp, the link status line and the failure messages can be
// tried without hardware.
class SimulatorControls : public QObject {
  Q_OBJECT
 public:
  SimulatorControls(QWidget* window, SimulatedController& controller, SimulatedDevice& device);
};

}  // namespace zepra
