#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/recording/Recording.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::WaitFor;

// The whole window against the simulator, with short exchange waits so a
// silent controller's twelve attempts take a fraction of a second.
struct WindowNeverWaits : ::testing::Test {
  WindowNeverWaits() : bench(30) {}
  void Open() {
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "radio.sav");
    window->show();
  }
  void Faults(const std::function<void(SimFaults&)>& change) {
    SimFaults f = bench.device.Faults();
    change(f);
    bench.device.SetFaults(f);
  }
  PageWindow& Page(int index) { return *window->Tabs().Page(index); }
  QPushButton* Button(int page, int id) {
    return Page(page).findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
  }

  test::SimBench bench;
  std::unique_ptr<MainWindow> window;
};

TEST_F(WindowNeverWaits, SilentControllerNeverBlocksAClick) {
  Open();
  Faults([](SimFaults& f) { f.silent = true; });
  window->SelectTab(ControllerPageIndex);
  // The click is over before the read: the page shows, busy, fields as they were.
  PageWindow& controller = Page(ControllerPageIndex);
  EXPECT_TRUE(controller.isVisible());
  EXPECT_TRUE(controller.Busy());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_FALSE(Button(ControllerPageIndex, 1026)->isEnabled());
  EXPECT_FALSE(Button(ControllerPageIndex, 1017)->isEnabled());

  // A tab change meanwhile shows the next page at once; its read follows.
  window->SelectTab(MotorPageIndex);
  PageWindow& motor = Page(MotorPageIndex);
  EXPECT_TRUE(motor.isVisible());
  EXPECT_FALSE(controller.isVisible());
  EXPECT_TRUE(motor.Busy());
  // Asking the Controller page again while its read is pending sends nothing twice.
  controller.OnUserMessage(UM_CONTROLLER_READ);

  ASSERT_TRUE(WaitFor([&] { return !controller.Busy() && !motor.Busy(); }, 10000));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(bench.controller.WriteCount(Cmd::ControllerRead) + bench.controller.WriteCount(Cmd::MotorRead), 0);
  EXPECT_EQ(bench.device.LastWritten().at(kFrameOffset + CID1), CommandInfo(Cmd::MotorRead).cid1);
  EXPECT_TRUE(Button(ControllerPageIndex, 1026)->isEnabled());
  EXPECT_TRUE(bench.notifier.Messages().empty());

  // Answering again: "Setup Control" reads the group as before.
  Faults([](SimFaults& f) { f.silent = false; });
  window->OnCommand(ID_SETUP_CONTROL);
  EXPECT_TRUE(WaitFor([&] {
    auto* edit = controller.findChild<QLineEdit*>("edit1002");
    return edit && edit->text() == "200";
  }));
}

TEST_F(WindowNeverWaits, UpdateAndRestoreTellTheirOutcomeAfterTheExchange) {
  Open();
  window->SelectTab(ControllerPageIndex);
  ASSERT_TRUE(WaitFor([&] { return !Page(ControllerPageIndex).Busy() && Button(ControllerPageIndex, 1017)->isEnabled(); }));
  Faults([](SimFaults& f) { f.silent = true; });
  Button(ControllerPageIndex, 1017)->click();
  EXPECT_TRUE(bench.notifier.Messages().empty());  // nothing is told before the exchange ends
  // A second press while the first is pending is not taken.
  Button(ControllerPageIndex, 1017)->click();
  ASSERT_TRUE(WaitFor([&] { return !Page(ControllerPageIndex).Busy(); }, 10000));
  EXPECT_EQ(bench.notifier.Messages(), std::vector<std::string>{"Setup Failed!\nController values not written: the controller did not answer."});

  bench.notifier.Clear();
  Button(ControllerPageIndex, 1026)->click();
  ASSERT_TRUE(WaitFor([&] { return !Page(ControllerPageIndex).Busy(); }, 10000));
  EXPECT_EQ(bench.notifier.Messages(), std::vector<std::string>{"Failed to restore factory settings!\n"
                                                             "Controller values not restored: the controller did not answer."});
}

// The window goes at once in every state; the link thread follows when its
// device call returns, with the settings and the recording saved.
TEST_F(WindowNeverWaits, ExitFromEveryState) {
  enum class State { Monitor, Recording, TestPage, Silent, StalledWrite };
  for (State state : {State::Monitor, State::Recording, State::TestPage, State::Silent, State::StalledWrite}) {
    SCOPED_TRACE(int(state));
    test::SimBench b(30);
    auto w = std::make_unique<MainWindow>(b.ctx, b.dir.path() / "radio.sav");
    w->show();
    SimFaults f;
    if (state == State::Recording) b.ctx.recording.Begin(*PlanRecording(20));
    if (state == State::TestPage) w->SelectTab(TestPageIndex);
    if (state == State::Silent) f.silent = true;
    if (state == State::StalledWrite) f.writeStallMs = 800;
    b.device.SetFaults(f);
    ASSERT_TRUE(WaitFor([&] { return b.device.WriteCount() >= 2 || state == State::StalledWrite; }));
    QTest::qWait(100);
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(std::filesystem::exists(b.dir.path() / "radio.sav"));
    w.reset();
    EXPECT_FALSE(b.ctx.linkThread.Running());
    if (state == State::Recording) {
      EXPECT_GT(std::filesystem::file_size(b.dir.path() / kWorkingFileName), 0u);
    }
  }
}

}  // namespace
}  // namespace zepra
