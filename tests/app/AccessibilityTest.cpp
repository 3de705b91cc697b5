/*
 * Drives the main window on the simulated bench and checks it as assistive technology and the
 * keyboard see it. Walk descends Qt's accessibility tree from one interface and records each
 * visible control that has an operable role or takes Tab focus as a Control. TabRound presses Tab
 * from the tab bar until focus comes back to it or leaves the window. The fixture builds the
 * window, stops its timer1 and shows it, and Show selects a page and waits until the page is no
 * longer busy. The tests then check names, descriptions, labels and the exact Tab order, page by
 * page.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QAccessibleInterface>
#include <QTest>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/TabSheet.h"
#include "pages/PageWindow.h"
#include "pages/SpinControl.h"
#include "core/screen/FieldHelp.h"
#include "core/screen/PageTable.h"
#include "tests/support/QtWait.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// What a screen reader lets the user operate; each must say what it is.
bool Interactive(QAccessible::Role role) {
  // Roles in this list count as operable even without Tab focus. Walk also records any widget that
  // takes Tab focus, so a control whose role is not listed here can still be collected.
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Slider:
    case QAccessible::PageTabList:
    case QAccessible::Graphic:
      return true;
    default:
      return false;
  }
}

// One collected control. The object and class names serve only the failure messages; role, name
// and description are what the accessibility interface reports. An interface with no object leaves
// both names empty.
struct Control {
  QString objectName;
  QString className;
  QAccessible::Role role;
  QString name;
  QString description;
};

// The shown, interactive controls under `iface`, read the way assistive technology reads them.
void Walk(QAccessibleInterface* iface, std::vector<Control>& out, int depth = 0) {
  // The depth limit of 40 ends the descent however the tree is built. A null or invalid interface
  // adds nothing.
  if (!iface || !iface->isValid() || depth > 40) return;
  // An invisible node is dropped together with its whole subtree, so controls on hidden pages
  // never reach the list.
  if (iface->state().invisible) return;
  auto* widget = qobject_cast<QWidget*>(iface->object());
  // focusPolicy is a flag set. Masking it with Qt::TabFocus also matches StrongFocus, so every
  // widget the keyboard can reach is recorded, whatever its role.
  const bool reachable = widget && (widget->focusPolicy() & Qt::TabFocus);
  if (Interactive(iface->role()) || reachable) {
    QObject* o = iface->object();
    out.push_back({o ? o->objectName() : QString(), o ? QString(o->metaObject()->className()) : QString(),
                   iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description)});
  }
  // A table's cells and a list's items name themselves from their text.
  if (iface->role() == QAccessible::Table || iface->role() == QAccessible::List) return;
  // This line is reached only for roles other than Table and List. Children are still walked when
  // the parent was recorded itself.
  for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), out, depth + 1);
}

// Tab from the tab bar round the window back to it; the object names in the order the keyboard reached them.
std::vector<std::string> TabRound(QWidget* window, QWidget* tabBar) {
  std::vector<std::string> reached;
  tabBar->setFocus();
  // The cap of 100 presses ends the loop even if focus keeps cycling and never returns to the tab
  // bar.
  for (int i = 0; i < 100; ++i) {
    // Each press goes to whichever widget holds focus at that moment, as a real keypress would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* w = QApplication::focusWidget();
    // The round ends when focus is lost, comes back to the tab bar, or leaves the window. None of
    // these three stops is recorded.
    if (!w || w == tabBar || !window->isAncestorOf(w)) break;
    reached.push_back(w->objectName().toStdString());
  }
  return reached;
}

// Each test gets a fresh simulated bench and window. The window's file path lies under the bench's
// temporary directory.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(bench.ctx, bench.dir.path() / "zepra.sav");
    // timer1 is stopped before the window is shown. A test that needs a tick calls TimerTick
    // itself, as the lamp test does.
    window->findChild<QTimer*>("timer1")->stop();
    window->show();
    // An ASSERT in SetUp aborts the test when the window is never exposed, because focus and
    // accessibility queries need a shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Shows page `index` and waits until its read has ended and its buttons are usable again.
  QWidget* Show(int index) {
    window->SelectTab(index);
    PageWindow* page = window->findChild<TabSheet*>()->Page(index);
    // WaitFor polls until the page reports it is not busy. The 20 ms wait after it lets queued
    // events run before the caller reads the tree.
    EXPECT_TRUE(test::WaitFor([&] { return !page->Busy(); }));
    QTest::qWait(20);
    return page;
  }
  std::vector<Control> ShownControls() {
    std::vector<Control> out;
    // The walk starts at the whole window, so the toolbar and tab bar controls are collected along
    // with the page's own.
    Walk(QAccessible::queryAccessibleInterface(window.get()), out);
    return out;
  }

  test::SimBench bench;
  std::unique_ptr<MainWindow> window;
};

// Each page in turn must give every collected control a non-blank name. The role is printed in hex
// so a nameless control can be identified.
TEST_F(AccessibilityTest, EveryShownControlOfEveryPageHasAName) {
  for (const PageInfo& p : Pages()) {
    SCOPED_TRACE(p.title);
    Show(p.index);
    const std::vector<Control> controls = ShownControls();
    EXPECT_GT(controls.size(), 7u) << "the toolbar and the page's controls are in the tree";
    for (const Control& c : controls) {
      EXPECT_FALSE(c.name.trimmed().isEmpty())
          << c.className.toStdString() << " \"" << c.objectName.toStdString() << "\" (role 0x" << std::hex
          << int(c.role) << ") has no accessible name";
    }
  }
}

TEST_F(AccessibilityTest, ParameterFieldsAreNamedWithTheirUnitAndDescribedByTheirHelp) {
  for (const FieldHelp& f : FieldHelps()) {
    // Only Edit fields are checked. Each edit is found by its object name, which is "edit" plus
    // its controlId: controlId 1002 gives edit1002.
    if (f.kind != FieldKind::Edit) continue;
    SCOPED_TRACE(f.field);
    QWidget* page = window->findChild<TabSheet*>()->Page(f.page);
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("edit%1").arg(f.controlId));
    ASSERT_NE(edit, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
    const QString name = iface->text(QAccessible::Name);
    // The field text is whitespace-simplified before the comparison, so a line break or a doubled
    // space in the field name still matches the start of the accessible name.
    EXPECT_TRUE(name.startsWith(QString::fromUtf8(f.field).simplified())) << name.toStdString();
    const QString unit = QString::fromUtf8(FieldUnit(f));
    // A field without a unit skips this check. Otherwise the unit may appear anywhere in the name,
    // in any case.
    if (!unit.isEmpty()) {
      EXPECT_TRUE(name.contains(unit, Qt::CaseInsensitive)) << name.toStdString();
    }
    // The description only has to begin with the tooltip, so more text may follow it.
    EXPECT_TRUE(iface->text(QAccessible::Description).startsWith(QString::fromStdString(FieldTooltip(f))));
    // Its arrows say which field they step.
    for (auto* spin : page->findChildren<SpinControl*>())
      if (spin->Buddy() == edit) {
        // A SpinControl belongs to an edit through Buddy. Its name must be exactly the edit's name
        // followed by ", arrows".
        EXPECT_EQ(QAccessible::queryAccessibleInterface(spin)->text(QAccessible::Name), name + ", arrows");
      }
  }
}

// The lamp starts named off. NoData() reaching 0 means telemetry has had an answer. A manual
// TimerTick is then needed because the fixture stopped timer1.
TEST_F(AccessibilityTest, TheLampSaysWhetherTheLinkIsUp) {
  auto* lamp = window->findChild<QLabel*>("bitmapUsb");
  const auto spoken = [&](QAccessible::Text t) { return QAccessible::queryAccessibleInterface(lamp)->text(t); };
  EXPECT_EQ(spoken(QAccessible::Name), "USB lamp: off");
  // The Monitor page polls; the first answer puts the lamp on.
  ASSERT_TRUE(test::WaitFor([&] { return bench.ctx.telemetry.NoData() == 0; }));
  window->TimerTick();
  ASSERT_TRUE(window->LampUp());
  EXPECT_EQ(spoken(QAccessible::Name), "USB lamp: on");
  // The lamp's description must equal the link status label's text, so a screen reader hears the
  // detail along with the state.
  EXPECT_EQ(spoken(QAccessible::Description), window->findChild<QLabel*>("staticLinkStatus")->text());
}

// Grown, the dashboard shows the live trend under its panels.
TEST_F(AccessibilityTest, AGrownWindowsTrendNamesAndDescribesEveryControlAndTabsThroughItsBarInOrder) {
  // At 1400 by 900 the trend view should show. The ASSERT below stops the test if it does not.
  window->resize(1400, 900);
  Show(MonitorPageIndex);
  auto* trend = window->findChild<QWidget*>("trendView");
  ASSERT_TRUE(trend && trend->isVisible());

  std::vector<Control> controls;
  // Walking from the trend view collects only its controls. Here each one also needs a non-blank
  // description, a stricter rule than the whole-window check applies.
  Walk(QAccessible::queryAccessibleInterface(trend), controls);
  std::set<std::string> names;
  for (const Control& c : controls) {
    const std::string what = c.className.toStdString() + " \"" + c.objectName.toStdString() + "\"";
    EXPECT_FALSE(c.name.trimmed().isEmpty()) << what << " has no accessible name";
    EXPECT_FALSE(c.description.trimmed().isEmpty()) << what << " has no accessible description";
    names.insert(c.objectName.toStdString());
  }
  // Each listed control must appear among the walked object names. A missing one was hidden or not
  // exposed to accessibility.
  for (const char* shown : {"trendChannels", "trendWindow10", "trendWindow60", "trendWindow600", "trendPause",
                            "trendLive", "trendFast", "trendLog"})
    EXPECT_TRUE(names.count(shown)) << shown << " is not in the accessible tree";
  for (const Control& c : ShownControls())
    EXPECT_FALSE(c.name.trimmed().isEmpty()) << c.objectName.toStdString() << " has no accessible name";

  // The chart itself says what it draws.
  QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(window->findChild<QWidget*>("trendPlot"));
  EXPECT_EQ(canvas->text(QAccessible::Name), "Live trend");
  const QString drawn = canvas->text(QAccessible::Description);
  for (const char* title : {"Motor speed (rpm)", "Battery voltage (V)", "Battery current (A)"})
    EXPECT_TRUE(drawn.contains(title)) << drawn.toStdString();
  // A combo box is read by its value; its label says what it is.
  bool labelled = false;
  // The combo box's Label relations are scanned for one named Fast. The |= keeps the result true
  // once any label matches.
  for (const auto& [other, relation] :
       QAccessible::queryAccessibleInterface(window->findChild<QWidget*>("trendFast"))->relations(QAccessible::Label))
    labelled |= other->text(QAccessible::Name) == "Fast";
  EXPECT_TRUE(labelled) << "the fast pace's combo box has no label";

  // Live is usable once paused, and the scroll bar shows.
  QApplication::setActiveWindow(window.get());
  const std::vector<std::string> live = {"trendChannels", "trendWindow10", "trendWindow60", "trendWindow600",
                                         "trendPause", "trendFast", "trendLog"};
  EXPECT_EQ(TabRound(window.get(), window->findChild<QTabBar*>()), live);
  QTest::mouseClick(window->findChild<QWidget*>("trendPause"), Qt::LeftButton);
  // While live, the round includes trendPause and leaves out trendLive. After Pause is clicked the
  // two swap places and trendScroll is added at the end.
  const std::vector<std::string> paused = {"trendChannels", "trendWindow10", "trendWindow60", "trendWindow600",
                                           "trendLive", "trendFast", "trendLog", "trendScroll"};
  EXPECT_EQ(TabRound(window.get(), window->findChild<QTabBar*>()), paused);
}

TEST_F(AccessibilityTest, TabReachesEveryControlOfEveryPageOnceInReadingOrder) {
  QApplication::setActiveWindow(window.get());
  auto* tabBar = window->findChild<QTabBar*>();
  // Where the order was once wrong: columns and groups before the page's buttons, rows top down.
  const std::map<int, std::vector<std::string>> expected = {
      {ControllerPageIndex,
       {"edit1002", "spin1001", "edit1021", "spin1020", "edit1027", "spin1028", "edit1008", "spin1007",
        "edit1004", "spin1003", "edit1023", "spin1022", "edit1006", "spin1005", "edit1010", "spin1009",
        "edit1012", "spin1011", "edit1041", "spin1053", "edit1042", "spin1054", "edit1043", "spin1055",
        "edit1044", "spin1056", "edit1025", "spin1024", "button1026", "button1017"}},
      {AcceleratorPageIndex,
       {"radio1033", "radio1059", "edit1041", "spin1053", "edit1042", "spin1056", "edit1043", "spin1057",
        "button1026", "button1017"}},
      {RevisePageIndex,
       {"edit1045", "edit1046", "edit1047", "edit1048", "edit1049", "edit1050", "edit1051", "edit1052",
        "edit1053", "button1026", "button1017"}},
      {StartPageIndex, {"radio1037", "radio1041", "check1055", "button1026", "button1017"}},
      {TestPageIndex, {"button1067", "button1062"}},
      {HelpPageIndex, {"list1063"}},
  };
  for (const PageInfo& p : Pages()) {
    SCOPED_TRACE(p.title);
    QWidget* page = Show(p.index);
    // Some become usable with the controller's answers (Set after the first accelerator reading).
    if (auto it = expected.find(p.index); it != expected.end()) {
      // Waits until every control in the expected list exists and is enabled. Tab skips a disabled
      // widget, which would shorten the round.
      EXPECT_TRUE(test::WaitFor([&] {
        for (const std::string& name : it->second)
          if (auto* w = page->findChild<QWidget*>(QString::fromStdString(name)); !w || !w->isEnabled()) return false;
        return true;
      }));
    }
    const std::vector<std::string> reached = TabRound(window.get(), tabBar);
    // Every control the keyboard may stop at: of an exclusive radio group, the chosen one.
    std::set<std::string> want;
    // The wanted set holds the page's widgets that take Tab focus, are visible within the window
    // and are enabled.
    for (QWidget* w : page->findChildren<QWidget*>()) {
      if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window.get()) || !w->isEnabled()) continue;
      if (auto* radio = qobject_cast<QRadioButton*>(w); radio && !radio->isChecked()) {
        // A group with nothing chosen yet stops at its first button.
        QButtonGroup* group = radio->group();
        // An unchecked radio button counts only if it has a group, nothing in that group is
        // checked, and it is the group's first button. In a two-button group with neither chosen,
        // only buttons().value(0) is wanted.
        if (!group || group->checkedButton() || group->buttons().value(0) != radio) continue;
      }
      if (qobject_cast<QComboBox*>(w->parentWidget())) continue;  // the combo's own edit
      want.insert(w->objectName().toStdString());
    }
    // The set comparison checks that every stop is reached and nothing else is. A set hides a stop
    // that was reached twice, so the size check below catches it.
    EXPECT_EQ(std::set<std::string>(reached.begin(), reached.end()), want);
    EXPECT_EQ(std::set<std::string>(reached.begin(), reached.end()).size(), reached.size())
        << "a control caught the Tab key";
    if (auto it = expected.find(p.index); it != expected.end()) {
      // On pages with an expected list, the exact sequence must match as well.
      EXPECT_EQ(reached, it->second);
    }
  }
}

}  // namespace
}  // namespace zepra
