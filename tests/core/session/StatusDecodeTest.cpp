/*
 * Checks DecodeStatus, which turns a status block of kStatusInfoSize bytes plus a wheel size and
 * gear ratio into the numbers and display texts of a TelemetrySample. Tests start from kReference,
 * change one 16-bit word with Put or single bytes, and compare fields; some decode twice into one
 * sample to see which fields are kept and which are rewritten.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "core/screen/StatusWords.h"

namespace zepra {
namespace {

using Info = std::array<std::uint8_t, kStatusInfoSize>;

// A status of round values: 1500 rpm, 50.0 V, -10.0 A, 30 C, 10 h, 60 C, 256.0 A phase.
constexpr Info kReference = {0x05, 0xDC, 0x01, 0xF4, 0xFF, 0x9C, 0x01, 0x2C, 0x00, 0x0A, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x58, 0x01, 0x00};

// Writes the word high byte first; negatives are passed as 0x10000 minus the magnitude, so 0xFC18
// (65536 - 1000) stores 0xFC then 0x18 and decodes as -1000.
void Put(Info& info, std::size_t at, int word) {
  info[at] = std::uint8_t((word >> 8) & 0xFF);
  info[at + 1] = std::uint8_t(word & 0xFF);
}

// Each call decodes into a fresh sample, with the wheel 50.0 and ratio 10.25 that the expected
// speeds assume.
TelemetrySample Decode(const Info& info, double wheel = 50.0, double ratio = 10.25) {
  TelemetrySample s;
  DecodeStatus(info, wheel, ratio, s);
  return s;
}

TEST(StatusDecodeTest, ReferenceFrame) {
  const TelemetrySample s = Decode(kReference);
  EXPECT_EQ(s.NoData, 0);
  EXPECT_EQ(s.RpmText, "1500");
  // Matches 1500 / 10.25 ≈ 146.3 turns a minute on a 50 cm wheel: 146.3 × 1.571 m × 60 / 1000 ≈
  // 13.79 km/h, printed as 13.8.
  EXPECT_EQ(s.SpeedText, "13.8");
  EXPECT_EQ(s.VoltageText, "50.0");
  EXPECT_EQ(s.CurrentText, "-10.0");
  EXPECT_EQ(s.ControllerTempText, "30");
  EXPECT_EQ(s.TotalDuration, 100);
  EXPECT_TRUE(s.Faults.empty());
  EXPECT_EQ(s.MotorTempText, "60");
  EXPECT_EQ(s.MotorTemp, 60);
  // PhaseCurrent holds tenths of an ampere: 256.0 A is 2560.
  EXPECT_EQ(s.PhaseCurrent, 2560);
  EXPECT_EQ(s.Cruise + s.Reverse + s.Brake + s.MixDrive, 0);
}

struct TextCase {
  const char* name;
  std::size_t offset;
  int word;
  std::function<std::string(const TelemetrySample&)> field;
  std::string expected;
};

TEST(StatusDecodeTest, DisplayRules) {
  const auto rpm = [](const TelemetrySample& s) { return s.RpmText; };
  const auto speed = [](const TelemetrySample& s) { return s.SpeedText; };
  const auto volts = [](const TelemetrySample& s) { return s.VoltageText; };
  const auto amps = [](const TelemetrySample& s) { return s.CurrentText; };
  const auto ctemp = [](const TelemetrySample& s) { return s.ControllerTempText; };
  const auto mtemp = [](const TelemetrySample& s) { return s.MotorTempText + "/" + std::to_string(s.MotorTemp); };
  // A value of 1000 tenths drops its decimal (100) while 999 keeps it (99.9); 0x7FFF shows as ---
  // except for current, where it is an ordinary 3277. Temperatures are cut toward zero, so -15
  // gives -1, not -2; rpm is padded to four characters.
  const TextCase cases[] = {
      {"voltage 1000", 2, 1000, volts, "100"},
      {"voltage 999", 2, 999, volts, "99.9"},
      {"voltage n/a", 2, 0x7FFF, volts, "---"},
      {"current -1000", 4, 0xFC18, amps, "-100"},
      {"current -999", 4, 0x10000 - 999, amps, "-99.9"},
      {"current 999", 4, 999, amps, "99.9"},
      {"current 1000", 4, 1000, amps, "100"},
      {"current 0x7FFF has no mark", 4, 0x7FFF, amps, "3277"},
      {"ctemp 9", 6, 9, ctemp, "0"},
      {"ctemp -9", 6, 0x10000 - 9, ctemp, "0"},
      {"ctemp -10", 6, 0x10000 - 10, ctemp, "-1"},
      {"ctemp -15 toward zero", 6, 0x10000 - 15, ctemp, "-1"},
      {"ctemp n/a", 6, 0x7FFF, ctemp, "---"},
      {"rpm 150", 0, 150, rpm, " 150"},
      {"rpm n/a", 0, 0x7FFF, rpm, "---"},
      {"rpm n/a empties speed", 0, 0x7FFF, speed, ""},
      {"mtemp 9 keeps MotorTemp", 18, 9, mtemp, "0/0"},
      {"mtemp -10", 18, 0x10000 - 10, mtemp, "-1/-1"},
      {"mtemp 3015", 18, 3015, mtemp, "301/301"},
      {"mtemp n/a", 18, 0x7FFF, mtemp, "---/0"},
  };
  for (const TextCase& c : cases) {
    Info info = kReference;
    Put(info, c.offset, c.word);
    EXPECT_EQ(c.field(Decode(info)), c.expected) << c.name;
  }
}

// Setting words 8 and 20 to 0x7FFF in a sample already holding the reference values leaves
// TotalDuration and PhaseCurrent at their earlier numbers rather than clearing them.
TEST(StatusDecodeTest, NotAvailableKeepsLastNumbers) {
  TelemetrySample s = Decode(kReference);
  Info info = kReference;
  Put(info, 8, 0x7FFF);
  Put(info, 20, 0x7FFF);
  DecodeStatus(info, 50.0, 10.25, s);
  EXPECT_EQ(s.TotalDuration, 100);
  EXPECT_EQ(s.PhaseCurrent, 2560);
}

TEST(StatusDecodeTest, SpeedFollowsWheelAndRatio) {
  // A 52.5 cm wheel at ratio 10: 150 turns × 1.649 m × 60 / 1000 ≈ 14.84, printed as 14.8.
  EXPECT_EQ(Decode(kReference, 52.5, 10.0).SpeedText, "14.8");
  // A ratio of 0 from a short settings file must not print "inf".
  EXPECT_EQ(Decode(kReference, 50.0, 0.0).SpeedText, "---");
}

TEST(StatusDecodeTest, FaultTableInOrder) {
  struct FaultCase {
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    std::vector<std::string> faults;
    int mixDrive;
  };
  // Expected names follow the decoder's table order, not byte order. A set byte 11 hides the 50%
  // limit of byte 12 value 0x05; value 0x06 gives the 15% limit and sets MixDrive; values 1 and 2
  // at byte 10, and 1 and 9 at byte 13, give the same fault.
  const FaultCase cases[] = {
      {{{11, 1}, {12, 0x05}}, {"Low Voltage Shutdown"}, 0},
      {{{12, 0x05}}, {"Voltage low limited speed 50%"}, 0},
      {{{12, 0x06}}, {"Voltage low limited speed 15%"}, 1},
      {{{14, 0xFF}},
       {"Temperature High of Controller Current Limited", "Temperature High of Motor Current Limited",
        "Current Shutdown of DC Contractor1(PIN3)", "Current Shutdown of DC Contractor2(PIN4)",
        "Current Shutdown of DC Contractor3(PIN5)"},
       0},
      {{{10, 2}, {11, 1}, {13, 9}, {15, 1}, {16, 3}, {17, 0x80}},
       {"High Voltage Shutdown", "Low Voltage Shutdown", "Temperature High of Controller Shutdown",
        "Motor Hall Error", "Phase Current Over Shutdown", "Stall of Motor Shutdown",
        "Accelerator Output Voltage High Shutdown(PIN7)"},
       0},
      {{{10, 1}, {12, 0x01}, {13, 1}},
       {"High Voltage Shutdown", "Voltage low limited speed 50%", "Temperature High of Controller Shutdown"},
       0},
  };
  for (const FaultCase& c : cases) {
    Info info = kReference;
    for (auto [at, value] : c.bytes) info[at] = value;
    const TelemetrySample s = Decode(info);
    EXPECT_EQ(s.Faults, c.faults);
    EXPECT_EQ(s.MixDrive, c.mixDrive);
  }
}

// Byte 14 at 0xFF sets the three switch flags along with its five faults; decoding kReference into
// the same sample must clear them all, unlike the numbers kept in NotAvailableKeepsLastNumbers.
TEST(StatusDecodeTest, SwitchBitsAndFaultsAreRewrittenEachTime) {
  Info info = kReference;
  info[14] = 0xFF;
  TelemetrySample s = Decode(info);
  EXPECT_EQ(s.Cruise, 1);
  EXPECT_EQ(s.Reverse, 1);
  EXPECT_EQ(s.Brake, 1);
  DecodeStatus(kReference, 50.0, 10.25, s);
  EXPECT_EQ(s.Cruise + s.Reverse + s.Brake, 0);
  EXPECT_TRUE(s.Faults.empty());
}

}  // namespace
}  // namespace zepra
