#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "link/HidLink.h"
#include "link/HidapiDevice.h"

namespace zepra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A vendor-defined device with one 64-byte input and one 64-byte output report, like the controller.
const Bytes kController = {
    0x06, 0x00, 0xFF,  // usage page (vendor)
    0x09, 0x01,        // usage
    0xA1, 0x01,        // collection (application)
    0x19, 0x01, 0x29, 0x40, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08,        // report size 8
    0x95, 0x40,        // report count 64
    0x81, 0x00,        // input
    0x19, 0x01, 0x29, 0x40,
    0x91, 0x00,        // output
    0xC0,              // end collection
};

TEST(ReportDescriptorTest, ControllerLikeDescriptor) {
  const auto l = ReportLengthsFromDescriptor(kController);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->input, 65);
  EXPECT_EQ(l->output, 65);
}

TEST(ReportDescriptorTest, NumberedReportsGiveTheLongestPlusTheIdByte) {
  const Bytes desc = {
      0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,  // id 1: 8 bytes in
      0x85, 0x02, 0x95, 0x20, 0x81, 0x02,              // id 2: 32 bytes in
      0x75, 0x01, 0x95, 0x05, 0x91, 0x02,              // id 2: 5 bits out
      0xA4, 0x95, 0x40, 0xB4,                          // push, count 64, pop: count back to 5
      0x91, 0x02,                                      // id 2: 5 more bits out
      0xFE, 0x02, 0x10, 0xAA, 0xBB,                    // a long item, skipped
      0xB1, 0x02,                                      // feature: not counted
  };
  const auto l = ReportLengthsFromDescriptor(desc);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->input, 33);
  EXPECT_EQ(l->output, 3);
}

TEST(ReportDescriptorTest, EmptyOrCutDescriptorsNeverReadPastTheEnd) {
  EXPECT_FALSE(ReportLengthsFromDescriptor({}));
  EXPECT_FALSE(ReportLengthsFromDescriptor(Bytes{0xA1, 0x01, 0xC0}));
  // Every prefix, in an exact-size buffer for the address sanitizer.
  for (std::size_t len = 0; len < kController.size(); ++len) {
    const Bytes cut(kController.begin(), kController.begin() + std::ptrdiff_t(len));
    // The input item is complete from 22 bytes on.
    EXPECT_EQ(ReportLengthsFromDescriptor(cut).has_value(), len >= 22) << len;
  }
  EXPECT_FALSE(ReportLengthsFromDescriptor(Bytes{0xFE}));
  EXPECT_FALSE(ReportLengthsFromDescriptor(Bytes{0xFE, 0xFF}));
  EXPECT_FALSE(ReportLengthsFromDescriptor(Bytes{0x27, 0x01, 0x02}));  // 4-byte item cut short
  // Huge sizes do not wrap around to small lengths.
  const auto huge = ReportLengthsFromDescriptor(Bytes{0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02});
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->input, 0xFFFF);
}

TEST(HidapiDeviceTest, ClosedDeviceRefusesCalls) {
  HidapiDevice dev;
  EXPECT_FALSE(dev.Open("/dev/zepra-no-such-node"));
  EXPECT_FALSE(dev.IsOpen());
  EXPECT_FALSE(dev.Attributes());
  std::array<std::uint8_t, 65> report{};
  EXPECT_FALSE(dev.Write(report));
  EXPECT_EQ(dev.Read(report, 0), -1);
  dev.Close();
}

TEST(HidapiDeviceTest, FailedOpenKeepsTheLibrarysReasonAndAsksTheNode) {
  HidapiDevice dev;
  ASSERT_FALSE(dev.Open("/dev/zepra-no-such-node"));
  const DeviceFailure missing = dev.LastFailure();
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_NE(missing.reason.find("zepra-no-such-node"), std::string::npos) << missing.reason;

  // A node only its owner may open: the permission bits and, for anyone
  // but root, EACCES come from the node itself.
  const auto node = std::filesystem::temp_directory_path() / ("zepra-node-" + std::to_string(getpid()));
  std::ofstream(node).put('x');
  ASSERT_EQ(chmod(node.c_str(), 0400), 0);
  const DeviceFailure f = OpenFailureOf(node, "from the library");
  EXPECT_EQ(f.mode, 0400u);
  EXPECT_EQ(f.reason, "from the library");
  EXPECT_EQ(f.error, geteuid() == 0 ? 0 : EACCES);
  std::filesystem::remove(node);
}

TEST(HidapiDeviceTest, LinkOnTheRealLibraryWithoutController) {
  HidapiDevice dev;
  // Whatever this machine has, none of it is taken for a controller unless it is one.
  for (const DeviceEntry& e : dev.Enumerate(StandardModel().VendorId(), StandardModel().ProductId())) {
    EXPECT_EQ(e.vendorId, StandardModel().VendorId());
    EXPECT_EQ(e.productId, StandardModel().ProductId());
  }
  if (!dev.Enumerate(StandardModel().VendorId(), StandardModel().ProductId()).empty()) GTEST_SKIP() << "a controller is attached";
  HidLink link(dev, 1);
  EXPECT_FALSE(link.Connect());
  std::array<std::uint8_t, 64> response{};
  const ExchangeResult r =
      link.Exchange(BuildRequest(Cmd::StartRead), 9, response, 15, ExchangeMode::Read, 2);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.attempts, 2);
  EXPECT_FALSE(link.Connected());
  EXPECT_EQ(link.Diagnosis().state, LinkState::NotFound);
}

}  // namespace
}  // namespace zepra
