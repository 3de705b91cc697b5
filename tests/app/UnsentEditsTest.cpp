// Unsent values on the parameter pages: marks, the question before leaving, Enter and Esc, against the simulator.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/params/UnsentEdits.h"
#include "pages/ParamPage.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::WaitFor;

constexpr LeaveChoice kWrite = LeaveChoice::Write;

class UnsentEditsTest : public ::testing::Test {
 protected:
  UnsentEditsTest() {
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "radio.sav");
    window->findChild<QTimer*>("timer1")->stop();
    window->show();
    Go(ControllerPageIndex);
    EXPECT_TRUE(WaitFor([&] { return Text(1002) == "200"; }));
    QTest::qWait(20);
    bench.notifier.Clear();
  }
  ParamPage* Page(int index = ControllerPageIndex) {
    return static_cast<ParamPage*>(window->Tabs().Page(index));
  }
  QLineEdit* Edit(int id, int page = ControllerPageIndex) {
    return Page(page)->findChild<QLineEdit*>(QString("edit%1").arg(id));
  }
  std::string Text(int id) { return Edit(id)->text().toStdString(); }
  std::string UpdateText(int page = ControllerPageIndex) {
    return Page(page)->findChild<QPushButton*>("button1017")->text().toStdString();
  }
  bool Marked(QWidget* w) { return w->property("unsent").toBool(); }
  // Typed as the user types: the field's text changes, nothing else.
  void Type(int id, const char* text) {
    Edit(id)->setFocus();
    Edit(id)->selectAll();
    QTest::keyClicks(Edit(id), text);
    QTest::qWait(20);
  }
  // A tab chosen as a click or a key chooses it.
  void Go(int index) {
    window->SelectTab(index);
    QTest::qWait(20);
    // Its read has answered: typing now is not overwritten by it.
    EXPECT_TRUE(WaitFor([&] { return !window->Tabs().Page(Current())->Busy(); }));
    QTest::qWait(20);
  }
  int Current() { return window->Tabs().CurPage(); }
  int StoredBusMax() {
    const Bytes g = bench.controller.Group(Cmd::ControllerRead);
    return g[0] * 256 + g[1];
  }
  void Answer(LeaveChoice c) { bench.notifier.SetChoice(int(c)); }

  test::SimBench bench{5};
  std::unique_ptr<MainWindow> window;
};

TEST_F(UnsentEditsTest, ChangedFieldsAreMarkedAndCountedOnUpdate) {
  EXPECT_EQ(UpdateText(), "Update");
  EXPECT_FALSE(Marked(Edit(1002)));
  const QColor plain = Edit(1002)->palette().color(QPalette::Base);

  Type(1002, "250");
  Type(1021, "abc");  // not sendable, so it would be lost as well
  EXPECT_TRUE(Marked(Edit(1002)));
  EXPECT_TRUE(Marked(Edit(1021)));
  EXPECT_FALSE(Marked(Edit(1027)));
  EXPECT_NE(Edit(1002)->palette().color(QPalette::Base), plain);
  EXPECT_TRUE(Edit(1002)->font().bold());
  EXPECT_EQ(UpdateText(), "Update (2 unsent)");

  // Back to what the controller holds, in other words: nothing to mark.
  Type(1002, "200.0");
  Type(1021, "30");
  EXPECT_FALSE(Marked(Edit(1002)));
  EXPECT_FALSE(Marked(Edit(1021)));
  EXPECT_EQ(Edit(1002)->palette().color(QPalette::Base), plain);
  EXPECT_EQ(UpdateText(), "Update");

  // An option button counts too.
  Go(MotorPageIndex);
  ASSERT_TRUE(WaitFor([&] { return Page(MotorPageIndex)->findChild<QRadioButton*>("radio1041")->isChecked(); }));
  QTest::qWait(20);
  auto* acim = Page(MotorPageIndex)->findChild<QRadioButton*>("radio1067");
  acim->click();
  QTest::qWait(20);
  EXPECT_TRUE(Marked(acim));
  EXPECT_EQ(UpdateText(MotorPageIndex), "Update (1 unsent)");
}

TEST_F(UnsentEditsTest, LeavingAsksOnlyWithSomethingToLose) {
  Go(MotorPageIndex);
  EXPECT_EQ(Current(), MotorPageIndex);
  EXPECT_TRUE(bench.notifier.Questions().empty());

  Go(ControllerPageIndex);
  ASSERT_TRUE(WaitFor([&] { return Text(1002) == "200"; }));
  Type(1002, "250");
  Answer(LeaveChoice::Stay);
  Go(MotorPageIndex);
  ASSERT_EQ(bench.notifier.Questions().size(), 1u);
  EXPECT_EQ(bench.notifier.Questions()[0].rfind("Values not written: The Controller page has 1 value", 0), 0u);
  EXPECT_EQ(bench.notifier.Presets(), std::vector<std::string>{"Stay"});  // what a stray Enter picks
  EXPECT_EQ(Current(), ControllerPageIndex);
  EXPECT_EQ(window->Tabs().TabBar()->currentIndex(), ControllerPageIndex);
  EXPECT_EQ(bench.ctx.CurrentPage, ControllerPageIndex);
  EXPECT_EQ(Text(1002), "250");
  EXPECT_EQ(StoredBusMax(), 2000);

  // The toolbar and the keys ask the same way.
  window->OnCommand(ID_HELP);
  window->OnCommand(ID_SETUP_CONTROL);  // would read the group over the edit
  EXPECT_EQ(Current(), ControllerPageIndex);
  EXPECT_EQ(Text(1002), "250");
  EXPECT_EQ(bench.notifier.Questions().size(), 3u);
}

TEST_F(UnsentEditsTest, DiscardLeavesAndTheControllerKeepsItsValue) {
  Type(1002, "250");
  Answer(LeaveChoice::Discard);
  Go(MotorPageIndex);
  EXPECT_EQ(Current(), MotorPageIndex);
  EXPECT_EQ(StoredBusMax(), 2000);
  EXPECT_TRUE(bench.notifier.Messages().empty());
  Go(ControllerPageIndex);
  EXPECT_TRUE(WaitFor([&] { return Text(1002) == "200"; }));
  EXPECT_EQ(UpdateText(), "Update");
}

TEST_F(UnsentEditsTest, WriteNowWritesThenLeavesOnlyIfTheControllerTookIt) {
  Type(1002, "250");
  bench.controller.SetRefuseWrites(true);
  Answer(kWrite);
  Go(MotorPageIndex);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Failed!\nController values not written: the controller refused them.");
  EXPECT_EQ(Current(), ControllerPageIndex);
  EXPECT_EQ(Text(1002), "250");

  // A refused text sends nothing and stays too.
  bench.controller.SetRefuseWrites(false);
  Type(1021, "72,5");
  bench.notifier.Clear();
  Go(MotorPageIndex);
  EXPECT_NE(bench.notifier.LastMessage().find("Nothing was sent"), std::string::npos) << bench.notifier.LastMessage();
  EXPECT_EQ(Current(), ControllerPageIndex);

  Type(1021, "30");
  bench.notifier.Clear();
  Go(MotorPageIndex);
  EXPECT_EQ(bench.notifier.Messages().at(0).rfind("Setup Successed:", 0), 0u);
  EXPECT_EQ(StoredBusMax(), 2500);
  EXPECT_EQ(Current(), MotorPageIndex);
  EXPECT_EQ(bench.ctx.CurrentPage, MotorPageIndex);
}

TEST_F(UnsentEditsTest, EnterPressesUpdateAndEscPutsTheReadValuesBack) {
  // Nothing typed: a stray Enter writes nothing.
  QTest::keyClick(Edit(1002), Qt::Key_Return);
  QTest::qWait(20);
  EXPECT_FALSE(Page()->Busy());
  EXPECT_EQ(bench.controller.WriteCount(Cmd::ControllerWrite), 0);

  Type(1002, "250");
  Type(1027, "320");
  EXPECT_EQ(UpdateText(), "Update (2 unsent)");
  QTest::keyClick(Edit(1027), Qt::Key_Escape);
  QTest::qWait(20);
  EXPECT_EQ(Text(1002), "200");
  EXPECT_EQ(Text(1027), "300");
  EXPECT_EQ(UpdateText(), "Update");
  EXPECT_FALSE(Marked(Edit(1002)));

  // Enter makes the same checks as the button.
  Type(1002, "abc");
  QTest::keyClick(Edit(1002), Qt::Key_Return);
  EXPECT_NE(bench.notifier.LastMessage().find("Nothing was sent"), std::string::npos);
  EXPECT_EQ(StoredBusMax(), 2000);
  Type(1002, "300");
  QTest::keyClick(Edit(1002), Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return bench.notifier.LastMessage().rfind("Setup Successed:", 0) == 0; }));
  EXPECT_EQ(StoredBusMax(), 3000);
  EXPECT_TRUE(WaitFor([&] { return UpdateText() == "Update"; })) << UpdateText();
  EXPECT_FALSE(Marked(Edit(1002)));
}

// The answer of a write comes after the tab changed: the box says which page it was.
TEST_F(UnsentEditsTest, ResultAfterATabChangeNamesThePage) {
  Type(1002, "250");
  Page()->findChild<QPushButton*>("button1017")->click();
  Answer(LeaveChoice::Stay);  // not asked: the values are on their way
  window->SelectTab(MotorPageIndex);
  EXPECT_TRUE(WaitFor([&] { return !bench.notifier.Messages().empty(); }));
  EXPECT_EQ(Current(), MotorPageIndex);
  EXPECT_EQ(bench.notifier.Messages().at(0), "Setup Successed:\nController values written (Controller page).");
  EXPECT_TRUE(bench.notifier.Questions().empty());
}

// Ctrl+Q, Exit and the close box all close the window: each asks as a tab change does.
TEST_F(UnsentEditsTest, QuittingWithUnsentValuesAsksFirst) {
  auto* exit = window->findChild<QAction*>("action1002");
  ASSERT_NE(exit, nullptr);
  Type(1002, "250");
  Answer(LeaveChoice::Stay);
  exit->trigger();
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(bench.notifier.Questions().size(), 2u);
  EXPECT_EQ(bench.notifier.Presets(), (std::vector<std::string>{"Stay", "Stay"}));
  EXPECT_EQ(Text(1002), "250");

  // "Write now" that the controller refuses keeps the window and the edit.
  bench.controller.SetRefuseWrites(true);
  Answer(kWrite);
  window->close();
  ASSERT_TRUE(WaitFor([&] { return !Page()->Busy(); }));
  QTest::qWait(20);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Text(1002), "250");

  // Acknowledged: the window goes only then, with the value in the controller.
  bench.controller.SetRefuseWrites(false);
  window->close();
  EXPECT_TRUE(window->isVisible());  // not before the answer
  EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
  EXPECT_EQ(StoredBusMax(), 2500);
}

TEST_F(UnsentEditsTest, QuittingWithDiscardClosesAtOnceAndSendsNothing) {
  Type(1002, "250");
  Answer(LeaveChoice::Discard);
  window->close();
  EXPECT_FALSE(window->isVisible());
  QTest::qWait(50);
  EXPECT_EQ(StoredBusMax(), 2000);
  EXPECT_EQ(bench.controller.WriteCount(Cmd::ControllerWrite), 0);
}

}  // namespace
}  // namespace zepra
