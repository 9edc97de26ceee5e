#include "link/endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "link/os/event.h"
#include "link/usb.h"
#include "link_test_support.h"

namespace {

using linktest::Bytes;
using linktest::Eventually;
using usb::TDirection;
using usb::TEndPoint;
using usb::TIoStatus;
using usb::TPackage;
using usb::TTransferMode;

// A pipe the test drives: reads return packets the test feeds; writes complete, hang until their
// limit, or block until the test opens a gate.
class TScriptedPipe : public usb::IPipe {
 public:
  enum class TWriteMode { wmComplete, wmNever, wmGate };

  // aSplit: the pipe can be looked at without blocking, as a HID driver's queue can.
  explicit TScriptedPipe(bool aSplit = false) : fData(os::CreateEvent()), fSplit(aSplit) {}
  ~TScriptedPipe() override { os::CloseHandle(fData); }

  void Feed(const Bytes& aPacket) {
    {
      std::lock_guard lock(fMutex);
      fIncoming.push_back(aPacket);
    }
    os::SetEvent(fData);
  }
  void SetWriteMode(TWriteMode aMode) { fMode = aMode; }
  void OpenGate() {
    std::lock_guard lock(fMutex);
    fGateOpen = true;
    fChanged.notify_all();
  }
  bool WaitUntilWriting() {
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::seconds(5), [&] { return fWriting; });
  }
  std::vector<Bytes> Written() {
    std::lock_guard lock(fMutex);
    return fWritten;
  }

  bool WaitUntilReading() {
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::seconds(5), [&] { return fReading; });
  }

  TIoStatus ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity, std::size_t& aTransferred,
                       os::THandle aCancel) override {
    {
      std::lock_guard lock(fMutex);
      fReading = true;
      fChanged.notify_all();
    }
    for (;;) {
      {
        std::lock_guard lock(fMutex);
        if (!fIncoming.empty()) {
          Bytes packet = fIncoming.front();
          fIncoming.pop_front();
          aTransferred = std::min(packet.size(), aCapacity);
          std::copy_n(packet.begin(), aTransferred, aBuffer);
          return TIoStatus::ioOk;
        }
      }
      if (os::WaitForEither(fData, aCancel, os::kInfinite) == os::TWaitResult::wrSecond)
        return TIoStatus::ioCancelled;
    }
  }

  bool TakesWaitingPackets() const override { return fSplit; }

  // Keeps the read thread waiting in AwaitPacket, as if it were held off the processor, until
  // ReleaseReadThread, however many packets arrive meanwhile.
  void HoldReadThread() {
    {
      std::lock_guard lock(fMutex);
      fReadHeld = true;
    }
    os::SetEvent(fData);
  }
  void ReleaseReadThread() {
    {
      std::lock_guard lock(fMutex);
      fReadHeld = false;
    }
    os::SetEvent(fData);
  }
  bool WaitUntilReadThreadHeld() {
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::seconds(5), [&] { return fAwaitingHeld; });
  }

  TIoStatus AwaitPacket(os::THandle aCancel) override {
    for (;;) {
      {
        std::lock_guard lock(fMutex);
        fReading = true;
        fAwaitingHeld = fReadHeld;
        fChanged.notify_all();
        if (!fReadHeld && !fIncoming.empty()) return TIoStatus::ioOk;
      }
      if (os::WaitForEither(fData, aCancel, os::kInfinite) == os::TWaitResult::wrSecond)
        return TIoStatus::ioCancelled;
    }
  }

  TIoStatus TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                              std::size_t& aTransferred) override {
    std::lock_guard lock(fMutex);
    aTransferred = 0;
    if (fIncoming.empty()) return TIoStatus::ioTimeout;
    Bytes packet = fIncoming.front();
    fIncoming.pop_front();
    aTransferred = std::min(packet.size(), aCapacity);
    std::copy_n(packet.begin(), aTransferred, aBuffer);
    return TIoStatus::ioOk;
  }

  TIoStatus WritePacket(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                        os::THandle aCancel, std::size_t& aTransferred) override {
    if (fMode == TWriteMode::wmNever) {
      return os::WaitForEvent(aCancel, aTimeout) == os::TWaitResult::wrFirst ? TIoStatus::ioCancelled
                                                                             : TIoStatus::ioTimeout;
    }
    std::unique_lock lock(fMutex);
    fWriting = true;
    fChanged.notify_all();
    if (fMode == TWriteMode::wmGate) fChanged.wait(lock, [&] { return fGateOpen; });
    fWriting = false;
    fWritten.emplace_back(aData, aData + aSize);
    aTransferred = aSize;
    return TIoStatus::ioOk;
  }

 private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<Bytes> fIncoming;
  std::vector<Bytes> fWritten;
  os::THandle fData;
  std::atomic<TWriteMode> fMode{TWriteMode::wmComplete};
  bool fGateOpen = false;
  bool fWriting = false;
  bool fReading = false;
  bool fSplit;
  bool fReadHeld = false;
  bool fAwaitingHeld = false;
};

// A USB component whose endpoints get scripted pipes; the test keeps a view of each.
class TScriptedUSB : public usb::TUSB {
 public:
  TScriptedUSB() : usb::TUSB(nullptr) {}
  ~TScriptedUSB() override { Close(); }

  std::string ReadManufacturerStr() override { return {}; }
  std::string ReadProductStr() override { return {}; }
  std::string ReadSerialNumberStr() override { return {}; }
  bool IsOwnDeviceInterface(const usb::TDeviceNotice&) override { return false; }
  usb::TPipe OpenPipe(std::uint8_t, TDirection aDirection, TTransferMode) override {
    auto pipe = std::make_unique<TScriptedPipe>(splitReads);
    (aDirection == TDirection::dRead ? readPipe : writePipe) = pipe.get();
    return pipe;
  }
  void GetClassGuid(usb::TGuid& aGuid) override { aGuid = usb::kHidInterfaceClass; }
  bool Open(const std::string& aName) override {
    SetDeviceName(aName);
    EndPointList().Add(TEndPoint::CreateDirect(this, 0x81, TTransferMode::tmInterrupt, 65));
    EndPointList().Add(TEndPoint::CreateDirect(this, 0x01, TTransferMode::tmInterrupt, 65));
    StartDispatcher();
    return true;
  }

  bool splitReads = false;
  TScriptedPipe* readPipe = nullptr;
  TScriptedPipe* writePipe = nullptr;

 protected:
  usb::IDeviceInterfaceSource* InterfaceSource() override { return nullptr; }
};

class EndPointIo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(usb.Open("scripted")); }
  std::shared_ptr<TEndPoint> Reader() { return usb.EndPointList().FindByParams(1, TDirection::dRead); }
  std::shared_ptr<TEndPoint> Writer() { return usb.EndPointList().FindByParams(1, TDirection::dWrite); }
  TScriptedUSB usb;
};

TEST_F(EndPointIo, AWriteTheDeviceNeverCompletesIsLostAfterItsLimitAndLeavesTheQueue) {
  usb.writePipe->SetWriteMode(TScriptedPipe::TWriteMode::wmNever);
  const std::uint8_t data[3] = {1, 2, 3};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(usb.Write(1, data, 3, true));  // True: the package left the queue, not that it arrived
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(45));
  EXPECT_FALSE(Writer()->Packages().Available());
  EXPECT_EQ(Writer()->LostPackageCount(), 1u);
  EXPECT_EQ(Writer()->CompletePackageCount(), 0u);
}

TEST_F(EndPointIo, CompletedWritesAreCountedAndKeepTheirOrder) {
  for (std::uint8_t i = 0; i < 20; ++i)
    ASSERT_TRUE(usb.Write(1, &i, 1, false));
  ASSERT_TRUE(Eventually([&] { return Writer()->CompletePackageCount() == 20; }));
  const auto written = usb.writePipe->Written();
  ASSERT_EQ(written.size(), 20u);
  for (std::uint8_t i = 0; i < 20; ++i)
    EXPECT_EQ(written[i][0], i);
  EXPECT_EQ(Writer()->CompleteByteCount(), 20u);
  EXPECT_EQ(Writer()->BytesTransfered(), 1u);
}

TEST_F(EndPointIo, AProducerNeverAppendsWhileAWriteIsInProgress) {
  usb.writePipe->SetWriteMode(TScriptedPipe::TWriteMode::wmGate);
  const std::uint8_t first = 1, second = 2;
  ASSERT_TRUE(usb.Write(1, &first, 1, false));
  ASSERT_TRUE(usb.writePipe->WaitUntilWriting());
  ASSERT_TRUE(Writer()->InWrite());

  std::atomic<bool> appended{false};
  std::thread producer([&] {
    usb.Write(1, &second, 1, false);
    appended = true;
  });
  ASSERT_TRUE(Eventually([&] { return Writer()->LockWrite(); }));
  EXPECT_FALSE(appended.load());
  EXPECT_EQ(Writer()->Packages().Count(), 1);  // only the package being written
  usb.writePipe->OpenGate();
  producer.join();
  ASSERT_TRUE(Eventually([&] { return Writer()->CompletePackageCount() == 2; }));
  EXPECT_FALSE(Writer()->LockWrite());
}

TEST_F(EndPointIo, PacketsGoToTheReadEventWhileADirectReaderIsActiveElseToTheOwner) {
  auto reader = Reader();
  reader->DirectRead(true);
  usb.readPipe->Feed({1, 2, 3});
  EXPECT_EQ(os::WaitForEvent(reader->ReadEvent(), 5000), os::TWaitResult::wrFirst);
  reader->DirectRead(false);
  ASSERT_EQ(reader->Packages().Count(), 1);
  EXPECT_EQ(reader->Packages().Last()->DataSize(), 3);

  // With nobody reading directly the owner's dispatcher hears of it instead.
  std::atomic<int> dispatched{0};
  usb.SetOnDataReceived([&](usb::TUSB*, TEndPoint* aEndPoint) {
    while (aEndPoint->Packages().Available())
      aEndPoint->Packages().Processed();
    ++dispatched;
  });
  usb.readPipe->Feed({4});
  ASSERT_TRUE(Eventually([&] { return dispatched.load() > 0; }));
  EXPECT_EQ(os::WaitForEvent(reader->ReadEvent(), 0), os::TWaitResult::wrTimeout);
  EXPECT_FALSE(reader->Packages().Available());
}

TEST_F(EndPointIo, ShuttingDownAWriteEndPointStillWritesWhatIsQueued) {
  usb.writePipe->SetWriteMode(TScriptedPipe::TWriteMode::wmGate);
  auto writer = Writer();
  // Three packages must wait in the queue while the first one is being written. The handshake keeps
  // producers out during a write, so they go in while the idle thread sleeps and only then is it woken.
  for (std::uint8_t i = 0; i < 3; ++i)
    writer->Packages().Add(TPackage::CreateNew(&i, 1));
  os::SetEvent(writer->WriteStartEvent());
  ASSERT_TRUE(usb.writePipe->WaitUntilWriting());
  EXPECT_EQ(writer->Packages().Count(), 3);
  TScriptedPipe* pipe = usb.writePipe;
  std::thread closer([&] { writer->Shutdown(); });
  pipe->OpenGate();
  closer.join();
  EXPECT_EQ(writer->CompletePackageCount(), 3u);
  EXPECT_FALSE(writer->Packages().Available());
}

TEST_F(EndPointIo, ShutdownEndsABlockedReadAndCountsItLost) {
  auto reader = Reader();
  ASSERT_TRUE(usb.readPipe->WaitUntilReading());
  reader->Shutdown();
  EXPECT_EQ(reader->LostPackageCount(), 1u);
  EXPECT_EQ(reader->CompletePackageCount(), 0u);
}

// A packet larger than the caller's buffer: exactly the buffer's capacity is copied and the rest is
// lost with the packet, so the next read finds nothing of it. The buffer is a heap block of exactly
// that capacity, so a copy of even one byte too many is caught under AddressSanitizer.
struct TOversizeReadCase {
  std::uint16_t capacity;
  std::uint16_t expectedSize;
};

class EndPointOversizeRead : public EndPointIo, public ::testing::WithParamInterface<TOversizeReadCase> {};

TEST_P(EndPointOversizeRead, CopiesAtMostTheBufferAndDropsTheRestWithThePacket) {
  Bytes packet(65);
  for (std::size_t i = 0; i < packet.size(); ++i)
    packet[i] = static_cast<std::uint8_t>(0x80 + i);
  usb.readPipe->Feed(packet);

  const TOversizeReadCase c = GetParam();
  auto buffer = std::make_unique<std::uint8_t[]>(c.capacity);
  std::uint16_t size = 0xFFFF;
  ASSERT_TRUE(usb.Read(1, buffer.get(), c.capacity, size, 5000));
  ASSERT_EQ(size, c.expectedSize);
  EXPECT_EQ(Bytes(buffer.get(), buffer.get() + size), Bytes(packet.begin(), packet.begin() + size));

  std::uint8_t next[65] = {};
  EXPECT_FALSE(usb.Read(1, next, sizeof next, size, 0));
  EXPECT_FALSE(Reader()->Packages().Available());
}

INSTANTIATE_TEST_SUITE_P(Table, EndPointOversizeRead,
                         ::testing::Values(TOversizeReadCase{64, 64}, TOversizeReadCase{10, 10},
                                           TOversizeReadCase{1, 1}, TOversizeReadCase{65, 65},
                                           TOversizeReadCase{200, 65}, TOversizeReadCase{0, 0}));

// A read whose time is up looks once more at the device's channel: a packet that reached it in
// time counts even while the read thread was held off the processor, and the packets keep their
// order when the read thread comes back.
class EndPointHeldReadThread : public ::testing::Test {
 protected:
  void SetUp() override {
    usb.splitReads = true;
    ASSERT_TRUE(usb.Open("scripted"));
    usb.readPipe->HoldReadThread();
    ASSERT_TRUE(usb.readPipe->WaitUntilReadThreadHeld());
    // Packets the read thread queues stay for the direct reader instead of going to the owner.
    reader = usb.EndPointList().FindByParams(1, TDirection::dRead);
    reader->DirectRead(true);
  }
  void TearDown() override { reader->DirectRead(false); }
  Bytes ReadWithin(std::uint32_t aTimeout) {
    std::uint8_t buffer[65] = {};
    std::uint16_t size = 0;
    if (!usb.Read(1, buffer, sizeof buffer, size, aTimeout)) return {};
    return Bytes(buffer, buffer + size);
  }
  TScriptedUSB usb;
  std::shared_ptr<TEndPoint> reader;
};

TEST_F(EndPointHeldReadThread, APacketWaitingInTheChannelAtTheDeadlineIsTaken) {
  usb.readPipe->Feed({0x41, 1});
  usb.readPipe->Feed({0x41, 2});
  // The read thread never moves: only the last look can find these packets.
  EXPECT_EQ(ReadWithin(20), (Bytes{0x41, 1}));
  EXPECT_EQ(ReadWithin(0), (Bytes{0x41, 2}));
  EXPECT_EQ(ReadWithin(0), Bytes{});
  EXPECT_EQ(reader->CompletePackageCount(), 2u);
}

TEST_F(EndPointHeldReadThread, PacketsKeepTheirOrderWhenTheReadThreadComesBack) {
  usb.readPipe->Feed({1});
  EXPECT_EQ(ReadWithin(0), (Bytes{1}));
  usb.readPipe->Feed({2});
  usb.readPipe->ReleaseReadThread();
  usb.readPipe->Feed({3});
  EXPECT_EQ(ReadWithin(5000), (Bytes{2}));
  EXPECT_EQ(ReadWithin(5000), (Bytes{3}));
  EXPECT_EQ(ReadWithin(0), Bytes{});
}

TEST(EndPointWithoutPipe, WritesAreLostAfterTheLimitAndReadsWaitForTermination) {
  auto writer = TEndPoint::CreateDirect(nullptr, 0x01, TTransferMode::tmInterrupt, 8);
  ASSERT_TRUE(writer->QueueForWrite(TPackage::CreateNew(nullptr, 8)));
  ASSERT_TRUE(Eventually([&] { return writer->LostPackageCount() == 1; }));
  EXPECT_EQ(os::WaitForEvent(writer->WriteFinishEvent(), 5000), os::TWaitResult::wrFirst);

  // A read that cannot start waits for the end of the endpoint and brings no packet.
  auto reader = TEndPoint::CreateDirect(nullptr, 0x81, TTransferMode::tmInterrupt, 8);
  reader->Shutdown();
  EXPECT_LE(reader->LostPackageCount(), 1u);
  EXPECT_EQ(reader->CompletePackageCount(), 0u);
  EXPECT_FALSE(reader->Packages().Available());
}

}  // namespace
