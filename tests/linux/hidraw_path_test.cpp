/*
 * Checks the text that names a hidraw device, made of node, vendor and product IDs, and HID
 * device, separated by #. Formatting and parsing are tested as a pair, and parsing must also turn
 * down text that is close to the form but not of it. The same IDs are further read from a HID_ID
 * value and from the directory names in a sysfs path, which can rebuild the whole path when the
 * HID device itself is gone. The tests work on text alone and need no device.
 */
#include "link/linux/hidraw_path.h"

#include <gtest/gtest.h>

#include <string>

namespace usb {
namespace {

TEST(HidrawPath, FormatsLowerCaseIdsAndHidDevice) {
  // The IDs keep their leading zeros, so 0x05C2 becomes 05c2 and not 5c2, and the capitals in the
  // HID device name are lowered too.
  const std::string path = FormatHidrawPath({"/dev/hidraw3", 0x16D0, 0x05C2, "0003:16D0:05C2.000A"});
  EXPECT_EQ(path, "/dev/hidraw3#vid_16d0&pid_05c2#0003:16d0:05c2.000a");
  // The link finds its device by this text.
  EXPECT_NE(path.find("#vid_16d0&pid_05c2#"), std::string::npos);
}

TEST(HidrawPath, ParsesWhatItFormats) {
  // The HID device is in lower case here because formatting lowers it; capitals would not come
  // back as they were. Product 0x0001 checks the padding to four digits on the way out and back.
  const THidrawPath original{"/dev/hidraw12", 0xABCD, 0x0001, "0005:abcd:0001.0003"};
  const auto parsed = ParseHidrawPath(FormatHidrawPath(original));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->DevNode, original.DevNode);
  EXPECT_EQ(parsed->VendorId, original.VendorId);
  EXPECT_EQ(parsed->ProductId, original.ProductId);
  EXPECT_EQ(parsed->HidDevice, original.HidDevice);
}

// Each text breaks the form in some way, and the parser must answer with nothing rather than a
// partly filled path.
class RefusesForeignPaths : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusesForeignPaths, WithNothing) {
  EXPECT_FALSE(ParseHidrawPath(GetParam()));
}

// The node part must be /dev/hidraw and a number with nothing after it. The last entry is a
// Windows interface path: it holds the same vendor and product part but still must not pass.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusesForeignPaths,
    ::testing::Values("", "/dev/hidraw3", "/dev/hidraw3#vid_16d0&pid_05c2#",
                      "/dev/hidraw3#vid_16D0&pid_05c2#0003:16d0:05c2.0001",   // capitals are not ours
                      "/dev/hidraw3#vid_16d&pid_05c2#0003:16d0:05c2.0001",    // three digits
                      "/dev/hidraw3#vid_16d0&pid_05c2x#0003:16d0:05c2.0001",  // trailing text
                      "/etc/passwd#vid_16d0&pid_05c2#0003:16d0:05c2.0001",    // not a hidraw node
                      "/dev/hidraw#vid_16d0&pid_05c2#0003:16d0:05c2.0001",    // no node number
                      "/dev/hidraw3/../sda#vid_16d0&pid_05c2#0003:16d0:05c2.0001",
                      "/dev/hidraw3#vid_16d0&pid_05c2#0003#extra",
                      "\\\\?\\hid#vid_16d0&pid_05c2#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"));

// Vendor and Product are compared only when Valid is true; the zeros in the other rows are
// fillers.
struct THidIdCase {
  const char* Text;
  bool Valid;
  std::uint16_t Vendor, Product;
};

class ReadsHidId : public ::testing::TestWithParam<THidIdCase> {};

TEST_P(ReadsHidId, VendorAndProduct) {
  const auto ids = ParseHidId(GetParam().Text);
  ASSERT_EQ(ids.has_value(), GetParam().Valid);
  if (ids) {
    EXPECT_EQ(ids->VendorId, GetParam().Vendor);
    EXPECT_EQ(ids->ProductId, GetParam().Product);
  }
}

// The IDs have eight digits in this text but must fit in 16 bits. 000016D0 gives 0x16D0, while
// 000116D0 is refused: cutting it down would also give 0x16D0 and match the wrong device. Digits
// may be in either case.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsHidId,
    ::testing::Values(THidIdCase{"0003:000016D0:000005C2", true, 0x16D0, 0x05C2},
                      THidIdCase{"0005:0000046d:0000B342", true, 0x046D, 0xB342},
                      THidIdCase{"0003:000116D0:000005C2", false, 0, 0},  // wider than 16 bits
                      THidIdCase{"0003:000016D0", false, 0, 0},
                      THidIdCase{"0003:0000XYZ0:000005C2", false, 0, 0}, THidIdCase{"", false, 0, 0}));

// A removal whose HID device is already gone, for a node this program never listed: the kernel
// removes the HID device (and the USB device) before udevd's remove event for the node arrives.
struct TSysPathCase {
  const char* name;
  const char* devNode;
  const char* sysPath;
  const char* expected;  // nullptr: no path
};

class PathFromSysPath : public ::testing::TestWithParam<TSysPathCase> {};

TEST_P(PathFromSysPath, GivesThePathTheNodeWasListedBy) {
  const TSysPathCase& c = GetParam();
  const auto path = HidrawPathFromSysPath(c.devNode, c.sysPath);
  if (c.expected == nullptr) {
    // The streamed path is evaluated only when the check fails, and then there is a value to
    // print.
    EXPECT_FALSE(path.has_value()) << *path;
  } else {
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Removals, PathFromSysPath,
    ::testing::Values(
        TSysPathCase{"UsbDevice", "/dev/hidraw0",
                     "/sys/devices/platform/dummy_hcd.0/usb1/1-1/1-1:1.0/0003:16D0:05C2.0020/hidraw/hidraw0",
                     "/dev/hidraw0#vid_16d0&pid_05c2#0003:16d0:05c2.0020"},
        TSysPathCase{"UhidDevice", "/dev/hidraw12",
                     "/sys/devices/virtual/misc/uhid/0003:16D0:05C2.0021/hidraw/hidraw12",
                     "/dev/hidraw12#vid_16d0&pid_05c2#0003:16d0:05c2.0021"},
        TSysPathCase{"OtherNodeNumber", "/dev/hidraw1", "/sys/devices/x/0003:16D0:05C2.0001/hidraw/hidraw0",
                     nullptr},
        TSysPathCase{"NotAHidraw", "/dev/sda", "/sys/devices/x/0003:16D0:05C2.0001/hidraw/hidraw0", nullptr},
        TSysPathCase{"NoHidParent", "/dev/hidraw0", "/sys/devices/virtual/hidraw/hidraw0", nullptr},
        TSysPathCase{"NoSequenceNumber", "/dev/hidraw0", "/sys/devices/x/0003:16D0:05C2/hidraw/hidraw0",
                     nullptr},
        TSysPathCase{"IdTooWide", "/dev/hidraw0", "/sys/devices/x/0003:116D0:05C2.0001/hidraw/hidraw0",
                     nullptr}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
}  // namespace usb
