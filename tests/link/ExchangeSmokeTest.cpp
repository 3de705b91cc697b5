/*
 * Runs one read of the controller group through the link of a simulator bench. It checks that the
 * first attempt is answered and that the info bytes equal the simulator's factory values.
 */
#include <gtest/gtest.h>

#include "tests/support/SimFixture.h"

namespace zepra {
namespace {

TEST(ExchangeSmokeTest, ReadsControllerGroupFromSimulator) {
  test::SimBench b;
  const ReportBuffer req = BuildRequest(Cmd::ControllerRead);
  std::array<std::uint8_t, 64> resp{};
  const auto r = b.link.Exchange(req, 9, resp, ResponseFrameLength(Cmd::ControllerRead), ExchangeMode::Read);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.attempts, 1);
  const auto factory = SimulatedController::Factory(Cmd::ControllerRead);
  EXPECT_TRUE(std::equal(factory.begin(), factory.end(), resp.begin() + INFO));
}

}  // namespace
}  // namespace zepra
