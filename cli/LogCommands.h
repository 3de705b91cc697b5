// zepractl log: a long log run in the foreground, and the sessions of the log database listed, shown and exported.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace zepra {

class HidLink;

// Beside the database: names the logger that runs now, locked (flock) while it runs.
inline constexpr const char* kLoggerPidFile = "zepractl-log.pid";

// The "log" command and its subcommands, added to zepractl's command line.
class LogCli {
 public:
  explicit LogCli(CLI::App& app);

  bool Chosen() const { return bool(*log_); }
  // Only "log start" talks to the controller.
  bool NeedsController() const { return bool(*start_); }
  // `link` is the controller's, connected; nullptr when not NeedsController().
  // Returns the exit status; failures are told on `err`.
  int Run(HidLink* link, std::ostream& out, std::ostream& err) const;

 private:
  CLI::App* log_;
  CLI::App* start_;
  CLI::App* stop_;
  CLI::App* list_;
  CLI::App* show_;
  CLI::App* export_;
  std::string dir_;
  int rateHz_ = 100;
  std::string note_;
  double duration_ = 0;
  bool json_ = false;
  std::int64_t id_ = 0;
  std::string csv_;
  std::string config_;
};

}  // namespace zepra
