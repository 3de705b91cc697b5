/*
 * Drives the backup page against a simulated controller. Button 1101 saves the controller's groups
 * to a file, 1102 compares a file with the controller in a table, and 1103 writes the checked
 * groups back. The notifier stands in for the file dialogs and the yes/no question and records
 * every message, so each test sets its answers before a click. Click waits until the page is no
 * longer busy, because loads, reads and writes finish after the click returns. Marked and Writes
 * then read the outcome from the table and from the simulator's write counters.
 */
#include "pages/BackupPage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "core/config/ConfigFile.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

class BackupPageTest : public testing::Test {
 protected:
  // Buttons are found by object name: "button" followed by the id.
  QPushButton* Button(int id) { return page.findChild<QPushButton*>(QStringLiteral("button%1").arg(id)); }
  // Clicks and waits until the page's requests have been answered.
  void Click(int id) {
    Button(id)->click();
    ASSERT_TRUE(test::WaitFor([&] { return !page.Busy(); }));
  }
  // Flattens each row marked "*" in column 0 into "group label: controller value / file value
  // unit", the form the expected lists use.
  std::vector<std::string> Marked() {
    std::vector<std::string> out;
    QTableWidget* t = page.Table();
    for (int r = 0; r < t->rowCount(); ++r)
      if (t->item(r, 0)->text() == "*")
        out.push_back((t->item(r, 1)->text() + " " + t->item(r, 2)->text() + ": " + t->item(r, 3)->text() + " / " +
                       t->item(r, 4)->text() + " " + t->item(r, 5)->text())
                          .toStdString());
    return out;
  }
  // Totals the simulator's write counts over the five write commands, so zero means nothing
  // reached the controller.
  int Writes() const {
    int n = 0;
    for (Cmd c : {Cmd::ControllerWrite, Cmd::MotorWrite, Cmd::AcceleratorWrite, Cmd::BatteryWrite, Cmd::StartWrite})
      n += sim.controller.WriteCount(c);
    return n;
  }

  test::SimBench sim{5};
  BackupPage page{sim.ctx};
  std::string file = (sim.dir.path() / "van12.json").string();
};

TEST_F(BackupPageTest, SaveCompareAndWriteChosenGroups) {
  // Write stays disabled until a comparison has found something to write.
  EXPECT_FALSE(Button(1103)->isEnabled());
  sim.notifier.SetSaveFileAnswer(file);
  Click(1101);
  ASSERT_TRUE(LoadConfiguration(file).config) << LoadConfiguration(file).error;
  EXPECT_TRUE(sim.notifier.Messages().empty());

  // After the save, three groups are changed in the simulator, so the file and the controller
  // differ in one field each.
  Bytes battery = sim.controller.Group(Cmd::BatteryRead);
  battery[3] = 0xD5;  // 72.5 V
  sim.controller.SetGroup(Cmd::BatteryRead, battery);
  Bytes ctl = sim.controller.Group(Cmd::ControllerRead);
  ctl[1] = 0xD2;  // 200.2 A
  sim.controller.SetGroup(Cmd::ControllerRead, ctl);
  Bytes revise = sim.controller.Group(Cmd::ReviseRead);
  revise[1] = 0x0B;
  sim.controller.SetGroup(Cmd::ReviseRead, revise);

  sim.notifier.SetOpenFileAnswer(file);
  Click(1102);
  // All 38 fields are listed, but only the three changed rows carry the mark. Revise is listed as
  // differing, yet its box is disabled; Motor has no difference and nothing to write.
  EXPECT_EQ(page.Table()->rowCount(), 38);
  EXPECT_EQ(Marked(), (std::vector<std::string>{"Controller Bus max current(A): 200.2 / 200 A",
                                                "Revise Bus current: 11 / 10 ", "Battery Voltage of feed back(V): 72.5 / 72 V"}));
  EXPECT_TRUE(page.Summary().startsWith("3 fields differ in 3 groups: Controller, Revise, Battery."));
  EXPECT_TRUE(page.Summary().contains("Revise differs but cannot be written"));
  EXPECT_TRUE(page.GroupBox("controller")->isChecked());
  EXPECT_FALSE(page.GroupBox("revise")->isEnabled());
  EXPECT_FALSE(page.GroupBox("motor")->isEnabled());
  ASSERT_TRUE(Button(1103)->isEnabled());

  // No at the question sends nothing.
  page.GroupBox("controller")->setChecked(false);
  // With Controller unchecked, the question names only the Battery change, from the controller's
  // 72.5 to the file's 72, and its preset answer is No.
  sim.notifier.SetAnswerYes(false);
  Click(1103);
  ASSERT_EQ(sim.notifier.Questions().size(), 1u);
  EXPECT_EQ(sim.notifier.Presets(), std::vector<std::string>{"No"});
  EXPECT_NE(sim.notifier.Questions()[0].find("Battery Voltage of feed back(V): 72.5 -> 72"), std::string::npos)
      << sim.notifier.Questions()[0];
  EXPECT_EQ(sim.notifier.Questions()[0].find("Bus max current"), std::string::npos);
  EXPECT_EQ(Writes(), 0);

  // Answering yes writes the one checked group exactly once, and the message reports that the
  // read-back matched.
  sim.notifier.SetAnswerYes(true);
  Click(1103);
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(sim.controller.WriteCount(Cmd::BatteryWrite), 1);
  EXPECT_EQ(sim.notifier.LastMessage(), "Battery: written; the read-back matches.\n");
  // What went well is information, a failure a warning.
  EXPECT_FALSE(sim.notifier.LastWasWarning());
  // The table shows what the controller holds after the write.
  EXPECT_EQ(Marked().size(), 2u);
  // Battery now matches the file, so its box is disabled again.
  EXPECT_FALSE(page.GroupBox("battery")->isEnabled());
}

// At the page's own size the comparison shows every text whole, differing
// (bold) rows included, without a horizontal scroll bar.
TEST_F(BackupPageTest, ComparisonFitsTheDefaultSize) {
  // Byte 8 of the motor group is changed so that the longest label shows in a differing, bold row.
  sim.notifier.SetSaveFileAnswer(file);
  Click(1101);
  Bytes motor = sim.controller.Group(Cmd::MotorRead);
  motor[8] = 0x01;  // Reverse contactor coil_PIN5(V), the longest label, differs
  sim.controller.SetGroup(Cmd::MotorRead, motor);
  sim.notifier.SetOpenFileAnswer(file);
  Click(1102);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTableWidget* t = page.Table();
  ASSERT_FALSE(Marked().empty());
  EXPECT_EQ(t->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(t->horizontalHeader()->length(), t->viewport()->width());
  // Allowance for a cell's padding on both sides: the style's focus-frame margin plus one pixel,
  // doubled.
  const int margin = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
  // Every header and every cell text must fit its column. Each is measured in the item's own font,
  // so bold rows count at their real width.
  for (int c = 0; c < t->columnCount(); ++c) {
    const QString header = t->horizontalHeaderItem(c)->text();
    EXPECT_LE(QFontMetrics(t->font()).horizontalAdvance(header) + margin, t->columnWidth(c)) << header.toStdString();
    for (int r = 0; r < t->rowCount(); ++r) {
      const QTableWidgetItem* item = t->item(r, c);
      EXPECT_LE(QFontMetrics(item->font()).horizontalAdvance(item->text()) + margin, t->columnWidth(c))
          << r << "," << c << " " << item->text().toStdString();
    }
  }
}

// The differing rows' ground follows the palette, so their text reads in the dark scheme as well.
TEST_F(BackupPageTest, DifferingRowsStandOutAndStayReadableOnADarkPalette) {
  sim.notifier.SetSaveFileAnswer(file);
  Click(1101);
  Bytes ctl = sim.controller.Group(Cmd::ControllerRead);
  ctl[1] = 0xD2;
  sim.controller.SetGroup(Cmd::ControllerRead, ctl);
  sim.notifier.SetOpenFileAnswer(file);
  Click(1102);
  ASSERT_EQ(Marked().size(), 1u);
  QTableWidget* t = page.Table();
  int differing = -1, same = -1;
  // A single controller change gives exactly one marked row; this loop keeps the last index of
  // each kind of row.
  for (int r = 0; r < t->rowCount(); ++r) (t->item(r, 0)->text() == "*" ? differing : same) = r;
  const auto ground = [&](int row, int column) { return t->item(row, column)->background().color(); };
  // On the default palette the marked ground is the light colour (255, 228, 196).
  EXPECT_EQ(ground(differing, 2), QColor(255, 228, 196));

  // On a dark palette with base 32 and text 230, the marked ground must stay more than 120
  // lightness below the text and more than 20 above the base, and keep its hue. Unmarked rows have
  // no brush at all.
  QPalette dark(QColor(58, 58, 58), QColor(50, 50, 50));
  dark.setColor(QPalette::Base, QColor(32, 32, 32));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  page.setPalette(dark);
  for (int c = 0; c < t->columnCount(); ++c) {
    const QColor marked = ground(differing, c);
    EXPECT_GT(QColor(230, 230, 230).lightness() - marked.lightness(), 120) << c;
    EXPECT_GT(marked.lightness(), 32 + 20) << "the row still stands out from the others";
    EXPECT_EQ(marked.hslHue(), QColor(255, 228, 196).hslHue());
    EXPECT_EQ(t->item(same, c)->background().style(), Qt::NoBrush);
  }
  // Going back to the default palette restores the first ground, so the colour follows each
  // palette change.
  page.setPalette(QPalette());
  EXPECT_EQ(ground(differing, 0), QColor(255, 228, 196));
}

TEST_F(BackupPageTest, ARefusedFileIsToldAndNothingIsCompared) {
  // A file holding only "{}" lacks the format key and is refused before any comparison. The table
  // stays empty, Write stays disabled and nothing is written.
  test::WriteAll(file, Bytes{'{', '}'});
  sim.notifier.SetOpenFileAnswer(file);
  Click(1102);
  EXPECT_EQ(sim.notifier.LastMessage(), file + ": file: \"format\" is missing\nNothing was compared or written.");
  EXPECT_TRUE(sim.notifier.LastWasWarning());
  EXPECT_EQ(page.Table()->rowCount(), 0);
  EXPECT_FALSE(Button(1103)->isEnabled());
  EXPECT_EQ(Writes(), 0);

  // A silent controller: the save is refused and no file is made.
  SimFaults silent;
  silent.silent = true;
  sim.device.SetFaults(silent);
  const std::string other = (sim.dir.path() / "other.json").string();
  sim.notifier.SetSaveFileAnswer(other);
  Click(1101);
  // The save starts by reading the Controller group. That failed read stops the save, so the
  // chosen file is never created.
  EXPECT_EQ(sim.notifier.LastMessage(), "The controller did not answer the read of the Controller group.\nNothing was saved.");
  EXPECT_TRUE(sim.notifier.LastWasWarning());
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(BackupPageTest, TheFileIsCheckedOffTheWindowThreadAndItsTextsAreShownAsText) {
  sim.notifier.SetSaveFileAnswer(file);
  Click(1101);
  const Bytes saved = test::ReadAll(file);
  const std::string text(saved.begin(), saved.end());
  std::string t = text;
  // Inserting an empty "battery" object before the real one makes the key appear twice, which the
  // loader refuses.
  t.replace(t.find("\"battery\": {"), 12, "\"battery\": {}, \"battery\": {");
  test::WriteAll(file, Bytes(t.begin(), t.end()));

  // CompareWith returns at once. Until the load finishes, the page is busy, the compare button is
  // disabled and no message has been shown.
  ASSERT_TRUE(page.CompareWith(file));
  // Nothing has been said yet: the file is read with the controller, and the page shows it is busy.
  EXPECT_TRUE(page.Busy());
  EXPECT_FALSE(Button(1102)->isEnabled());
  EXPECT_TRUE(sim.notifier.Messages().empty());
  ASSERT_TRUE(test::WaitFor([&] { return !page.Busy(); }));
  EXPECT_EQ(sim.notifier.LastMessage(), file + ": groups.battery: duplicate key\nNothing was compared or written.");
  EXPECT_EQ(page.Table()->rowCount(), 0);
  EXPECT_TRUE(Button(1102)->isEnabled());

  // A file that loads: its own texts show as they are, never as markup or control codes.
  t = text;
  // The firmware text becomes markup plus an escape character. The labels use plain text format,
  // and the escape shows as the visible \x1b.
  t.replace(t.find("\"firmware\": \"3.07\""), 18, "\"firmware\": \"<b>3.08</b>\\u001b\"");
  test::WriteAll(file, Bytes(t.begin(), t.end()));
  ASSERT_TRUE(page.CompareWith(file));
  ASSERT_TRUE(test::WaitFor([&] { return !page.Busy(); }));
  EXPECT_EQ(page.Table()->rowCount(), 38);
  auto* label = page.findChild<QLabel*>(QStringLiteral("staticFile"));
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(label->text().endsWith(QStringLiteral("firmware <b>3.08</b>\\x1b)"))) << label->text().toStdString();
  EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("staticSummary"))->textFormat(), Qt::PlainText);
  EXPECT_TRUE(page.Summary().contains(QStringLiteral("saved from firmware <b>3.08</b>\\x1b;")));
}

}  // namespace
}  // namespace zepra
