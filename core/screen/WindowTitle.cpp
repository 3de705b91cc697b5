/*
 * Builds the main window caption from the fixed caption, the link state when it is not empty, and
 * the firmware version, joined by a comma only when a link state stands before it.
 */
#include "core/screen/WindowTitle.h"

#include <cstdio>

namespace zepra {

std::string WindowTitle(std::string_view linkState, const std::optional<FirmwareVersion>& version) {
  std::string title = kWindowCaption;
  if (!linkState.empty()) title += " " + std::string(linkState);
  if (version) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d", version->major, version->minor);
    title += std::string(linkState.empty() ? " " : ", ") + "firmware " + buf;
  }
  return title;
}

}  // namespace zepra
