#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>

#include "app/SimulatorControls.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

QAction* Find(QWidget& w, const char* name) {
  for (QAction* a : w.actions())
    if (a->objectName() == name) return a;
  return nullptr;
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
  EXPECT_FALSE(b.link.Connect());
  unplug->setChecked(false);
  EXPECT_TRUE(b.link.Connect());

  refuse->setChecked(true);
  const ReportBuffer write = BuildRequest(Cmd::BatteryWrite, std::vector<std::uint8_t>{1, 2, 3, 4});
  std::array<std::uint8_t, 64> resp{};
  EXPECT_FALSE(b.link.Exchange(write, 13, resp, 10, ExchangeMode::Write).ok);
  refuse->setChecked(false);

  silent->setChecked(true);
  const ReportBuffer read = BuildRequest(Cmd::BatteryRead);
  EXPECT_FALSE(b.link.Exchange(read, 9, resp, 13, ExchangeMode::Read).ok);
  silent->setChecked(false);
  EXPECT_TRUE(b.link.Exchange(read, 9, resp, 13, ExchangeMode::Read).ok);
}

}  // namespace
}  // namespace zepra
