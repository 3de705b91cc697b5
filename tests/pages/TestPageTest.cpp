/*
 * Drives the Test page against the simulated controller, with the page's own timer stopped so each
 * test decides when a tick happens and waits for the poll that tick starts. Replies are set on the
 * simulator before a tick. The tests then read the page's labels and buttons by object name, the
 * frames the simulated device last wrote, and what the notifier was asked or told. Ticks send
 * nothing while another page is shown or while a Set is on its way.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "pages/TestPage.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// The real page against the simulated controller; ticks are driven by hand.
struct TestPageTest : ::testing::Test {
  // The page is built from b.ctx, so b must be declared before page. Stopping the timer keeps
  // stray 20 ms ticks from racing the hand-driven ones, and the Test page is shown because ticks
  // on another page write nothing.
  TestPageTest() : page(b.ctx) {
    page.TestTimer().stop();
    test::ShowPage(b.ctx, TestPageIndex);
  }
  QLabel* Indicator(int id) { return page.findChild<QLabel*>(QStringLiteral("static%1").arg(id)); }
  QString Text(int id) { return Indicator(id)->text(); }
  QPushButton* Button(int id) { return page.findChild<QPushButton*>(QStringLiteral("button%1").arg(id)); }
  // One timer tick and the poll it asked for.
  void Tick() {
    // A tick only asks for a poll. qWaitFor runs the event loop until Polling() drops, for up to
    // 5000 ms; an ASSERT in a void helper returns from the helper only, not from the test.
    page.OnTestTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Polling(); }, 5000));
  }
  void TickWith(const Bytes& info) {
    // The reply is set before the tick so that the poll it starts reads these bytes.
    b.controller.SetTestReply(info);
    Tick();
  }
  // Reads the last frame given to the simulated device: the byte at the start of the INFO field
  // here, and the 16-bit word two bytes further on in SentSum.
  std::uint8_t SentFlag() { return b.device.LastWritten().at(kFrameOffset + INFO); }
  std::uint16_t SentSum() { return ReadWord(&b.device.LastWritten().at(kFrameOffset + INFO + 2)); }

  test::SimBench b;
  TestPage page;
};

TEST_F(TestPageTest, StartsWithEmptyIndicatorsAndSetDisabled) {
  // A separate bench and page are needed to see a running timer, since the fixture's page has its
  // timer stopped; the indicator checks below still read the fixture's page.
  test::SimBench fresh;
  TestPage running(fresh.ctx);
  EXPECT_TRUE(running.TestTimer().isActive());
  EXPECT_EQ(running.TestTimer().interval(), 20);

  for (int id : {1056, 1057, 1058, 1059, 1060, 1061, 1063, 1064, 1065, 1066}) {
    ASSERT_NE(Indicator(id), nullptr) << id;
    EXPECT_TRUE(Text(id).isEmpty()) << id;
    EXPECT_EQ(Indicator(id)->frameShadow(), QFrame::Sunken) << id;
  }
  EXPECT_EQ(Text(1068), "NO");
  EXPECT_EQ(Indicator(1059)->geometry(), DuRect(209, 110, 237, 16));
  EXPECT_EQ(Indicator(1066)->geometry(), DuRect(398, 170, 48, 16));
  ASSERT_NE(Button(1067), nullptr);
  ASSERT_NE(Button(1062), nullptr);
  EXPECT_EQ(Button(1067)->text(), "Set");
  EXPECT_EQ(Button(1067)->geometry(), DuRect(397, 136, 48, 16));
  EXPECT_EQ(Button(1062)->text(), "Test");
  EXPECT_EQ(Button(1062)->geometry(), DuRect(209, 199, 48, 16));
  EXPECT_FALSE(Button(1067)->isEnabled());
  EXPECT_TRUE(Button(1062)->isEnabled());
}

TEST_F(TestPageTest, FirstReplyFillsIndicatorsAndEnablesSet) {
  // The expected limits follow minimum + 75, maximum − 75 and maximum + 150: with both at 1500
  // that gives 1575, 1425 and 1650.
  TickWith({0x18, 0x40, 0x05, 0x03, 0xE8, 0x00});
  EXPECT_EQ(Text(1056), "REV");
  EXPECT_EQ(Text(1057), "BRAKE");
  EXPECT_EQ(Text(1058), "CRUISE");
  EXPECT_EQ(Text(1059), "  ");
  EXPECT_EQ(Text(1060), "1500");
  EXPECT_EQ(Text(1061), "1500");
  EXPECT_EQ(Text(1064), "1575");
  EXPECT_EQ(Text(1065), "1425");
  EXPECT_EQ(Text(1066), "1650");
  EXPECT_EQ(Text(1063), "ON");
  EXPECT_EQ(Text(1068), "NO");
  EXPECT_TRUE(Button(1067)->isEnabled());

  // The second reply must overwrite each switch indicator already filled, not only fill empty
  // ones.
  TickWith({0x00, 0x00, 0x04, 0x03, 0xE8, 0x01});
  EXPECT_EQ(Text(1056), "FWD");
  EXPECT_EQ(Text(1057), "NO");
  EXPECT_EQ(Text(1058), "NO");
  EXPECT_EQ(Text(1059), "HOLL_A=OK");
  EXPECT_EQ(Text(1063), "OFF");
}

TEST_F(TestPageTest, SweepThenSetSendsTheDerivedLimits) {
  b.controller.SetTestReply(std::nullopt);  // the simulator sweeps 400 -> 4000
  // 151 ticks give the sweep time to pass both ends; the limits then follow the same rule: 600 +
  // 75 = 675, 6000 − 75 = 5925, 6000 + 150 = 6150.
  for (int i = 0; i <= 150; ++i) Tick();
  EXPECT_EQ(Text(1060), "600");
  EXPECT_EQ(Text(1061), "6000");
  EXPECT_EQ(Text(1064), "675");
  EXPECT_EQ(Text(1065), "5925");
  EXPECT_EQ(Text(1066), "6150");
  EXPECT_EQ(Text(1059), "OK");  // the simulated motor turns every Hall sensor

  // "Set" asks first with the values it writes; Enter (and "No") sends nothing.
  const int writes = b.device.WriteCount();
  // With No answered, the write count and both busy flags must be as before; the question's preset
  // answer is No, so pressing Enter writes nothing either.
  b.notifier.SetAnswerYes(false);
  Button(1067)->click();
  EXPECT_EQ(b.notifier.Questions(),
            std::vector<std::string>{"Set: Write this accelerator calibration to the controller?\n\n"
                                     "Initial: 675 mV\nFinal: 5925 mV\nThreshold: 6150 mV"});
  EXPECT_EQ(b.notifier.Presets(), std::vector<std::string>{"No"});
  EXPECT_FALSE(page.Busy());
  EXPECT_FALSE(page.Logic().TestBusy());
  EXPECT_EQ(b.device.WriteCount(), writes);

  b.notifier.SetAnswerYes(true);
  Button(1067)->click();
  // While "Set" is on its way the button is disabled and ticks poll nothing.
  EXPECT_TRUE(page.Busy());
  EXPECT_FALSE(Button(1067)->isEnabled());
  // This tick comes while Set is still in flight, so it must not start a poll.
  page.OnTestTimer();
  EXPECT_FALSE(page.Polling());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Busy(); }, 5000));
  EXPECT_EQ(b.device.WriteCount(), writes + 1);
  EXPECT_TRUE(Button(1067)->isEnabled());
  // The exact bytes the simulator received for the write are compared, so any change in how the
  // limits are packed shows here.
  EXPECT_EQ(b.controller.LastTestWrite(), (Bytes{0x01, 0xC2, 0x0F, 0x6E, 0x10, 0x04, 0x00}));
  EXPECT_EQ(b.notifier.Messages(), std::vector<std::string>{"Setup Successed:\nAccelerator calibration written."});
  EXPECT_FALSE(page.Logic().TestBusy());
}

TEST_F(TestPageTest, SetStaysDisabledUntilAnAcceleratorReadingInRange) {
  TickWith({0x00, 0x00, 0x05, 0x00, 0x64, 0x00});  // 100: below the window
  EXPECT_EQ(Text(1056), "FWD");
  EXPECT_FALSE(Button(1067)->isEnabled());
  TickWith({0x00, 0x00, 0x05, 0x13, 0x88, 0x00});  // 5000: outside too
  EXPECT_FALSE(Button(1067)->isEnabled());
  TickWith({0x00, 0x00, 0x05, 0x01, 0x2C, 0x00});  // 300
  EXPECT_TRUE(Button(1067)->isEnabled());
}

TEST_F(TestPageTest, TestButtonTwiceRestoresTheContactorFlag) {
  // The first poll carries the flag as 1. Each click flips it, but the new value goes out only
  // with the next tick's poll, and the sum word changes with it.
  TickWith({0, 0, 0, 0x03, 0xE8, 0});
  EXPECT_EQ(SentFlag(), 1);
  EXPECT_EQ(SentSum(), 0xFEFD);
  Button(1062)->click();
  EXPECT_EQ(b.device.WriteCount(), 1);  // nothing is sent at once
  Tick();
  EXPECT_EQ(SentFlag(), 0);
  EXPECT_EQ(SentSum(), 0xFEFE);
  Button(1062)->click();
  Tick();
  EXPECT_EQ(SentFlag(), 1);
  EXPECT_EQ(SentSum(), 0xFEFD);
}

TEST_F(TestPageTest, PollingStopsOnAnotherPageAndResumesWithEverythingKept) {
  // The minimum seen on this first visit, 1500, must still be shown after the page has been left
  // and shown again.
  TickWith({0, 0, 0b000, 0x03, 0xE8, 0});
  TickWith({0x08, 0, 0b001, 0x07, 0xD0, 0});
  ASSERT_EQ(Text(1059), "HOLL_A=OK");
  const int writes = b.device.WriteCount();

  test::ShowPage(b.ctx, MonitorPageIndex);
  // On the Monitor page this tick writes nothing and the labels keep their last values, although
  // the simulator's reply changed.
  TickWith({0, 0, 0b110, 0x0B, 0xB8, 1});
  EXPECT_EQ(b.device.WriteCount(), writes);
  EXPECT_EQ(Text(1056), "REV");
  EXPECT_EQ(Text(1059), "HOLL_A=OK");
  EXPECT_EQ(Text(1061), "3000");

  test::ShowPage(b.ctx, TestPageIndex);
  Tick();
  EXPECT_EQ(b.device.WriteCount(), writes + 1);
  EXPECT_EQ(Text(1056), "FWD");
  EXPECT_EQ(Text(1059), "OK");
  EXPECT_EQ(Text(1060), "1500");  // minimum of the first visit
  EXPECT_EQ(Text(1061), "4500");
}

TEST_F(TestPageTest, RefusedSetClosesLinkAndLeavesSupervisionAlone) {
  TickWith({0, 0, 0, 0x03, 0xE8, 0});
  // Refusal is switched on after a good first reply, and supervision is set to 2 so the test can
  // see the refused write leave it as it was.
  b.controller.SetRefuseWrites(true);
  test::SetSupervision(b.link, 2);
  Button(1067)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Busy(); }, 5000));
  EXPECT_EQ(b.notifier.Messages(),
            std::vector<std::string>{"Setup Failed!\nAccelerator calibration not written: the controller refused them."});
  EXPECT_TRUE(b.notifier.LastWasWarning());
  EXPECT_FALSE(b.link.Connected());
  EXPECT_EQ(b.link.Supervision().Count(), 2);
  EXPECT_EQ(b.controller.WriteCount(Cmd::TestWrite), 1);  // an acknowledgement of 0 is final
  EXPECT_FALSE(page.Logic().TestBusy());

  // The next tick reconnects.
  Tick();
  // Closing the link is not final: the next tick opens it again.
  EXPECT_TRUE(b.link.Connected());
}

// Ticks a timer delivers while the result box is open poll nothing.
TEST(TestPageSet, TicksDuringTheResultBoxAreIgnored) {
  // Calls the page's timer handler from inside Message, as a timer firing while the result box is
  // open would, and records whether that tick started a poll; every question is answered yes.
  struct TickingNotifier final : Notifier {
    void Message(const std::string& text) override {
      messages.push_back(text);
      page->OnTestTimer();
      pollDuringMessage = page->Polling();
    }
    bool Question(const std::string&, const std::string&, Answer) override { return true; }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return std::nullopt; }
    TestPage* page = nullptr;
    std::vector<std::string> messages;
    bool pollDuringMessage = true;
  };
  test::SimBench b;
  TickingNotifier notifier;
  // A context of its own, so the page reports through this notifier while sharing the bench's
  // link.
  AppContext ctx(b.link, notifier, b.dir.path());
  TestPage page(ctx);
  page.TestTimer().stop();
  // The page pointer is set once the page exists; Message is reached only after OnSetButton below.
  notifier.page = &page;
  test::ShowPage(ctx, TestPageIndex);
  page.OnTestTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Polling(); }, 5000));
  const int writes = b.device.WriteCount();
  page.OnSetButton();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Busy(); }, 5000));
  EXPECT_EQ(notifier.messages, std::vector<std::string>{"Setup Successed:\nAccelerator calibration written."});
  EXPECT_FALSE(notifier.pollDuringMessage);
  EXPECT_EQ(b.device.WriteCount(), writes + 1);
  EXPECT_FALSE(page.Logic().TestBusy());
}

TEST_F(TestPageTest, SilentControllerClosesLinkAndKeepsIndicators) {
  TickWith({0x08, 0, 0, 0x03, 0xE8, 0});
  SimFaults f;
  f.silent = true;
  // Silence is injected after a reply has filled the indicators and enabled Set. The link closes,
  // supervision stays at 0, and the shown values and the enabled button are kept.
  b.device.SetFaults(f);
  Tick();
  EXPECT_FALSE(b.link.Connected());
  EXPECT_EQ(b.link.Supervision().Count(), 0);
  EXPECT_EQ(Text(1056), "REV");
  EXPECT_TRUE(Button(1067)->isEnabled());
}

}  // namespace
}  // namespace zepra
