/*
 * Turns a link diagnosis into the words shown beside the "USB:" lamp: a one-line summary and a
 * longer explanation. Both are chosen by the diagnosis state and filled in with the device path
 * and the failure's reason. SupervisedLinkView first lets link supervision override that state, so
 * the lamp, the line and its tool tip all follow the same up-or-down decision.
 */
#include "core/session/LinkStatus.h"

#include <cstring>

#include "core/screen/Format.h"

namespace zepra {
namespace {

// Prefers the failure's own text, then the strerror text of its error code, then a fixed phrase.
// An empty reason with an error of 0 gives "no reason given".
std::string Reason(const DeviceFailure& f) {
  if (!f.reason.empty()) return f.reason;
  if (f.error) return std::strerror(f.error);
  return "no reason given";
}

}  // namespace

std::string LinkStatusLine(const LinkDiagnosis& d) {
  const std::string& p = d.path;
  switch (d.state) {
    case LinkState::NotLookedFor: return "Not connected yet";
    case LinkState::NotFound: return "No controller found (USB 04d8:003f): plug it in";
    case LinkState::NoPermission:
      return "Controller at " + p + ": no permission; install the zepra package and replug";
    case LinkState::OpenFailed: return "Controller at " + p + " cannot be opened: " + Reason(d.failure);
    case LinkState::Waiting: return "Controller found at " + p + ", waiting for an answer";
    case LinkState::Silent: return "Controller at " + p + " is not answering";
    case LinkState::Garbled: return "Controller at " + p + " answers with garbled frames";
    case LinkState::Lost: return "Controller at " + p + " lost: " + Reason(d.failure);
    case LinkState::Connected: return "Connected to the controller at " + p;
  }
  // Reached only by a state value outside the listed enumerators; it yields an empty line.
  return {};
}

std::string LinkStatusDetail(const LinkDiagnosis& d) {
  switch (d.state) {
    case LinkState::NotLookedFor: return "Nothing has needed the controller yet.";
    case LinkState::NotFound:
      return "No USB HID device 04d8:003f is listed. Check the cable and the controller's power; "
             "lsusb should list 04d8:003f.";
    case LinkState::NoPermission:
      // The %04o format prints the mode in octal with at least four digits, so a mode of 0600
      // appears as ", mode 0600".
      return "The system refused to open " + d.path + " (" + Reason(d.failure) +
             Format(", mode %04o", unsigned(d.failure.mode)) +
             "). Install the zepra package (it brings the udev rule 60-zepra-controller.rules), "
             "or copy that rule to /etc/udev/rules.d, then unplug and replug the controller.";
    case LinkState::OpenFailed:
      return "Opening " + d.path + " failed: " + Reason(d.failure) +
             ". Another program may hold the controller; unplug and replug it.";
    case LinkState::Waiting: return "The controller is open; no answer has arrived yet.";
    case LinkState::Silent:
      return "Requests are written but no answer comes back. Check that the controller is powered "
             "and its firmware is running.";
    case LinkState::Garbled:
      return "Reports arrive but none is a valid answer (wrong check sum, command or length). "
             "Check the cable, or another program talking to the controller.";
    case LinkState::Lost:
      return "The controller stopped working while open (" + Reason(d.failure) +
             "); it was probably unplugged. It is found again when it is plugged back.";
    case LinkState::Connected: return "Valid answers arrive.";
  }
  return {};
}

LinkView SupervisedLinkView(bool supervisionUp, const LinkDiagnosis& d) {
  // Works on a copy, so the caller's diagnosis stays unchanged. Traces: up with Silent is shown as
  // Connected; down with Connected is shown as Silent; down with NoPermission keeps its own words
  // and fix.
  LinkDiagnosis shown = d;
  if (supervisionUp) {
    // A late answer or two within supervision's grace is no news yet.
    shown.state = LinkState::Connected;
  } else if (d.state == LinkState::Connected) {
    // Supervision saw no valid answer for its whole grace.
    shown.state = LinkState::Silent;
  }
  // The lamp's state comes straight from supervisionUp, and both texts come from the same
  // overridden state.
  return {supervisionUp, LinkStatusLine(shown), LinkStatusDetail(shown)};
}

}  // namespace zepra
