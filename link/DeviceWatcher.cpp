/*
 * Names controllers for display and matching, and keeps the listener table. Notify calls a copy of
 * that table while holding calling_, so listeners added or removed meanwhile do not change that
 * round.
 */
#include "link/DeviceWatcher.h"

namespace zepra {

std::string ControllerName(const AttachedController& c) {
  if (!c.serial.empty()) return c.serial;
  if (!c.busPath.empty()) return "bus " + c.busPath;
  return c.node;
}

bool Names(const std::string& choice, const AttachedController& c) {
  return !choice.empty() && (choice == c.node || choice == c.serial);
}

int DeviceWatcher::Listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_[next_] = std::move(listener);
  return next_++;
}

void DeviceWatcher::Unlisten(int id) {
  // Taken before mutex_, as in Notify, so removal waits out a running delivery. Because it is
  // recursive, a listener may unlisten on its own thread.
  std::lock_guard calling(calling_);
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void DeviceWatcher::Notify(const DeviceEvent& event) {
  std::lock_guard calling(calling_);
  std::map<int, Listener> copy;
  {
    std::lock_guard lock(mutex_);
    copy = listeners_;
  }
  for (auto& [id, listener] : copy) listener(event);
}

}  // namespace zepra
