// zepractl on a bench of several simulated controllers: list, --device, and apply and diff on all of them with their reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cli/Zepractl.h"
#include "sim/SimulatedFleet.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// Exit status and the text written to each stream during one run of the command.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class ZepractlFleet : public ::testing::Test {
 protected:
  ZepractlFleet() {
    // Every simulated unit is set still before any test runs.
    for (int i = 0; i < fleet.Size(); ++i) fleet.Controller(i).SetStill(true);
  }
  CliRun Cli(std::vector<std::string> args) {
    // The program name goes first, as it would in argv.
    args.insert(args.begin(), "zepractl");
    std::ostringstream out, err;
    // Output and errors go to string streams, so tests compare the exact text the command printed.
    const int status = ZepractlMain(args, out, err, &fleet, StandardModel(), &fleet);
    return {status, out.str(), err.str()};
  }
  std::string File(const char* name) const { return (dir.path() / name).string(); }
  // The file that the first unit holds; the others keep 10 A and 20 A less.
  std::string FirstUnitsFile() {
    const std::string f = File("bench.json");
    // The backup is taken from ZS0001 alone; a failed backup is reported here but the path is
    // still returned.
    EXPECT_EQ(Cli({"backup", f, "--device", "ZS0001"}).status, kExitOk);
    return f;
  }
  int PhaseMax(int unit) {
    const Bytes g = fleet.Controller(unit).Group(Cmd::ControllerRead);
    // Bytes 16 and 17 of the Controller group, high byte first; ZS0002 reads as 290 A and stores
    // 2900, so 0x0B, 0xB8 gives 2816 + 184 = 3000, that is 300 A.
    return g[16] * 256 + g[17];
  }

  test::TempDir dir;
  SimulatedFleet fleet{3};
};

TEST_F(ZepractlFleet, ListAndDeviceNameOneControllerByNodeOrSerial) {
  const CliRun list = Cli({"list"});
  EXPECT_EQ(list.status, kExitOk) << list.err;
  EXPECT_EQ(list.out,
            "sim://controller1  ZS0001  firmware 3.07\n"
            "sim://controller2  ZS0002  firmware 3.07\n"
            "sim://controller3  ZS0003  firmware 3.07\n");

  fleet.Unplug(1);
  // An unplugged unit drops out of the list, and it is plugged back in before the next step.
  EXPECT_EQ(Cli({"list"}).out.find("ZS0002"), std::string::npos);
  fleet.Plug(1);

  // Only the named unit is talked to.
  const CliRun read = Cli({"read", "controller", "--device", "ZS0002"});
  EXPECT_NE(read.out.find("Phase max current(A)        290 A"), std::string::npos) << read.out;
  const std::string f = FirstUnitsFile();
  // The option may come before the command, and a node name works as well as a serial.
  const CliRun apply = Cli({"--device", "sim://controller3", "apply", f});
  EXPECT_EQ(apply.status, kExitOk) << apply.err;
  // Only the third unit took the file's value; the second keeps 2900 and the first got no
  // Controller write.
  EXPECT_EQ(PhaseMax(2), 3000);
  EXPECT_EQ(PhaseMax(1), 2900);
  EXPECT_EQ(fleet.Controller(0).WriteCount(Cmd::ControllerWrite), 0);

  const CliRun missing = Cli({"status", "--device", "ZS0009"});
  // An unknown serial fails with the controller exit code and an error that points to list.
  EXPECT_EQ(missing.status, kExitController);
  EXPECT_EQ(missing.err, "zepractl: no controller \"ZS0009\" is attached (by node or serial number; zepractl list "
                         "shows them)\n");
}

TEST_F(ZepractlFleet, DiffAllExitsByTheWorstUnitAndMisusedOptionsAreRefused) {
  const std::string f = FirstUnitsFile();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // in the output, or for usage errors the error stream
  };
  // Each case gives the arguments, the expected exit code and a text that must appear.
  const std::vector<Case> cases = {
      {{"diff", f, "--all"}, kExitDifferent, "3 controllers: 1 matches, 2 differ, 0 failed."},
      {{"diff", f, "--device", "ZS0001"}, kExitOk, "no field differs"},
      // Every field, as the old meaning of --all was.
      {{"diff", f, "--device", "ZS0001", "--every-field"}, kExitOk, "  Controller Bus max current(A)"},
      {{"diff", f, "--report", File("r.json")}, kExitUsage, "--report and --junit go with --all"},
      {{"apply", f, "--all", "--device", "ZS0001"}, kExitUsage, "--device names one"},
      {{"apply", File("missing.json"), "--all"}, kExitUsage, "Nothing was written to the controller."},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args.back() << "\n" << r.out << r.err;
    // Usage errors are looked for in the error stream and all other results in the output.
    EXPECT_NE((r.status == kExitUsage ? r.err : r.out).find(c.said), std::string::npos) << r.out << r.err;
  }
  // None of these cases, not even a refused apply, wrote to any unit.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fleet.Controller(i).WriteCount(Cmd::ControllerWrite), 0) << i;

  // After a real apply to all units, the same diff over all of them returns OK.
  EXPECT_EQ(Cli({"apply", f, "--all"}).status, kExitOk);
  EXPECT_EQ(Cli({"diff", f, "--all"}).status, kExitOk);
}

TEST_F(ZepractlFleet, AUnitUnpluggedDuringApplyAllIsReportedAndTheOthersFinish) {
  const std::string f = FirstUnitsFile();
  // The second unit is pulled out as its Controller group's write goes out
  // (six group reads first, one request each).
  SimFaults faults;
  faults.unplugAfterWrites = 7;
  // The fault is set on the second unit's device only, so the first and third still finish.
  fleet.Device(1).SetFaults(faults);

  const std::string report = File("report.json"), junit = File("junit.xml");
  const CliRun r = Cli({"apply", f, "--all", "--report", report, "--junit", junit});
  // One failed unit sets the exit code for the whole run.
  EXPECT_EQ(r.status, kExitController) << r.out << r.err;
  EXPECT_EQ(PhaseMax(0), 3000);
  EXPECT_EQ(PhaseMax(2), 3000);
  EXPECT_EQ(PhaseMax(1), 2900);
  // The second unit's Controller group write never reached its controller, so it keeps 2900.
  EXPECT_EQ(fleet.Controller(1).WriteCount(Cmd::ControllerWrite), 0);
  EXPECT_NE(r.out.find("3 controllers: 2 match, 0 differ, 1 failed."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sim://controller2  ZS0002  3.07      failed"), std::string::npos) << r.out;

  // Read back as a test bench's CI would.
  const std::string script =
      "import json, sys, xml.etree.ElementTree as E\n"
      "r = json.load(open(sys.argv[1]))\n"
      "s = E.parse(sys.argv[2]).getroot().find('testsuite')\n"
      "bad = [c for c in s.iter('testcase') if c.find('failure') is not None]\n"
      "print(r['command'], r['controllers'], r['matched'], r['failed'], [u['result'] for u in r['units']])\n"
      "print(s.get('tests'), s.get('failures'), [c.get('name') for c in bad])\n"
      "print(r['units'][1]['why'])\n"
      "print(bad[0].find('failure').text)\n";
  const std::string py = File("read_reports.py");
  test::WriteAll(py, Bytes(script.begin(), script.end()));
  // Paths are single-quoted for the shell, and stderr is merged so a script error shows up in the
  // failure message.
  const std::string full = "python3 '" + py + "' '" + report + "' '" + junit + "' 2>&1";
  FILE* p = popen(full.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) said += buf;
  // pclose returns 0 only when the script exited with status 0.
  ASSERT_EQ(pclose(p), 0) << said;
  std::istringstream lines(said);
  std::string line;
  std::getline(lines, line);
  // The first line prints the command, the number of controllers, the matched and failed counts,
  // and each unit's result, in order.
  EXPECT_EQ(line, "apply 3 2 1 ['matches', 'failed', 'matches']");
  std::getline(lines, line);
  EXPECT_EQ(line, "3 1 ['ZS0002 sim://controller2']");
  std::string why, failure;
  std::getline(lines, why);
  std::getline(lines, failure);
  EXPECT_EQ(why, "Controller: the controller did not acknowledge the write. (the controller was unplugged)");
  // The JUnit failure text must match the reason given in the JSON report for the same unit.
  EXPECT_EQ(failure, why);
}

}  // namespace
}  // namespace zepra
