// What the link last saw of the controller, kept as data until a person can read it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "link/ReportDevice.h"

namespace zepra {

enum class LinkState {
  NotLookedFor,   // nobody has needed the controller yet
  NotFound,       // no interface with the controller's ids is listed
  NoPermission,   // listed, but this user may not open its node
  OpenFailed,     // listed, opening failed for another reason
  Waiting,        // opened, no answer yet
  Silent,         // opened, requests go unanswered
  Garbled,        // answers arrive but none is a valid answer
  Lost,           // the open device stopped working (unplugged)
  Connected,      // valid answers arrive
};

struct LinkDiagnosis {
  LinkState state = LinkState::NotLookedFor;
  std::string path;          // the controller's node, once listed
  DeviceFailure failure;     // why the last open, read or write failed
  int unanswered = 0;        // reads without a report since the last valid answer
  int invalidAnswers = 0;    // reports that were not a valid answer, since the last valid one
};

// Fed by the link while it holds the device; read by the window at any time.
// Its own lock, so a reader never waits for a device call.
class LinkDiagnostics {
 public:
  // Consecutive unanswered reads, or invalid answers, before the link is
  // called silent or garbled: one stray or late report is not a diagnosis.
  static constexpr int kThreshold = 3;

  LinkDiagnosis Snapshot() const;

  void NotFound();
  void OpenFailed(const std::string& path, const DeviceFailure& failure);
  void Opened(const std::string& path);
  void Unanswered();
  void Answer(bool valid);
  void Lost(const DeviceFailure& failure);

 private:
  mutable std::mutex mutex_;
  LinkDiagnosis d_;
};

// An open error that a permission change would cure.
bool IsPermissionError(int error);

}  // namespace zepra
