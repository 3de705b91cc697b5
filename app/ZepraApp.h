// The application: options, the device behind the link, and the main window's run.
#pragma once

#include <optional>
#include <string>

#include "app/ColourScheme.h"

namespace zepra {

constexpr int kMaxSimulated = 8;

struct Options {
  bool simulate = false;
  int simulateCount = 1;  // --simulate N: controllers on the simulated bench
  int page = 0;
  std::optional<std::string> screenshot;
  int settleMs = 1500;
  std::optional<std::string> compare;  // a configuration file to compare at start
  bool version = false;
  bool help = false;
  std::optional<std::string> recordings;  // --recordings DIR
  std::optional<std::string> logs;        // --logs DIR
  bool fromDesktop = false;               // --desktop: started from the desktop menu
  bool qtStyle = false;                   // Qt's -style was given: leave the style to Qt
  int width = 0, height = 0;              // --size WxH; 0: the size the user left, or the default
  ThemeChoice theme = ThemeChoice::System;  // --theme
  std::string error;  // non-empty when the command line is wrong
};

Options ParseOptions(int argc, char** argv);
std::string UsageText();

// Runs the program; returns the process exit code.
int RunZepra(int argc, char** argv);

}  // namespace zepra
