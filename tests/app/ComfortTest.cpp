// Tooltips on every field, keyboard shortcuts and the window title, on the whole window against the simulator.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <memory>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "core/screen/FieldHelp.h"
#include "pages/SpinControl.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

using test::WaitFor;

class ComfortTest : public ::testing::Test {
 protected:
  void Open() {
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "radio.sav");
    // With timer1 stopped, no tick runs unless a test asks for one; the title test calls TimerTick
    // by hand for this reason.
    window->findChild<QTimer*>("timer1")->stop();
  }
  // The key tests need an active window, since QTest key clicks go to the focus widget and window
  // shortcuts only fire in the active window.
  void OpenActive() {
    Open();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  QWidget* Page(int index) { return window->Tabs().Page(index); }
  // Keys go to whatever has the focus, as they do for the user.
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    // Nothing may have the focus yet, for example just after the window opens; the window itself
    // then takes the key.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, key, mods);
    // The short wait lets work queued by the key run before the test checks, such as the page read
    // that a tab switch starts.
    QTest::qWait(20);
  }

  test::SimBench bench;
  std::unique_ptr<MainWindow> window;
};

// For each listed field, the edit's tooltip is checked for its explanation, its unit or "A plain
// number.", "Accepts" with its range, and its spin step or "no spin.". The field's spin and label
// must carry the very same tooltip.
TEST_F(ComfortTest, EveryFieldItsLabelAndSpinExplainUnitRangeAndStep) {
  Open();
  struct Case {
    int page;
    int edit;
    const char* explanation;  // the Help row's text, or our own where it has none
    const char* unit;         // "" for a plain number
    const char* range;
    const char* step;         // "" for no spin
  };
  // For example, the first row expects a tooltip that starts with "The largest current(input)
  // value." and contains "Unit: A.", "Accepts 0 to 6553.5" and "the spin steps by 10.". Some edit
  // numbers recur on other pages (1041 to 1043 on Controller and Accelerator, 1027 on Controller
  // and Battery), so every lookup is made within the row's page.
  const Case cases[] = {
      {ControllerPageIndex, 1002, "The largest current(input) value.", "A", "0 to 6553.5", "10"},
      {ControllerPageIndex, 1021, "The maximum current duration.", "s", "0 to 255", "1"},
      {ControllerPageIndex, 1027, "The largest current(output) value.", "A", "0 to 6553.5", "10"},
      {ControllerPageIndex, 1008, "Value of high-voltage shutdown.", "V", "0 to 6553.5", "1"},
      {ControllerPageIndex, 1004, "Value of low-voltage alarm.", "V", "0 to 6553.5", "1"},
      {ControllerPageIndex, 1023, "Value of low-voltage alarm.", "V", "0 to 255", "1"},
      {ControllerPageIndex, 1006, "Value of low-voltage shutdown.", "V", "0 to 6553.5", "1"},
      {ControllerPageIndex, 1010, "Forward speed of the largest value.", "rpm", "0 to 65535", "1"},
      {ControllerPageIndex, 1012, "Reverse speed of the largest value.", "rpm", "0 to 65535", "1"},
      {ControllerPageIndex, 1041, "Speed I parameters adjustment coefficient for percentage.", "%", "0 to 6553.5", "1"},
      {ControllerPageIndex, 1042, "Speed P parameters adjustment coefficient for percentage.", "%", "0 to 199.801", "1"},
      {ControllerPageIndex, 1043, "Current I parameters adjustment coefficient for percentage.", "%", "0 to 6553.5",
       "1"},
      {ControllerPageIndex, 1044, "Current P parameters adjustment coefficient for percentage.", "%", "0 to 218.45",
       "1"},
      {ControllerPageIndex, 1025, "How fast the motor speed may rise.", "rpm/s", "0 to 6553.5", "5"},
      {MotorPageIndex, 1014, "The number of motor pole pairs.", "", "0 to 255", "1"},
      {MotorPageIndex, 1029, "temperature of shutdown.", "℃", "0 to 6553.5", "10"},
      {MotorPageIndex, 1016, "Master DC contactor control voltage.", "V", "0 to 6553.5", "12"},
      {MotorPageIndex, 1019, "Auxiliary DC contactor control voltage.", "V", "0 to 6553.5", "12"},
      {MotorPageIndex, 1020, "Auxiliary DC contactor control voltage.", "V", "0 to 6553.5", "12"},
      {MotorPageIndex, 1018, "Forward degree setting", "", "0 to 65535", "1"},
      {MotorPageIndex, 1022, "Reverse degree setting", "", "0 to 65535", "1"},
      {AcceleratorPageIndex, 1041, "Initial voltage value of accelerator.", "mV", "0 to 98302.5", "5"},
      {AcceleratorPageIndex, 1042, "Final voltage value of accelerator.", "mV", "0 to 98302.5", "100"},
      {AcceleratorPageIndex, 1043, "Threshold value of accelerator.", "mV", "0 to 98302.5", "100"},
      {RevisePageIndex, 1045, "Current/Voltage modify：(inside setup)", "", "0 to 65535", "1"},
      {RevisePageIndex, 1046, "Current/Voltage modify：(inside setup)", "", "0 to 65535", "1"},
      {RevisePageIndex, 1047, "Current/Voltage modify：(inside setup)", "", "0 to 65535", "1"},
      {RevisePageIndex, 1048, "Current/Voltage modify：(inside setup)", "", "0 to 65535", "1"},
      {RevisePageIndex, 1049, "Current/Voltage modify：(inside setup)", "", "0 to 65535", ""},
      {RevisePageIndex, 1050, "Current/Voltage modify：(inside setup)", "", "0 to 65535", ""},
      {RevisePageIndex, 1051, "Current/Voltage modify：(inside setup)", "", "0 to 65535", ""},
      {BatteryPageIndex, 1053, "Energy feedback current value.", "A", "0 to 6553.5", "5"},
      {BatteryPageIndex, 1027, "Energy feedback voltage value.", "V", "0 to 6553.5", "5"},
      {VehiclePageIndex, 1028, "Wheel diameter value.", "cm", "0.1 to 6553.5", "0.1"},
      {VehiclePageIndex, 1030, "Gear ratio value.", "", "0.01 to 655.35", "0.01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " edit " << c.edit);
    // findChild searches the whole page recursively for the object name, for example "edit1002".
    auto* edit = Page(c.page)->findChild<QLineEdit*>(QString("edit%1").arg(c.edit));
    ASSERT_NE(edit, nullptr);
    const QString tip = edit->toolTip();
    EXPECT_TRUE(tip.startsWith(QString::fromUtf8(c.explanation))) << tip.toStdString();
    // The test looks only at the first character, so an empty unit makes it expect the
    // plain-number wording in place of "Unit: …".
    EXPECT_TRUE(tip.contains(*c.unit ? QString::fromUtf8("Unit: %1.").arg(QString::fromUtf8(c.unit))
                                     : QString("A plain number.")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString("Accepts %1").arg(c.range))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(*c.step ? QString("the spin steps by %1.").arg(c.step) : QString("no spin.")))
        << tip.toStdString();
    int spins = 0;
    // Each comparison adds 1 or 0. A spin bound to this edit but carrying a different tooltip is
    // not counted, so it fails the check below.
    for (auto* spin : Page(c.page)->findChildren<SpinControl*>())
      if (spin->Buddy() == edit) spins += spin->toolTip() == tip;
    // Rows with an empty step, such as Revise 1049 to 1051, must have no spin bound to their edit.
    // Every other row must have exactly one.
    EXPECT_EQ(spins, *c.step ? 1 : 0);
    // The Norm column has column headings, not labels of its own.
    if (*c.step) {
      // The help row's field text is the label's text, which is how the label belonging to this
      // edit is found.
      const FieldHelp* f = FindFieldHelp(c.page, c.edit);
      ASSERT_NE(f, nullptr);
      int labels = 0;
      for (auto* label : Page(c.page)->findChildren<QLabel*>())
        if (label->text() == QString::fromUtf8(f->field)) labels += label->toolTip() == tip;
      // Exactly one label may both show the field's text and repeat the edit's tooltip.
      EXPECT_EQ(labels, 1);
    }
  }
  // Nothing a technician can change is left without a tooltip, on any page;
  // the Revise page's fields are read-only and say why.
  int readOnly = 0;
  for (const Case& c : cases) {
    if (c.page != RevisePageIndex) continue;
    auto* edit = Page(c.page)->findChild<QLineEdit*>(QString("edit%1").arg(c.edit));
    // A field counts only if it is read-only and its tooltip ends with the restore hint.
    readOnly += edit->isReadOnly() && edit->toolTip().endsWith("\"Restore Factory Settings\".");
  }
  // 7 is the number of Revise rows in the table (1045 to 1051), so every one of them must pass.
  EXPECT_EQ(readOnly, 7);
  int fields = 0;
  // The loop covers every page of the sheet, not only those in the table. Any editable line edit
  // without a tooltip fails, whatever its name.
  for (int page = 0; page < window->Tabs().PageCount(); ++page) {
    for (auto* edit : Page(page)->findChildren<QLineEdit*>()) {
      if (edit->isReadOnly()) continue;
      fields += edit->objectName().startsWith("edit");
      EXPECT_FALSE(edit->toolTip().isEmpty()) << page << " " << edit->objectName().toStdString();
    }
    for (auto* button : Page(page)->findChildren<QAbstractButton*>()) {
      // Of the buttons, only radio buttons and check boxes must have a tooltip; push and tool
      // buttons are skipped here.
      if (!qobject_cast<QRadioButton*>(button) && !qobject_cast<QCheckBox*>(button)) continue;
      EXPECT_FALSE(button->toolTip().isEmpty()) << page << " " << button->objectName().toStdString();
    }
  }
  // The table has 35 rows, 7 of them read-only, so exactly 28 editable "edit…" fields may exist
  // across all pages. A new editable field that is not in the table changes the count and fails
  // the test.
  EXPECT_EQ(fields, int(std::size(cases)) - readOnly);
}

// Each toolbar button's tooltip must read "<text>: <description> (<keys>)".
TEST_F(ComfortTest, ToolbarTooltipsSayWhatAndTheShortcut) {
  Open();
  const std::pair<int, const char*> cases[] = {
      {1001, "Alt+M"}, {1003, "Alt+S"}, {32784, "Alt+T"}, {1066, "Alt+R"},
      {1067, "Alt+C"}, {1004, "F1"},    {1002, "Ctrl+Q"},
  };
  // The ids are the buttons' object names, "button<id>", paired with the key text that must end
  // the tooltip.
  for (auto [id, keys] : cases) {
    auto* button = window->findChild<QToolButton*>(QString("button%1").arg(id));
    ASSERT_NE(button, nullptr);
    const QString tip = button->toolTip();
    EXPECT_TRUE(tip.startsWith(button->text() + ": ")) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith(QString("(%1)").arg(keys))) << tip.toStdString();
    // This check makes sure the description is not empty. A 7-character text with "Alt+M" needs
    // more than 22 characters. The text, ": " and "(Alt+M)" take 16 of them, leaving at least 7
    // for the description.
    EXPECT_GT(tip.size(), button->text().size() + int(strlen(keys)) + 10) << tip.toStdString();
  }
}

// Ctrl+PgDn, Ctrl+PgUp, Ctrl+Tab and Ctrl+Shift+Tab step through the tabs and wrap round at both
// ends.
TEST_F(ComfortTest, TabKeysStepThroughTheTabsAndEachReads) {
  OpenActive();
  // Ctrl+PgDn from Monitor to Controller reads its group, as a click does.
  Press(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(window->Tabs().CurPage(), ControllerPageIndex);
  // The field only reaches "200" when the simulated controller's values have been read, which
  // shows that the key switch started a read.
  EXPECT_TRUE(WaitFor([&] { return Page(ControllerPageIndex)->findChild<QLineEdit*>("edit1002")->text() == "200"; }));
  // From a field with the focus, too.
  ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
  Press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(window->Tabs().CurPage(), MotorPageIndex);
  EXPECT_TRUE(WaitFor([&] { return Page(MotorPageIndex)->findChild<QLineEdit*>("edit1014")->text() == "4"; }));
  Press(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(window->Tabs().CurPage(), ControllerPageIndex);
  // Qt reports Shift+Tab as Key_Backtab, so this is Ctrl+Shift+Tab.
  Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(window->Tabs().CurPage(), MonitorPageIndex);
  // Both ends wrap round.
  Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(window->Tabs().CurPage(), LogsPageIndex);
  // The sheet's own page and the tab bar's highlighted tab must agree after a wrap.
  EXPECT_EQ(window->Tabs().TabBar()->currentIndex(), LogsPageIndex);
  Press(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(window->Tabs().CurPage(), MonitorPageIndex);
  // The context's CurrentPage must follow as well, not only the widgets.
  EXPECT_EQ(bench.ctx.CurrentPage, MonitorPageIndex);
  // Backup sits between Help and Logs, the last before the wrap to Monitor.
  window->SelectTab(HelpPageIndex);
  Press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(window->Tabs().CurPage(), BackupPageIndex);
  Press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(window->Tabs().CurPage(), LogsPageIndex);
}

// Alt letters, F1 and Ctrl+Q act through the window's shortcuts. The order of the list makes each
// press move to a different page from the one before.
TEST_F(ComfortTest, ToolbarKeysHelpAndQuit) {
  OpenActive();
  const std::pair<Qt::Key, int> pages[] = {
      {Qt::Key_T, TestPageIndex}, {Qt::Key_R, TablePageIndex}, {Qt::Key_C, ChartPageIndex},
      {Qt::Key_S, ControllerPageIndex}, {Qt::Key_M, MonitorPageIndex}};
  for (auto [key, page] : pages) {
    Press(key, Qt::AltModifier);
    // On failure, the key's enum value is printed.
    EXPECT_EQ(window->Tabs().CurPage(), page) << key;
  }
  Press(Qt::Key_F1);
  EXPECT_EQ(window->Tabs().CurPage(), HelpPageIndex);
  EXPECT_TRUE(Page(HelpPageIndex)->isVisible());
  Press(Qt::Key_Q, Qt::ControlModifier);
  // Ctrl+Q must close the window, not only change the page.
  EXPECT_FALSE(window->isVisible());
  // Exit's shutdown ran: the settings were written.
  EXPECT_TRUE(std::filesystem::exists(bench.dir.path() / "radio.sav"));
}

// The title is "Motor Control System: " followed by the link status line, and a firmware suffix
// once the firmware has been read.
TEST_F(ComfortTest, TitleShowsTheLinkAndTheFirmwareOnceRead) {
  // The link in the words of the line beside the lamp, which supervision decides.
  const auto title = [&](const char* tail = "") {
    return "Motor Control System: " + window->findChild<QLabel*>("staticLinkStatus")->text().toStdString() + tail;
  };
  // The device is unplugged before the window opens, so the first title carries no firmware.
  bench.device.Unplug();
  Open();
  EXPECT_EQ(window->windowTitle().toStdString(), title());
  bench.device.Plug();
  // The Start page is selected so the firmware is read once the link is up.
  window->SelectTab(StartPageIndex);
  // Ticks are driven by hand because timer1 is stopped. The wait gives up after 10000 ms.
  EXPECT_TRUE(WaitFor([&] {
    window->TimerTick();
    return window->LampUp() && window->windowTitle().toStdString() == title(", firmware 3.07");
  }, 10000)) << window->windowTitle().toStdString();
  // Once connected, the exact wording is fixed: the controller's path from the simulator, then the
  // firmware.
  EXPECT_EQ(window->windowTitle().toStdString(),
            std::string("Motor Control System: Connected to the controller at ") + SimulatedDevice::kControllerPath +
                ", firmware 3.07");
  // Lost link: the next controller may run other firmware.
  bench.device.Unplug();
  test::SetSupervision(bench.ctx.link, 0);
  // The tick has the link thread close the link; a following tick's title says so.
  EXPECT_TRUE(WaitFor([&] {
    window->TimerTick();
    // The final title must drop the firmware suffix, so it equals title() with no tail.
    return !bench.link.Connected() && window->windowTitle().toStdString() == title();
  })) << window->windowTitle().toStdString();
}

}  // namespace
}  // namespace zepra
