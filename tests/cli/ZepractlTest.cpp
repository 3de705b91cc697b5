/*
 * Runs ZepractlMain in process against a simulated controller for the backup, diff, restore, read,
 * export and status commands, checking exit statuses, standard output and standard error. Each
 * test gets its own fixture, with a fresh temporary folder and a still simulator, so the values
 * read stay fixed. Cli puts the program name in front of the arguments and passes the fixture's
 * device unless another one is given. Writes adds up the simulator's write counters, so a test can
 * show that a refused or dry run wrote nothing. A few checks run the built program through the
 * shell instead, where its output must go to a real device such as /dev/full.
 */
#include "cli/Zepractl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "core/config/VehicleSettingsFile.h"
#include "core/screen/StatusWords.h"

#include "tests/support/SecondModel.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::TempDir;

// The exit status and everything the command wrote to each stream, each kept as a string.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class Zepractl : public ::testing::Test {
 protected:
  // A still simulator answers every sample with the same readings, which lets tests match exact
  // values such as 1500 rpm and 50.0 V.
  Zepractl() { controller.SetStill(true); }

  // dev replaces the fixture's device for one run only. Both streams are new string streams on
  // each call, so no output carries over from an earlier call.
  CliRun Cli(std::vector<std::string> args, ReportDevice* dev = nullptr) {
    args.insert(args.begin(), "zepractl");
    std::ostringstream out, err;
    const int status = ZepractlMain(args, out, err, dev ? dev : &device);
    return {status, out.str(), err.str()};
  }
  std::string File(const char* name) const { return (dir.path() / name).string(); }
  // Counts only the write commands of the five groups; reads add nothing. So a result of 0 after a
  // refused restore or a dry run means no group was sent to the controller.
  int Writes() const {
    int n = 0;
    for (Cmd c : {Cmd::ControllerWrite, Cmd::MotorWrite, Cmd::AcceleratorWrite, Cmd::BatteryWrite, Cmd::StartWrite})
      n += controller.WriteCount(c);
    return n;
  }
  // The file without its save time.
  std::string Timeless(const std::string& path) const {
    // Cuts from the "saved" key up to its newline, keeping the line break, so two backups taken at
    // different times compare equal when nothing else differs.
    const Bytes b = test::ReadAll(path);
    std::string s(b.begin(), b.end());
    const auto at = s.find("\"saved\"");
    return s.erase(at, s.find('\n', at) - at);
  }

  TempDir dir;
  SimulatedController controller;
  SimulatedDevice device{controller};
};

// Keeps only lines that start with "* ", which is how diff marks a differing field in the tests
// below.
std::vector<std::string> MarkedRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("* ", 0) == 0) rows.push_back(line);
  return rows;
}

TEST_F(Zepractl, BackupDiffRestoreRoundTrip) {
  const std::string a = File("a.json"), b = File("b.json");
  ASSERT_EQ(Cli({"backup", a}).status, kExitOk);
  // A backup taken a moment ago matches the controller, so diff exits with kExitOk; kExitDifferent
  // comes only once a field differs.
  EXPECT_EQ(Cli({"diff", a}).status, kExitOk);

  // Someone changes the phase current limit, the motor type and the control mode.
  Bytes ctl = controller.Group(Cmd::ControllerRead);
  ctl[16] = 0x09, ctl[17] = 0xC4;  // 250 A
  controller.SetGroup(Cmd::ControllerRead, ctl);
  Bytes motor = controller.Group(Cmd::MotorRead);
  motor[9] = 2;
  controller.SetGroup(Cmd::MotorRead, motor);
  Bytes start = controller.Group(Cmd::StartRead);
  start[2] = 0;
  controller.SetGroup(Cmd::StartRead, start);

  // Three fields changed in three groups give exactly three marked rows, in the order Controller,
  // Motor, Start.
  const CliRun diff = Cli({"diff", a});
  EXPECT_EQ(diff.status, kExitDifferent);
  const auto rows = MarkedRows(diff.out);
  ASSERT_EQ(rows.size(), 3u) << diff.out;
  EXPECT_NE(rows[0].find("Controller Phase max current(A)  250"), std::string::npos) << rows[0];
  // The same row also shows 300, the other side of the comparison, next to the controller's 250.
  EXPECT_NE(rows[0].find("300"), std::string::npos);
  EXPECT_NE(rows[1].find("Motor Motor type"), std::string::npos);
  EXPECT_NE(rows[1].find("2 ACIM"), std::string::npos);
  EXPECT_NE(rows[2].find("Start Control mode"), std::string::npos);
  EXPECT_NE(diff.out.find("3 fields differ in 3 groups: Controller, Motor, Start."), std::string::npos);

  // Without --yes, and with --dry-run, nothing is written.
  EXPECT_EQ(Cli({"restore", a}).status, kExitOk);
  EXPECT_EQ(Cli({"restore", a, "--dry-run", "--yes"}).status, kExitOk);
  EXPECT_EQ(Writes(), 0);

  // One group alone, then the rest.
  const CliRun one = Cli({"restore", a, "--group", "motor", "--yes"});
  EXPECT_EQ(one.status, kExitOk) << one.out << one.err;
  EXPECT_NE(one.out.find("Motor: written; the read-back matches."), std::string::npos) << one.out;
  // Only the Motor group was written, even though Controller and Start differed too.
  EXPECT_EQ(Writes(), 1);
  const CliRun rest = Cli({"restore", a, "--yes"});
  EXPECT_EQ(rest.status, kExitOk) << rest.out << rest.err;
  EXPECT_EQ(controller.WriteCount(Cmd::ControllerWrite), 1);
  EXPECT_EQ(controller.WriteCount(Cmd::StartWrite), 1);
  EXPECT_EQ(Writes(), 3);  // only differing groups

  EXPECT_EQ(Cli({"diff", a}).status, kExitOk);
  ASSERT_EQ(Cli({"backup", b}).status, kExitOk);
  // After the restore, a new backup differs from the first one at most in its save time.
  EXPECT_EQ(Timeless(a), Timeless(b));
}

TEST_F(Zepractl, RefusedFilesWriteNothing) {
  const std::string good = File("good.json"), bad = File("bad.json");
  ASSERT_EQ(Cli({"backup", good}).status, kExitOk);
  controller.SetGroup(Cmd::BatteryRead, Bytes(4, 0));  // so a restore would write
  const Bytes b = test::ReadAll(good);
  const std::string text(b.begin(), b.end());
  const struct {
    std::string from, to, message;
  } cases[] = {
      {"\"version\": 1", "\"version\": 7", "version: format version 7 is not known"},
      {"\"value\": 50.0", "\"value\": 99999", "groups.battery.fields.feedback_current.value: 99999 is more"},
      {"\"battery\": {", "\"battery\" {", "malformed JSON"},
  };
  for (const auto& c : cases) {
    std::string t = text;
    // Each case edits one spot of a good backup. The from text must match the backup's exact
    // formatting, because find has to hit.
    t.replace(t.find(c.from), c.from.size(), c.to);
    test::WriteAll(bad, Bytes(t.begin(), t.end()));
    const CliRun r = Cli({"restore", bad, "--yes"});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(bad + ": " + c.message), std::string::npos) << r.err;
    // The refusal says plainly that nothing was written, and diff refuses the same file as well.
    EXPECT_NE(r.err.find("Nothing was written to the controller."), std::string::npos);
    EXPECT_EQ(Cli({"diff", bad}).status, kExitUsage);
  }
  EXPECT_EQ(Writes(), 0);
}

TEST_F(Zepractl, HostileFilesNeitherCrashNorReachTheTerminalRaw) {
  const std::string good = File("good.json"), bad = File("bad.json");
  ASSERT_EQ(Cli({"backup", good}).status, kExitOk);
  controller.SetGroup(Cmd::BatteryRead, Bytes(4, 0));  // so a restore would write
  const Bytes b = test::ReadAll(good);
  const std::string text(b.begin(), b.end());
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Cuts the Battery block out of the backup. It starts at the key with four spaces of indent and
  // ends at the closing brace at that indent; the +6 covers the newline, the four spaces and the
  // brace.
  std::string battery = text.substr(text.find("    \"battery\": {"));
  battery = battery.substr(0, battery.find("\n    }") + 6);
  std::string changed = battery;
  // 13 is the length of "\"value\": 50.0", so exactly that text is replaced.
  changed.replace(changed.find("\"value\": 50.0"), 13, "\"value\": 60.0");
  const struct {
    std::string text, message;
  } cases[] = {
      {"{\"format\":\"zepra-configuration\",\"version\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "version: nested deeper than a configuration goes"},
      {edited("\"battery\": {", "\"\\u001b]0;PWNED\\u0007\\u001b[2J\": {}, \"battery\": {"),
       "groups.\\x1b]0;PWNED\\x07\\x1b[2J: no such group"},
      // Two whole Battery blocks, the second one changed: neither may be taken.
      {edited(battery, battery + ",\n" + changed), "groups.battery: duplicate key"},
  };
  for (const auto& c : cases) {
    test::WriteAll(bad, Bytes(c.text.begin(), c.text.end()));
    // diff and restore load the file the same way, so both must refuse it with the same message.
    for (const auto& args : {std::vector<std::string>{"diff", bad}, {"restore", bad, "--yes"}}) {
      const CliRun r = Cli(args);
      EXPECT_EQ(r.status, kExitUsage) << args[0] << " " << c.message << r.err;
      EXPECT_NE(r.err.find(bad + ": " + c.message), std::string::npos) << r.err;
      // No raw BEL or ESC byte may reach either stream. The expected message shows those bytes as
      // \x07 and \x1b instead.
      EXPECT_EQ((r.out + r.err).find_first_of("\x07\x1b"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(Writes(), 0);

  // A file that loads still has its firmware text shown escaped.
  const std::string odd = edited("\"firmware\": \"3.07\"", "\"firmware\": \"\\u001b[2J3.07\"");
  test::WriteAll(bad, Bytes(odd.begin(), odd.end()));
  const CliRun r = Cli({"diff", bad});
  EXPECT_EQ(r.status, kExitDifferent) << r.err;
  EXPECT_NE(r.out.find("warning: The file was saved from firmware \\x1b[2J3.07; the controller runs 3.07."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(Zepractl, ExitStatusesAndMessages) {
  const std::string a = File("a.json");
  ASSERT_EQ(Cli({"backup", a}).status, kExitOk);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of standard error
  };
  const Case cases[] = {
      {{}, kExitUsage, "A subcommand is required"},
      {{"frobnicate"}, kExitUsage, ""},
      {{"diff"}, kExitUsage, "FILE is required"},
      {{"diff", File("missing.json")}, kExitUsage, "missing.json: cannot be opened: No such file or directory"},
      {{"diff", dir.path().string()}, kExitUsage, dir.path().string() + ": not a file"},
      {{"read", "engine"}, kExitUsage, "no group \"engine\""},
      {{"restore", a, "--group", "revise", "--yes"}, kExitUsage, "the Revise group cannot be written"},
      {{"export", File("none.dat")}, kExitUsage, "none.dat: cannot be opened: No such file or directory"},
      {{"export", a}, kExitUsage, "a.json: not a recording: record 1: the hour is 123 (0 to 23)"},
      {{"status", "--count", "0"}, kExitUsage, "--count 0 takes samples until interrupted, which needs --watch"},
      {{"--help"}, kExitOk, ""},
      {{"restore", "--help"}, kExitOk, ""},
      {{"read", "battery"}, kExitOk, ""},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << r.err;
    // An empty expected text is found in any error output, so those rows check only the status.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << line << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(File("a.csv"))) << "a refused export writes nothing";
  // diff never writes, so its refusal does not talk about writing.
  EXPECT_EQ(Cli({"diff", File("missing.json")}).err.find("Nothing was written"), std::string::npos);
  EXPECT_NE(Cli({"restore", "--help"}).out.find("--dry-run"), std::string::npos);

  // A missing and a silent controller.
  device.Unplug();
  const CliRun gone = Cli({"backup", File("c.json")});
  EXPECT_EQ(gone.status, kExitController);
  EXPECT_NE(gone.err.find("no controller found"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(File("c.json")));
  device.Plug();
  SimFaults silent;
  silent.silent = true;
  device.SetFaults(silent);
  const CliRun quiet = Cli({"diff", a});
  EXPECT_EQ(quiet.status, kExitController);
  EXPECT_NE(quiet.err.find("did not answer the read of the Controller group"), std::string::npos);
  // Clearing the faults lets the controller answer again for the cases that follow.
  device.SetFaults({});

  // A controller that stores something else than it was sent.
  controller.SetGroup(Cmd::BatteryRead, Bytes(4, 0));
  controller.SetWriteClamp(SimulatedController::WriteClamp{Cmd::BatteryRead, 2, 700});
  const CliRun clamped = Cli({"restore", a, "--yes"});
  EXPECT_EQ(clamped.status, kExitController);
  EXPECT_NE(clamped.out.find("Battery: written, but the controller stores other values:\nVoltage of feed back(V): sent 72"),
            std::string::npos)
      << clamped.out;
  // Cleared so that the next case fails only because the write is refused.
  controller.SetWriteClamp(std::nullopt);

  // A refused write.
  controller.SetGroup(Cmd::BatteryRead, Bytes(4, 0));
  controller.SetRefuseWrites(true);
  const CliRun refused = Cli({"restore", a, "--yes"});
  EXPECT_EQ(refused.status, kExitController);
  EXPECT_NE(refused.out.find("Battery: the controller did not acknowledge the write."), std::string::npos);
}

TEST_F(Zepractl, ReadAndStatusShowDecodedValues) {
  const CliRun r = Cli({"read", "battery", "--json"});
  ASSERT_EQ(r.status, kExitOk);
  EXPECT_NE(r.out.find("\"feedback_voltage\""), std::string::npos);
  EXPECT_NE(r.out.find("72.0"), std::string::npos);
  const CliRun text = Cli({"read", "start"});
  EXPECT_NE(text.out.find("Control mode   2 Speed control"), std::string::npos) << text.out;

  // With --watch, --count 3 and a short interval, the CSV is a header plus three samples, and the
  // command ends on its own.
  const CliRun s = Cli({"status", "--watch", "--csv", "--count", "3", "--interval", "10"});
  ASSERT_EQ(s.status, kExitOk) << s.err;
  std::istringstream in(s.out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);  // header and three samples
  EXPECT_EQ(lines[0].rfind("Time,Motor speed(rpm),", 0), 0u);
  EXPECT_NE(lines[1].find(",1500,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(",50.0,"), std::string::npos) << lines[1];
  // Temperatures in the degree sign the pages use, in text and CSV alike.
  EXPECT_NE(lines[0].find("Controller temperature(°C),Motor temperature(°C)"), std::string::npos) << lines[0];
  const CliRun once = Cli({"status"});
  ASSERT_EQ(once.status, kExitOk) << once.err;
  EXPECT_NE(once.out.find("Motor temperature:      "), std::string::npos) << once.out;
  // Only the degree sign may appear; the 'C spelling must not.
  EXPECT_EQ(once.out.find("'C"), std::string::npos) << once.out;
  EXPECT_NE(once.out.find(" °C\n"), std::string::npos) << once.out;
}

TEST_F(Zepractl, ReadsAControllerOfAnotherModelByItsDescription) {
  SimulatedController second(test::SecondModel());
  second.SetStill(true);
  SimulatedDevice device2(second);
  std::ostringstream out, err;
  // The fifth argument is the model description. With it, the second model's groups are read and
  // laid out by that description.
  ASSERT_EQ(ZepractlMain({"zepractl", "read", "motor"}, out, err, &device2, test::SecondModel()), kExitOk) << err.str();
  EXPECT_NE(out.str().find("  Regen current limit(A)          80 A\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("  Motor pole pairs                4\n"), std::string::npos) << out.str();
  // Looked for as the standard controller, it is not there.
  std::ostringstream out2, err2;
  // Without the description the default model is looked for, and the simulator of the second model
  // is not found, which gives kExitController.
  EXPECT_EQ(ZepractlMain({"zepractl", "read", "motor"}, out2, err2, &device2), kExitController);
  EXPECT_EQ(err2.str(), "zepractl: no controller found (USB 04D8:003F); check the cable, and that the udev rule is installed\n");
}

TEST_F(Zepractl, BackupReplacesAnExistingFileOnlyWithForce) {
  const std::string a = File("a.json");
  test::WriteAll(a, {'k', 'e', 'e', 'p'});
  const CliRun refused = Cli({"backup", a});
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_NE(refused.err.find(a + " exists already; nothing was replaced (--force replaces it)"), std::string::npos)
      << refused.err;
  // The refused backup leaves the old bytes of the file as they were.
  EXPECT_EQ(test::ReadAll(a), (Bytes{'k', 'e', 'e', 'p'}));
  // A dangling symlink is an existing name too, and is not followed.
  std::filesystem::create_symlink(File("elsewhere.json"), File("link.json"));
  EXPECT_EQ(Cli({"backup", File("link.json")}).status, kExitUsage);
  // Following the link would have created its target.
  EXPECT_FALSE(std::filesystem::exists(File("elsewhere.json")));

  const CliRun forced = Cli({"backup", "--force", a});
  EXPECT_EQ(forced.status, kExitOk) << forced.err;
  // The forced backup replaced the file and now matches the controller.
  EXPECT_EQ(Cli({"diff", a}).status, kExitOk);
}

TEST_F(Zepractl, FailuresToWriteSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"backup", File("no/a.json")}, File("no/a.json") + ": cannot be written: No such file or directory"},
      {{"backup", "--force", "/dev/full"}, "/dev/full: cannot be written: it is not a regular file"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, kExitUsage) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }

  // The program's own output on a full disk; --watch must end too.
  const std::string errFile = File("err.txt");
  for (const char* args : {"read battery", "status --watch --interval 10"}) {
    // Runs through the shell so that standard output is /dev/full. timeout with SIGKILL puts a
    // limit on a --watch that never stops; such a kill would make WIFEXITED false.
    const std::string command = std::string("timeout -s KILL 120 ") + ZEPRACTL_PROGRAM + " --simulate " + args +
                                " >/dev/full 2>" + errFile;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), kExitUsage) << args;
    const Bytes err = test::ReadAll(errFile);
    const std::string said(err.begin(), err.end());
    // Standard error holds exactly one line, with the system's text for a full device.
    EXPECT_EQ(said, "zepractl: the output cannot be written: No space left on device\n") << args;
  }
}

// --count means what it says with or without --watch; CSV times carry milliseconds.
TEST_F(Zepractl, StatusCountsSamplesWithMillisecondTimes) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"status", "--csv", "--count", "3", "--interval", "10"},
                                               std::vector<std::string>{"status", "--csv", "--watch", "--count", "3", "--interval", "10"}}) {
    const CliRun s = Cli(args);
    ASSERT_EQ(s.status, kExitOk) << s.err;
    std::istringstream in(s.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u) << s.out;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // 2026-12-13T05:31:01.123,
      ASSERT_GT(lines[i].size(), 24u);
      // Index 19 is the dot after the 19 characters of date and time, and index 23 is the comma
      // after three millisecond digits.
      EXPECT_EQ(lines[i][19], '.') << lines[i];
      EXPECT_EQ(lines[i][23], ',') << lines[i];
    }
  }
  const CliRun once = Cli({"status", "--csv"});
  // Without --count, status --csv prints a header and one sample: two newlines.
  EXPECT_EQ(std::count(once.out.begin(), once.out.end(), '\n'), 2);
}

// Group names are taken in any case, as the tool prints them.
TEST_F(Zepractl, GroupNamesIgnoreCase) {
  const CliRun r = Cli({"read", "Battery", "START"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out.rfind("Battery\n", 0), 0u) << r.out;
  const std::string a = File("a.json");
  ASSERT_EQ(Cli({"backup", a}).status, kExitOk);
  controller.SetGroup(Cmd::BatteryRead, Bytes(4, 0));
  const CliRun restore = Cli({"restore", a, "--group", "Battery", "--yes"});
  EXPECT_EQ(restore.status, kExitOk) << restore.err;
  EXPECT_EQ(controller.WriteCount(Cmd::BatteryWrite), 1);
  EXPECT_EQ(Writes(), 1);
}

// The status speed uses the window's radio.sav; whatever stands under that
// name, the command ends, and a missing file stays missing.
TEST_F(Zepractl, StatusReadsTheWindowsVehicleSettingsWithoutHanging) {
  const std::filesystem::path config = dir.path() / "config";
  struct ConfigHome {
    // Points XDG_CONFIG_HOME at the test folder while home is in scope. When the scope ends it
    // puts back the earlier value, or unsets the variable if it had none. The earlier value is
    // copied, because the pointer from getenv need not stay valid after a later setenv.
    explicit ConfigHome(const std::filesystem::path& p) : before(std::getenv("XDG_CONFIG_HOME")) {
      if (before) saved = before;
      setenv("XDG_CONFIG_HOME", p.c_str(), 1);
    }
    ~ConfigHome() { before ? setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv("XDG_CONFIG_HOME"); }
    const char* before;
    std::string saved;
  } home(config);
  const std::filesystem::path sav = DefaultSettingsPath();
  // The settings path comes from XDG_CONFIG_HOME: config/zepra/radio.sav.
  ASSERT_EQ(sav, config / "zepra" / "radio.sav");
  // The expected speed text for 1500 rpm. Every call passes the same third argument, so only the
  // wheel diameter changes.
  const auto speedLine = [](double wheelCm) {
    return "Vehicle speed:          " + SpeedTextFor(1500, wheelCm, 10.25);
  };

  // With no settings file, status uses the 50 cm default and does not create the file.
  CliRun r = Cli({"status"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find(speedLine(50.0)), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(sav));

  std::filesystem::create_directories(sav.parent_path());
  VehicleSettings wide;
  wide.WheelDiameter = 100.0;
  const VehicleSettingsBytes bytes = EncodeVehicleSettings(wide);
  // The file is written with the same encoder whose output the reader expects, so status picks up
  // the 100 cm wheel.
  test::WriteAll(sav, Bytes(bytes.begin(), bytes.end()));
  r = Cli({"status"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find(speedLine(100.0)), std::string::npos) << r.out;

  // A FIFO nobody writes to: told on the error stream, defaults used.
  std::filesystem::remove(sav);
  // Opening a FIFO that has no writer blocks a plain open for reading. The command must still end,
  // say on the error stream that the file cannot be read, and fall back to the defaults.
  ASSERT_EQ(mkfifo(sav.c_str(), 0644), 0);
  r = Cli({"status"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find(speedLine(50.0)), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("radio.sav cannot be read"), std::string::npos) << r.err;
  // symlink_status checks the name itself: the FIFO is still there, neither removed nor replaced
  // by a regular file.
  EXPECT_EQ(std::filesystem::symlink_status(sav).type(), std::filesystem::file_type::fifo);
}

}  // namespace
}  // namespace zepra
