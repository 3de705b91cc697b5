// The program itself, started as a shell or a session would: it always ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& p) {
  const Bytes b = test::ReadAll(p);
  return std::string(b.begin(), b.end());
}

// "radio.sav" is a FIFO, so it can be neither read nor saved, at start or at exit.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "cfg" / "zepra");
    ASSERT_EQ(::mkfifo((dir.path() / "cfg" / "zepra" / "radio.sav").c_str(), 0644), 0);
  }
  // Runs `script` with $ZEPRA set to the program and its usual options; the script's exit status.
  int Run(const std::string& script) const {
    const std::string d = dir.path().string();
    const std::string command = "cd '" + d + "' && XDG_CONFIG_HOME='" + d + "/cfg' QT_QPA_PLATFORM=offscreen ZEPRA='" +
                                ZEPRA_PROGRAM + " --simulate --recordings " + d + "/rec' sh -c '" + script + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  test::TempDir dir;
};

TEST_F(ExitTest, ScreenshotEndsThoughTheSettingsCannotBeSaved) {
  // 124 is timeout's answer when the program had to be stopped.
  EXPECT_EQ(Run("timeout -s KILL 120 $ZEPRA --settle 300 --screenshot shot.png 2>err.txt"), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "shot.png"));
  EXPECT_NE(Text(dir.path() / "err.txt").find("is not a regular file"), std::string::npos);
}

TEST_F(ExitTest, ScreenshotThatCannotBeWrittenSaysWhy) {
  EXPECT_EQ(Run("$ZEPRA --settle 0 --screenshot missing/shot.png 2>err.txt"), 1);
  EXPECT_NE(Text(dir.path() / "err.txt").find("cannot write missing/shot.png: "), std::string::npos);
  EXPECT_NE(Text(dir.path() / "err.txt").find("No such file or directory"), std::string::npos);
}

TEST_F(ExitTest, TerminateSignalEndsTheProgramWhileABoxIsOpen) {
  // The start-up box about the settings file is open when the signal comes.
  const std::string script =
      "$ZEPRA --settle 600000 --screenshot never.png 2>err.txt & pid=$!; "
      "n=0; until grep -q \"cannot be read\" err.txt || [ $n -ge 600 ]; do sleep 0.1; n=$((n+1)); done; "
      "sleep 0.5; kill -TERM $pid; "
      "n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done; "
      "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; exit 99; fi; wait $pid";
  const int status = Run(script);
  EXPECT_NE(status, 99) << "still running a minute after SIGTERM";
  EXPECT_EQ(status, 0);
}

// On the real device path one copy runs at a time; the lock goes with the
// program, so the next start is not turned away.
TEST_F(ExitTest, TheInstanceLockIsFreeOnceTheProgramHasEnded) {
  const std::string script =
      "mkdir -m 700 run && export XDG_RUNTIME_DIR=$PWD/run && Z=" + std::string(ZEPRA_PROGRAM) + "; "
      "$Z --recordings rec --settle 600000 --screenshot never.png 2>err1.txt & pid=$!; "
      // Its start-up box about the settings file comes after it took the lock.
      "n=0; until grep -q \"cannot be read\" err1.txt || [ $n -ge 600 ]; do sleep 0.1; n=$((n+1)); done; "
      "$Z --recordings rec --settle 0 --screenshot second.png 2>err2.txt; [ $? -eq 1 ] || exit 97; "
      "grep -q \"ZEPRA is already running.\" err2.txt || exit 98; "
      "kill -TERM $pid; wait $pid; "
      "$Z --recordings rec --settle 0 --screenshot third.png 2>err3.txt";
  EXPECT_EQ(Run(script), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "third.png"));
}

}  // namespace
}  // namespace zepra
