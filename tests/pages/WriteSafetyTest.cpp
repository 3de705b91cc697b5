// What the parameter pages send: typed values, untouched bytes, read-back, restore question, nothing unread.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>

#include <functional>
#include <memory>

#include "pages/AcceleratorPage.h"
#include "pages/BatteryPage.h"
#include "pages/ControllerPage.h"
#include "pages/MotorPage.h"
#include "pages/StartPage.h"
#include "tests/pages/PageBench.h"

namespace zepra {
namespace {

using test::ButtonOf;
using test::EditOf;
using test::TextOf;

// Finds the radio button named "radio" plus the id and clicks it, so the page reacts as it would
// to a user's click rather than to a bare setChecked.
void ClickRadio(QWidget& page, int id) { page.findChild<QRadioButton*>(QStringLiteral("radio%1").arg(id))->click(); }

// Returns a copy of info with the given bytes written one after another from offset at; operator[]
// is unchecked, so at plus the count must not pass info.size().
Bytes With(Bytes info, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (auto b : bytes) info[at++] = b;
  return info;
}

// One page, a group whose values do not survive a round trip through the
// display, and one edit: the write must carry the read bytes everywhere else.
struct UntouchedCase {
  // Used with SCOPED_TRACE to name the failing case, and placed into the expected success message.
  const char* name;
  std::function<std::unique_ptr<ParamPage>(AppContext&)> make;
  int index;
  // The user message that BringForward delivers so that the page reads its group.
  int readMessage;
  Cmd read;
  Cmd write;
  // The group the simulated controller holds before the page reads it; the first write without an
  // edit must equal it byte for byte.
  Bytes readInfo;
  std::function<void(QWidget&)> edit;
  // readInfo with only the bytes of the edited field changed.
  Bytes expectedWrite;
};

// Turns a page type into a factory, so one table can hold pages of different types that all build
// from the same AppContext.
template <class Page>
std::function<std::unique_ptr<ParamPage>(AppContext&)> Make() {
  return [](AppContext& ctx) { return std::make_unique<Page>(ctx); };
}

std::vector<UntouchedCase> UntouchedCases() {
  // Speed-I and Speed-P sit at offsets 18 and 20: 0x0037 is 55 and 0x4D20 is 19744.
  const Bytes controller = SimulatedController::Factory(Cmd::ControllerRead);  // Speed-I 55, Speed-P 19744
  // 0x01E5 at offset 3 is 485, which is 48.5 V in tenths, a value the factory group does not hold.
  const Bytes motor = With(SimulatedController::Factory(Cmd::MotorRead), 3, {0x01, 0xE5});  // 48.5 V
  // The words step by 1.5 mV: 733 gives 1099.5 mV, and 4000 mV typed later gives 4000 / 1.5 =
  // 2666.7, written as 0x0A6A = 2666.
  const Bytes accel = SimulatedController::Factory(Cmd::AcceleratorRead);  // Initial 733 = 1099.5 mV
  // 0x01F7 is 503 (50.3 A) and 0x02D5 is 725 (72.5 V); typing "60A" replaces only the first word
  // with 0x0258 = 600.
  const Bytes battery = Bytes{0x01, 0xF7, 0x02, 0xD5};                      // 50.3 A, 72.5 V
  const Bytes start = SimulatedController::Factory(Cmd::StartRead);
  // Tenths again: "350" becomes 0x0DAC = 3500 at offset 16, and "130 ℃" becomes 0x0514 = 1300 at
  // offset 1; the Start case changes only byte 2, from 0x02 to 0x01, by a radio click.
  return {
      {"Controller", Make<ControllerPage>(), ControllerPageIndex, UM_CONTROLLER_READ, Cmd::ControllerRead,
       Cmd::ControllerWrite, controller, [](QWidget& p) { EditOf(p, 1027)->setText("350"); },
       With(controller, 16, {0x0D, 0xAC})},
      {"Motor", Make<MotorPage>(), MotorPageIndex, UM_MOTOR_READ, Cmd::MotorRead, Cmd::MotorWrite, motor,
       [](QWidget& p) { EditOf(p, 1029)->setText("130 ℃"); }, With(motor, 1, {0x05, 0x14})},
      {"Accelerator", Make<AcceleratorPage>(), AcceleratorPageIndex, UM_ACCELERATOR_READ,
       Cmd::AcceleratorRead, Cmd::AcceleratorWrite, accel,
       [](QWidget& p) { EditOf(p, 1042)->setText("4000"); }, With(accel, 2, {0x0A, 0x6A})},
      {"Battery", Make<BatteryPage>(), BatteryPageIndex, UM_BATTERY_READ, Cmd::BatteryRead, Cmd::BatteryWrite,
       battery, [](QWidget& p) { EditOf(p, 1053)->setText("60A"); }, Bytes{0x02, 0x58, 0x02, 0xD5}},
      {"Start", Make<StartPage>(), StartPageIndex, UM_START_READ, Cmd::StartRead, Cmd::StartWrite, start,
       [](QWidget& p) { ClickRadio(p, 1040); }, With(start, 2, {0x01})},
  };
}

TEST(UntouchedFields, UpdateAfterOneEditSendsEveryOtherFieldAsRead) {
  // Each case builds a new bench and page, so no written group or message from one case reaches
  // the next.
  for (const UntouchedCase& c : UntouchedCases()) {
    SCOPED_TRACE(c.name);
    test::SimBench bench;
    auto page = c.make(bench.ctx);
    bench.controller.SetGroup(c.read, c.readInfo);
    test::BringForward(*page, bench.ctx, c.index, c.readMessage);
    // Update (1017) is only enabled after a valid read, so an assert stops the case before the
    // presses below.
    ASSERT_TRUE(ButtonOf(*page, 1017)->isEnabled());

    // Without an edit the write is the read answer itself.
    test::Press(*page, 1017);
    EXPECT_EQ(bench.controller.LastWrite(c.write), c.readInfo);

    // The second press follows the first on the same page, so a write has already happened and the
    // page must still hold the read bytes for the fields not edited.
    c.edit(*page);
    test::Press(*page, 1017);
    EXPECT_EQ(bench.controller.LastWrite(c.write), c.expectedWrite);
    EXPECT_EQ(bench.notifier.LastMessage(), "Setup Successed:\n" + std::string(c.name) + " values written.");
  }
}

struct ControllerBench : ::testing::Test {
  // The default wait is the normal exchange wait; ControllerBenchFast passes 5 ms so that a read
  // the controller ignores fails quickly.
  explicit ControllerBench(int waitMs = kExchangeWaitMs) : bench(waitMs) {}
  void Bring() { test::BringForward(page, bench.ctx, ControllerPageIndex, UM_CONTROLLER_READ); }
  test::SimBench bench;
  // Declared after bench, so it is constructed after bench and can take bench.ctx.
  ControllerPage page{bench.ctx};
};

TEST_F(ControllerBench, BadTextsAreRefusedInOneMessageAndNothingIsSent) {
  Bring();
  // The device write count is taken after the read, so any request Update sends would raise it.
  const int written = bench.device.WriteCount();
  EditOf(page, 1027)->setText("");
  EditOf(page, 1002)->setText("abc");
  EditOf(page, 1010)->setText("0x20");
  EditOf(page, 1012)->setText("2000,5");
  EditOf(page, 1021)->setText("256");
  test::Press(page, 1017);
  // All five bad fields must come in one message; the expected text lists them by id from 1002 to
  // 1027, not in the order they were edited, and ends with "Nothing was sent."
  ASSERT_EQ(bench.notifier.Messages().size(), 1u);
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Bus max current(A): \"abc\" is not a number.\n"
            "Forward max speed(rpm): \"0x20\" is hex; type a decimal number.\n"
            "Revserse max speed(rpm): \"2000,5\" has a decimal comma; use a point.\n"
            "Phase current runtime(S) must be from 0 to 255.\n"
            "Phase max current(A) is empty.\n"
            "Nothing was sent.");
  EXPECT_EQ(bench.device.WriteCount(), written);
  // The controller still holds its factory group, so no field was written partly.
  EXPECT_EQ(bench.controller.Group(Cmd::ControllerRead), SimulatedController::Factory(Cmd::ControllerRead));
}

TEST_F(ControllerBench, AUnitOtherThanTheFieldsIsRefusedAndNothingIsSent) {
  Bring();
  const int written = bench.device.WriteCount();
  EditOf(page, 1002)->setText("0.3kA");
  // "rpm/s" is that field's own unit, so it is accepted and not named in the message.
  EditOf(page, 1025)->setText("100 rpm/s");  // its own unit: not named
  test::Press(page, 1017);
  ASSERT_EQ(bench.notifier.Messages().size(), 1u);
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Bus max current(A): \"0.3kA\" has the unit \"kA\", but the field takes A (no other unit or prefix).\n"
            "Nothing was sent.");
  EXPECT_EQ(bench.device.WriteCount(), written);
  EXPECT_EQ(bench.controller.Group(Cmd::ControllerRead), SimulatedController::Factory(Cmd::ControllerRead));

  // With the field's own unit the same page writes.
  EditOf(page, 1002)->setText("30 a");
  test::Press(page, 1017);
  test::Flush();
  EXPECT_EQ(bench.notifier.LastMessage().rfind("Setup Successed:", 0), 0u) << bench.notifier.LastMessage();
  const Bytes stored = bench.controller.Group(Cmd::ControllerRead);
  EXPECT_EQ(ReadWord(&stored[0]), 300);
  // Offset 14 holds 1000, the value the factory group already had.
  EXPECT_EQ(ReadWord(&stored[14]), 1000);
}

TEST_F(ControllerBench, ReadBackNamesTheFieldTheControllerClamped) {
  // The simulator stores at most 2500 at offset 16 of the Controller group, whatever is written
  // there.
  bench.controller.SetWriteClamp(SimulatedController::WriteClamp{Cmd::ControllerRead, 16, 2500});
  Bring();
  EditOf(page, 1027)->setText("350");
  EditOf(page, 1002)->setText("210");
  // The page writes 3500, the controller keeps 2500, and the read-back that follows finds the
  // difference.
  test::Press(page, 1017);
  test::Flush();
  EXPECT_EQ(bench.notifier.Messages(),
            std::vector<std::string>{"Setup Successed:\nController values written.\n"
                                     "The controller holds other values than were sent:\n"
                                     "Phase max current(A): sent 350, stored 250."});
  // The page shows what the controller holds now.
  EXPECT_EQ(TextOf(page, 1027), "250");
  EXPECT_EQ(TextOf(page, 1002), "210");
  EXPECT_DOUBLE_EQ(test::PhaseLimit(bench.ctx), 250.0);
  // The read-back is the read of a tab change, and the last request on the wire.
  const auto last = bench.device.LastWritten();
  const ReportBuffer read = BuildRequest(Cmd::ControllerRead);
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + kFrameOffset + RequestFrameLength(Cmd::ControllerRead),
                         last.begin()));
}

struct ControllerBenchFast : ControllerBench {
  ControllerBenchFast() : ControllerBench(5) {}
};

TEST_F(ControllerBenchFast, UncheckedWriteIsToldAsSuch) {
  Bring();
  // Set after Bring, so the first read succeeds and only the read-back after the write goes
  // unanswered.
  bench.controller.SetIgnored(Cmd::ControllerRead);
  EditOf(page, 1027)->setText("350");
  test::Press(page, 1017);
  test::Flush();
  EXPECT_EQ(bench.notifier.Messages(),
            std::vector<std::string>{"Setup Successed:\nController values written.\n"
                                     "The controller acknowledged the write, but reading the "
                                     "values back failed: what it now holds could not be checked. "
                                     "Select the tab again to read it."});
  // The write itself was stored: 350 is 3500 in tenths.
  EXPECT_EQ(ReadWord(&bench.controller.Group(Cmd::ControllerRead)[16]), 3500);
  // Until a read shows what the controller holds, nothing more is written.
  EXPECT_EQ(TextOf(page, 1027), "--");
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
  // Once reads are answered again, one more read fills the fields and enables Update.
  bench.controller.SetIgnored(std::nullopt);
  Bring();
  EXPECT_EQ(TextOf(page, 1027), "350");
  EXPECT_TRUE(ButtonOf(page, 1017)->isEnabled());
}

TEST_F(ControllerBench, RestoreAnsweredNoSendsNothing) {
  Bring();
  EditOf(page, 1027)->setText("350");
  test::Press(page, 1017);
  // Counted after Update's exchange, so the check below covers only what the restore question
  // leads to.
  const int written = bench.device.WriteCount();
  bench.notifier.Clear();
  bench.notifier.SetAnswerYes(false);
  test::Press(page, 1026);
  test::Flush();
  EXPECT_EQ(bench.notifier.Questions(),
            std::vector<std::string>{
                "Restore Factory Settings: Replace the Controller values in the controller with its factory settings?"});
  // The question opens with "No" preset, so pressing Enter keeps the values.
  EXPECT_EQ(bench.notifier.Presets(), std::vector<std::string>{"No"});  // Enter keeps the values
  EXPECT_TRUE(bench.notifier.Messages().empty());
  EXPECT_EQ(bench.device.WriteCount(), written);
  EXPECT_EQ(TextOf(page, 1027), "350");

  bench.notifier.SetAnswerYes(true);
  test::Press(page, 1026);
  test::Flush();
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Restore factory settings successfully!\nController values restored to the factory settings.");
  // The factory word 0x0BB8 = 3000 at offset 16 shows as 300.
  EXPECT_EQ(TextOf(page, 1027), "300");
}

// ---- Nothing unread is sent

TEST(NothingUnread, StartPageNeedsTheVersionReadBeforeUpdate) {
  // A new bench with no read yet: the page has no version and no group it read.
  test::SimBench bench;
  StartPage page(bench.ctx);
  page.show();
  test::ShowPage(bench.ctx, StartPageIndex);
  // The restore succeeds, but its answer does not count as a read of the Start group.
  test::Press(page, 1026);  // a restore as the first valid answer
  test::Flush();
  EXPECT_EQ(bench.notifier.LastMessage(),
            "Restore factory settings successfully!\nStart values restored to the factory settings.");
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
  // The version label keeps only its caption because no read has filled it.
  EXPECT_EQ(page.findChild<QLabel*>("static1066")->text(), " Controller Ver: ");

  test::BringForward(page, bench.ctx, StartPageIndex, UM_START_READ);
  EXPECT_TRUE(ButtonOf(page, 1017)->isEnabled());
  test::Press(page, 1017);
  // After the read, Update writes the group as read, which here is the factory Start group.
  EXPECT_EQ(bench.controller.LastWrite(Cmd::StartWrite), (Bytes{0x00, 0x01, 0x02, 0x03, 0x07, 0x00}));
}

TEST(NothingUnread, AcceleratorPresetNeedsAValidRead) {
  test::SimBench bench(5);
  AcceleratorPage page(bench.ctx);
  // The bench is set to have no data, so the page holds nothing read when the preset is chosen.
  test::SetNoData(bench.ctx, 0);
  test::ShowPage(bench.ctx, AcceleratorPageIndex);
  page.show();
  ClickRadio(page, 1033);  // Hall preset before any read
  test::Flush();
  // A preset on its own fills nothing: Update stays disabled and field 1041 shows "--".
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());
  EXPECT_EQ(TextOf(page, 1041), "--");

  // After a read that failed validation, a preset still enables nothing.
  SimFaults f;
  // A checksum fault on the device makes the next read fail validation.
  f.corruptChecksumNext = 12;
  bench.device.SetFaults(f);
  test::BringForward(page, bench.ctx, AcceleratorPageIndex, UM_ACCELERATOR_READ);
  ClickRadio(page, 1033);
  test::Flush();
  EXPECT_FALSE(ButtonOf(page, 1017)->isEnabled());

  // With a valid read the preset is written with the adjust mode the controller holds.
  bench.controller.SetGroup(Cmd::AcceleratorRead, With(SimulatedController::Factory(Cmd::AcceleratorRead), 6, {2}));
  test::BringForward(page, bench.ctx, AcceleratorPageIndex, UM_ACCELERATOR_READ);
  ClickRadio(page, 1034);  // 3-Wire Resistance: 100, 4000, 4800 mV
  test::Flush();
  ASSERT_TRUE(ButtonOf(page, 1017)->isEnabled());
  test::Press(page, 1017);
  // 100, 4000 and 4800 mV become 66, 2666 and 3200 at the 1.5 mV step, dropping the fraction:
  // 0x0042, 0x0A6A and 0x0C80, followed by the mode 2.
  EXPECT_EQ(bench.controller.LastWrite(Cmd::AcceleratorWrite), (Bytes{0x00, 0x42, 0x0A, 0x6A, 0x0C, 0x80, 0x02}));
}

}  // namespace
}  // namespace zepra
