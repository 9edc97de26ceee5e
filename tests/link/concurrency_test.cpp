// Closing the link while other threads are inside it: every call must end with False and nothing
// may touch released memory. Meant to run under ThreadSanitizer and AddressSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "link/hid_usb.h"
#include "link_test_support.h"

namespace {

using linktest::Bytes;
using linktest::Eventually;
using linktest::TLinkFixture;

TEST(CloseWhileBusy, ABlockedReadEndsWithFalse) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  auto reading = std::async(std::launch::async, [&] {
    Bytes buffer(64);
    std::uint16_t size = 0;
    // No report is sent and the read has no time limit, so only Close can end it.
    return f.usb->Read(1, buffer.data(), 64, size, os::kInfinite);
  });
  auto reader = f.usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  // A counted direct reader shows that the other thread is already inside Read; closing sooner
  // could test a read on a closed link instead.
  ASSERT_TRUE(Eventually([&] { return reader->DirectReaders() > 0; }));
  f.usb->Close();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(reading.get());
}

TEST(CloseWhileBusy, AWaitingWriteEndsWithFalse) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  corvane->Faults().WritesNeverComplete = true;
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  std::atomic<bool> started{false};
  auto writing = std::async(std::launch::async, [&] {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    bool all = true;
    started = true;
    // Write stands before the && so that it still runs after an earlier False. A write that never
    // completes can return True once its limit passes, so one call may outlive Close unnoticed;
    // twenty in a row keep the thread writing across it, and a single False settles the result.
    for (int i = 0; i < 20; ++i)
      all = f.usb->Write(1, data, 4, true) && all;
    return all;
  });
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  f.usb->Close();
  ASSERT_EQ(writing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(writing.get());
}

TEST(CloseWhileBusy, RemovalDuringTrafficEndsEveryCallCleanly) {
  for (int round = 0; round < 20; ++round) {
    TLinkFixture f;
    auto corvane = f.PlugCorvane();
    ASSERT_TRUE(f.usb->Open(corvane->Path()));
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::thread worker([&] {
      Bytes buffer(64);
      const std::uint8_t command[3] = {3, 0x01, 0};
      while (!stop.load()) {
        std::uint16_t size = 0;
        // A failed exchange ends the loop only once the link is closed; while it is still
        // connected, the worker tries again.
        if (f.usb->WriteAndRead(1, command, 3, 1, buffer.data(), 64, size, 200))
          ++exchanges;
        else if (!f.usb->Connected())
          break;
      }
    });
    // The threshold moves the removal to different points of the traffic: round 0 waits for one
    // exchange, round 4 for five, and round 5 starts again at one.
    ASSERT_TRUE(Eventually([&] { return exchanges.load() > round % 5; }));
    f.platform->Unplug(corvane);
    f.platform->ProcessNotices();  // the owner's thread closes the link
    // Set only after the link has closed, so the worker is still making calls during the removal.
    stop = true;
    worker.join();
    EXPECT_FALSE(f.usb->Connected());
  }
}

TEST(CloseWhileBusy, CloseOnTheOwningThreadServesAHandlerWaitingToBeSynchronised) {
  TLinkFixture f;
  os::TSyncQueue queue;
  f.usb->SetSyncQueue(&queue);
  f.usb->SetSyncDataReceived(true);
  auto corvane = f.PlugCorvane();
  ASSERT_TRUE(f.usb->Open(corvane->Path()));
  std::atomic<int> handled{0};
  f.usb->SetOnDataReceived([&](usb::TUSB*, usb::TEndPoint* aEndPoint) {
    aEndPoint->Packages().DestroyAll();
    ++handled;
  });
  corvane->SendInputReport(linktest::Report({0, 9}));
  // The dispatcher now waits for this thread; Close must not deadlock on it.
  ASSERT_EQ(os::WaitForEvent(queue.PendingEvent(), 5000), os::TWaitResult::wrFirst);
  f.usb->Close();
  // One report was sent and this thread had not served the queue before Close, so a count of one
  // means Close ran the waiting handler, exactly once.
  EXPECT_EQ(handled.load(), 1);
}

TEST(OpenCloseCycles, RepeatedOpenAndCloseWithEchoTrafficStaysConsistent) {
  TLinkFixture f;
  auto corvane = f.PlugCorvane();
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(f.usb->Open(corvane->Path()));
    Bytes buffer(64);
    std::uint16_t size = 0;
    // The round number marks the echo: round 7 sends 3, 7, 7 and must find 7 in the second byte,
    // so an answer left over from round 6 would fail.
    const std::uint8_t command[3] = {3, static_cast<std::uint8_t>(round), 7};
    ASSERT_TRUE(f.usb->WriteAndRead(1, command, 3, 1, buffer.data(), 64, size, 5000));
    EXPECT_EQ(buffer[1], round);
    f.usb->Close();
  }
}

}  // namespace
