/*
 * Checks the help page's parameter table, which the tests find through its object name, along with
 * the labels around it. They cover the table's fixed texts, including full-width punctuation given
 * by code point, its blank rows and the added third column of field names and tooltips. They also
 * cover column widths and row heights that have to fit every text at the page's default size,
 * whole-row selection with no editing, and the title, version and picture labels. Each test builds
 * a fresh page on a simulator bench.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include "pages/HelpPage.h"
#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

struct HelpPageTest : ::testing::Test {
  // The list is looked up once, right after the page is built. It is null if no table has that
  // object name, which HeadingsAndColumnWidths asserts against.
  HelpPageTest() : page(b.ctx), list(page.findChild<QTableWidget*>("list1063")) {}
  // Dereferences the item without checking it, so it needs the list and that cell to exist.
  QString Cell(int row, int col) { return list->item(row, col)->text(); }

  test::SimBench b;
  HelpPage page;
  QTableWidget* list;
};

TEST_F(HelpPageTest, HeadingsAndColumnWidths) {
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rowCount(), 47);
  EXPECT_EQ(list->columnCount(), 3);  // the third names the page and field
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "      PARAMETER");
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "         EXPLANATION      ");
  // A quarter and two thirds of the 395-unit width, at 1.5 pixels a unit.
  EXPECT_EQ(list->columnWidth(0), 148);
  EXPECT_EQ(list->columnWidth(1), 394);
  EXPECT_EQ(list->geometry(), QRect(15, 18, 699, 289));  // wider, for the added column
}

TEST_F(HelpPageTest, BlankRowsAndSecondColumnOnlyRows) {
  // Eight rows are blank in both given columns, and four more have text only in the second.
  // Together they make the 12 first-column blanks counted below.
  for (int row : {1, 17, 23, 30, 32, 36, 42, 44}) {
    EXPECT_EQ(Cell(row, 0), " ") << row;
    EXPECT_EQ(Cell(row, 1), " ") << row;
  }
  for (int row : {38, 39, 40, 46}) {
    EXPECT_EQ(Cell(row, 0), " ") << row;
    EXPECT_GT(Cell(row, 1).trimmed().size(), 0) << row;
  }
  int blankInFirst = 0;
  for (int row = 0; row < list->rowCount(); ++row) blankInFirst += Cell(row, 0) == " ";
  EXPECT_EQ(blankInFirst, 12);
}

TEST_F(HelpPageTest, ExactTextsWithFullWidthCharacters) {
  struct Case {
    int row;
    QString parameter;
    QString explanation;
  };
  const QString lb(QChar(0x3010)), rb(QChar(0x3011)), colon(QChar(0xFF1A)), comma(QChar(0xFF0C)),
      stop(QChar(0x3002)), celsius(QChar(0x2103));
  const Case cases[] = {
      {0, lb + "Home:" + rb, "Main Window" + colon},
      {4, "Ic max(%):", "Continuous running current(input) is Imax*Ic max(%)."},
      {10, "+Nmax(rpm)", "Forward speed of the largest value."},
      {20, "Motor off(" + celsius + "):", "temperature of shutdown."},
      {24, lb + "Acceler Setup:" + rb, "Accelerator Setup" + colon},
      {31, lb + "Revise Setup:" + rb, "Current/Voltage modify" + colon + "(inside setup)"},
      {38, " ", "[Sampling(s)]: time" + stop + "[BEGIN]: Begin Record"},
      {39, " ", "[STOP]: interrupt" + stop + "[SAVE-DATA]: Save Record" + stop},
      {40, " ", "[LOAD-DATA]: Load Record "},
      {43, lb + "Exit:" + rb, "Program exit"},
      {45, "Note" + colon, "1. [COM1] default" + comma + "change from right arrowhead" + stop + "2. No setup"},
      {46, " ", " in motor rotate. 3. start-up after setup."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cell(c.row, 0), c.parameter) << c.row;
    EXPECT_EQ(Cell(c.row, 1), c.explanation) << c.row;
  }
  // No cell in the first two columns is longer than 63 characters.
  for (int row = 0; row < list->rowCount(); ++row)
    for (int col = 0; col < 2; ++col) EXPECT_LE(Cell(row, col).size(), 63) << row << "," << col;
}

TEST_F(HelpPageTest, ThirdColumnNamesTheFieldWhereARowCallsItOtherwise) {
  EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "FIELD ON ITS PAGE");
  EXPECT_EQ(Cell(5, 2), "Phase current runtime(S)");
  EXPECT_EQ(Cell(16, 2), "Battery: Current of feed back(A)");
  EXPECT_EQ(Cell(24, 2), "Accelerator page");
  // An empty third cell marks a row whose name matches its field. Such a row also has no tooltip
  // (checked below for row 12).
  EXPECT_EQ(Cell(12, 2), "");  // "Speed-I(%)" on its page too
  // The row's tooltip holds the entry as well.
  for (int col = 0; col < 3; ++col)
    EXPECT_EQ(list->item(7, col)->toolTip(), "50% speed limit voltage(V), 15% speed limit voltage(V)") << col;
  EXPECT_TRUE(list->item(12, 0)->toolTip().isEmpty());
}

// At the page's own size every text shows whole: one line in the given
// columns, wrapped within its row in the added one, and no sideways scrolling.
TEST_F(HelpPageTest, EveryTextFitsAtTheDefaultSize) {
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const QFontMetrics fm(list->font());
  // The item delegate's text margin on each side.
  const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  // A zero scroll maximum means the three columns fit in the viewport without horizontal
  // scrolling.
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(list->horizontalHeader()->length(), list->viewport()->width());
  for (int col = 0; col < 3; ++col) {
    const QString header = list->horizontalHeaderItem(col)->text();
    EXPECT_LE(fm.horizontalAdvance(header), list->columnWidth(col)) << header.toStdString();
  }
  for (int row = 0; row < list->rowCount(); ++row) {
    for (int col = 0; col < 2; ++col)
      EXPECT_LE(fm.horizontalAdvance(Cell(row, col)) + margin, list->columnWidth(col)) << row << "," << col;
    const QString place = Cell(row, 2);
    // The 1000-pixel height only bounds the measurement. The wrapped height is then compared with
    // the actual row height.
    const QRect wrapped = fm.boundingRect(QRect(0, 0, list->columnWidth(2) - margin, 1000), Qt::TextWordWrap, place);
    EXPECT_LE(wrapped.width(), list->columnWidth(2) - margin) << place.toStdString();
    EXPECT_LE(wrapped.height(), list->rowHeight(row)) << place.toStdString();
  }
  EXPECT_EQ(list->rowHeight(12), 18);  // rows without a long entry keep the given height
  EXPECT_GT(list->rowHeight(7), 18);   // two fields
}

TEST_F(HelpPageTest, WholeRowSelectionGridAndNoEditing) {
  EXPECT_TRUE(list->showGrid());
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  // A click in the second column, as the mouse would deliver it.
  const QPoint at = list->visualItemRect(list->item(5, 1)).center();
  // The events go to the viewport, the widget that receives mouse input in an item view. The press
  // carries the left button and the release carries none, matching a real click.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent ev(type, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                   type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &ev);
  }
  EXPECT_TRUE(list->selectionModel()->isRowSelected(5, QModelIndex()));
  // Three selected items means the whole row was selected, one item for each column, even though
  // only the second cell was clicked.
  EXPECT_EQ(list->selectedItems().size(), 3);
  for (int row = 0; row < list->rowCount(); ++row)
    for (int col = 0; col < 2; ++col)
      EXPECT_FALSE(list->item(row, col)->flags() & Qt::ItemIsEditable) << row << "," << col;
}

TEST_F(HelpPageTest, TitleVersionMakerAndPicture) {
  QStringList texts;
  for (QLabel* label : page.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Motor Controller Programmer"));
  EXPECT_TRUE(texts.contains(QStringLiteral("Version: ") + ZEPRA_VERSION));  // the build's project version
  EXPECT_EQ(texts.filter("ZEPRA").size(), 2);
  // Also looked up by object name. A null pixmap would mean the image was not loaded.
  auto* picture = page.findChild<QLabel*>("picture140");
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());
}

}  // namespace
}  // namespace zepra
