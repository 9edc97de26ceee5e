/*
 * Checks the Windows HID adapter without hardware: a THidUsb sits on a TWindowsHidPlatform, whose
 * system calls go to a simulated API backed by a virtual HID platform. Some tests drive the whole
 * stack through usb, others open a single channel on platform. Faults are set on the virtual
 * device or on the API, and the outcome is read from returned values and from counters such as
 * OpenFiles, which shows whether handles were given back. Device notices go to the platform's
 * window and have to be pumped before their effect is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "../link/link_test_support.h"
#include "link/windows/windows_hid_channel.h"
#include "link/windows/windows_hid_platform.h"
#include "notice_message.h"
#include "simulated_win32_hid_api.h"

namespace {

using linktest::Bytes;
using linktest::Eventually;

// The Windows adapter over the simulated system calls, with a Corvane and a foreign keyboard
// present, and a THidUsb configured like the wizard's component on top.
class WindowsAdapter : public ::testing::Test {
 protected:
  // The keyboard is plugged in first so that it comes ahead of the Corvane in the enumeration; the
  // test that expects index 1 relies on this order.
  WindowsAdapter() {
    keyboard = virtualPlatform->Plug(linktest::ForeignInfo());
    corvane = virtualPlatform->Plug(linktest::CorvaneInfo(u"0815"), echo);
    usb.SetVendorID(0x16D0);
    usb.SetProductID(0x05C2);
    usb.SetSyncDataReceived(false);
  }

  // The stack is built in declaration order, virtualPlatform, api, platform, usb, each made from
  // the one before it, and is destroyed in reverse. Moving a member above the one it is made from
  // would hand it an unconstructed object.
  std::shared_ptr<sim::TVirtualHidPlatform> virtualPlatform = std::make_shared<sim::TVirtualHidPlatform>();
  std::shared_ptr<linktest::TEchoHandler> echo = std::make_shared<linktest::TEchoHandler>();
  std::shared_ptr<sim::TVirtualHidDevice> keyboard;
  std::shared_ptr<sim::TVirtualHidDevice> corvane;
  std::shared_ptr<wintest::TSimulatedWin32HidApi> api =
      std::make_shared<wintest::TSimulatedWin32HidApi>(virtualPlatform);
  std::shared_ptr<usb::TWindowsHidPlatform> platform = std::make_shared<usb::TWindowsHidPlatform>(api);
  usb::THidUsb usb{nullptr, platform};
};

TEST_F(WindowsAdapter, FindsOpensAndTalksToTheCorvaneOnly) {
  int index = 0;
  std::string path;
  ASSERT_TRUE(usb.GetDeviceList(index, path));
  EXPECT_EQ(path, corvane->Path());
  EXPECT_EQ(index, 1);  // the keyboard came first and was passed over
  ASSERT_TRUE(usb.Open(path));
  EXPECT_EQ(usb.Capabilities().InputReportByteLength, 65);
  EXPECT_EQ(usb.Capabilities().OutputReportByteLength, 65);
  EXPECT_EQ(corvane->InputBufferCount(), 512u);
  EXPECT_EQ(usb.ProductStr(), "Corvane");
  EXPECT_EQ(usb.SerialNumberStr(), "0815");

  // These four bytes reach the device in one 65-byte report: the leading 0x00 and 64 bytes of
  // data. The reply comes back without that leading byte, hence a size of 64 with the frame at its
  // very start.
  const std::uint8_t frame[] = {0x03, 0x10, 0x20, 0x30};
  Bytes reply(64, 0);
  std::uint16_t size = 0;
  ASSERT_TRUE(usb.WriteAndRead(1, frame, sizeof frame, 1, reply.data(), 64, size, 5000));
  EXPECT_EQ(size, 64);
  EXPECT_TRUE(std::equal(std::begin(frame), std::end(frame), reply.begin()));
  const auto received = echo->Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].size(), 65u);
  EXPECT_EQ(received[0][0], 0x00);

  usb.Close();
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(api->OpenFiles(), 0u);  // every handle closed, after its pending read was cancelled
}

TEST_F(WindowsAdapter, TheDeviceLevelChannelRefusesAPathWhoseDeviceHasOtherIds) {
  // The keyboard's own path, disguised as a Corvane's: the attributes tell the truth.
  std::string disguised = keyboard->Path();
  const auto at = disguised.find("#vid_");
  ASSERT_NE(at, std::string::npos);
  // The 19 characters are "#vid_" (5), four digits, "&pid_" (5), four digits and the closing "#",
  // so only the IDs change and the rest of the keyboard's path stays as it was.
  disguised.replace(at, 19, "#vid_16d0&pid_05c2#");
  EXPECT_EQ(platform->Open(disguised, usb::TChannelKind::ckDevice), nullptr);
}

TEST_F(WindowsAdapter, AnArrivalNoticeReachesTheComponentOnTheOwnersThread) {
  int arrivals = 0;
  usb.SetOnArrival([&](void*) { ++arrivals; });
  ASSERT_NE(platform->NoticeWindow(), nullptr);
  wintest::SendDeviceChange(platform->NoticeWindow(), DBT_DEVICEARRIVAL, usb::kHidInterfaceClass,
                            corvane->Path());
  ASSERT_TRUE(wintest::PumpNotices(*platform));
  EXPECT_EQ(arrivals, 1);
  // Notices of another interface class are not for this component.
  const usb::TGuid other{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  wintest::SendDeviceChange(platform->NoticeWindow(), DBT_DEVICEARRIVAL, other, corvane->Path());
  ASSERT_TRUE(wintest::PumpNotices(*platform));
  EXPECT_EQ(arrivals, 1);
}

TEST_F(WindowsAdapter, ARemovalNoticeNamingTheOpenPathInCapitalsClosesTheComponent) {
  int removals = 0;
  usb.SetOnRemoval([&](void*) { ++removals; });
  ASSERT_TRUE(usb.Open(corvane->Path()));
  std::string upper = corvane->Path();
  // Only the letter case differs from the path given to Open, so the close expected below depends
  // on a comparison that ignores case.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  wintest::SendDeviceChange(platform->NoticeWindow(), DBT_DEVICEREMOVECOMPLETE, usb::kHidInterfaceClass,
                            upper);
  ASSERT_TRUE(wintest::PumpNotices(*platform));
  EXPECT_EQ(removals, 1);
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(api->OpenFiles(), 0u);
}

TEST_F(WindowsAdapter, AReadFailingWithDeviceNotConnectedLeavesTheReadLoopWaitingInsteadOfSpinning) {
  ASSERT_TRUE(usb.Open(corvane->Path()));
  // With zero reads to go before the loss, the first read on the path already ends with the error.
  api->DisconnectAfterReads(corvane->Path(), 0);
  const std::uint8_t frame[] = {0x01, 0x42};
  Bytes reply(64, 0);
  std::uint16_t size = 0;
  // The reply is the read that fails: the caller sees no reply, and no crash or hang.
  EXPECT_FALSE(usb.WriteAndRead(1, frame, sizeof frame, 1, reply.data(), 64, size, 300));
  ASSERT_TRUE(Eventually([&] { return api->DisconnectedReads() >= 1; }));
  // After the device is gone the read thread waits for its end instead of trying again and again.
  const int failed = api->DisconnectedReads();
  // A loop that retried at once would add failures during these 200 ms and push the counter past
  // the value saved in failed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(api->DisconnectedReads(), failed);
  usb.Close();
  EXPECT_EQ(api->OpenFiles(), 0u);
}

TEST_F(WindowsAdapter, AWriteThatNeverCompletesIsCancelledAtItsTimeLimit) {
  auto channel = platform->Open(corvane->Path(), usb::TChannelKind::ckWrite);
  ASSERT_NE(channel, nullptr);
  corvane->Faults().WritesNeverComplete = true;
  Bytes report(65, 0);
  // Starts at 99 so that the zero checked at the end must have been written by WritePacket.
  std::size_t transferred = 99;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->WritePacket(report.data(), report.size(), 50, os::kNoneHandle, transferred),
            usb::TIoStatus::ioTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(transferred, 0u);
}

TEST_F(WindowsAdapter, APendingReadEndsWithItsCancelEventAndTheBufferIsFreeAtOnce) {
  auto channel = platform->Open(corvane->Path(), usb::TChannelKind::ckRead);
  ASSERT_NE(channel, nullptr);
  os::THandle cancel = os::CreateEvent();
  auto reading = std::async(std::launch::async, [&] {
    // The buffer dies when this lambda returns, so ReadPacket may return only once the transfer
    // can no longer write into it.
    std::vector<std::uint8_t> buffer(65);
    std::size_t transferred = 0;
    return channel->ReadPacket(buffer.data(), buffer.size(), transferred, cancel);
  });
  // A timeout here is the wanted result: nothing was written for the echo to answer, so the read
  // has to be still pending when the event is set.
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  os::SetEvent(cancel);
  EXPECT_EQ(reading.get(), usb::TIoStatus::ioCancelled);
  // The reader has returned by now, so nobody waits on the event when it is closed.
  os::CloseHandle(cancel);
}

}  // namespace
