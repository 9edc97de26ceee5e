/*
 * Drives THidrawChannel through reads, writes, cancelling, unplugging and closing, with the tests
 * playing the device at the far end of a fake hidraw node. Make opens the node with the flags for
 * a channel kind and leaves both ends in the fixture; Read and Write then go through the channel,
 * and every wait can be ended by the shared event fCancel. A later Make in the same test moves
 * fDescriptor and fDevice to the newer channel. Tests of blocking calls either start the read on a
 * second thread or fill the node first, so that the next write has to stick.
 */
#include "link/linux/hidraw_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "fake_hidraw_nodes.h"
#include "link/os/event.h"

namespace usb {
namespace {

using namespace std::chrono_literals;
using testing::TFakeHidrawNodes;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The stuck-write tests wait this limit out in full, so it is short; a test that needs a write to
// succeed after a stuck one passes a longer limit of its own.
constexpr std::uint32_t kWriteLimitMs = 50;
// What a loaded machine (and a sanitizer) may add to a time limit before it counts as not kept.
constexpr auto kSchedulingSlack = 300ms;
// How long a test lets something that must not happen have its chance.
constexpr auto kQuietPeriod = 150ms;

// The bytes count up from aFirst, so a shifted, lost or swapped byte shows in a comparison.
// Report(0x10, 64) runs from 0x10 to 0x4F and Report(0x80, 64) from 0x80 to 0xBF, so two such
// reports share no value.
Bytes Report(std::uint8_t aFirst, std::size_t aSize) {
  Bytes report(aSize);
  for (std::size_t i = 0; i < aSize; ++i)
    report[i] = static_cast<std::uint8_t>(aFirst + i);
  return report;
}

// The channels are locals of the test bodies and therefore gone before TearDown closes the cancel
// event they wait on. A new channel test must keep to that order.
class HidrawChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    fFake->AddNode("/dev/hidraw0", {});
    fCancel = os::CreateEvent();
    ASSERT_NE(fCancel, os::kNoneHandle);
  }
  void TearDown() override { os::CloseHandle(fCancel); }

  // Opens the fake node as the platform would for aKind and wraps it in a channel.
  std::unique_ptr<THidrawChannel> Make(TChannelKind aKind, bool aUsesReportIds) {
    // The write kind is opened without O_NONBLOCK: a write to a full node then blocks in the
    // kernel instead of failing at once, which the stuck-write tests depend on. The two kinds that
    // read are non-blocking.
    const int flags = aKind == TChannelKind::ckWrite  ? O_WRONLY | O_CLOEXEC
                      : aKind == TChannelKind::ckRead ? O_RDONLY | O_NONBLOCK | O_CLOEXEC
                                                      : O_RDWR | O_NONBLOCK | O_CLOEXEC;
    fDescriptor = fFake->Open("/dev/hidraw0", flags);
    EXPECT_GE(fDescriptor, 0);
    // The far end belongs to the descriptor just opened, so it has to be looked up again after
    // every open.
    fDevice = fFake->DeviceEnd(fDescriptor);
    THidrawDeviceInfo info;
    // 65 is 64 data bytes plus the report number in front of them.
    info.Capabilities = {65, 65, 0};
    info.UsesReportIds = aUsesReportIds;
    info.HidrawName = "hidraw0";
    info.HidDevice = "0003:16d0:05c2.0001";
    // The channel holds the node through this shared descriptor, and the node closes when the last
    // holder lets go. The plain number in fDescriptor owns nothing; the tests use it to ask the
    // fake about the node or to fill it.
    return std::make_unique<THidrawChannel>(std::make_shared<TDescriptor>(fFake, fDescriptor), aKind, info);
  }

  // Leaves in aReport just the bytes the channel says it transferred. The buffer is larger than
  // the reports used here and prefilled with 0xCC, so a byte that was counted but not written
  // stands out; if the count stays 0, the result is empty.
  TIoStatus Read(THidrawChannel& aChannel, Bytes& aReport) {
    aReport.assign(128, 0xCC);
    std::size_t transferred = 0;
    const TIoStatus status = aChannel.ReadPacket(aReport.data(), aReport.size(), transferred, fCancel);
    aReport.resize(transferred);
    return status;
  }

  // Drops the transferred count, so a test that checks it calls WritePacket itself.
  TIoStatus Write(THidrawChannel& aChannel, const Bytes& aReport, std::uint32_t aLimit = kWriteLimitMs) {
    std::size_t transferred = 0;
    return aChannel.WritePacket(aReport.data(), aReport.size(), aLimit, fCancel, transferred);
  }

  std::shared_ptr<TFakeHidrawNodes> fFake = std::make_shared<TFakeHidrawNodes>();
  os::THandle fCancel = os::kNoneHandle;
  int fDescriptor = -1;
  int fDevice = -1;
};

// The first byte of these reports is already their number, so nothing may be put in front. The
// lengths 2, 4 and 2 show that one read gives one report and does not join neighbours.
TEST_F(HidrawChannel, NumberedReportsArriveInOrderAndUnchanged) {
  auto channel = Make(TChannelKind::ckRead, true);
  const std::vector<Bytes> sent = {{0x01, 0xAA}, {0x02, 0xBB, 0xCC, 0xDD}, {0x01, 0xEE}};
  // The three reports are queued before the first read, so the channel could run them together or
  // reorder them if it did not keep their borders.
  for (const Bytes& report : sent)
    testing::SendReport(fDevice, report);
  for (const Bytes& expected : sent) {
    Bytes received;
    ASSERT_EQ(Read(*channel, received), TIoStatus::ioOk);
    EXPECT_EQ(received, expected);
  }
}

TEST_F(HidrawChannel, UnnumberedReportsGetReportIdZeroInFront) {
  auto channel = Make(TChannelKind::ckRead, false);
  const Bytes first = Report(0x10, 64), second = Report(0x80, 64);
  testing::SendReport(fDevice, first);
  testing::SendReport(fDevice, second);
  for (const Bytes& data : {first, second}) {
    Bytes received;
    ASSERT_EQ(Read(*channel, received), TIoStatus::ioOk);
    ASSERT_EQ(received.size(), 65u);
    EXPECT_EQ(received[0], 0x00);
    EXPECT_EQ(Bytes(received.begin() + 1, received.end()), data);
  }
}

// A cancelled read must leave the channel usable: the report sent afterwards goes to the following
// read as usual, with 64 bytes arriving as 65.
TEST_F(HidrawChannel, CancelEndsABlockedReadAndTheNextReportWaitsForTheNextRead) {
  auto channel = Make(TChannelKind::ckRead, false);
  std::promise<void> started;
  auto reader = std::async(std::launch::async, [&] {
    started.set_value();
    Bytes report;
    return Read(*channel, report);
  });
  // This tells that the thread has started, not that it is already blocked in the read. Both
  // orders give the same result, because the event stays set until a wait consumes it.
  started.get_future().wait();
  ASSERT_TRUE(os::SetEvent(fCancel));
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reader.get(), TIoStatus::ioCancelled);
  // A signal left set would end the next read as cancelled before it could take its report.
  EXPECT_FALSE(os::TryConsumeEvent(fCancel)) << "the cancel signal is consumed by the read";

  testing::SendReport(fDevice, Report(1, 64));
  Bytes received;
  ASSERT_EQ(Read(*channel, received), TIoStatus::ioOk);
  EXPECT_EQ(received.size(), 65u);
}

// The ways a vanished device shows itself to the reader: the far end hangs up, or read fails with
// one of two error codes.
enum class TUnplug { upDeviceEndClosed, upReadFailsEio, upReadFailsEnodev };

// Takes WithParamInterface rather than TestWithParam, because HidrawChannel already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class HidrawChannelUnplug : public HidrawChannel, public ::testing::WithParamInterface<TUnplug> {};

TEST_P(HidrawChannelUnplug, FailsOnceThenWaitsOnlyForCancel) {
  auto channel = Make(TChannelKind::ckRead, false);
  // Reports queued before the device went away are still delivered.
  testing::SendReport(fDevice, Report(1, 64));
  // The error cases queue a second report so that the node is readable and the channel goes on to
  // call read, where it meets the error set below.
  switch (GetParam()) {
    case TUnplug::upDeviceEndClosed:
      fFake->Unplug(fDescriptor);
      break;
    case TUnplug::upReadFailsEio:
    case TUnplug::upReadFailsEnodev:
      testing::SendReport(fDevice, Report(2, 64));
      break;
  }
  Bytes received;
  if (GetParam() == TUnplug::upDeviceEndClosed) {
    ASSERT_EQ(Read(*channel, received), TIoStatus::ioOk);
    EXPECT_EQ(received.size(), 65u);
  } else {
    // Set before the first read of these cases, so the queued reports are not delivered and the
    // very first read fails.
    fFake->FailReadsWith(fDescriptor, GetParam() == TUnplug::upReadFailsEio ? EIO : ENODEV);
  }

  // The loss is reported by a single ioFailed; later reads must not repeat it.
  EXPECT_EQ(Read(*channel, received), TIoStatus::ioFailed);
  const int readsAtFailure = fFake->ReadCount();

  // A read loop calls again at once: the call must block until cancelled, touching the node no more.
  for (int round = 0; round < 2; ++round) {
    auto again = std::async(std::launch::async, [&] {
      Bytes report;
      return Read(*channel, report);
    });
    // Still waiting after 150 ms means the dead node no longer wakes the read. If it kept failing
    // at once, a read loop would spin. The second round shows that a cancel does not bring the
    // node back into the wait.
    EXPECT_EQ(again.wait_for(kQuietPeriod), std::future_status::timeout);
    ASSERT_TRUE(os::SetEvent(fCancel));
    ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(again.get(), TIoStatus::ioCancelled);
  }
  // An unchanged count proves that neither round tried to read from the node again.
  EXPECT_EQ(fFake->ReadCount(), readsAtFailure);
}

INSTANTIATE_TEST_SUITE_P(Causes, HidrawChannelUnplug,
                         ::testing::Values(TUnplug::upDeviceEndClosed, TUnplug::upReadFailsEio,
                                           TUnplug::upReadFailsEnodev),
                         [](const auto& aInfo) {
                           // These texts become part of the test names, so they must be unique and
                           // made of letters and digits.
                           switch (aInfo.param) {
                             case TUnplug::upDeviceEndClosed:
                               return "DeviceEndClosed";
                             case TUnplug::upReadFailsEio:
                               return "ReadFailsEio";
                             case TUnplug::upReadFailsEnodev:
                               return "ReadFailsEnodev";
                           }
                           return "Unknown";
                         });

// Byte 0 of a written report is its number. Accepted reports must arrive with that byte in place
// and be counted in full; refused ones must not reach the device at all.
TEST_F(HidrawChannel, WritesPassTheReportNumberThroughAsTheKernelExpectsIt) {
  struct TCase {
    bool UsesReportIds;
    Bytes Report;
    TIoStatus Status;
  };
  // Byte 0 is replaced by report number 0, which leaves 0x31 to 0x70 as the 64 data bytes.
  const Bytes unnumbered = [] {
    Bytes report = Report(0x30, 65);
    report[0] = 0x00;
    return report;
  }();
  const TCase cases[] = {
      {false, unnumbered, TIoStatus::ioOk},
      {true, {0x05, 0x01, 0x02, 0x03}, TIoStatus::ioOk},
      // Without report IDs a non-zero first byte would reach the device as data.
      {false, {0x05, 0x01, 0x02}, TIoStatus::ioFailed},
      {false, {}, TIoStatus::ioFailed},
  };
  for (const TCase& c : cases) {
    // A fresh channel and node end for each case, so nothing left from an earlier case can be
    // taken for this one's report.
    auto channel = Make(TChannelKind::ckWrite, c.UsesReportIds);
    std::size_t transferred = 0;
    EXPECT_EQ(channel->WritePacket(c.Report.data(), c.Report.size(), kWriteLimitMs, fCancel, transferred),
              c.Status);
    // A refused write has already returned by now, so looking once without waiting is enough; an
    // accepted one gets up to a second to arrive.
    const Bytes arrived = testing::ReceiveReport(fDevice, c.Status == TIoStatus::ioOk ? 1000ms : 0ms);
    if (c.Status == TIoStatus::ioOk) {
      EXPECT_EQ(arrived, c.Report);
      EXPECT_EQ(transferred, c.Report.size());
    } else {
      EXPECT_TRUE(arrived.empty());
    }
  }
}

TEST_F(HidrawChannel, ChannelsRefuseTheDirectionTheyWereNotOpenedFor) {
  auto reading = Make(TChannelKind::ckRead, false);
  EXPECT_EQ(Write(*reading, Bytes(65, 0)), TIoStatus::ioFailed);
  auto writing = Make(TChannelKind::ckWrite, false);
  Bytes report;
  EXPECT_EQ(Read(*writing, report), TIoStatus::ioFailed);
  // The device-level channel does both.
  auto device = Make(TChannelKind::ckDevice, false);
  // Make has moved fDevice to this channel's far end, so the report received next can have come
  // from this write alone.
  EXPECT_EQ(Write(*device, Bytes(65, 0)), TIoStatus::ioOk);
  EXPECT_EQ(testing::ReceiveReport(fDevice, 1000ms).size(), 65u);
  testing::SendReport(fDevice, Report(1, 64));
  EXPECT_EQ(Read(*device, report), TIoStatus::ioOk);
}

TEST_F(HidrawChannel, AWriteTheDeviceDoesNotTakeEndsAtTheTimeLimit) {
  auto channel = Make(TChannelKind::ckWrite, false);
  // Fills the node from the writing side until it takes no more, so that the next write blocks.
  testing::FillUntilFull(fDescriptor, 65);

  for (int attempt = 0; attempt < 2; ++attempt) {
    // The first write sticks in the kernel; the second finds the writer busy with it.
    const auto start = Clock::now();
    EXPECT_EQ(Write(*channel, Bytes(65, 0)), TIoStatus::ioTimeout) << attempt;
    const auto elapsed = Clock::now() - start;
    // The accepted span is 49 ms to just under 350 ms: 1 ms less than the limit for clock
    // rounding, 300 ms more for a slow machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(kWriteLimitMs - 1)) << attempt;
    EXPECT_LT(elapsed, std::chrono::milliseconds(kWriteLimitMs) + kSchedulingSlack) << attempt;
  }

  // Once the device takes reports again, the stuck one goes out and the writer is free.
  testing::Drain(fDevice);
  Bytes marker(65, 0x42);
  marker[0] = 0x00;
  // The stuck write has to finish before the marker gets its turn, hence 5000 ms instead of the
  // usual 50.
  EXPECT_EQ(Write(*channel, marker, 5000), TIoStatus::ioOk);
}

TEST_F(HidrawChannel, CancelEndsAStuckWrite) {
  auto channel = Make(TChannelKind::ckWrite, false);
  testing::FillUntilFull(fDescriptor, 65);
  // Set before the write begins. With no time limit and a full node, this signal is what ends the
  // call.
  ASSERT_TRUE(os::SetEvent(fCancel));
  const auto start = Clock::now();
  EXPECT_EQ(Write(*channel, Bytes(65, 0), os::kInfinite), TIoStatus::ioCancelled);
  EXPECT_LT(Clock::now() - start, kSchedulingSlack);
}

// The write is given up by its caller but still sits in the kernel, so the channel must not go on
// using the caller's memory. Overwriting the buffer with 0xDD and then freeing it exposes a
// channel that kept a pointer.
TEST_F(HidrawChannel, AnAbandonedWriteKeepsItsOwnCopyOfTheReport) {
  auto channel = Make(TChannelKind::ckWrite, false);
  testing::FillUntilFull(fDescriptor, 65);
  {
    auto caller = std::make_unique<Bytes>(65, 0x77);
    (*caller)[0] = 0x00;
    EXPECT_EQ(Write(*channel, *caller), TIoStatus::ioTimeout);
    std::fill(caller->begin(), caller->end(), 0xDD);
  }  // the caller's buffer is freed here; AddressSanitizer sees any later access

  // The device starts taking reports: the abandoned one arrives as it was handed over.
  Bytes expected(65, 0x77);
  expected[0] = 0x00;
  bool arrived = false;
  // The reports that filled the node come out first and are skipped until the abandoned one turns
  // up. An empty result means that nothing came for 5 seconds and ends the search.
  for (Bytes report = testing::ReceiveReport(fDevice, 5000ms); !report.empty();
       report = testing::ReceiveReport(fDevice, 5000ms)) {
    if (report == expected) {
      arrived = true;
      break;
    }
  }
  EXPECT_TRUE(arrived);
}

TEST_F(HidrawChannel, ClosingWithAStuckWriteReturnsAtOnceAndClosesTheNodeWhenTheWriteEnds) {
  auto channel = Make(TChannelKind::ckWrite, false);
  testing::FillUntilFull(fDescriptor, 65);
  EXPECT_EQ(Write(*channel, Bytes(65, 0)), TIoStatus::ioTimeout);

  const auto start = Clock::now();
  // Destroying the channel must not wait for the blocked write, which here would not end before
  // the Drain below.
  channel.reset();
  EXPECT_LT(Clock::now() - start, kSchedulingSlack);
  EXPECT_FALSE(fFake->IsClosed(fDescriptor)) << "the write still in the kernel holds the node";

  // The device takes reports again: the write ends, and with it the last hold on the node.
  testing::Drain(fDevice);
  // The close happens when the stuck write finishes, independently of this thread, so it has to be
  // waited for.
  EXPECT_TRUE(fFake->WaitClosed(fDescriptor, 5s));
}

TEST_F(HidrawChannel, ClosingAnIdleChannelEndsTheWriterAndClosesTheNode) {
  auto channel = Make(TChannelKind::ckWrite, false);
  EXPECT_EQ(Write(*channel, Bytes(65, 0)), TIoStatus::ioOk);
  channel.reset();
  // Asked without waiting: with no write pending, the node must already be closed when the
  // destructor returns.
  EXPECT_TRUE(fFake->IsClosed(fDescriptor));
}

// The range is 2 to 512, both ends included. A refused count leaves the last accepted one in
// force, so after 1 and 513 are turned down the value is still 2.
TEST_F(HidrawChannel, InputBufferCountIsAcceptedInTheDriversRange) {
  auto channel = Make(TChannelKind::ckDevice, false);
  EXPECT_TRUE(channel->SetNumInputBuffers(512));
  EXPECT_EQ(channel->NumInputBuffers(), 512u);
  EXPECT_TRUE(channel->SetNumInputBuffers(2));
  EXPECT_FALSE(channel->SetNumInputBuffers(1));
  EXPECT_FALSE(channel->SetNumInputBuffers(513));
  EXPECT_EQ(channel->NumInputBuffers(), 2u);
}

// The second half of a read alone: a report already in the node is taken without waiting, in its
// order, with report ID 0 in front; an empty node answers at once that none is waiting.
TEST_F(HidrawChannel, AReportWaitingInTheNodeIsTakenWithoutWaiting) {
  auto channel = Make(TChannelKind::ckRead, false);
  ASSERT_TRUE(channel->TakesWaitingPackets());
  Bytes buffer(128, 0xCC);
  // Starts at a value other than 0 to prove that the call resets the count even when it has
  // nothing to give.
  std::size_t transferred = 7;
  const auto start = Clock::now();
  EXPECT_EQ(channel->TakeWaitingPacket(buffer.data(), buffer.size(), transferred), TIoStatus::ioTimeout);
  EXPECT_EQ(transferred, 0u);
  EXPECT_LT(Clock::now() - start, kSchedulingSlack);

  const Bytes first = Report(0x10, 64), second = Report(0x80, 64);
  testing::SendReport(fDevice, first);
  testing::SendReport(fDevice, second);
  // The node was told of both reports; the read thread's half is what would have waited for them.
  ASSERT_EQ(channel->AwaitPacket(fCancel), TIoStatus::ioOk);
  for (const Bytes& data : {first, second}) {
    ASSERT_EQ(channel->TakeWaitingPacket(buffer.data(), buffer.size(), transferred), TIoStatus::ioOk);
    ASSERT_EQ(transferred, 65u);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.begin() + 65), data);
  }
  // Both reports are taken, so the node answers as empty again. ioTimeout is the normal answer for
  // that and no failure.
  EXPECT_EQ(channel->TakeWaitingPacket(buffer.data(), buffer.size(), transferred), TIoStatus::ioTimeout);
  EXPECT_FALSE(Make(TChannelKind::ckWrite, false)->TakesWaitingPackets());
}

}  // namespace
}  // namespace usb
