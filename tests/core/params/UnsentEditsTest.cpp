// Which values the controller does not hold yet, and the question before leaving a page.
#include <gtest/gtest.h>

#include "core/params/UnsentEdits.h"
#include "sim/SimulatedController.h"

namespace zepra {
namespace {

// Collects the base display text of the first n rows, giving a text set that leaves every row
// untouched.
std::vector<std::string> BaseTexts(const GroupEdits& e, std::size_t n) {
  std::vector<std::string> t;
  for (std::size_t i = 0; i < n; ++i) t.push_back(e.BaseText(i));
  return t;
}

TEST(UnsentEditsTest, RowsDifferWhenUpdateWouldSendOtherBytes) {
  const auto rows = ControllerGroup().rows;
  GroupEdits edits(rows);
  // Before any Load there is no base, so no row is unsent whatever the texts say.
  EXPECT_EQ(UnsentRows(edits, rows, std::vector<std::string>(rows.size(), "1")), std::vector<bool>(rows.size()))
      << "nothing is unsent before a read";
  edits.Load(SimulatedController::Factory(Cmd::ControllerRead));
  const std::vector<std::string> base = BaseTexts(edits, rows.size());
  ASSERT_EQ(base[0], "200");   // Bus max current(A), 2000 tenths
  ASSERT_EQ(base[10], "5");    // Speed-I(%), 55 tenths shown truncated

  struct Case {
    const char* what;
    std::size_t row;
    const char* text;
    bool spun;
    bool unsent;
  };
  // A row is unsent when Update would send different bytes. "200.0 A" encodes like "200", so it is
  // not unsent, but a text that cannot be encoded always counts. "5.5" encodes to the stored 55
  // tenths, while a spun "5" goes out as 50.
  const Case cases[] = {
      {"as read", 0, "200", false, false},
      {"a new value", 0, "250", false, true},
      {"the same value written otherwise", 0, "200.0 A", false, false},
      {"a text that cannot be sent", 0, "72,5", false, true},
      {"typed to the stored tenths", 10, "5.5", false, false},
      {"spun back to the shown value: goes out as 50, not 55", 10, "5", true, true},
  };
  for (const Case& c : cases) {
    // Each case works on a copy, so a spin mark from one case never reaches the next.
    GroupEdits e = edits;
    if (c.spun) e.MarkSpun(c.row);
    std::vector<std::string> texts = base;
    texts[c.row] = c.text;
    std::vector<bool> expected(rows.size(), false);
    expected[c.row] = c.unsent;
    EXPECT_EQ(UnsentRows(e, rows, texts), expected) << c.what;
  }
}

TEST(UnsentEditsTest, OptionCodesCountButTheVersionAndSpareByteDoNot) {
  const std::vector<std::uint8_t> motor = SimulatedController::Factory(Cmd::MotorRead);
  std::vector<std::uint8_t> sent = motor;
  EXPECT_EQ(UnsentOptions(MotorGroup(), motor, sent), 0);
  sent[MotorGroup().Field("motor_type")->infoOffset] = 2;
  EXPECT_EQ(UnsentOptions(MotorGroup(), motor, sent), 1);

  const std::vector<std::uint8_t> start = {0, 1, 2, 3, 7, 9};
  // Bytes 0, 1 and 5 differ, but the count is 2: the Start group's last byte does not count.
  EXPECT_EQ(UnsentOptions(StartGroup(), start, std::vector<std::uint8_t>{1, 0, 2, 3, 7, 0}), 2);
  EXPECT_EQ(UnsentOptions(BatteryGroup(), start, std::vector<std::uint8_t>{9, 9, 9, 9}), 0);

  // With nothing unsent the caption is unchanged; otherwise the count is appended in parentheses.
  EXPECT_EQ(UpdateCaption("Update", 0), "Update");
  EXPECT_EQ(UpdateCaption("Update", 3), "Update (3 unsent)");
}

TEST(UnsentEditsTest, LeaveQuestionOffersWriteOnlyWhereThePageCanWrite) {
  RecordingNotifier n;
  struct Case {
    bool canWrite;
    int choice;
    LeaveChoice expected;
  };
  // The choice indexes the buttons offered: Write, Discard, Stay when the page can write, and
  // Discard, Stay otherwise. -1, a dismissed question, always means Stay.
  const Case cases[] = {
      {true, 0, LeaveChoice::Write},    {true, 1, LeaveChoice::Discard},  {true, 2, LeaveChoice::Stay},
      {true, -1, LeaveChoice::Stay},    {false, 0, LeaveChoice::Discard}, {false, 1, LeaveChoice::Stay},
      {false, -1, LeaveChoice::Stay},
  };
  for (const Case& c : cases) {
    n.SetChoice(c.choice);
    EXPECT_EQ(AskLeave(n, MotorGroup(), 2, c.canWrite), c.expected) << c.canWrite << " " << c.choice;
  }
  EXPECT_EQ(n.Questions().front(),
            "Values not written: The Motor page has 2 values that the controller does not hold yet.\n"
            "Write them now, discard them, or stay on the page? [Write now|Discard|Stay]");
  // The last question, asked with canWrite false, offers only Discard and Stay.
  EXPECT_EQ(n.Questions().back().substr(n.Questions().back().find('[')), "[Discard|Stay]");
}

}  // namespace
}  // namespace zepra
