/*
 * Checks how a LinkDiagnosis becomes text: LinkStatusLine gives the short line for each LinkState,
 * LinkStatusDetail the longer text, and SupervisedLinkView lets the supervision flag overrule the
 * state seen. Each case builds a fresh diagnosis with the path /dev/hidraw3 and errno EBUSY, so
 * the expected strings show where the path, the errno text and the file mode end up.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/session/LinkStatus.h"

namespace zepra {
namespace {

TEST(LinkStatusTest, EveryStateHasItsOwnShortLine) {
  struct Case {
    LinkState state;
    const char* line;
  };
  // One case per LinkState; the strings are matched exactly, so rewording any line means changing
  // it here too.
  const Case cases[] = {
      {LinkState::NotLookedFor, "Not connected yet"},
      {LinkState::NotFound, "No controller found (USB 04d8:003f): plug it in"},
      {LinkState::NoPermission, "Controller at /dev/hidraw3: no permission; install the zepra package and replug"},
      {LinkState::OpenFailed, "Controller at /dev/hidraw3 cannot be opened: Device or resource busy"},
      {LinkState::Waiting, "Controller found at /dev/hidraw3, waiting for an answer"},
      {LinkState::Silent, "Controller at /dev/hidraw3 is not answering"},
      {LinkState::Garbled, "Controller at /dev/hidraw3 answers with garbled frames"},
      {LinkState::Lost, "Controller at /dev/hidraw3 lost: Device or resource busy"},
      {LinkState::Connected, "Connected to the controller at /dev/hidraw3"},
  };
  for (const Case& c : cases) {
    LinkDiagnosis d;
    d.state = c.state;
    // The two states before a device is found have no path to show, so the path stays empty for
    // them.
    if (c.state != LinkState::NotLookedFor && c.state != LinkState::NotFound) d.path = "/dev/hidraw3";
    d.failure.error = EBUSY;  // no text of its own: the system's words for errno stand in
    EXPECT_EQ(LinkStatusLine(d), c.line);
    // The line fits beside the lamp (about 650 pixels).
    EXPECT_LE(LinkStatusLine(d).size(), 90u) << c.line;
    // Only non-emptiness of the detail is checked here; its content is checked for NoPermission
    // below.
    EXPECT_FALSE(LinkStatusDetail(d).empty());
  }
}

// Supervision decides; the line never contradicts the lamp.
TEST(LinkStatusTest, SupervisionDecidesWhatTheLineSays) {
  struct Case {
    bool up;
    LinkState seen;
    const char* line;
  };
  // With up true the line is the Connected one whatever state was seen; with up false a seen
  // Connected state still reads as not answering, and every other state keeps its own line.
  const Case cases[] = {
      {true, LinkState::Connected, "Connected to the controller at /dev/hidraw3"},
      {true, LinkState::Silent, "Connected to the controller at /dev/hidraw3"},  // within the grace
      {true, LinkState::Garbled, "Connected to the controller at /dev/hidraw3"},
      {false, LinkState::Silent, "Controller at /dev/hidraw3 is not answering"},
      {false, LinkState::Connected, "Controller at /dev/hidraw3 is not answering"},  // grace ran out
      {false, LinkState::Garbled, "Controller at /dev/hidraw3 answers with garbled frames"},
      {false, LinkState::Waiting, "Controller found at /dev/hidraw3, waiting for an answer"},
      {false, LinkState::Lost, "Controller at /dev/hidraw3 lost: Device or resource busy"},
  };
  for (const Case& c : cases) {
    LinkDiagnosis d;
    d.state = c.seen;
    d.path = "/dev/hidraw3";
    d.failure.error = EBUSY;
    const LinkView v = SupervisedLinkView(c.up, d);
    EXPECT_EQ(v.up, c.up);
    EXPECT_EQ(v.line, c.line);
    EXPECT_FALSE(v.detail.empty());
  }
}

TEST(LinkStatusTest, PermissionDetailKeepsTheReasonTheModeAndTheFix) {
  LinkDiagnosis d;
  d.state = LinkState::NoPermission;
  d.path = "/dev/hidraw3";
  // The braces fill error, reason and mode in that order; 0600 is an octal literal, so the detail
  // must print the mode in octal to contain "mode 0600".
  d.failure = {EACCES, "Failed to open a device with path '/dev/hidraw3': Permission denied", 0600};
  const std::string detail = LinkStatusDetail(d);
  EXPECT_NE(detail.find(d.failure.reason), std::string::npos) << detail;
  EXPECT_NE(detail.find("mode 0600"), std::string::npos) << detail;
  EXPECT_NE(detail.find("60-zepra-controller.rules"), std::string::npos) << detail;
  EXPECT_NE(detail.find("replug"), std::string::npos) << detail;
}

}  // namespace
}  // namespace zepra
