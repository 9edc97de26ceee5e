// Arrival and removal notices through udevd's monitor, from real add and remove events.
#include "kernel_guest.h"

namespace kerneltest {
namespace {

class KernelNotices : public ::testing::TestWithParam<sim::TKernelFaceKind> {
 protected:
  void SetUp() override { TAVIK_REQUIRE_KERNEL_GUEST(); }
  TWatchedPlatform watch;
};

TEST_P(KernelNotices, ArrivalAndRemovalNameTheListedPath) {
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "notice");
  ASSERT_FALSE(corvane.Path.empty());
  EXPECT_EQ(watch.CorvanePaths(), std::vector<std::string>{corvane.Path});
  UnplugCorvane(watch, corvane);  // expects the removal with the arrival's path
  EXPECT_TRUE(watch.CorvanePaths().empty());
}

// By the time the removal comes, the HID device and the USB device above the node are gone: the path
// cannot come from them.
TEST_P(KernelNotices, RemovalOfANodeNeverListedCarriesItsPath) {
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "unlisted");
  ASSERT_FALSE(corvane.Path.empty());
  TWatchedPlatform fresh;  // started after the arrival; never lists anything
  corvane.Corvane->Unplug();
  EXPECT_TRUE(fresh.WaitForNoticeOf(usb::kDeviceRemoveComplete, corvane.Path))
      << "the removal of a node never listed did not name " << corvane.Path;
  EXPECT_TRUE(watch.WaitForNoticeOf(usb::kDeviceRemoveComplete, corvane.Path));
}

TEST_P(KernelNotices, ReplugReusesTheNodeNumberUnderANewPath) {
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "replug");
  ASSERT_FALSE(corvane.Path.empty());
  const std::string first = corvane.Path;
  UnplugCorvane(watch, corvane);
  const std::string second = ReplugCorvane(watch, corvane);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(NodeOf(second), NodeOf(first)) << "the kernel handed out another hidraw number";
  EXPECT_NE(second, first) << "a new device must have a new path";
  EXPECT_EQ(watch.CorvanePaths(), std::vector<std::string>{second});

  // The old path must not open the new device; the new path works.
  usb::THidUsb stale(nullptr, watch.Platform);
  EXPECT_FALSE(stale.Open(first));
  auto link = OpenLink(watch.Platform, second);
  ASSERT_TRUE(link->Connected());
  std::array<std::uint8_t, 64> identify{2, 0x01};
  std::array<std::uint8_t, 64> answer{};
  std::uint16_t size = 0;
  EXPECT_TRUE(
      link->WriteAndRead(1, identify.data(), identify.size(), 1, answer.data(), answer.size(), size, 5000));
  EXPECT_EQ(answer[1], 0x01);

  UnplugCorvane(watch, corvane);
}

INSTANTIATE_TEST_SUITE_P(Faces, KernelNotices,
                         ::testing::Values(sim::TKernelFaceKind::kfUsbGadget, sim::TKernelFaceKind::kfUhid),
                         [](const auto& aInfo) { return std::string(FaceName(aInfo.param)); });

TEST(KernelNoticesTwoCorvanes, EachNoticeNamesItsOwnCorvane) {
  TAVIK_REQUIRE_KERNEL_GUEST();
  TWatchedPlatform watch;
  sim::TSimulatedCorvaneConfig second;
  second.Device.SerialNumber = u"0002";
  TPluggedCorvane one = PlugCorvane(watch, sim::TKernelFaceKind::kfUsbGadget, "one");
  TPluggedCorvane two = PlugCorvane(watch, sim::TKernelFaceKind::kfUsbGadget, "two", second);
  ASSERT_FALSE(one.Path.empty());
  ASSERT_FALSE(two.Path.empty());
  EXPECT_NE(one.Path, two.Path);
  std::vector<std::string> listed = watch.CorvanePaths();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected{one.Path, two.Path};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  auto linkTwo = OpenLink(watch.Platform, two.Path);
  EXPECT_EQ(linkTwo->ReadSerialNumberStr(), "0002");

  UnplugCorvane(watch, one);
  EXPECT_EQ(watch.CorvanePaths(), std::vector<std::string>{two.Path});
  EXPECT_TRUE(linkTwo->Connected());
  UnplugCorvane(watch, two);
}

}  // namespace
}  // namespace kerneltest
