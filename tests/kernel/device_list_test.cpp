// The device list as the real kernel gives it: hidraw nodes made by usbhid (for the gadget) or by
// uhid, their report descriptors read back by the kernel, and the USB strings of the gadget.
#include <regex>

#include "kernel_guest.h"
#include "sim/kernel/corvane_report_descriptor.h"
#include "sim/kernel/uhid_face.h"

namespace kerneltest {
namespace {

// The tests take the kind of device from GetParam, so each runs once per kind listed at the end.
class KernelDeviceList : public ::testing::TestWithParam<sim::TKernelFaceKind> {
 protected:
  void SetUp() override { TAVIK_REQUIRE_KERNEL_GUEST(); }
};

TEST_P(KernelDeviceList, ListsTheCorvaneWithItsPathAndReportLengths) {
  TWatchedPlatform watch;
  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "list");
  ASSERT_FALSE(corvane.Path.empty());
  // An example that matches is /dev/hidraw3#vid_16d0&pid_05c2#0003:16d0:05c2.000a. The last four
  // digits tell apart devices with the same numbers.
  EXPECT_TRUE(std::regex_match(
      corvane.Path, std::regex(R"(/dev/hidraw[0-9]+#vid_16d0&pid_05c2#0003:16d0:05c2\.[0-9a-f]{4})")))
      << corvane.Path;
  // Comparing the whole list also catches a Corvane left over from an earlier test.
  EXPECT_EQ(watch.CorvanePaths(), std::vector<std::string>{corvane.Path});

  auto link = OpenLink(watch.Platform, corvane.Path);
  // 64 data bytes and one in front for the report number.
  EXPECT_EQ(link->Capabilities().InputReportByteLength, 65);
  EXPECT_EQ(link->Capabilities().OutputReportByteLength, 65);
  if (GetParam() == sim::TKernelFaceKind::kfUsbGadget) {
    // uhid devices have no USB device beneath them, hence no USB strings.
    EXPECT_EQ(link->ReadManufacturerStr(), "Varlow");
    EXPECT_EQ(link->ReadProductStr(), "Corvane");
    EXPECT_EQ(link->ReadSerialNumberStr(), "0001");
  }
}

TEST_P(KernelDeviceList, PassesOverAnotherHidDeviceBesideTheCorvane) {
  TWatchedPlatform watch;
  sim::TKernelHidIdentity keyboardIdentity;
  keyboardIdentity.VendorID = 0x046D;
  keyboardIdentity.ProductID = 0xC31C;
  keyboardIdentity.Product = "Keyboard";
  keyboardIdentity.ReportDescriptor = sim::KeyboardReportDescriptor();
  sim::TUhidFace keyboard(keyboardIdentity);
  // Counted before plugging, so that the wait below skips earlier arrivals and returns the
  // keyboard's.
  const std::size_t arrivals = watch.CountOf(usb::kDeviceArrival);
  ASSERT_TRUE(keyboard.Plug()) << keyboard.Error();
  const std::string keyboardPath = watch.WaitForNotice(usb::kDeviceArrival, arrivals);
  EXPECT_NE(keyboardPath.find("#vid_046d&pid_c31c#"), std::string::npos) << keyboardPath;

  TPluggedCorvane corvane = PlugCorvane(watch, GetParam(), "beside");
  const std::vector<std::string> all = watch.Paths();
  // Makes sure the keyboard is still listed; otherwise the search below would have nothing to pass
  // over.
  EXPECT_NE(std::find(all.begin(), all.end(), keyboardPath), all.end());

  usb::THidUsb search(nullptr, watch.Platform);
  search.SetVendorID(0x16D0);
  search.SetProductID(0x05C2);
  std::vector<std::string> found;
  int index = 0;
  std::string name;
  // The loop stops at the first index that yields nothing. The index must therefore count matching
  // devices alone: if the keyboard took up index 0 and were refused, the Corvane behind it would
  // not be found.
  while (search.GetDeviceList(index, name)) {
    found.push_back(name);
    ++index;
  }
  EXPECT_EQ(found, std::vector<std::string>{corvane.Path});
}

// The last argument turns the parameter into the end of the test's name, Gadget or Uhid, instead
// of a number.
INSTANTIATE_TEST_SUITE_P(Faces, KernelDeviceList,
                         ::testing::Values(sim::TKernelFaceKind::kfUsbGadget, sim::TKernelFaceKind::kfUhid),
                         [](const auto& aInfo) { return std::string(FaceName(aInfo.param)); });

}  // namespace
}  // namespace kerneltest
