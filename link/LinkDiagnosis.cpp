#include "link/LinkDiagnosis.h"

#include <cerrno>

namespace zepra {

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

LinkDiagnosis LinkDiagnostics::Snapshot() const {
  std::lock_guard lock(mutex_);
  return d_;
}

void LinkDiagnostics::NotFound() {
  std::lock_guard lock(mutex_);
  d_.state = LinkState::NotFound;
  d_.path.clear();
  d_.failure = {};
  d_.unanswered = d_.invalidAnswers = 0;
}

void LinkDiagnostics::OpenFailed(const std::string& path, const DeviceFailure& failure) {
  std::lock_guard lock(mutex_);
  d_.state = IsPermissionError(failure.error) ? LinkState::NoPermission : LinkState::OpenFailed;
  d_.path = path;
  d_.failure = failure;
  d_.unanswered = d_.invalidAnswers = 0;
}

void LinkDiagnostics::Opened(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Supervision closes and reopens a silent or garbling controller every few
  // seconds; the reopening must not hide what was seen before it.
  const bool sameTalk = path == d_.path && (d_.state == LinkState::Silent || d_.state == LinkState::Garbled ||
                                            d_.state == LinkState::Connected || d_.state == LinkState::Waiting);
  d_.path = path;
  if (sameTalk) return;
  d_.state = LinkState::Waiting;
  d_.failure = {};
  d_.unanswered = d_.invalidAnswers = 0;
}

void LinkDiagnostics::Unanswered() {
  std::lock_guard lock(mutex_);
  if (++d_.unanswered >= kThreshold) d_.state = LinkState::Silent;
}

void LinkDiagnostics::Answer(bool valid) {
  std::lock_guard lock(mutex_);
  if (valid) {
    d_.state = LinkState::Connected;
    d_.failure = {};
    d_.unanswered = d_.invalidAnswers = 0;
    return;
  }
  // A report arrived, so the controller is not silent, whatever came before.
  d_.unanswered = 0;
  if (++d_.invalidAnswers >= kThreshold) d_.state = LinkState::Garbled;
}

void LinkDiagnostics::Lost(const DeviceFailure& failure) {
  std::lock_guard lock(mutex_);
  d_.state = LinkState::Lost;
  d_.failure = failure;
}

}  // namespace zepra
