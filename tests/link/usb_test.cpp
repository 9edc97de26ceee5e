/*
 * Runs a USB HID link against a simulated HID platform, so that reports, faults and plug notices
 * are all produced inside the process. Tests of an open link plug a device, open it by its path,
 * act from the device's side and then look at the link's results, endpoint queues and counters.
 * Reports travel asynchronously, so a test polls with Eventually or waits on an event before it
 * relies on a queue. Notices from plugging and unplugging are handled when the test calls
 * ProcessNotices.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "link/hid_usb.h"
#include "link_test_support.h"

namespace {

using linktest::Bytes;
using linktest::Eventually;
using linktest::Report;
using linktest::TLinkFixture;

struct TVidPidCase {
  std::uint16_t vendor;
  std::uint16_t product;
  const char* text;
};

class VidPid : public ::testing::TestWithParam<TVidPidCase> {};

TEST_P(VidPid, IsFourLowerCaseHexDigitsEach) {
  usb::THidUsb link(nullptr, std::make_shared<sim::TVirtualHidPlatform>());
  link.SetVendorID(GetParam().vendor);
  link.SetProductID(GetParam().product);
  EXPECT_EQ(link.VIDPID(), GetParam().text);
}

// The rows cover zero padding (0x0001 gives 0001), lower case (0xABCD gives abcd) and identifiers
// written in decimal: 5840 is 0x16D0 and 1474 is 0x05C2.
INSTANTIATE_TEST_SUITE_P(Table, VidPid,
                         ::testing::Values(TVidPidCase{0, 0, "vid_0000&pid_0000"},
                                           TVidPidCase{0xABCD, 0x0001, "vid_abcd&pid_0001"},
                                           TVidPidCase{5840, 1474, "vid_16d0&pid_05c2"}));

TEST(MatchesVidPid, OnlyTheLowerCasePairBetweenHashesMatches) {
  usb::THidUsb link(nullptr, std::make_shared<sim::TVirtualHidPlatform>());
  link.SetVendorID(5840);
  link.SetProductID(1474);
  EXPECT_TRUE(link.MatchesVIDPID("\\\\?\\hid#vid_16d0&pid_05c2#7&1a2b#{guid}"));
  // The comparison is case-sensitive here, unlike the one for removal notices, which accepts the
  // open path in capitals.
  EXPECT_FALSE(link.MatchesVIDPID("\\\\?\\HID#VID_16D0&PID_05C2#7&1A2B#{GUID}"));
  EXPECT_FALSE(link.MatchesVIDPID("\\\\?\\hid#vid_16d0&pid_05c2"));  // no closing '#'
  EXPECT_FALSE(link.MatchesVIDPID("vid_16d0&pid_05c2#"));
}

TEST(DeviceList, WalksThePresentInterfacesAndStopsAtTheFirstMatch) {
  TLinkFixture f;
  f.platform->Plug(linktest::ForeignInfo());
  auto corvane = f.PlugCorvane();
  f.platform->Plug(linktest::ForeignInfo());

  // The index is both the starting point and the result: the search passes the foreign interface
  // at 0 and leaves 1, the position of the match. Started at 2, it finds just the last foreign
  // interface and fails.
  int index = 0;
  std::string path;
  ASSERT_TRUE(f.usb->GetDeviceList(index, path));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(path, corvane->Path());
  index = 2;
  EXPECT_FALSE(f.usb->GetDeviceList(index, path));
}

TEST(DeviceList, EndsAtAnInterfaceWhosePathCannotBeRead) {
  TLinkFixture f;
  auto broken = f.platform->Plug(linktest::ForeignInfo());
  f.PlugCorvane();
  // The unreadable interface is at index 0 and a matching one at index 1, so the false result
  // shows that the walk ends there instead of skipping ahead.
  broken->Faults().PathUnreadable = true;
  int index = 0;
  std::string path;
  EXPECT_FALSE(f.usb->GetDeviceList(index, path));
}

TEST(Usb, VendorAndProductCannotChangeWhileConnected) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  // The setters give no result, so a refused value shows only in the getters, which must still
  // return the identifiers in force when the link was opened.
  f.usb->SetVendorID(0x1234);
  f.usb->SetProductID(0x5678);
  EXPECT_EQ(f.usb->VendorID(), 0x16D0);
  EXPECT_EQ(f.usb->ProductID(), 0x05C2);
  f.usb->Close();
  f.usb->SetVendorID(0x1234);
  EXPECT_EQ(f.usb->VendorID(), 0x1234);
}

TEST(Usb, ReadWithTimeoutZeroAndAnEmptyQueueFailsAtOnceAndQueuedPacketsComeOldestFirst) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  Bytes buffer(64);
  // The 77 is a marker, neither 0 nor a report's length, so a failed read that touched the size
  // would be noticed.
  std::uint16_t size = 77;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(f.usb->Read(1, buffer.data(), 64, size, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(size, 77);  // left as it was

  corvane->SendInputReport(Report({0, 0xA1}));
  corvane->SendInputReport(Report({0, 0xA2}));
  auto reader = f.usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  // A read with timeout 0 does not wait, so both reports must be in the queue before the reads
  // below.
  ASSERT_TRUE(Eventually([&] { return reader->Packages().Count() == 2; }));
  ASSERT_TRUE(f.usb->Read(1, buffer.data(), 64, size, 0));
  // The leading 0 of the report is not handed to the caller; the first data byte lands at
  // buffer[0].
  EXPECT_EQ(buffer[0], 0xA1);
  ASSERT_TRUE(f.usb->Read(1, buffer.data(), 64, size, 0));
  EXPECT_EQ(buffer[0], 0xA2);
}

TEST(Usb, WriteWithoutWaitingIsTrueEvenWhenTheDeviceNeverAcceptsTheReport) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  corvane->Faults().WritesNeverComplete = true;
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  const std::uint8_t data[2] = {3, 1};
  // Without waiting, true tells only that the packet was taken for sending. The failure shows up
  // later, as one lost package on the write endpoint, and therefore has to be polled for.
  EXPECT_TRUE(f.usb->Write(1, data, 2, false));
  auto writer = f.usb->EndPointList().FindByParams(1, usb::TDirection::dWrite);
  ASSERT_TRUE(Eventually([&] { return writer->LostPackageCount() == 1; }));
}

TEST(Usb, WriteWaitingForTheReportIsTrueAlsoWhenTheWriteFinishedBeforeTheCallerLooked) {
  // The endpoint's thread may write the report and empty the queue before the caller looks at the
  // queue; that write succeeded all the same. Many writes give the thread that head start often.
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  const std::uint8_t data[2] = {4, 0x10};
  int failed = 0;
  for (int i = 0; i < 2000; ++i)
    if (!f.usb->Write(1, data, 2, true)) ++failed;
  EXPECT_EQ(failed, 0);
}

TEST(Usb, WriteAndReadWithAMissingReadEndPointWritesNothing) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  Bytes buffer(64);
  std::uint16_t size = 0;
  const std::uint8_t data[2] = {3, 1};
  // The second 2 names the read endpoint, which this link does not have. The call must find that
  // out before writing, or the device would get a command whose reply nobody collects.
  EXPECT_FALSE(f.usb->WriteAndRead(1, data, 2, 2, buffer.data(), 64, size, 100));
  // A report still on its way would make a count of 0 meaningless, so the device has to settle
  // first.
  corvane->WaitUntilIdle();
  EXPECT_EQ(corvane->OutputReportCount(), 0u);

  ASSERT_TRUE(f.usb->WriteAndRead(1, data, 2, 1, buffer.data(), 64, size, 5000));
  EXPECT_EQ(size, 64);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(buffer[1], 1);
}

TEST(Usb, UnsolicitedPacketsStayQueuedWithoutAHandlerUntilPurged) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  for (std::uint8_t i = 0; i < 10; ++i)
    corvane->SendInputReport(Report({0, i}));
  auto reader = f.usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  ASSERT_TRUE(Eventually([&] { return reader->Packages().Count() == 10; }));
  f.usb->Purge(1);
  EXPECT_EQ(reader->Packages().Count(), 0);
  // Purging empties the queue but leaves the totals alone. Each report counts with its leading ID
  // byte, so 10 reports of 65 bytes make 650, although a reader gets 64 bytes of each.
  EXPECT_EQ(f.usb->CompletePackageCount(), 10u);
  EXPECT_EQ(f.usb->CompleteByteCount(), 650u);
}

TEST(Usb, AHandlerAssignedLaterGetsWhatWasQueuedAndWhatArrives) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  f.usb->SetDropReceivedPackages(true);
  // No handler: nothing is dropped, the dispatcher does not even look.
  corvane->SendInputReport(Report({0, 1}));
  auto reader = f.usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  ASSERT_TRUE(Eventually([&] { return reader->Packages().Count() == 1; }));
  // A handler that takes what it is given.
  std::atomic<int> seen{0};
  // The loop empties the queue on each call, so the count reaches 2 whether the old and the new
  // report are served together or in separate calls.
  f.usb->SetOnDataReceived([&](usb::TUSB*, usb::TEndPoint* aEndPoint) {
    while (aEndPoint->Packages().Available()) {
      aEndPoint->Packages().Processed();
      ++seen;
    }
  });
  corvane->SendInputReport(Report({0, 2}));
  ASSERT_TRUE(Eventually([&] { return seen.load() == 2; }));
}

TEST(Usb, SynchronisedHandlerRunsOnTheOwningThread) {
  TLinkFixture f;
  os::TSyncQueue queue;
  f.usb->SetSyncQueue(&queue);
  f.usb->SetSyncDataReceived(true);
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  // A plain variable is enough, because the handler writes it inside CheckSynchronize, on the same
  // thread that reads it afterwards.
  std::thread::id ranOn;
  std::atomic<bool> ran{false};
  f.usb->SetOnDataReceived([&](usb::TUSB*, usb::TEndPoint* aEndPoint) {
    ranOn = std::this_thread::get_id();
    aEndPoint->Packages().DestroyAll();
    ran = true;
  });
  corvane->SendInputReport(Report({0, 1}));
  // The event tells that a dispatch is waiting in the queue. The handler runs only once this
  // thread calls CheckSynchronize, so waiting for the flag here instead would never end well.
  ASSERT_EQ(os::WaitForEvent(queue.PendingEvent(), 5000), os::TWaitResult::wrFirst);
  queue.CheckSynchronize();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Closed here, on the owning thread while the queue and the handler's variables still exist: a
  // later report's dispatch may be waiting in the queue, and Close serves it.
  f.usb->Close();
}

// Counts the three kinds of notice. The handlers are set before a test plugs anything, so the
// counts start with the first device.
class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.usb->SetOnArrival([&](usb::TUSB*) { ++arrivals; });
    f.usb->SetOnRemoval([&](usb::TUSB*) { ++removals; });
    f.usb->SetOnDisconnected([&](usb::TUSB* aSender) {
      ++disconnects;
      connectedInHandler = aSender->Connected();
    });
  }
  TLinkFixture f;
  int arrivals = 0, removals = 0, disconnects = 0;
  // Starts as true so that the check for false also fails when the disconnect handler never ran.
  bool connectedInHandler = true;
};

TEST_F(NoticeTest, ArrivalOfAnyDeviceIsReportedAndRemovalOfAnotherLeavesTheLinkOpen) {
  auto corvane = f.PlugCorvane();
  auto keyboard = f.platform->Plug(linktest::ForeignInfo());
  f.platform->ProcessNotices();
  // Arrivals are not filtered by vendor and product: the matching device and the foreign one each
  // count, even with no link open.
  EXPECT_EQ(arrivals, 2);
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  f.platform->Unplug(keyboard);
  f.platform->ProcessNotices();
  EXPECT_EQ(removals, 1);
  EXPECT_TRUE(f.usb->Connected());
  EXPECT_EQ(disconnects, 0);
}

TEST_F(NoticeTest, RemovalOfTheOpenDeviceClosesTheLinkOnceAndLaterCallsFail) {
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  f.platform->Unplug(corvane);
  f.platform->ProcessNotices();
  EXPECT_FALSE(f.usb->Connected());
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(connectedInHandler);
  EXPECT_EQ(removals, 1);
  // The removal has already closed the link, so this Close must not report the disconnect a second
  // time.
  f.usb->Close();
  EXPECT_EQ(disconnects, 1);
  const std::uint8_t data[1] = {0};
  std::uint16_t size = 0;
  EXPECT_FALSE(f.usb->Write(1, data, 1, false));
  EXPECT_FALSE(f.usb->Read(1, nullptr, 0, size, 0));
  // The endpoints go with the connection, so endpoint 1 no longer exists for the Write and Read
  // above.
  EXPECT_EQ(f.usb->EndPointList().Count(), 0);
}

TEST_F(NoticeTest, RemovalNoticeNamingTheOpenPathInCapitalsClosesTheLink) {
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  std::string upper = corvane->Path();
  // The inner cast is needed because toupper is undefined for negative values other than EOF,
  // which a plain char may hold.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const usb::TDeviceNotice notice{usb::kDeviceTypeInterface, usb::kHidInterfaceClass, upper};
  f.usb->DeviceChange(usb::kDeviceRemoveComplete, &notice);
  EXPECT_FALSE(f.usb->Connected());
}

TEST_F(NoticeTest, OnlyInterfaceNoticesWithTheTwoEventCodesCount) {
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  usb::TDeviceNotice notice{usb::kDeviceTypeInterface, usb::kHidInterfaceClass, corvane->Path()};
  // Type and path would both fit the open device, so only the event code can be the reason for
  // ignoring this notice.
  f.usb->DeviceChange(0x8001, &notice);  // query remove: not handled
  notice.DeviceType = 2;                 // a volume, not an interface
  f.usb->DeviceChange(usb::kDeviceRemoveComplete, &notice);
  f.usb->DeviceChange(usb::kDeviceArrival, &notice);
  f.usb->DeviceChange(usb::kDeviceArrival, nullptr);
  EXPECT_TRUE(f.usb->Connected());
  // Neither counter ever goes down, so a sum of 0 means that both are 0.
  EXPECT_EQ(arrivals + removals, 0);
}

TEST_F(NoticeTest, AnExceptionFromAHandlerGoesToTheApplicationAndNoticesGoOn) {
  std::vector<std::string> shown;
  usb::SetApplicationExceptionHandler([&](component::TComponent*, std::exception_ptr aError) {
    try {
      std::rethrow_exception(aError);
    } catch (const std::exception& e) {
      shown.push_back(e.what());
    }
  });
  // Replaces the counting handler from SetUp. Two devices are plugged below, so two recorded
  // messages prove that the first exception did not keep the second notice from being delivered.
  f.usb->SetOnArrival([](usb::TUSB*) { throw std::runtime_error("handler failed"); });
  f.PlugCorvane();
  f.PlugCorvane(u"0002");
  f.platform->ProcessNotices();
  // The handler is shared by the whole process and refers to a local variable, so it must be
  // removed before this test returns.
  usb::SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"handler failed", "handler failed"}));
}

TEST(Notices, AComponentHearsNothingAfterItIsDestroyed) {
  auto platform = std::make_shared<sim::TVirtualHidPlatform>();
  int arrivals = 0;
  {
    // The inner scope destroys the link while the platform lives on. The second arrival must then
    // reach no handler, which leaves the count at 1.
    usb::THidUsb link(nullptr, platform);
    link.SetOnArrival([&](usb::TUSB*) { ++arrivals; });
    platform->Plug(linktest::CorvaneInfo());
    platform->ProcessNotices();
  }
  platform->Plug(linktest::CorvaneInfo());
  platform->ProcessNotices();
  EXPECT_EQ(arrivals, 1);
}

}  // namespace
