#include <gtest/gtest.h>

#include "link/Frame.h"

namespace zepra {
namespace {

TEST(FrameTest, StatusRequestBytes) {
  const ReportBuffer r = BuildRequest(Cmd::StatusRead);
  const std::uint8_t expected[] = {0x00, 0x81, 0x7E, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFC, 0x0D};
  for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(r[i], expected[i]) << i;
  for (std::size_t i = sizeof expected; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << i;
}

}  // namespace
}  // namespace zepra
