// zepractl log: a log run in the foreground and ended by --duration, a signal or log stop; its sessions listed, shown and exported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/LogCommands.h"
#include "cli/Zepractl.h"
#include "core/config/ConfigFile.h"
#include "core/logs/LogStore.h"
#include "tests/support/SimFixture.h"
#include "tests/support/Wait.h"

namespace zepra {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

std::string Text(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class ZepractlLog : public ::testing::Test {
 protected:
  ZepractlLog() { controller.SetStill(true); }

  CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "zepractl");
    if (args.size() > 2 && args[1] == "log") {
      args.push_back("--logs");
      args.push_back(logs.path().string());
    }
    std::ostringstream out, err;
    const int status = ZepractlMain(args, out, err, &device);
    return {status, out.str(), err.str()};
  }
  std::string File(const char* name) const { return (files.path() / name).string(); }

  // The real program with the simulator, its output going to files.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    // What an earlier run said must not pass for this one's words.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    // Made before the fork: the child only opens, duplicates and executes.
    std::vector<std::string> all = {ZEPRACTL_PROGRAM, "--simulate"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--logs", logs.path().string()});
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A test run in the background starts with SIGINT ignored, which exec keeps.
      ::signal(SIGINT, SIG_DFL);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execv(ZEPRACTL_PROGRAM, argv.data());
      ::_exit(127);
    }
    return pid;
  }
  // Waits for the logger to say it runs.
  bool Started(const std::string& out) {
    return test::WaitFor([&] { return Text(out).find("Logging session") != std::string::npos; }, 10s);
  }
  // The child's wait status; one that does not end in 30 s is killed and fails the test.
  int Wait(pid_t pid) {
    int status = 0;
    if (test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s)) return status;
    ADD_FAILURE() << "zepractl pid " << pid << " did not end";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
  }

  TempDir logs, files;
  SimulatedController controller;
  SimulatedDevice device{controller};
};

TEST_F(ZepractlLog, StartForADurationThenListShowAndExport) {
  const CliRun run = Cli({"log", "start", "--duration", "0.5", "--rate", "50", "--note", "van 12, cold"});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  const auto said = Lines(run.out);
  ASSERT_EQ(said.size(), 2u) << run.out;
  EXPECT_EQ(said[0].rfind("Logging session 1 at 50 samples a second into " + logs.path().string(), 0), 0u) << said[0];
  EXPECT_EQ(said[1].rfind("Session 1 ended after 0:00:0", 0), 0u) << said[1];
  EXPECT_FALSE(std::filesystem::exists(logs.path() / kLoggerPidFile));

  const CliRun json = Cli({"log", "list", "--json"});
  ASSERT_EQ(json.status, kExitOk) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["id"], 1);
  EXPECT_EQ(j[0]["note"], "van 12, cold");
  EXPECT_EQ(j[0]["firmware"], "3.07");
  EXPECT_EQ(j[0]["rate_hz"], 50);
  EXPECT_EQ(j[0]["finished"], true);
  const std::uint64_t samples = j[0]["samples"];
  EXPECT_GE(samples, 5u);  // half a second at 50 a second, on a busy machine
  EXPECT_LE(samples, 30u);

  const auto table = Lines(Cli({"log", "list"}).out);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].rfind("ID  Date                 Duration  Samples  Size", 0), 0u) << table[0];
  EXPECT_EQ(table[1].rfind("1   ", 0), 0u) << table[1];
  // Columns line up under their heads.
  EXPECT_EQ(table[1].find("3.07"), table[0].find("Firmware")) << table[1];
  EXPECT_EQ(table[1].find("van 12, cold"), table[0].find("Note")) << table[1];

  const CliRun show = Cli({"log", "show", "1"});
  ASSERT_EQ(show.status, kExitOk) << show.err;
  EXPECT_NE(show.out.find("Firmware:    3.07\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Note:        van 12, cold\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Samples:     " + std::to_string(samples) + "\n"), std::string::npos) << show.out;
  // The still simulator: 1500 rpm and 50.0 V throughout.
  bool rpm = false, volts = false;
  for (const std::string& l : Lines(show.out)) {
    rpm |= l.rfind("Motor speed [rpm]", 0) == 0 && l.find("  1500          1500") != std::string::npos;
    volts |= l.rfind("Battery voltage [V]", 0) == 0 && l.find("  50            50") != std::string::npos;
  }
  EXPECT_TRUE(rpm && volts) << show.out;

  // CSV to a file and to the standard output alike: a header and one row a sample.
  const CliRun toFile = Cli({"log", "export", "1", "--csv", File("s.csv"), "--config", File("s.json")});
  ASSERT_EQ(toFile.status, kExitOk) << toFile.err;
  EXPECT_NE(toFile.out.find("Wrote " + std::to_string(samples) + " rows of session 1 to " + File("s.csv")),
            std::string::npos)
      << toFile.out;
  const CliRun toOut = Cli({"log", "export", "1"});
  ASSERT_EQ(toOut.status, kExitOk) << toOut.err;
  EXPECT_EQ(toOut.out, Text(File("s.csv")));
  const auto rows = Lines(toOut.out);
  ASSERT_EQ(rows.size(), samples + 1);
  EXPECT_EQ(rows[0].rfind("time_s,local_time,", 0), 0u) << rows[0];

  // The snapshot is the configuration a backup of the same controller saves.
  const ConfigLoad snapshot = LoadConfiguration(File("s.json"));
  ASSERT_TRUE(snapshot.config) << snapshot.error;
  ASSERT_EQ(Cli({"backup", File("b.json")}).status, kExitOk);
  const ConfigLoad backup = LoadConfiguration(File("b.json"));
  ASSERT_TRUE(backup.config);
  EXPECT_EQ(snapshot.config->firmware, backup.config->firmware);
  ASSERT_EQ(snapshot.config->groups.size(), backup.config->groups.size());
  for (std::size_t g = 0; g < backup.config->groups.size(); ++g)
    EXPECT_EQ(snapshot.config->groups[g].info, backup.config->groups[g].info) << g;
  const CliRun configOut = Cli({"log", "export", "1", "--config", "-"});
  EXPECT_EQ(configOut.out, Text(File("s.json")));
}

TEST_F(ZepractlLog, RefusalsSayWhyAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {{"log", "list"}, kExitOk, ""},  // an empty folder: said on the standard output
      {{"log", "show", "1"}, kExitUsage, "zepractl: there is no log database in "},
      {{"log", "start", "--rate", "5"}, kExitUsage, "--rate: Value 5 not in range 10 to 500"},
      {{"log", "start", "--duration", "0"}, kExitUsage, "--duration"},
      {{"log"}, kExitUsage, "A subcommand is required"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_EQ(Cli({"log", "list"}).out, "No log sessions in " + logs.path().string() + ".\n");
  EXPECT_FALSE(std::filesystem::exists(logs.path() / LogStore::kFileName)) << "a listing made a database";

  ASSERT_EQ(Cli({"log", "start", "--duration", "0.1"}).status, kExitOk);
  for (const Case& c : {Case{{"log", "show", "7"}, kExitUsage, "there is no log session 7 in "},
                        Case{{"log", "export", "7", "--csv", File("x.csv")}, kExitUsage, "there is no log session 7"},
                        Case{{"log", "export", "1", "--csv", "-", "--config", "-"}, kExitUsage, "cannot both go"},
                        Case{{"log", "export", "1", "--csv", File("none/x.csv")}, kExitUsage, "cannot be written"}}) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2];
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(File("x.csv")));

  // A silent controller starts no session.
  SimFaults f;
  f.silent = true;
  device.SetFaults(f);
  const CliRun silent = Cli({"log", "start", "--duration", "1"});
  EXPECT_EQ(silent.status, kExitController);
  EXPECT_NE(silent.err.find("did not answer the read of the"), std::string::npos) << silent.err;
  EXPECT_EQ(nlohmann::json::parse(Cli({"log", "list", "--json"}).out).size(), 1u);
}

// The running program is ended by log stop and by Ctrl+C alike, each with its summary.
TEST_F(ZepractlLog, StopEndsTheRunningLogger) {
  for (const char* how : {"log stop", "SIGINT"}) {
    SCOPED_TRACE(how);
    const std::string out = File("logger.out"), err = File("logger.err");
    const pid_t logger = Spawn({"log", "start", "--rate", "100", "--note", how}, out, err);
    ASSERT_TRUE(Started(out)) << Text(err);
    // One logger per folder.
    const pid_t second = Spawn({"log", "start"}, File("second.out"), File("second.err"));
    const int secondStatus = Wait(second);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == kExitUsage);
    EXPECT_NE(Text(File("second.err")).find("a log is running already (zepractl pid " + std::to_string(logger)),
              std::string::npos)
        << Text(File("second.err"));

    std::this_thread::sleep_for(300ms);
    if (std::string(how) == "SIGINT") {
      ::kill(logger, SIGINT);
    } else {
      const CliRun stop = Cli({"log", "stop"});
      EXPECT_EQ(stop.status, kExitOk) << stop.err;
      EXPECT_EQ(stop.out.rfind("Stopped the log of zepractl pid " + std::to_string(logger) + ": session ", 0), 0u)
          << stop.out;
    }
    const int status = Wait(logger);
    ASSERT_TRUE(WIFEXITED(status)) << Text(err);
    EXPECT_EQ(WEXITSTATUS(status), kExitOk) << Text(err);
    EXPECT_NE(Text(out).find(" samples, "), std::string::npos) << Text(out);
    EXPECT_FALSE(std::filesystem::exists(logs.path() / kLoggerPidFile));
  }
  const auto j = nlohmann::json::parse(Cli({"log", "list", "--json"}).out);
  ASSERT_EQ(j.size(), 2u);
  for (const auto& s : j) {
    EXPECT_EQ(s["finished"], true);
    EXPECT_GE(s["samples"].get<int>(), 10);
    EXPECT_EQ(s["controller"], "ZS0001");
  }
  const CliRun none = Cli({"log", "stop"});
  EXPECT_EQ(none.status, kExitDifferent);
  EXPECT_EQ(none.out, "No log is running: no zepractl log start writes to " + logs.path().string() + ".\n");
}

// A logger killed outright leaves its pid file, which stop tells for stale and
// removes; the session stays, open, with what was committed.
TEST_F(ZepractlLog, AKilledLoggerLeavesAStalePidFileAndItsSamples) {
  const std::string out = File("logger.out");
  const pid_t logger = Spawn({"log", "start", "--rate", "100"}, out, File("logger.err"));
  ASSERT_TRUE(Started(out));
  std::this_thread::sleep_for(600ms);
  ::kill(logger, SIGKILL);
  Wait(logger);
  ASSERT_TRUE(std::filesystem::exists(logs.path() / kLoggerPidFile));
  const CliRun stop = Cli({"log", "stop"});
  EXPECT_EQ(stop.status, kExitDifferent);
  EXPECT_EQ(stop.out, "No log is running (zepractl pid " + std::to_string(logger) +
                          " ended without removing its pid file, which is gone now).\n");
  EXPECT_FALSE(std::filesystem::exists(logs.path() / kLoggerPidFile));
  const auto j = nlohmann::json::parse(Cli({"log", "list", "--json"}).out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["finished"], false);
  EXPECT_GE(j[0]["samples"].get<int>(), 10);
  // A new logger takes the folder again.
  EXPECT_EQ(Cli({"log", "start", "--duration", "0.1"}).status, kExitOk);
}

// Stop signals only a logger: a held pid file naming another process (this
// test, which would die of the SIGTERM) is refused and nothing is stopped.
TEST_F(ZepractlLog, StopSignalsNothingButALogger) {
  const std::filesystem::path pidFile = logs.path() / kLoggerPidFile;
  const int fd = ::open(pidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::string text = std::to_string(::getpid()) + " 1\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  const CliRun stop = Cli({"log", "stop"});
  ::close(fd);
  EXPECT_EQ(stop.status, kExitUsage);
  EXPECT_NE(stop.err.find("which is no zepractl; no process was stopped"), std::string::npos) << stop.err;
}

}  // namespace
}  // namespace zepra
