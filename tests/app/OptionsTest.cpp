/*
 * Checks ParseOptions and UsageText. Parse puts a program name first and passes a char* array over
 * the strings as argc and argv. The tests cover Qt's options passing beside the program's own, the
 * exact error text for each bad command line, the optional count after --simulate, the folder
 * options, the theme choice and the help text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ZepraApp.h"

namespace zepra {
namespace {

// args is taken by value, so the pointers into it stay valid for the call; data() gives the
// writable buffers argv expects.
Options Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zepra");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParseOptions(int(argv.size()), argv.data());
}

// Qt's own options, with or without values, pass with no error. -style sets qtStyle, and a command
// line without it leaves qtStyle false.
TEST(OptionsTest, QtsOwnOptionsPassBesideOurs) {
  const Options o = Parse({"-platform", "offscreen", "--simulate", "-style=windows", "--stylesheet", "x.qss",
                           "-reverse", "--page", "3", "-qwindowtitle", "Bench 2"});
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.page, 3);
  EXPECT_TRUE(o.qtStyle);
  EXPECT_FALSE(Parse({"--simulate"}).qtStyle);
}

TEST(OptionsTest, WrongCommandLinesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Each bad command line must fail with its own text; the first argument tags a failing case.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-platformx", "a"}, "unknown option -platformx"},
      {{"-reverse=1"}, "unknown option -reverse=1"},
      {{"-platform"}, "Qt's option -platform needs a value"},
      {{"--recordings"}, "--recordings needs a folder"},
      {{"--recordings", ""}, "--recordings needs a folder"},
      {{"--logs"}, "--logs needs a folder"},
      {{"--page", "14"}, "--page takes a number from 0 to 13"},
      {{"--simulate", "0"}, "--simulate takes a number from 1 to 8"},
      {{"--simulate", "9"}, "--simulate takes a number from 1 to 8"},
      {{"--theme"}, "--theme takes light, dark or system"},
      {{"--theme", "Dark"}, "--theme takes light, dark or system"},
      {{"--theme", ""}, "--theme takes light, dark or system"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.args).error, c.error) << c.args[0];
}

TEST(OptionsTest, SimulateTakesAnOptionalCountOfControllers) {
  struct Case {
    std::vector<std::string> args;
    int count;
    int page;
  };
  // A count follows --simulate only when the next word is a number. Without one the count is 1,
  // and a given count must lie in 1 to 8.
  const Case cases[] = {
      {{"--simulate"}, 1, 0},
      {{"--simulate", "3"}, 3, 0},
      {{"--simulate", "--page", "2"}, 1, 2},  // the next option is no count
      {{"--page", "2", "--simulate", "8"}, 8, 2},
  };
  for (const Case& c : cases) {
    const Options o = Parse(c.args);
    EXPECT_EQ(o.error, "") << c.args.size();
    EXPECT_TRUE(o.simulate);
    EXPECT_EQ(o.simulateCount, c.count) << c.args.size();
    EXPECT_EQ(o.page, c.page) << c.args.size();
  }
}

TEST(OptionsTest, RecordingsFolderAndDesktopStart) {
  const Options o = Parse({"--recordings", "/srv/bench", "--desktop", "--logs", "/srv/logs"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.recordings, "/srv/bench");
  EXPECT_EQ(o.logs, "/srv/logs");
  EXPECT_TRUE(o.fromDesktop);
}

TEST(OptionsTest, ThemeIsSystemUnlessChosen) {
  EXPECT_EQ(Parse({"--simulate"}).theme, ThemeChoice::System);
  EXPECT_EQ(Parse({"--theme", "dark"}).theme, ThemeChoice::Dark);
  EXPECT_EQ(Parse({"--theme", "light", "--page", "2"}).theme, ThemeChoice::Light);
  // The last --theme wins.
  EXPECT_EQ(Parse({"--theme", "dark", "--theme", "system"}).theme, ThemeChoice::System);
}

TEST(OptionsTest, HelpListsEveryOptionOfOurs) {
  const std::string help = UsageText();
  // Each option is looked up by name in the help text, including Qt's -platform and -style.
  for (const char* o : {"--simulate", "--page", "--screenshot", "--settle", "--recordings", "--theme", "--logs", "--desktop",
                        "--version", "--help", "-platform", "-style"})
    EXPECT_NE(help.find(o), std::string::npos) << o;
}

}  // namespace
}  // namespace zepra
