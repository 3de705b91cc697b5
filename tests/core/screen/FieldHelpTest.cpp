// Field explanations: the Help rows they quote, and the Help rows' pointers back to the pages.
#include <gtest/gtest.h>

#include <set>

#include "core/screen/FieldHelp.h"
#include "core/screen/HelpRows.h"
#include "core/screen/PageTable.h"
#include "core/screen/WindowTitle.h"

namespace zepra {
namespace {

// For each page with a parameter group, each row's edit id must find a FieldHelp with the same
// label and Edit kind; pages without a group are skipped.
TEST(FieldHelpTest, EveryParameterRowOfEveryGroupIsExplained) {
  for (int page = 0; page < PageCount; ++page) {
    const ParamGroup* group = PageAt(page).Group();
    if (!group) continue;
    for (const ParamRow& row : group->rows) {
      const FieldHelp* f = FindFieldHelp(page, row.editId);
      ASSERT_NE(f, nullptr) << PageAt(page).title << " " << row.label;
      EXPECT_STREQ(f->field, row.label);
      EXPECT_EQ(f->kind, FieldKind::Edit);
    }
  }
  // Nothing points past the Help page's rows, and every entry says something.
  std::set<std::pair<int, int>> seen;
  // Each entry points inside the Help rows; a negative row is allowed only with a note; and
  // set::insert returns false on a repeated page and control pair, which fails the check.
  for (const FieldHelp& f : FieldHelps()) {
    EXPECT_LT(f.helpRow, int(HelpRows().size())) << f.field;
    EXPECT_TRUE(f.helpRow >= 0 || f.note) << f.field;
    EXPECT_TRUE(seen.insert({f.page, f.controlId}).second) << "twice: " << f.field;
  }
}

// HelpRowPlace gives text only where the Help row calls the field differently, lists several
// fields, or names a page or the toolbar; it is empty for same-named rows, rows without a field,
// and rows -1 and 47.
TEST(FieldHelpTest, HelpRowsNameTheirPageAndFieldWhereCalledDifferently) {
  const std::pair<int, const char*> cases[] = {
      {3, "Bus max current(A)"},
      {5, "Phase current runtime(S)"},
      {7, "50% speed limit voltage(V), 15% speed limit voltage(V)"},
      {16, "Battery: Current of feed back(A)"},  // listed under the Controller
      {19, "Motor pole pairs"},
      {22, "Fan contactor coil_PIN4(V), Reverse contactor coil_PIN5(V)"},
      {29, "Threshold(mv)"},
      {2, "Controller page"},
      {24, "Accelerator page"},
      {43, "Toolbar: Exit"},
      // Same name on the page (case and colon aside), or no field at all.
      {12, ""}, {27, ""}, {25, ""}, {34, ""}, {38, ""}, {40, ""}, {4, ""}, {1, ""}, {45, ""},
  };
  for (auto [row, place] : cases) EXPECT_EQ(HelpRowPlace(row), place) << row;
  EXPECT_EQ(HelpRowPlace(-1), "");
  EXPECT_EQ(HelpRowPlace(47), "");
}

// A tooltip is the quoted help text, then the unit, range and spin step, or for a button what it
// sends, then the Help row's name and heading in quotes.
TEST(FieldHelpTest, TooltipQuotesTheRowAndGivesUnitRangeAndStep) {
  EXPECT_EQ(FieldTooltip(*FindFieldHelp(ControllerPageIndex, 1021)),
            "The maximum current duration.\n"
            "Unit: s. Accepts 0 to 255; the spin steps by 1.\n"
            "Help page: \"Ic runtime(s):\" under \"【Controller Setup:】\".");
  EXPECT_EQ(FieldTooltip(*FindFieldHelp(VehiclePageIndex, 1030)),
            "Gear ratio value.\n"
            "Motor turns per wheel turn, kept by this program; saved in \"radio.sav\".\n"
            "A plain number. Accepts 0.01 to 655.35; the spin steps by 0.01.\n"
            "Help page: \"Gear ratio:\" under \"【Vehicle Setup:】\".");
  // A button says what it sends; no range.
  EXPECT_EQ(FieldTooltip(*FindFieldHelp(AcceleratorPageIndex, 1060)), "Index adjust set.\nSent as adjust mode 2.\n"
                                                                      "Help page: \"Index adjust:\" under "
                                                                      "\"【Acceler Setup:】\".");
}

TEST(WindowTitleTest, LinkStateThenFirmwareOnceRead) {
  // An empty link state leaves just the colon; the firmware's minor number is padded to two
  // digits, so 3 and 7 give "3.07".
  EXPECT_EQ(WindowTitle("", std::nullopt), "Motor Control System:");
  EXPECT_EQ(WindowTitle("USB connected", std::nullopt), "Motor Control System: USB connected");
  EXPECT_EQ(WindowTitle("USB connected", FirmwareVersion{3, 7}), "Motor Control System: USB connected, firmware 3.07");
  EXPECT_EQ(WindowTitle("USB connected", FirmwareVersion{12, 10}),
            "Motor Control System: USB connected, firmware 12.10");
}

}  // namespace
}  // namespace zepra
