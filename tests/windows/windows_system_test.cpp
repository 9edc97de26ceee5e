/*
 * Runs the Windows adapter against the HID stack of the machine itself, using whatever HID devices
 * are present. The fixture first collects the interface paths, and its tests then open those
 * devices, compare what the adapter reports with the paths, and cancel reads that are pending. The
 * notice test stands apart from the fixture and needs no device: it sends device-change messages
 * to the platform's window and checks which listeners receive them. Only listeners that are still
 * registered when a message is pumped may see it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "link/hid_usb.h"
#include "link/os/event.h"
#include "link/windows/windows_hid_platform.h"
#include "notice_message.h"

namespace {

// The adapter on the system's own HID stack. A test machine has no Corvane, but it has HID devices
// (under Wine its virtual keyboard and mouse), and those exercise the same calls.
class WindowsSystem : public ::testing::Test {
 protected:
  // Indexes run from 0 until the first one that yields no path, so paths[i] belongs to interface
  // index i and paths.size() is the first index without a device. On a machine without HID devices
  // the skip keeps the test bodies from running, which is why they may use paths.front()
  // unchecked.
  void SetUp() override {
    std::string path;
    for (int index = 0; platform->GetInterfacePath(platform->HidClassGuid(), index, path); ++index)
      paths.push_back(path);
    if (paths.empty()) GTEST_SKIP() << "no HID device present on this machine";
  }

  std::shared_ptr<usb::TWindowsHidPlatform> platform = std::make_shared<usb::TWindowsHidPlatform>();
  std::vector<std::string> paths;
};

TEST_F(WindowsSystem, TheHidClassIsTheOneTheSystemNames) {
  EXPECT_EQ(platform->HidClassGuid(), usb::kHidInterfaceClass);
}

TEST_F(WindowsSystem, InterfacePathsAreDevicePathsNamingVendorAndProduct) {
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Searching backwards from position 0 can match only at the start of the string, which makes
    // this a test for the prefix.
    EXPECT_EQ(path.rfind(R"(\\?\)", 0), 0u);
    std::uint16_t vendor = 0, product = 0;
    EXPECT_TRUE(usb::ParsePathIds(path, vendor, product));
  }
  std::string beyond;
  // Both ends of the range must be refused: with three paths the valid indexes are 0 to 2, so 3
  // and -1 have to fail.
  EXPECT_FALSE(platform->GetInterfacePath(platform->HidClassGuid(), static_cast<int>(paths.size()), beyond));
  EXPECT_FALSE(platform->GetInterfacePath(platform->HidClassGuid(), -1, beyond));
}

TEST_F(WindowsSystem, NoneOfThePresentDevicesIsTakenForACorvane) {
  usb::THidUsb link(nullptr, platform);
  link.SetVendorID(0x16D0);
  link.SetProductID(0x05C2);
  int index = 0;
  std::string path;
  EXPECT_FALSE(link.GetDeviceList(index, path));
  // A search without a match leaves index one past the last device, which proves that each
  // interface was looked at and passed over.
  EXPECT_EQ(index, static_cast<int>(paths.size()));
  EXPECT_FALSE(link.OpenWithSerialNumber("0001"));
  EXPECT_FALSE(link.Connected());
}

TEST_F(WindowsSystem, EachDeviceOpensWithAttributesLengthsAndStrings) {
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto channel = platform->Open(path, usb::TChannelKind::ckDevice);
    ASSERT_NE(channel, nullptr);  // the device-level open also compared the attributes with the path
    usb::THidCapabilities caps;
    ASSERT_TRUE(channel->GetCapabilities(caps));
    EXPECT_GT(caps.InputReportByteLength, 0);
    EXPECT_TRUE(channel->SetNumInputBuffers(512));
    for (usb::THidString which : {usb::THidString::hsManufacturer, usb::THidString::hsProduct}) {
      // Filled with 0xFFFF rather than zeros, so that a terminator found afterwards must come from
      // GetString.
      std::vector<char16_t> text(80, u'\xFFFF');
      // A device need not supply these strings, so a refusal is accepted; only a string reported
      // as read has to be terminated inside the buffer.
      if (channel->GetString(which, text.data(), text.size())) {
        EXPECT_NE(std::find(text.begin(), text.end(), u'\0'), text.end());
      }
    }
  }
}

TEST_F(WindowsSystem, TheLinkOpensADeviceAndClosesItWhileItsReadIsPending) {
  usb::THidUsb link(nullptr, platform);
  ASSERT_TRUE(link.Open(paths.front()));
  EXPECT_GT(link.Capabilities().InputReportByteLength, 0);
  link.ProductStr();
  // Nobody touches the keyboard: the read thread's ReadFile is pending, and Close must cancel it
  // and wait for its end.
  auto closing = std::async(std::launch::async, [&] { link.Close(); });
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(link.Connected());
}

TEST_F(WindowsSystem, APendingOverlappedReadEndsWithItsCancelEvent) {
  auto channel = platform->Open(paths.front(), usb::TChannelKind::ckRead);
  ASSERT_NE(channel, nullptr);
  os::THandle cancel = os::CreateEvent();
  auto reading = std::async(std::launch::async, [&] {
    // The device's report length is not asked for here. ReadFile on a HID device needs room for a
    // whole input report, so the buffer is made generously large.
    std::vector<std::uint8_t> buffer(1024);
    std::size_t transferred = 0;
    return channel->ReadPacket(buffer.data(), buffer.size(), transferred, cancel);
  });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  os::SetEvent(cancel);
  // The wait is bounded because the end of the read is up to the system's driver; get() below then
  // has its result ready.
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(reading.get(), usb::TIoStatus::ioCancelled);
  os::CloseHandle(cancel);
}

// Keeps each notice as a pair of event code and device name, in the order of arrival, so that a
// test can check content, order and count.
class TRecordingSink final : public usb::IDeviceNoticeSink {
 public:
  virtual ~TRecordingSink() = default;
  void DeviceNotice(std::uint32_t aEvent, const usb::TDeviceNotice& aNotice) override {
    notices.emplace_back(aEvent, aNotice.Name);
  }
  std::vector<std::pair<std::uint32_t, std::string>> notices;
};

// Registration goes to the system itself (RegisterDeviceNotificationW on the message-only window);
// the messages are sent by the test, since no device comes and goes here.
TEST(WindowsNotices, TheWindowIsRegisteredForHidNoticesAndPassesThemOn) {
  auto platform = std::make_shared<usb::TWindowsHidPlatform>();
  ASSERT_NE(platform->NoticeWindow(), nullptr);
  ASSERT_NE(platform->NoticeHandle(), os::kNoneHandle);
  TRecordingSink sink;
  ASSERT_TRUE(platform->RegisterNotices(platform->HidClassGuid(), &sink));
  int arrivals = 0;
  usb::THidUsb link(nullptr, platform);  // registers for notices of HID interfaces as well
  link.SetOnArrival([&](void*) { ++arrivals; });
  // No such device has to exist: the notice carries the path as text, and this one bears the IDs
  // 16D0 and 05C2.
  const std::string path =
      R"(\\?\hid#vid_16d0&pid_05c2#7&2f0a1b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  wintest::SendDeviceChange(platform->NoticeWindow(), DBT_DEVICEARRIVAL, usb::kHidInterfaceClass, path);
  wintest::SendDeviceChange(platform->NoticeWindow(), DBT_DEVICEREMOVECOMPLETE, usb::kHidInterfaceClass,
                            path);
  ASSERT_TRUE(wintest::PumpNotices(*platform));
  EXPECT_EQ(arrivals, 1);
  // The sink records arrival and removal alike, while the link's handler counts arrivals only;
  // hence two notices here and one arrival above.
  ASSERT_EQ(sink.notices.size(), 2u);
  EXPECT_EQ(sink.notices[0], std::make_pair(std::uint32_t{DBT_DEVICEARRIVAL}, path));
  EXPECT_EQ(sink.notices[1], std::make_pair(std::uint32_t{DBT_DEVICEREMOVECOMPLETE}, path));
  // From here on only the link listens. The third message therefore raises arrivals from 1 to 2
  // and leaves the sink at two notices, which shows that removing one listener does not disturb
  // the other.
  platform->UnregisterNotices(&sink);
  wintest::SendDeviceChange(platform->NoticeWindow(), DBT_DEVICEARRIVAL, usb::kHidInterfaceClass, path);
  ASSERT_TRUE(wintest::PumpNotices(*platform));
  EXPECT_EQ(sink.notices.size(), 2u);
  EXPECT_EQ(arrivals, 2);
}

}  // namespace
