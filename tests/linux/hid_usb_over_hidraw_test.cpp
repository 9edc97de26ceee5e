// The HID link component over the Linux platform: udev devices from umockdev, hidraw nodes stood in
// for by socket pairs. Runs under umockdev-wrapper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_hidraw_nodes.h"
#include "hid_descriptors.h"
#include "link/hid_usb.h"
#include "link/linux/linux_hid_platform.h"
#include "umockdev_testbed.h"

namespace usb {
namespace {

using namespace std::chrono_literals;
using testing::TFakeHidrawNodes;
using testing::TUdevTestbed;
using Bytes = std::vector<std::uint8_t>;

class HidUsbOverHidraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TUdevTestbed::InMockEnvironment()) << "run this program under umockdev-wrapper";
    const std::string keyboard = fBed.AddUsbDevice({"1-1", "Logi", "Keyboard", nullptr});
    fBed.AddHidrawNode(fBed.AddHidDevice(keyboard, "0003:046D:C31C.0001", "0003:0000046D:0000C31C"), 0);
    const std::string corvane = fBed.AddUsbDevice({"1-2", "Varlow", "Corvane", "C0001"});
    fCorvaneHid = fBed.AddHidDevice(corvane, "0003:16D0:05C2.0002", "0003:000016D0:000005C2");
    fCorvaneNode = fBed.AddHidrawNode(fCorvaneHid, 1);
    TFakeHidrawNodes::TNode node;
    node.VendorId = 0x16D0;
    node.ProductId = 0x05C2;
    node.ReportDescriptor = testing::kVendor64Descriptor;
    fNodes->AddNode("/dev/hidraw1", node);
  }

  // The device's end of the channel opened with aAccess (O_RDONLY for input, O_WRONLY for output).
  int DeviceEndOf(int aAccess) {
    for (const auto& opened : fNodes->Opened()) {
      if ((opened.Flags & O_ACCMODE) == aAccess) return fNodes->DeviceEnd(opened.Descriptor);
    }
    return -1;
  }

  void PumpNotices() {
    pollfd waiting{static_cast<int>(fPlatform->NoticeHandle()), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    fPlatform->ProcessNotices();
  }

  TUdevTestbed fBed;
  std::string fCorvaneHid, fCorvaneNode;
  std::shared_ptr<TFakeHidrawNodes> fNodes = std::make_shared<TFakeHidrawNodes>();
  std::shared_ptr<TLinuxHidPlatform> fPlatform = std::make_shared<TLinuxHidPlatform>(fNodes);
};

TEST_F(HidUsbOverHidraw, FindsOpensTalksToAndLosesTheStation) {
  THidUsb link(nullptr, fPlatform);
  link.SetVendorID(5840);
  link.SetProductID(1474);
  int index = 0;
  std::string path;
  ASSERT_TRUE(link.GetDeviceList(index, path));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(path, "/dev/hidraw1#vid_16d0&pid_05c2#0003:16d0:05c2.0002");
  ++index;
  std::string further;
  EXPECT_FALSE(link.GetDeviceList(index, further));

  ASSERT_TRUE(link.Open(path));
  EXPECT_EQ(link.Capabilities().InputReportByteLength, 65);
  EXPECT_EQ(link.Capabilities().OutputReportByteLength, 65);
  EXPECT_EQ(link.ReadProductStr(), "Corvane");
  EXPECT_EQ(link.ReadSerialNumberStr(), "C0001");

  // A command goes out as report 0 of 65 bytes: the kernel takes the report number in byte 0.
  const Bytes command = {0x03, 0x20, 0x01};
  ASSERT_TRUE(link.Write(1, command.data(), static_cast<std::uint16_t>(command.size()), false));
  Bytes expectedReport(65, 0x00);
  std::copy(command.begin(), command.end(), expectedReport.begin() + 1);
  EXPECT_EQ(testing::ReceiveReport(DeviceEndOf(O_WRONLY), 5000ms), expectedReport);

  // The kernel hands over a 64-byte report without an ID; the caller gets those 64 bytes.
  Bytes reply(64);
  for (std::size_t i = 0; i < reply.size(); ++i)
    reply[i] = static_cast<std::uint8_t>(0x40 + i);
  testing::SendReport(DeviceEndOf(O_RDONLY), reply);
  std::uint8_t buffer[64] = {};
  std::uint16_t size = 0;
  ASSERT_TRUE(link.Read(1, buffer, sizeof buffer, size, 5000));
  EXPECT_EQ(Bytes(buffer, buffer + size), reply);

  // Unplugged: the nodes hang up first, then udev reports the removal, which closes the link.
  for (const auto& opened : fNodes->Opened())
    fNodes->Unplug(opened.Descriptor);
  fBed.SetProperty(fCorvaneHid, "HID_ID", "");
  fBed.Remove(fCorvaneNode);
  bool disconnected = false;
  link.SetOnDisconnected([&](TUSB*) { disconnected = true; });
  PumpNotices();
  EXPECT_TRUE(disconnected);
  EXPECT_FALSE(link.Connected());
  EXPECT_FALSE(link.Write(1, command.data(), static_cast<std::uint16_t>(command.size()), false));
  EXPECT_TRUE(fNodes->WaitClosed(fNodes->Opened().back().Descriptor, 5s));
  EXPECT_EQ(fNodes->OpenDescriptors(), 0u);
}

}  // namespace
}  // namespace usb
