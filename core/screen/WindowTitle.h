// The main window's caption: the program's title, the link state and the controller's firmware version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zepra {

struct FirmwareVersion {
  int major = 0;
  int minor = 0;
  bool operator==(const FirmwareVersion&) const = default;
};

constexpr const char* kWindowCaption = "Motor Control System:";

// "Motor Control System: <link state>", then ", firmware 3.07" once a version was read.
std::string WindowTitle(std::string_view linkState, const std::optional<FirmwareVersion>& version);

}  // namespace zepra
