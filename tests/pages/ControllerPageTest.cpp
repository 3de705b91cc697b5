/*
 * Tests the controller settings page against a simulated controller, reaching its edits, spins and
 * buttons by id: 1017 writes the group and 1026 restores factory values. Each read goes through
 * BringForward with the controller-read message. The tests then compare the shown texts, the
 * simulator's stored group and its write counts. A failed read must leave "--" in every edit,
 * disable writing and explain itself on the page, and no later action may send the stale group.
 * The NoController fixture passes a wait of 5 instead of kExchangeWaitMs, so failing exchanges end
 * sooner.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <functional>

#include "pages/BatteryPage.h"
#include "pages/ControllerPage.h"
#include "tests/pages/PageBench.h"

namespace zepra {
namespace {

using test::ButtonOf;
using test::EditOf;
using test::SpinOf;
using test::TextOf;

// Edit ids in table order; the tests' expected text lists follow this order.
constexpr int kControllerEditsInTableOrder[] = {1002, 1004, 1006, 1008, 1010, 1012, 1021,
                                                1023, 1025, 1027, 1041, 1042, 1043, 1044};

// Collects the shown texts of the given ids, in the given order.
std::vector<std::string> Texts(QWidget& page, std::initializer_list<int> ids) {
  std::vector<std::string> out;
  for (int id : ids) out.push_back(TextOf(page, id));
  return out;
}

std::vector<std::string> ControllerTexts(QWidget& page) {
  std::vector<std::string> out;
  for (int id : kControllerEditsInTableOrder) out.push_back(TextOf(page, id));
  return out;
}

// Each test gets its own bench and a page built on the bench's context.
struct ControllerPageTest : ::testing::Test {
  explicit ControllerPageTest(int waitMs = kExchangeWaitMs) : bench(waitMs) {}
  // Brings the page forward the way the program does, with the controller-read message, so each
  // call makes a fresh read.
  void Bring() { test::BringForward(page, bench.ctx, ControllerPageIndex, UM_CONTROLLER_READ); }
  test::SimBench bench;
  ControllerPage page{bench.ctx};
};

struct ControllerPageNoController : ControllerPageTest {
  ControllerPageNoController() : ControllerPageTest(5) {}
};

// The page counts as invalid until the first read. After it, the edits show the factory group and
// each spin's position matches its edit, for example 1001 at 20 for the 200 in 1002.
TEST_F(ControllerPageTest, ShowsFactoryValuesWhenBroughtForward) {
  EXPECT_TRUE(page.DataInvalid());
  Bring();
  EXPECT_FALSE(page.DataInvalid());
  const std::vector<std::string> expected = {"200", "64", "60", "90", "6000", "2000", "30",
                                             "62",  "100", "300", "5", "60", "30", "100"};
  EXPECT_EQ(ControllerTexts(page), expected);
  EXPECT_EQ(SpinOf(page, 1001)->Position(), 20);
  EXPECT_EQ(SpinOf(page, 1028)->Position(), 30);
  EXPECT_EQ(SpinOf(page, 1020)->Position(), 30);
  EXPECT_TRUE(ButtonOf(page, 1017)->isEnabled());
  // The read also publishes the phase current limit, here the 300 shown in 1027.
  EXPECT_DOUBLE_EQ(test::PhaseLimit(bench.ctx), 300.0);
}

TEST_F(ControllerPageTest, UpdateWithoutEditingSendsTheReadBytes) {
  Bring();
  test::Press(page, 1017);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Successed:\nController values written.");
  // Speed-I 55 shows as 5 and Speed-P 19744 as 60, yet both travel back as read.
  EXPECT_EQ(bench.controller.LastWrite(Cmd::ControllerWrite), SimulatedController::Factory(Cmd::ControllerRead));
}

TEST_F(ControllerPageTest, TypedTextIsSentAndTheReadBackIsShown) {
  Bring();
  // 84.56 is stored in tenths with the remainder dropped: 845 at byte 6, which reads back and
  // shows as 84.
  EditOf(page, 1008)->setText("84.56");
  test::Press(page, 1017);
  EXPECT_EQ(ReadWord(&bench.controller.Group(Cmd::ControllerRead)[6]), 845);
  test::Flush();
  EXPECT_EQ(TextOf(page, 1008), "84");
  // Typed and not sent: covering and uncovering repaints from the stored values.
  EditOf(page, 1002)->setText("150");
  page.hide();
  page.show();
  test::Flush();
  EXPECT_EQ(TextOf(page, 1002), "200");
}

TEST_F(ControllerPageTest, RestoreBringsFactoryValuesBackAfterAnEdit) {
  Bring();
  EditOf(page, 1027)->setText("250");
  test::Press(page, 1017);
  // The 250 typed into 1027 is written as 2500 tenths at byte 16. A fresh read then shows 250 and
  // publishes it as the phase limit.
  ASSERT_EQ(ReadWord(&bench.controller.Group(Cmd::ControllerRead)[16]), 2500);
  test::BringForward(page, bench.ctx, ControllerPageIndex, UM_CONTROLLER_READ);
  ASSERT_EQ(TextOf(page, 1027), "250");
  ASSERT_DOUBLE_EQ(test::PhaseLimit(bench.ctx), 250.0);

  // Restore returns the whole group to the factory bytes, shows 300 again and leaves Update
  // enabled.
  test::Press(page, 1026);
  test::Flush();
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Restore factory settings successfully!\nController values restored to the factory settings.");
  EXPECT_EQ(TextOf(page, 1027), "300");
  EXPECT_EQ(bench.controller.Group(Cmd::ControllerRead), SimulatedController::Factory(Cmd::ControllerRead));
  EXPECT_TRUE(ButtonOf(page, 1017)->isEnabled());
  // Only a read publishes the phase current limit.
  EXPECT_DOUBLE_EQ(test::PhaseLimit(bench.ctx), 250.0);
}

TEST_F(ControllerPageTest, RefusedWriteFailsAndClosesTheLink) {
  Bring();
  // With writes refused, exactly one write is attempted. The failure is a warning and the link is
  // closed, but the shown data stays.
  bench.controller.SetRefuseWrites(true);
  test::Press(page, 1017);
  EXPECT_EQ(bench.notifier.LastMessage(), "Setup Failed!\nController values not written: the controller refused them.");
  EXPECT_TRUE(bench.notifier.LastWasWarning());
  EXPECT_FALSE(bench.link.Connected());
  EXPECT_EQ(bench.controller.WriteCount(Cmd::ControllerWrite), 1);
  EXPECT_EQ(TextOf(page, 1002), "200");  // the page's data stays shown
}

TEST_F(ControllerPageTest, ValuesAFieldCannotCarryAreRefusedAndNothingIsSent) {
  Bring();
  const int written = bench.device.WriteCount();
  struct Case { int edit; const char* text; const char* named; };
  // Each limit follows the field's storage: a word in tenths reaches 6553.5, and a byte reaches
  // 255.
  const Case cases[] = {
      {1002, "-10", "Bus max current(A) must be from 0 to 6553.5."},
      {1002, "6553.6", "Bus max current(A) must be from 0 to 6553.5."},
      {1021, "256", "Phase current runtime(S) must be from 0 to 255."},
      {1023, "300", "15% speed limit voltage(V) must be from 0 to 255."},
      {1042, "200", "Speed-P(%) must be from 0 to 199.801."},
  };
  for (const auto& c : cases) {
    // Refresh resets the edits from the stored values, so each case sends only its own bad text
    // and gets exactly one message.
    test::Flush();
    page.Refresh();
    EditOf(page, c.edit)->setText(c.text);
    bench.notifier.Clear();
    test::Press(page, 1017);
    ASSERT_EQ(bench.notifier.Messages().size(), 1u) << c.text;
    EXPECT_NE(bench.notifier.LastMessage().find(c.named), std::string::npos) << bench.notifier.LastMessage();
    EXPECT_NE(bench.notifier.LastMessage().find("Nothing was sent."), std::string::npos);
  }
  // Nothing reached the device. A refused value leaves the link up, unlike a refused write.
  EXPECT_EQ(bench.device.WriteCount(), written);
  EXPECT_EQ(bench.controller.WriteCount(Cmd::ControllerWrite), 0);
  EXPECT_TRUE(bench.link.Connected());
}

TEST_F(ControllerPageTest, SpinStepsFromItsOwnPosition) {
  auto group = SimulatedController::Factory(Cmd::ControllerRead);
  // Bytes 14 and 15 hold 45 tenths, shown truncated as 4, while the spin starts at position 0.
  group[14] = 0x00, group[15] = 0x2D;  // acceleration 4.5 rpm/s
  bench.controller.SetGroup(Cmd::ControllerRead, group);
  Bring();
  // A no-data value of 0 lets spin clicks act; the next test sets 1 and they are ignored.
  test::SetNoData(bench.ctx, 0);
  EXPECT_EQ(TextOf(page, 1025), "4");
  EXPECT_EQ(SpinOf(page, 1024)->Position(), 0);
  // Each step on 1024 moves by 5: position 1 shows 5, and Value reads 5.0.
  SpinOf(page, 1024)->Step(1);
  EXPECT_EQ(TextOf(page, 1025), "5");
  EXPECT_DOUBLE_EQ(page.Value(1025), 5.0);

  // Typed text does not move the spin: the next click continues from 1.
  EditOf(page, 1025)->setText("200");
  // The spin steps from its own position 1 to 2, giving 10, and ignores the 200 typed into the
  // edit.
  SpinOf(page, 1024)->Step(1);
  EXPECT_EQ(TextOf(page, 1025), "10");

  // Range ends hold: runtime's lowest position is 1.
  SpinOf(page, 1020)->SetPosition(1);
  SpinOf(page, 1020)->Step(-1);
  EXPECT_EQ(TextOf(page, 1021), "1");
}

TEST_F(ControllerPageTest, SpinClicksAreIgnoredWithoutLiveData) {
  Bring();
  // With the no-data flag set, a step changes neither the text nor the stored value of 1002.
  test::SetNoData(bench.ctx, 1);
  SpinOf(page, 1001)->Step(1);
  EXPECT_EQ(TextOf(page, 1002), "200");
  EXPECT_DOUBLE_EQ(page.Value(1002), 200.0);
}

TEST_F(ControllerPageNoController, ShowsDashesAndDisablesUpdate) {
  // Unplugged before the first read: every edit shows "--", Update is disabled, no message box
  // appears and the phase limit stays 0.
  bench.device.Unplug();
  Bring();
  EXPECT_TRUE(page.DataInvalid());
  for (const auto& t : ControllerTexts(page)) EXPECT_EQ(t, "--");
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
  EXPECT_TRUE(bench.notifier.Messages().empty());
  EXPECT_DOUBLE_EQ(test::PhaseLimit(bench.ctx), 0.0);

  // With the link up but no data, a spin click still writes its value; the next repaint puts "--" back.
  test::SetNoData(bench.ctx, 0);
  // Position 25 on 1001 gives 250 in the edit, 10 per position, once Step(0) is called.
  SpinOf(page, 1001)->SetPosition(25);
  SpinOf(page, 1001)->Step(0);
  EXPECT_EQ(TextOf(page, 1002), "250");
  // Refresh repaints from the invalid data, so "--" returns and Update stays disabled.
  page.Refresh();
  EXPECT_EQ(TextOf(page, 1002), "--");
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
}

// Another program changes the controller, the page's next read times out: the
// old read must never go back over what the controller holds now.
TEST_F(ControllerPageNoController, ValuesChangedBehindAFailedReadAreNeverWrittenBack) {
  Bring();
  ASSERT_EQ(Texts(page, {1008, 1012, 1027}), (std::vector<std::string>{"90", "2000", "300"}));
  // Words at bytes 6, 10 and 16 are changed behind the page. Then the device is silenced, so the
  // next read gets no answer.
  bench.controller.SetGroupWord(Cmd::ControllerRead, 6, 850);    // 85 V
  bench.controller.SetGroupWord(Cmd::ControllerRead, 10, 2500);  // 2500 rpm
  bench.controller.SetGroupWord(Cmd::ControllerRead, 16, 2500);  // 250 A
  SimFaults silent;
  silent.silent = true;
  bench.device.SetFaults(silent);
  Bring();
  EXPECT_TRUE(page.DataInvalid());
  for (const auto& t : ControllerTexts(page)) EXPECT_EQ(t, "--");
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
  auto* state = page.findChild<QLabel*>("staticReadState");
  EXPECT_FALSE(state->isHidden());
  EXPECT_EQ(state->text().toStdString(),
            "Reading failed: the controller did not answer. Nothing can be written until a read succeeds.");

  // Answering again: neither the button, nor Enter after typing, nor a write call sends anything.
  bench.device.SetFaults(SimFaults{});
  // Three ways to write are tried after the device answers again. None of them may send the group
  // from the old read.
  const int written = bench.controller.WriteCount(Cmd::ControllerWrite);
  EditOf(page, 1002)->setText("210");
  test::Press(page, 1017);
  QTest::keyClick(EditOf(page, 1002), Qt::Key_Return);
  page.Write();
  test::Settle(page);
  EXPECT_EQ(bench.controller.WriteCount(Cmd::ControllerWrite), written);

  // A read that succeeds shows what the controller holds; only the typed field changes it.
  Bring();
  EXPECT_TRUE(state->isHidden());
  EXPECT_EQ(Texts(page, {1008, 1012, 1027}), (std::vector<std::string>{"85", "2500", "250"}));
  // The expected write is the factory group with 2100 at byte 0, from the typed 210, plus the
  // three words the controller now holds.
  EditOf(page, 1002)->setText("210");
  test::Press(page, 1017);
  Bytes expected = SimulatedController::Factory(Cmd::ControllerRead);
  WriteWord(&expected[0], 2100);
  WriteWord(&expected[6], 850);
  WriteWord(&expected[10], 2500);
  WriteWord(&expected[16], 2500);
  EXPECT_EQ(bench.controller.LastWrite(Cmd::ControllerWrite), expected);
}

// Every way a read can fail leaves "--" and says why.
TEST_F(ControllerPageNoController, FailedReadSaysWhy) {
  // Each fault is set after a good read, on a fresh bench and page, so the second read fails for
  // just that reason.
  struct Case {
    const char* name;
    std::function<void(test::SimBench&)> fault;
    const char* reason;
  };
  const Case cases[] = {
      {"unplugged", [](test::SimBench& b) { b.device.Unplug(); }, "no controller is connected"},
      {"silent", [](test::SimBench& b) { SimFaults f; f.silent = true; b.device.SetFaults(f); },
       "the controller did not answer"},
      {"garbled", [](test::SimBench& b) { SimFaults f; f.garbleRate = 1.0; b.device.SetFaults(f); },
       "the controller's answers were garbled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimBench b(5);
    ControllerPage p(b.ctx);
    test::BringForward(p, b.ctx, ControllerPageIndex, UM_CONTROLLER_READ);
    c.fault(b);
    test::BringForward(p, b.ctx, ControllerPageIndex, UM_CONTROLLER_READ);
    EXPECT_EQ(TextOf(p, 1027), "--");
    EXPECT_FALSE(ButtonOf(p, 1017)->isEnabled());
    const std::string told = p.findChild<QLabel*>("staticReadState")->text().toStdString();
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_TRUE(b.notifier.Messages().empty());  // told on the page, not in a box
  }
}

TEST_F(ControllerPageNoController, CorruptAnswersLeaveDashes) {
  // The first read meets answers with corrupted checksums, which leave the page invalid and
  // showing dashes.
  SimFaults f;
  f.corruptChecksumNext = 12;
  bench.device.SetFaults(f);
  Bring();
  EXPECT_TRUE(page.DataInvalid());
  EXPECT_EQ(TextOf(page, 1002), "--");
}

TEST_F(ControllerPageNoController, FailedRestoreKeepsValuesAndClosesTheLink) {
  // Unplugged after a good read: restore fails with a message and closes the link, while the read
  // values stay shown and valid.
  Bring();
  bench.device.Unplug();
  test::Press(page, 1026);
  test::Flush();
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Failed to restore factory settings!\nController values not restored: no controller is connected.");
  EXPECT_FALSE(bench.link.Connected());
  EXPECT_EQ(TextOf(page, 1002), "200");
  EXPECT_FALSE(page.DataInvalid());
}

}  // namespace
}  // namespace zepra
