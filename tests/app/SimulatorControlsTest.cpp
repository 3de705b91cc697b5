/*
 * Attaches SimulatorControls to a window over a simulated bench and checks its actions. Each
 * action is named "sim_" plus its shortcut; Find looks actions up by that name, and toggling one
 * changes how the simulated device and controller answer the link. The tests cover the help text
 * naming every shortcut, the unplug, refuse and silence toggles, a value change that makes no
 * write over the link, and the status line each fault shows beside the lamp.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

#include "app/MainWindow.h"
#include "app/SimulatorControls.h"
#include "app/ZepraApp.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// Searches only actions added directly to w, and returns null when none has the name.
QAction* Find(QWidget& w, const char* name) {
  for (QAction* a : w.actions())
    if (a->objectName() == name) return a;
  return nullptr;
}

// `zepra --help` names every shortcut the simulator answers to.
TEST(SimulatorControlsTest, HelpTextListsEveryShortcut) {
  test::SimBench b(5);
  QWidget window;
  // The controls are parented to window, which owns and deletes them.
  new SimulatorControls(&window, b.controller, b.device);
  const std::string help = UsageText();
  const std::string prefix = "Ctrl+Shift+";
  const auto at = help.find(prefix);
  ASSERT_NE(at, std::string::npos);
  const std::string listed = help.substr(at, help.find(')', at) - at);  // "Ctrl+Shift+U, R, ..."
  int shortcuts = 0;
  for (QAction* a : window.actions()) {
    const std::string name = a->objectName().toStdString();
    if (name.rfind("sim_" + prefix, 0) != 0) continue;
    ++shortcuts;
    // Drops "sim_" (4 characters) and the prefix to leave the key. The key may be listed in full
    // or after a comma.
    const std::string key = name.substr(4 + prefix.size());
    EXPECT_TRUE(listed.find(prefix + key) != std::string::npos || listed.find(", " + key) != std::string::npos)
        << key << " missing from: " << listed;
  }
  // At least eight actions must match, so the check cannot pass on an empty list.
  EXPECT_GE(shortcuts, 8);
}

TEST(SimulatorControlsTest, TogglesUnplugRefusalAndSilence) {
  test::SimBench b(5);
  QWidget window;
  new SimulatorControls(&window, b.controller, b.device);
  QAction* unplug = Find(window, "sim_Ctrl+Shift+U");
  QAction* refuse = Find(window, "sim_Ctrl+Shift+R");
  QAction* silent = Find(window, "sim_Ctrl+Shift+S");
  ASSERT_TRUE(unplug && refuse && silent);

  unplug->setChecked(true);
  // While unplugged, Connect fails; unchecking plugs the device back in.
  EXPECT_FALSE(b.link.Connect());
  unplug->setChecked(false);
  EXPECT_TRUE(b.link.Connect());

  refuse->setChecked(true);
  const ReportBuffer write = BuildRequest(Cmd::BatteryWrite, std::vector<std::uint8_t>{1, 2, 3, 4});
  std::array<std::uint8_t, 64> resp{};
  // Refusal fails a write exchange. Silence, below, fails a read until it is unchecked.
  EXPECT_FALSE(b.link.Exchange(write, 13, resp, 10, ExchangeMode::Write).ok);
  refuse->setChecked(false);

  silent->setChecked(true);
  const ReportBuffer read = BuildRequest(Cmd::BatteryRead);
  EXPECT_FALSE(b.link.Exchange(read, 9, resp, 13, ExchangeMode::Read).ok);
  silent->setChecked(false);
  EXPECT_TRUE(b.link.Exchange(read, 9, resp, 13, ExchangeMode::Read).ok);
}

TEST(SimulatorControlsTest, ChangesTheControllerValuesBehindThePages) {
  test::SimBench b(5);
  QWidget window;
  new SimulatorControls(&window, b.controller, b.device);
  QAction* change = Find(window, "sim_Ctrl+Shift+V");
  ASSERT_NE(change, nullptr);
  // trigger changes only the controller's stored group; the values are read back from it directly.
  change->trigger();
  const Bytes g = b.controller.Group(Cmd::ControllerRead);
  EXPECT_EQ(ReadWord(&g[6]), 850);    // Voltage high shutdown 85 V
  EXPECT_EQ(ReadWord(&g[10]), 2500);  // Revserse max speed 2500 rpm
  EXPECT_EQ(ReadWord(&g[16]), 2500);  // Phase max current 250 A
  EXPECT_EQ(b.device.WriteCount(), 0);  // nothing went over the link
}

// Every line beside the lamp, each from the simulator control that causes
// it, as a technician would see them with ./run --simulate.
TEST(SimulatorControlsTest, EachControlShowsItsLinkStatusLine) {
  test::SimBench b(5);
  auto window = std::make_unique<MainWindow>(b.ctx, b.dir.path() / "radio.sav");
  window->findChild<QTimer*>("timer1")->stop();
  new SimulatorControls(window.get(), b.controller, b.device);
  auto* line = window->findChild<QLabel*>("staticLinkStatus");
  ASSERT_NE(line, nullptr);
  // The main timer's tick reads the link's diagnosis; the poller keeps asking.
  const auto shows = [&](const QString& text) {
    // Ticks and polls for up to 5 seconds. Only the start of the line is matched, so trailing
    // detail may vary.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      window->TimerTick();
      if (line->text().startsWith(text)) return true;
      QTest::qWait(20);
    }
    ADD_FAILURE() << "wanted \"" << text.toStdString() << "\", shows \"" << line->text().toStdString() << "\"";
    return false;
  };
  const QString at = QString("Controller at ") + SimulatedDevice::kControllerPath;
  EXPECT_TRUE(shows(QString("Connected to the controller at ") + SimulatedDevice::kControllerPath));
  const struct {
    const char* action;
    QString line;
  } cases[] = {
      {"sim_Ctrl+Shift+S", at + " is not answering"},
      {"sim_Ctrl+Shift+G", at + " answers with garbled frames"},
      {"sim_Ctrl+Shift+U", "No controller found"},
      {"sim_Ctrl+Shift+P", at + ": no permission; install the zepra package and replug"},
  };
  for (const auto& c : cases) {
    QAction* action = Find(*window, c.action);
    ASSERT_NE(action, nullptr) << c.action;
    // Each fault is turned on alone and off again. The line must return to Connected before the
    // next case, so the cases do not overlap.
    action->setChecked(true);
    EXPECT_TRUE(shows(c.line)) << c.action;
    // Each fault line also carries a tooltip.
    EXPECT_FALSE(line->toolTip().isEmpty());
    action->setChecked(false);
    EXPECT_TRUE(shows("Connected to the controller")) << c.action;
  }
}

}  // namespace
}  // namespace zepra
