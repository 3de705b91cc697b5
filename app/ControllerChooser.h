// The controllers attached, offered in the status line when there is more than one.
#pragma once

#include <QComboBox>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/WindowTitle.h"
#include "link/DeviceWatcher.h"

namespace zepra {

class HidLink;

class ControllerChooser : public QComboBox {
  Q_OBJECT
 public:
  ControllerChooser(HidLink& link, QWidget* parent);

  // Lists what the link's watcher lists, the link's own controller selected;
  // hidden unless there is a choice. Choosing again is left to the person.
  void Refresh();
  // The firmware just read belongs to the controller the link has open.
  void NoteFirmware(const std::optional<FirmwareVersion>& firmware);
  // The node of each line, in order.
  std::vector<std::string> Nodes() const;

  // "ZS0002, firmware 3.07, /dev/hidraw3"; without a version read, no firmware.
  static QString ItemText(const AttachedController& c, const std::optional<FirmwareVersion>& firmware);

 signals:
  // A person picked this controller; the chooser shows the old one until
  // the window has switched and refreshes it.
  void Chosen(QString node);

 private:
  std::string Current() const;

  HidLink& link_;
  std::map<std::string, FirmwareVersion> firmware_;  // by node, as once read
  bool filling_ = false;
  std::vector<AttachedController> shown_;  // what the list was filled from
  std::string shownCurrent_;
};

}  // namespace zepra
