/*
 * Keeps a combo box of the controllers the link's device watcher reports, each with any firmware
 * version read for it, and turns a person's pick into a Chosen signal. Refresh rebuilds the list
 * only when the attached set or the current node has changed. Clearing shown_ forces a rebuild,
 * and NoteFirmware and the activated handler both rely on that. filling_ stops the rebuild's own
 * item changes from counting as a pick.
 */
#include "app/ControllerChooser.h"

#include "core/screen/Format.h"
#include "link/HidLink.h"

namespace zepra {

ControllerChooser::ControllerChooser(HidLink& link, QWidget* parent) : QComboBox(parent), link_(link) {
  setObjectName("comboController");
  setToolTip("Controllers attached: the window talks to the one chosen here");
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  hide();
  connect(this, &QComboBox::activated, this, [this](int index) {
    // filling_ is set while Refresh repopulates, so the box's own changes during a refill are
    // never taken as a person's choice.
    if (filling_ || index < 0) return;
    const QString node = itemData(index).toString();
    const std::string current = Current();
    // Back to the controller in use until the window has switched.
    shown_.clear();
    Refresh();
    if (node.toStdString() != current) emit Chosen(node);
  });
}

QString ControllerChooser::ItemText(const AttachedController& c, const std::optional<FirmwareVersion>& firmware) {
  const std::string name = ControllerName(c);
  std::string text = name;
  // For example, major 3 and minor 7 give ", firmware 3.07".
  if (firmware) text += Format(", firmware %d.%02d", firmware->major, firmware->minor);
  if (name != c.node) text += ", " + c.node;
  return QString::fromStdString(text);
}

std::string ControllerChooser::Current() const {
  const std::string open = link_.OpenNode();
  if (!open.empty()) return open;
  return link_.Choice();
}

void ControllerChooser::NoteFirmware(const std::optional<FirmwareVersion>& firmware) {
  const std::string node = link_.OpenNode();
  if (!firmware || node.empty()) return;
  const auto it = firmware_.find(node);
  // An unchanged version for the same node leaves the list alone. A new one is stored and forces a
  // rebuild so the line shows it.
  if (it != firmware_.end() && it->second == *firmware) return;
  firmware_[node] = *firmware;
  shown_.clear();
  Refresh();
}

std::vector<std::string> ControllerChooser::Nodes() const {
  std::vector<std::string> out;
  for (int i = 0; i < count(); ++i) out.push_back(itemData(i).toString().toStdString());
  return out;
}

void ControllerChooser::Refresh() {
  const DeviceWatcher* watcher = link_.Watcher();
  const std::vector<AttachedController> attached = watcher ? watcher->Attached() : std::vector<AttachedController>{};
  const std::string current = Current();
  // Unchanged: an open list stays as it is.
  if (!shown_.empty() && attached == shown_ && current == shownCurrent_) return;
  shown_ = attached;
  shownCurrent_ = current;
  filling_ = true;
  clear();
  int selected = -1;
  for (const AttachedController& c : attached) {
    const auto fw = firmware_.find(c.node);
    addItem(ItemText(c, fw == firmware_.end() ? std::nullopt : std::optional(fw->second)),
            QString::fromStdString(c.node));
    // If several lines match current, the last of them ends up selected.
    if (Names(current, c)) selected = count() - 1;
  }
  // Nothing chosen and nothing open: the link takes the first. A chosen one
  // that is not attached selects nothing.
  setCurrentIndex(current.empty() ? 0 : selected);
  filling_ = false;
  setVisible(attached.size() > 1);
}

}  // namespace zepra
