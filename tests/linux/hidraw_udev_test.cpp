// Enumeration, device notices and device strings against udev devices made by umockdev. Runs under
// umockdev-wrapper, which routes the program's sysfs, /dev and uevent access into the test bed.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_hidraw_nodes.h"
#include "hid_descriptors.h"
#include "link/linux/linux_hid_platform.h"
#include "umockdev_testbed.h"

namespace usb {
namespace {

using namespace std::chrono_literals;
using testing::TFakeHidrawNodes;
using testing::TUdevTestbed;

// HID_ID values write the IDs with eight digits, unlike the HID device names below, which use
// four.
constexpr const char* kCorvaneHidId = "0003:000016D0:000005C2";
constexpr const char* kKeyboardHidId = "0003:0000046D:0000C31C";

struct TNotice {
  std::uint32_t Event;
  TDeviceNotice Notice;
};

// Stores the notices while ProcessNotices runs, so that a test can examine them after it has
// returned.
class TRecordingSink final : public IDeviceNoticeSink {
 public:
  void DeviceNotice(std::uint32_t aEvent, const TDeviceNotice& aNotice) override {
    fNotices.push_back({aEvent, aNotice});
  }
  // Hands over the notices and empties the list, so the next check counts just what came since.
  std::vector<TNotice> Take() { return std::exchange(fNotices, {}); }

 private:
  std::vector<TNotice> fNotices;
};

// Takes nothing from the handle. A timeout (0) and a poll error (-1) both count as not readable.
bool WaitReadable(os::THandle aHandle, std::chrono::milliseconds aTimeout) {
  pollfd waiting{static_cast<int>(aHandle), POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(aTimeout.count())) == 1;
}

class HidrawUdev : public ::testing::Test {
 protected:
  // Without the wrapper the udev calls would see the machine's real devices; a failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(TUdevTestbed::InMockEnvironment()) << "run this program under umockdev-wrapper";
  }

  // Asks for index 0, 1, 2 and so on until the platform refuses one, so it relies on the numbering
  // having no gaps.
  std::vector<std::string> ListAll(TLinuxHidPlatform& aPlatform) {
    std::vector<std::string> paths;
    std::string path;
    for (int index = 0; aPlatform.GetInterfacePath(kHidInterfaceClass, index, path); ++index)
      paths.push_back(path);
    return paths;
  }

  // The notices waiting now; empty when none come within a short time.
  std::vector<TNotice> Pump(TLinuxHidPlatform& aPlatform, TRecordingSink& aSink,
                            std::chrono::milliseconds aWait = 5000ms) {
    // After a timeout the sink is still emptied and returned, so a missing notice shows as a wrong
    // count and not as a hang.
    if (WaitReadable(aPlatform.NoticeHandle(), aWait)) aPlatform.ProcessNotices();
    return aSink.Take();
  }

  // Declared first: the platform's udev calls must see the test bed from the start.
  TUdevTestbed fBed;
  // Stands in for opening the nodes only; listings and notices come from udev, so tests that open
  // no device add nothing here.
  std::shared_ptr<TFakeHidrawNodes> fNodes = std::make_shared<TFakeHidrawNodes>();
};

// Nodes 10, 2 and 5 are added in that order and 2 must be listed before 10. Sorting by text would
// put hidraw10 first, and keeping the order of arrival would too.
TEST_F(HidrawUdev, ListsPresentInterfacesByNodeNumberWithLowerCaseIds) {
  const std::string corvane = fBed.AddUsbDevice({"1-2", "Varlow", "Corvane", "C0001"});
  fBed.AddHidrawNode(fBed.AddHidDevice(corvane, "0003:16D0:05C2.0003", kCorvaneHidId), 10);
  const std::string keyboard = fBed.AddUsbDevice({"1-3", "Logi", "Keyboard", nullptr});
  fBed.AddHidrawNode(fBed.AddHidDevice(keyboard, "0003:046D:C31C.0001", kKeyboardHidId), 2);
  // A node whose HID device shows no IDs cannot be matched and is not listed.
  const std::string odd = fBed.AddUsbDevice({"1-4", nullptr, nullptr, nullptr});
  fBed.AddHidrawNode(fBed.AddHidDevice(odd, "0003:0000:0000.0002", nullptr), 5);

  TLinuxHidPlatform platform(fNodes);
  EXPECT_EQ(ListAll(platform),
            (std::vector<std::string>{"/dev/hidraw2#vid_046d&pid_c31c#0003:046d:c31c.0001",
                                      "/dev/hidraw10#vid_16d0&pid_05c2#0003:16d0:05c2.0003"}));
  std::string path;
  // Devices are present, so these two refusals come from the negative index and from the foreign
  // class, not from an empty list.
  EXPECT_FALSE(platform.GetInterfacePath(kHidInterfaceClass, -1, path));
  const TGuid usbDeviceClass{0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
  EXPECT_FALSE(platform.GetInterfacePath(usbDeviceClass, 0, path));
}

// One platform object must show no device, then one, then none again, which a list kept from an
// earlier call would not do.
TEST_F(HidrawUdev, EveryListingAsksUdevAfresh) {
  TLinuxHidPlatform platform(fNodes);
  EXPECT_TRUE(ListAll(platform).empty());
  const std::string usb = fBed.AddUsbDevice({"1-2", "Varlow", "Corvane", "C0001"});
  const std::string hid = fBed.AddHidDevice(usb, "0003:16D0:05C2.0001", kCorvaneHidId);
  const std::string node = fBed.AddHidrawNode(hid, 0);
  EXPECT_EQ(ListAll(platform),
            std::vector<std::string>{"/dev/hidraw0#vid_16d0&pid_05c2#0003:16d0:05c2.0001"});
  fBed.Remove(node);
  EXPECT_TRUE(ListAll(platform).empty());
}

TEST_F(HidrawUdev, ArrivalAndRemovalNoticesCarryTheSamePath) {
  TLinuxHidPlatform platform(fNodes);
  ASSERT_NE(platform.NoticeHandle(), os::kNoneHandle);
  // Three listeners: one registered once, one registered twice, and one that is taken off again
  // before anything happens.
  TRecordingSink sink, unregistered, registeredTwice;
  ASSERT_TRUE(platform.RegisterNotices(kHidInterfaceClass, &sink));
  ASSERT_TRUE(platform.RegisterNotices(kHidInterfaceClass, &registeredTwice));
  // A repeated registration succeeds but must not double the notices; the counts of 1 below depend
  // on that.
  ASSERT_TRUE(platform.RegisterNotices(kHidInterfaceClass, &registeredTwice));
  ASSERT_TRUE(platform.RegisterNotices(kHidInterfaceClass, &unregistered));
  platform.UnregisterNotices(&unregistered);

  const std::string usb = fBed.AddUsbDevice({"1-2", "Varlow", "Corvane", "C0001"});
  const std::string hid = fBed.AddHidDevice(usb, "0003:16D0:05C2.0001", kCorvaneHidId);
  const std::string node = fBed.AddHidrawNode(hid, 3);
  const std::string expectedPath = "/dev/hidraw3#vid_16d0&pid_05c2#0003:16d0:05c2.0001";

  // Adding the USB device and the HID device raises no notice of its own: the three additions give
  // a single arrival, for the hidraw node.
  auto arrivals = Pump(platform, sink);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].Event, kDeviceArrival);
  EXPECT_EQ(arrivals[0].Notice.DeviceType, kDeviceTypeInterface);
  EXPECT_EQ(arrivals[0].Notice.ClassGuid, kHidInterfaceClass);
  EXPECT_EQ(arrivals[0].Notice.Name, expectedPath);
  EXPECT_EQ(registeredTwice.Take().size(), 1u);

  // By the time the removal is seen the HID device's IDs are gone, as on a real unplug.
  fBed.SetProperty(hid, "HID_ID", "");
  EXPECT_TRUE(ListAll(platform).empty()) << "the path can no longer be read from udev";
  fBed.Remove(node);
  auto removals = Pump(platform, sink);
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].Event, kDeviceRemoveComplete);
  EXPECT_EQ(removals[0].Notice.DeviceType, kDeviceTypeInterface);
  EXPECT_EQ(removals[0].Notice.ClassGuid, kHidInterfaceClass);
  // A listener recognises its device by this text, so the removal must carry the arrival's path
  // even though udev can no longer supply the IDs.
  EXPECT_EQ(removals[0].Notice.Name, expectedPath);
  EXPECT_EQ(registeredTwice.Take().size(), 1u);
  EXPECT_TRUE(unregistered.Take().empty());
}

// The device is there before the platform, so no arrival notice precedes the removal; the path was
// seen only in the listing.
TEST_F(HidrawUdev, ADeviceKnownFromAListingKeepsItsPathInTheRemovalNotice) {
  const std::string usb = fBed.AddUsbDevice({"1-2", "Varlow", "Corvane", "C0001"});
  const std::string hid = fBed.AddHidDevice(usb, "0003:16D0:05C2.0004", kCorvaneHidId);
  const std::string node = fBed.AddHidrawNode(hid, 7);
  TLinuxHidPlatform platform(fNodes);
  TRecordingSink sink;
  ASSERT_TRUE(platform.RegisterNotices(kHidInterfaceClass, &sink));
  const auto listed = ListAll(platform);
  ASSERT_EQ(listed.size(), 1u);

  fBed.SetProperty(hid, "HID_ID", "");
  fBed.Remove(node);
  auto removals = Pump(platform, sink);
  // A count of 1 also shows that listing a device does not raise an arrival notice for it.
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].Event, kDeviceRemoveComplete);
  EXPECT_EQ(removals[0].Notice.Name, listed[0]);
}

// The platform must be listening for udev events from its constructor on. Otherwise a device
// plugged in between construction and the first listing could go unnoticed.
TEST_F(HidrawUdev, NoArrivalIsMissedBetweenConstructionAndTheFirstListing) {
  TLinuxHidPlatform platform(fNodes);
  TRecordingSink sink;
  // The device comes while nobody has listed or registered yet.
  const std::string usb = fBed.AddUsbDevice({"1-2", "Varlow", "Corvane", "C0001"});
  fBed.AddHidrawNode(fBed.AddHidDevice(usb, "0003:16D0:05C2.0005", kCorvaneHidId), 1);
  // Registering after the event is still in time, because notices are handed out when
  // ProcessNotices runs and not when the event comes in.
  ASSERT_TRUE(platform.RegisterNotices(kHidInterfaceClass, &sink));
  auto arrivals = Pump(platform, sink);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].Notice.Name, "/dev/hidraw1#vid_16d0&pid_05c2#0003:16d0:05c2.0005");
}

// Units is the buffer size given to GetString, counted in UTF-16 units and not in bytes.
struct TStringCase {
  THidString Which;
  std::size_t Units;
  bool Found;
  std::u16string Expected;  // the units written, a NUL included when one fits
};

class HidrawUdevStrings : public HidrawUdev, public ::testing::WithParamInterface<TStringCase> {};

// The node is opened through the fake, while the strings are those of the USB device in the test
// bed, so the device has to be set up on both sides.
TEST_P(HidrawUdevStrings, ComeFromTheUsbDeviceAsUtf16) {
  // The two bytes C3 A4 are one letter in UTF-8 and must come out as the single unit 0x00E4. The
  // serial number is left out to give the case of a string that is not there.
  const std::string usb = fBed.AddUsbDevice({"1-2", "V\xC3\xA4rlow Modellbahn", "Corvane", nullptr});
  fBed.AddHidrawNode(fBed.AddHidDevice(usb, "0003:16D0:05C2.0001", kCorvaneHidId), 0);
  TFakeHidrawNodes::TNode node;
  node.VendorId = 0x16D0;
  node.ProductId = 0x05C2;
  node.ReportDescriptor = testing::kVendor64Descriptor;
  fNodes->AddNode("/dev/hidraw0", node);
  TLinuxHidPlatform platform(fNodes);
  const auto paths = ListAll(platform);
  ASSERT_EQ(paths.size(), 1u);
  auto channel = platform.Open(paths[0], TChannelKind::ckDevice);
  ASSERT_TRUE(channel);

  const TStringCase& c = GetParam();
  // One unit more than GetString is told about, as a guard. With 4 units, Corv fills places 0 to 3
  // and the # at place 4 must survive.
  std::u16string buffer(c.Units + 1, u'#');
  ASSERT_EQ(channel->GetString(c.Which, buffer.data(), c.Units), c.Found);
  if (c.Found) {
    EXPECT_EQ(buffer.substr(0, c.Expected.size()), c.Expected);
  }
  EXPECT_EQ(buffer[c.Units], u'#') << "nothing is written past the buffer";
}

// A text that does not fit is cut and still counts as found: product with 4 units gives Corv with
// no NUL. The NUL of the other rows is added separately, because building a string from a literal
// stops before it.
INSTANTIATE_TEST_SUITE_P(Strings, HidrawUdevStrings,
                         ::testing::Values(TStringCase{THidString::hsManufacturer, 80, true,
                                                       std::u16string(u"V\u00E4rlow Modellbahn") + u'\0'},
                                           TStringCase{THidString::hsProduct, 80, true,
                                                       std::u16string(u"Corvane") + u'\0'},
                                           TStringCase{THidString::hsProduct, 4, true, u"Corv"},
                                           TStringCase{THidString::hsSerialNumber, 80, false, u""}));

// An open channel must give strings only for the HID device it was opened on, even when the node
// name is in use again.
TEST_F(HidrawUdev, StringsAreNotTakenFromADeviceThatGotTheNodeLater) {
  const std::string usb = fBed.AddUsbDevice({"1-2", "Varlow", "Corvane", "C0001"});
  const std::string hid = fBed.AddHidDevice(usb, "0003:16D0:05C2.0001", kCorvaneHidId);
  const std::string rawNode = fBed.AddHidrawNode(hid, 0);
  TFakeHidrawNodes::TNode node;
  node.VendorId = 0x16D0;
  node.ProductId = 0x05C2;
  node.ReportDescriptor = testing::kVendor64Descriptor;
  fNodes->AddNode("/dev/hidraw0", node);
  TLinuxHidPlatform platform(fNodes);
  auto channel = platform.Open("/dev/hidraw0#vid_16d0&pid_05c2#0003:16d0:05c2.0001", TChannelKind::ckDevice);
  ASSERT_TRUE(channel);
  char16_t buffer[80];
  // This first success shows that the refusal at the end comes from the exchange of the device and
  // not from a missing serial number.
  EXPECT_TRUE(channel->GetString(THidString::hsSerialNumber, buffer, 80));
  EXPECT_EQ(std::u16string(buffer), u"C0001");

  // Unplugged and plugged in again: the same node now belongs to a new HID device.
  fBed.Remove(rawNode);
  fBed.Remove(hid);
  // Node number, vendor, product and USB device are the same as before; only the HID device name
  // changes, from .0001 to .0002. That name is therefore what tells the two apart, since the
  // serial number to be read would even be the same.
  fBed.AddHidrawNode(fBed.AddHidDevice(usb, "0003:16D0:05C2.0002", kCorvaneHidId), 0);
  EXPECT_FALSE(channel->GetString(THidString::hsSerialNumber, buffer, 80));
}

}  // namespace
}  // namespace usb
