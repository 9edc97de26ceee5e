/*
 * Exercises THidUsb against virtual devices, from opening and finding a device to the bytes of
 * single reports. Written data travels through the component to the virtual device and on to the
 * echo handler, where the tests inspect it; incoming reports are injected at the device and
 * fetched with Read. Failures are produced by switching on a fault of the virtual device before
 * the call that meets it. The tests of platform binding change state shared by the whole program,
 * so they leave it unbound when they end.
 */
#include "link/hid_usb.h"

#include <gtest/gtest.h>

#include "link_test_support.h"

namespace {

using linktest::Bytes;
using linktest::Eventually;
using linktest::Report;
using linktest::TLinkFixture;

// Opens one device with the echo switched off, so a write causes no input report and Read meets
// just the reports a test sends itself.
class HidReportLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane = f.PlugCorvane();
    f.echo->SetEcho(false);
    ASSERT_TRUE(f.usb->Open(corvane->Path()));
  }
  // The wait comes first because the report reaches the handler on its own time. With nothing
  // received the result is empty, so a size check fails cleanly where back() on an empty vector
  // would be undefined.
  Bytes SentReport() {
    corvane->WaitUntilIdle();
    auto received = f.echo->Received();
    return received.empty() ? Bytes{} : received.back();
  }
  TLinkFixture f;
  std::shared_ptr<sim::TVirtualHidDevice> corvane;
};

struct TWriteCase {
  const char* name;
  std::size_t dataSize;
  // False passes a null pointer together with a nonzero size.
  bool withBuffer;
};

class HidWrite : public HidReportLayer, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(HidWrite, SendsReportIdZeroTheDataAndZerosToTheOutputLength) {
  Bytes data(GetParam().dataSize);
  // Values start at 1 so that no data byte can be mistaken for the zero padding; the largest case
  // ends at 70, well within a byte.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i + 1);
  // Waiting for the write would be False when the write thread was quicker than the waiter.
  ASSERT_TRUE(f.usb->Write(1, GetParam().withBuffer ? data.data() : nullptr,
                           static_cast<std::uint16_t>(data.size()), false));
  ASSERT_TRUE(Eventually([&] { return corvane->OutputReportCount() == 1; }));
  const Bytes sent = SentReport();
  ASSERT_EQ(sent.size(), 65u);
  EXPECT_EQ(sent[0], 0x00);
  // Data sits one place later in the report, behind the report id. Three bytes 1, 2, 3 land at 1
  // to 3 and zeros fill 4 to 64; of seventy bytes the first 64 are sent and the last six are
  // dropped; without a buffer all 64 are zero.
  for (std::size_t i = 1; i < 65; ++i) {
    const std::uint8_t expected = (GetParam().withBuffer && i - 1 < data.size()) ? data[i - 1] : 0;
    ASSERT_EQ(sent[i], expected) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HidWrite,
                         ::testing::Values(TWriteCase{"ThreeBytes", 3, true},
                                           TWriteCase{"SeventyBytes", 70, true},
                                           TWriteCase{"Exactly64", 64, true},
                                           TWriteCase{"NoBuffer", 10, false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(HidReportLayer, OnlyEndPointOneIsAccepted) {
  const std::uint8_t data[1] = {1};
  Bytes buffer(64);
  std::uint16_t size = 0;
  for (std::uint8_t endpoint : {0, 2}) {
    EXPECT_FALSE(f.usb->Write(endpoint, data, 1, false));
    EXPECT_FALSE(f.usb->Read(endpoint, buffer.data(), 64, size, 0));
  }
  // A report that was wrongly let through could still be under way, so the count is taken after
  // the device has gone idle.
  corvane->WaitUntilIdle();
  EXPECT_EQ(corvane->OutputReportCount(), 0u);
}

TEST_F(HidReportLayer, ReadDropsTheReportIdAndCutsAtTheCallersBuffer) {
  // Each byte holds its own index, which makes a shift visible: once the id at index 0 is dropped,
  // buffer[0] is 1 and buffer[63] is 64.
  Bytes incoming(65);
  for (std::size_t i = 0; i < incoming.size(); ++i)
    incoming[i] = static_cast<std::uint8_t>(i);
  corvane->SendInputReport(incoming);
  corvane->SendInputReport(incoming);

  Bytes buffer(64, 0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(f.usb->Read(1, buffer.data(), 64, size, 5000));
  EXPECT_EQ(size, 64);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[63], 64);

  // Restores the marker over the first read's data, so that a byte written past the ten allowed
  // would show.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  ASSERT_TRUE(f.usb->Read(1, buffer.data(), 10, size, 5000));
  EXPECT_EQ(size, 10);
  EXPECT_EQ(buffer[9], 10);
  EXPECT_EQ(buffer[10], 0xEE);                               // nothing beyond the caller's size
  EXPECT_FALSE(f.usb->Read(1, buffer.data(), 64, size, 0));  // the rest of that report is gone
}

TEST_F(HidReportLayer, AnEmptyPacketCarriesNoReport) {
  corvane->SendInputReport(nullptr, 0);
  Bytes buffer(64);
  // A value that no result would give here, so that an untouched size can be told from one set to
  // 0.
  std::uint16_t size = 5;
  EXPECT_FALSE(f.usb->Read(1, buffer.data(), 64, size, 5000));
  EXPECT_EQ(size, 5);
}

TEST(HidOpen, OpeningASecondPathWhileOpenKeepsTheFirstDevice) {
  TLinkFixture f;
  auto first = f.PlugCorvane(u"A");
  auto second = f.PlugCorvane(u"B");
  ASSERT_TRUE(f.usb->Open(first->Path()));
  // True means that a device is open, not that this path was opened: the name and the serial
  // number below still belong to the first.
  EXPECT_TRUE(f.usb->Open(second->Path()));
  EXPECT_EQ(f.usb->DeviceName(), first->Path());
  EXPECT_EQ(f.usb->SerialNumberStr(), "A");
  f.usb->Close();
  EXPECT_FALSE(f.usb->Connected());
  EXPECT_EQ(f.usb->SerialNumberStr(), "");
}

struct TOpenFailure {
  const char* name;
  // Points to a member of the fault switches, so one test body can set a different fault for each
  // row through the .* operator.
  std::atomic<bool> sim::TVirtualDeviceFaults::*knob;
};

class HidOpenFailure : public ::testing::TestWithParam<TOpenFailure> {};

TEST_P(HidOpenFailure, LeavesTheComponentClosedWithoutEndPointsOrEvents) {
  TLinkFixture f;
  int events = 0;
  // Both handlers raise the same counter, so a connect followed by a disconnect would also be
  // caught.
  f.usb->SetOnConnected([&](usb::TUSB*) { ++events; });
  f.usb->SetOnDisconnected([&](usb::TUSB*) { ++events; });
  auto corvane = f.PlugCorvane();
  (corvane->Faults().*GetParam().knob) = true;
  EXPECT_FALSE(f.usb->Open(corvane->Path()));
  EXPECT_FALSE(f.usb->Connected());
  EXPECT_EQ(f.usb->DeviceName(), "");
  EXPECT_EQ(f.usb->EndPointList().Count(), 0);
  EXPECT_EQ(events, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HidOpenFailure,
                         ::testing::Values(TOpenFailure{"PathCannotBeOpened",
                                                        &sim::TVirtualDeviceFaults::FailOpen},
                                           TOpenFailure{"InputBuffersRefused",
                                                        &sim::TVirtualDeviceFaults::FailSetNumInputBuffers}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(HidOpen, EmptyPathFailsWithoutEvents) {
  TLinkFixture f;
  int events = 0;
  f.usb->SetOnConnected([&](usb::TUSB*) { ++events; });
  EXPECT_FALSE(f.usb->Open(""));
  EXPECT_EQ(events, 0);
}

TEST(HidOpen, AskesTheDriverFor512InputReportsAndOpensEvenWithoutCapabilities) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  EXPECT_EQ(corvane->InputBufferCount(), 512u);
  EXPECT_EQ(f.usb->Capabilities().InputReportByteLength, 65);
  EXPECT_EQ(f.usb->Capabilities().OutputReportByteLength, 65);
  f.usb->Close();

  // The fault is set while the component is closed and takes effect at the next Open. Missing
  // capabilities do not stop the opening; both lengths become 0 and the read end point takes its
  // packet size from there.
  corvane->Faults().FailCapabilities = true;
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  EXPECT_EQ(f.usb->Capabilities().InputReportByteLength, 0);
  EXPECT_EQ(f.usb->Capabilities().OutputReportByteLength, 0);
  auto reader = f.usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->PacketSize(), 0);
}

TEST(HidOpen, ConnectedHandlerSeesRunningEndPoints) {
  TLinkFixture f;
  // Starts at -1 so that a handler that never ran differs from one that saw an empty list.
  int endpoints = -1;
  f.usb->SetOnConnected([&](usb::TUSB* aSender) { endpoints = aSender->EndPointList().Count(); });
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  EXPECT_EQ(endpoints, 2);
}

TEST(HidOpen, WithoutABoundPlatformNothingOpensAndNoNoticesArrive) {
  // Removes any earlier binding before the component is created, since a component without a
  // platform of its own takes the bound one.
  usb::BindHidPlatform(nullptr);
  usb::THidUsb link(nullptr);
  EXPECT_EQ(link.Platform(), nullptr);
  EXPECT_FALSE(link.Open("\\\\?\\hid#vid_16d0&pid_05c2#x#{g}"));
  int index = 0;
  std::string path;
  EXPECT_FALSE(link.GetDeviceList(index, path));
}

TEST(HidOpen, TheBoundPlatformServesComponentsCreatedWithoutOne) {
  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  usb::BindHidPlatform(platform);
  usb::THidUsb link(nullptr);
  // Unbinding straight after construction shows that the component keeps the platform it found
  // then, and it leaves nothing bound for later tests.
  usb::BindHidPlatform(nullptr);
  link.SetVendorID(0x16D0);
  link.SetProductID(0x05C2);
  auto corvane = platform->Plug(linktest::CorvaneInfo());
  int index = 0;
  std::string path;
  ASSERT_TRUE(link.GetDeviceList(index, path));
  EXPECT_TRUE(link.Open(path));
}

TEST(HidSerial, OpensTheDeviceWithThatExactSerialNumber) {
  TLinkFixture f;
  f.PlugCorvane(u"AB-1");
  auto wanted = f.PlugCorvane(u"AB-2");
  f.platform->Plug(linktest::ForeignInfo());
  // Differs from the wanted serial number only in case, which is enough to be refused. A failed
  // search must also leave the component closed.
  EXPECT_FALSE(f.usb->OpenWithSerialNumber("ab-2"));
  EXPECT_FALSE(f.usb->Connected());
  EXPECT_FALSE(f.usb->OpenWithSerialNumber("AB-3"));
  EXPECT_FALSE(f.usb->Connected());
  ASSERT_TRUE(f.usb->OpenWithSerialNumber("AB-2"));
  EXPECT_EQ(f.usb->DeviceName(), wanted->Path());
}

TEST(HidStrings, AreReadFreshEachTimeEndAtNulAndAtEightyUnits) {
  TLinkFixture f;
  sim::TVirtualDeviceInfo info = linktest::CorvaneInfo();
  info.Manufacturer = u"Varlow Modellbahn";
  info.Product = std::u16string(100, u'x');
  // The explicit length of 5 keeps the NUL and what follows it, where the plain constructor would
  // stop at the NUL. The literal is split because \0 directly followed by 34 would be read as the
  // single octal escape \034.
  info.SerialNumber = std::u16string(
      u"12\0"
      u"34",
      5);
  auto corvane = f.platform->Plug(info);
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  EXPECT_EQ(f.usb->ManufacturerStr(), "Varlow Modellbahn");
  EXPECT_EQ(f.usb->ProductStr(), std::string(80, 'x'));
  EXPECT_EQ(f.usb->SerialNumberStr(), "12");
  // Set while the device is open: had the manufacturer been cached by the earlier call, it would
  // still come back.
  corvane->Faults().FailStrings = true;
  EXPECT_EQ(f.usb->ManufacturerStr(), "");
}

}  // namespace
