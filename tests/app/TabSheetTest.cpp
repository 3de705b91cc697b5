/*
 * Tests a tab control that holds pages, built on a simulator bench's context. The fixture adds
 * PageCount probe pages and shows the sheet. The tests then change pages by SetCurPage, mouse
 * clicks, the arrow key and wheel events. Each ProbePage records every user message together with
 * the context's CurrentPage at that moment, so a test can check which message arrived and that
 * CurrentPage was already set when it did. Visible and Messages sum up the pages' state after each
 * action.
 */
#include <gtest/gtest.h>

#include <QTabBar>
#include <QWheelEvent>
#include <QTest>

#include <memory>
#include <vector>

#include "app/TabSheet.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

// A page that notes each message and the CurrentPage it saw when the message came.
class ProbePage : public PageWindow {
 public:
  explicit ProbePage(AppContext& ctx) : PageWindow(ctx, nullptr) {}
  // Reading CurrentPage inside the handler is what shows whether the sheet updated it before or
  // after sending the message.
  void OnUserMessage(int message) override { seen.push_back({message, ctx_.CurrentPage.load()}); }
  std::vector<std::pair<int, int>> seen;
};

class TabSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < PageCount; ++i) {
      pages.push_back(std::make_unique<ProbePage>(bench.ctx));
      // An ASSERT failure here ends SetUp, so the test body never runs with a partly filled sheet.
      ASSERT_TRUE(sheet.AddPage(QString("P%1").arg(i), pages.back().get(), 136 + i));
    }
    sheet.resize(729, 433);
    // The sheet's own Show and QWidget::show are both called, and the window must be exposed
    // before tab rectangles and page geometry hold real values for clicks and checks.
    sheet.Show();
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  }
  void Click(int tab) {
    QTest::mouseClick(sheet.TabBar(), Qt::LeftButton, {}, sheet.TabBar()->tabRect(tab).center());
  }
  int Visible() const {
    int shown = -1, count = 0;
    for (int i = 0; i < PageCount; ++i)
      if (pages[std::size_t(i)]->isVisible()) shown = i, ++count;
    // Gives the index of the only visible page; otherwise -1 - count, so no visible page gives -1
    // and two give -3, never a valid index.
    return count == 1 ? shown : -1 - count;
  }
  std::size_t Messages() const {
    std::size_t n = 0;
    for (auto& p : pages) n += p->seen.size();
    return n;
  }

  test::SimBench bench;
  TabSheet sheet{bench.ctx};
  std::vector<std::unique_ptr<ProbePage>> pages;
};

TEST_F(TabSheetTest, ShowsPageZeroAndRegistersFirstSeven) {
  EXPECT_EQ(Visible(), 0);
  EXPECT_EQ(bench.ctx.CurrentPage, 0);
  EXPECT_EQ(sheet.TabBar()->count(), PageCount);
  EXPECT_EQ(sheet.RegisteredPage(StartPageIndex), pages[StartPageIndex].get());
  EXPECT_EQ(sheet.RegisteredPage(VehiclePageIndex), nullptr);
  // Pages sit below the tab strip and fill the rest of the control.
  const QRect r = pages[0]->geometry();
  EXPECT_GT(r.top(), sheet.TabBar()->tabRect(0).bottom());
  EXPECT_EQ(r.right(), sheet.width() - 3);
}

TEST_F(TabSheetTest, AtMostSixteenPages) {
  std::vector<std::unique_ptr<ProbePage>> extra;
  // Fills the sheet up to kMaxPages; the next AddPage is refused and the count stays at the limit.
  for (int i = PageCount; i < TabSheet::kMaxPages; ++i) {
    extra.push_back(std::make_unique<ProbePage>(bench.ctx));
    EXPECT_TRUE(sheet.AddPage("x", extra.back().get(), 1));
  }
  ProbePage seventeenth(bench.ctx);
  EXPECT_FALSE(sheet.AddPage("17", &seventeenth, 1));
  EXPECT_EQ(sheet.PageCount(), TabSheet::kMaxPages);
  // An index past the last page yields nullptr rather than a page.
  EXPECT_EQ(sheet.Page(16), nullptr);
}

TEST_F(TabSheetTest, SetCurPageSwitchesSilently) {
  // Out-of-range indices return -1 and leave page 0 shown; a valid change returns the previous
  // page (0, then 3 when asked for 3 again), and no call sends any message.
  EXPECT_EQ(sheet.SetCurPage(PageCount), -1);
  EXPECT_EQ(sheet.SetCurPage(-1), -1);
  EXPECT_EQ(Visible(), 0);
  EXPECT_EQ(sheet.SetCurPage(3), 0);
  EXPECT_EQ(Visible(), 3);
  EXPECT_EQ(bench.ctx.CurrentPage, 3);
  EXPECT_EQ(sheet.TabBar()->currentIndex(), 3);
  EXPECT_EQ(sheet.SetCurPage(3), 3);
  EXPECT_EQ(Visible(), 3);
  EXPECT_EQ(Messages(), 0u);
}

TEST_F(TabSheetTest, ClickSendsReadOnlyToSetupPagesAfterCurrentPageIsSet) {
  // A zero entry means the tab's page must get no message at all; only tabs 1 to 6 expect a read.
  const int expected[PageCount] = {0, UM_CONTROLLER_READ, UM_MOTOR_READ, UM_ACCELERATOR_READ, UM_REVISE_READ,
                                   UM_BATTERY_READ, UM_START_READ, 0, 0, 0, 0, 0, 0, 0};
  // The order makes every click a real change of tab, ending back on tab 0, which must also stay
  // silent.
  for (int tab : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}) {
    // Clearing before each click makes the counts below belong to that click alone.
    for (auto& p : pages) p->seen.clear();
    Click(tab);
    EXPECT_EQ(Visible(), tab);
    EXPECT_EQ(bench.ctx.CurrentPage, tab);
    if (expected[tab]) {
      ASSERT_EQ(pages[std::size_t(tab)]->seen.size(), 1u) << tab;
      // The pair's second value equal to tab proves CurrentPage was set before the read went out.
      EXPECT_EQ(pages[std::size_t(tab)]->seen[0], std::make_pair(expected[tab], tab));
    }
    EXPECT_EQ(Messages(), expected[tab] ? 1u : 0u) << tab;
  }
}

TEST_F(TabSheetTest, ClickOnSelectedTabDoesNotReadAgain) {
  Click(1);
  // Clicking the tab that is already current changes nothing, so the page is read only once.
  Click(1);
  EXPECT_EQ(pages[1]->seen.size(), 1u);
}

TEST_F(TabSheetTest, KeyboardChangeShowsPageAndReads) {
  sheet.TabBar()->setFocus();
  QTest::keyClick(sheet.TabBar(), Qt::Key_Right);
  EXPECT_EQ(Visible(), 1);
  EXPECT_EQ(bench.ctx.CurrentPage, 1);
  ASSERT_EQ(pages[1]->seen.size(), 1u);
  EXPECT_EQ(pages[1]->seen[0].first, UM_CONTROLLER_READ);
}

TEST_F(TabSheetTest, WheelOverTheTabBarChangesNothing) {
  Click(2);
  const std::size_t before = Messages();
  const QPointF at = sheet.TabBar()->tabRect(2).center();
  // Three notches one way and one back, sent straight to the tab bar; neither the index nor the
  // page moves and no read is sent.
  for (int delta : {-120, -120, -120, 120}) {
    QWheelEvent wheel(at, sheet.TabBar()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(sheet.TabBar(), &wheel);
  }
  EXPECT_EQ(sheet.TabBar()->currentIndex(), 2);
  EXPECT_EQ(Visible(), 2);
  EXPECT_EQ(Messages(), before);
}

}  // namespace
}  // namespace zepra
