// The report exchange of TDevice through the whole stack: framing, matching by header, stale and
// malformed reports, the waits, and the direct-read bracket.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "device_test_support.h"
#include "link/os/tick.h"

namespace {

using devicetest::Bytes;
using devicetest::MillisecondsOf;
using devicetest::RawReport;
using devicetest::Reply;
using devicetest::TCommand;

constexpr std::uint8_t kHeader = 0x12;
constexpr std::uint16_t kSentinelSize = 0xBEEF;

class DeviceTransfer : public devicetest::TStationFixture {
 protected:
  // Receive-only exchange: the next report with aHeader that is already queued or arrives soon.
  std::optional<Bytes> ReceiveQueued(std::uint8_t aHeader, std::uint32_t aTimeOut = 500) {
    std::array<std::uint8_t, 64> buffer{};
    std::uint16_t size = 0;
    if (!device->TransferEx(0, aHeader, nullptr, 0, buffer.data(), 64, &size, aTimeOut)) return std::nullopt;
    return Bytes(buffer.begin(), buffer.begin() + std::min<std::size_t>(size, 64));
  }
};

// ---- Framing of the command report ----

struct TFramingCase {
  const char* name;
  friend void PrintTo(const TFramingCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::uint16_t dataSize;
  bool withBuffer;
  std::uint8_t expectedLength;
};

class DeviceTransferFraming : public DeviceTransfer, public ::testing::WithParamInterface<TFramingCase> {};

TEST_P(DeviceTransferFraming, LengthHeaderDataThenZeros) {
  const TFramingCase& c = GetParam();
  Bytes data(c.dataSize);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(0xA0 + i);
  ASSERT_TRUE(
      device->Transfer(kHeader, c.withBuffer ? data.data() : nullptr, c.dataSize, nullptr, 0, nullptr, 0));

  const auto commands = CommandsBeforeMarker();
  ASSERT_EQ(commands.size(), 1u);
  const Bytes& report = commands[0].Report;
  ASSERT_EQ(report.size(), 64u);
  EXPECT_EQ(report[0], c.expectedLength);
  EXPECT_EQ(report[1], kHeader);
  for (std::size_t i = 2; i < 64; ++i) {
    const std::uint8_t expected = i < c.expectedLength ? data[i - 2] : 0;
    ASSERT_EQ(report[i], expected) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTransferFraming,
                         ::testing::Values(TFramingCase{"NoData", 0, true, 2},
                                           TFramingCase{"OneByte", 1, true, 3},
                                           TFramingCase{"SixtyOneBytes", 61, true, 63},
                                           TFramingCase{"FullReport", 62, true, 64},
                                           TFramingCase{"NullBufferSendsNoData", 40, false, 2}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(DeviceTransfer, MoreThanSixtyTwoDataBytesAreRefusedWithoutTraffic) {
  Bytes data(63, 0x55);
  std::uint8_t reply[4];
  std::uint16_t size = 0;
  EXPECT_FALSE(device->Transfer(kHeader, data.data(), 63, reply, 4, &size, 100));
  EXPECT_TRUE(CommandsBeforeMarker().empty());
  EXPECT_EQ(DirectReaders(), 0);
}

// A device whose output reports are shorter than a command would get the command cut, and a cut
// command can read as another one. It is not sent; a command that fits is.
class DeviceTransferShortReports : public DeviceTransfer {
 protected:
  sim::TVirtualDeviceInfo DeviceInfo() override {
    sim::TVirtualDeviceInfo info = DeviceTransfer::DeviceInfo();
    info.OutputReportByteLength = 8;
    return info;
  }
};

TEST_F(DeviceTransferShortReports, ACommandLongerThanAReportIsNotSentAndFails) {
  const Bytes tooLong(6, 0x5A);  // length byte, header and 6 bytes: 8 behind the report ID
  EXPECT_FALSE(device->Transfer(kHeader, tooLong.data(), 6, nullptr, 0, nullptr, 0));
  const Bytes fitting(5, 0x5B);
  EXPECT_TRUE(device->Transfer(kHeader, fitting.data(), 5, nullptr, 0, nullptr, 0));

  const auto commands = CommandsBeforeMarker();
  ASSERT_EQ(commands.size(), 1u);
  const Bytes& report = commands[0].Report;
  ASSERT_GE(report.size(), 7u);
  EXPECT_EQ(Bytes(report.begin(), report.begin() + 7), (Bytes{7, kHeader, 0x5B, 0x5B, 0x5B, 0x5B, 0x5B}));
}

// ---- Matching the reply ----

struct TMatchCase {
  const char* name;
  friend void PrintTo(const TMatchCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::vector<Bytes> reports;  // what the station sends in answer, in order
  bool matches;
  Bytes expectedData;  // what lands in the buffer
  // What ReadDataSize says when the length byte claims more than the report holds.
  std::optional<std::uint16_t> expectedSize = std::nullopt;
};

class DeviceTransferMatching : public DeviceTransfer, public ::testing::WithParamInterface<TMatchCase> {};

TEST_P(DeviceTransferMatching, TakesTheFirstWholeReportWithTheHeaderAndDropsTheRest) {
  const TMatchCase& c = GetParam();
  station->Answer(kHeader, c.reports);
  std::array<std::uint8_t, 64> buffer;
  buffer.fill(0xEE);
  std::uint16_t size = kSentinelSize;
  const bool result = device->Transfer(kHeader, nullptr, 0, buffer.data(), 64, &size, c.matches ? 2000 : 150);

  ASSERT_EQ(result, c.matches);
  if (c.matches) {
    ASSERT_EQ(size, c.expectedSize.value_or(static_cast<std::uint16_t>(c.expectedData.size())));
    EXPECT_TRUE(std::equal(c.expectedData.begin(), c.expectedData.end(), buffer.begin()));
    EXPECT_EQ(buffer[c.expectedData.size()], 0xEE) << "copied beyond the reply";
  } else {
    EXPECT_EQ(size, kSentinelSize);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
  }
  EXPECT_EQ(DirectReaders(), 0);
}

Bytes FullReport(std::initializer_list<std::uint8_t> aHead) {
  Bytes bytes(64, 0);
  std::copy(aHead.begin(), aHead.end(), bytes.begin());
  return RawReport(bytes);
}

Bytes Counting(std::size_t aCount, std::uint8_t aFirst) {
  Bytes bytes(aCount);
  for (std::size_t i = 0; i < aCount; ++i)
    bytes[i] = static_cast<std::uint8_t>(aFirst + i);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceTransferMatching,
    ::testing::Values(
        TMatchCase{"SameHeader", {Reply(kHeader, {1, 2, 3})}, true, {1, 2, 3}},
        TMatchCase{"OtherHeaderIsDropped", {Reply(0x13, {9}), Reply(kHeader, {1, 2, 3})}, true, {1, 2, 3}},
        TMatchCase{
            "LengthByteOneIsDropped", {FullReport({1, kHeader, 5, 5}), Reply(kHeader, {7})}, true, {7}},
        TMatchCase{"LengthByteZeroIsDropped", {FullReport({0, kHeader}), Reply(kHeader, {7})}, true, {7}},
        TMatchCase{"ReportIdOnlyIsDropped", {RawReport({}), Reply(kHeader, {7})}, true, {7}},
        TMatchCase{"ZeroLengthReportIsDropped", {Bytes{}, Reply(kHeader, {7})}, true, {7}},
        TMatchCase{"LengthByteOnlyIsDropped", {RawReport({3}), Reply(kHeader, {7})}, true, {7}},
        // A short report after a long one: its length byte counts, and the bytes it claims but
        // does not carry read as 0, never as the earlier report's bytes.
        TMatchCase{"ShortReportClaimingMoreMatchesWithZeros",
                   {Reply(0x13, Counting(40, 0x40)), RawReport({12, kHeader, 0xAA})},
                   true,
                   {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        TMatchCase{"ShortReportThatHoldsItsLengthMatches", {RawReport({3, kHeader, 0x55})}, true, {0x55}},
        // Never more than the 62 data bytes a report holds are copied; the size is the length byte's.
        TMatchCase{"LengthByteBeyondTheReportCopiesSixtyTwo",
                   {FullReport({255, kHeader, 1})},
                   true,
                   [] {
                     Bytes data(62, 0);
                     data[0] = 1;
                     return data;
                   }(),
                   253},
        // A record of 66 bytes announced in one report: the first 62 arrive, the size is 66.
        TMatchCase{"LengthSixtyEightInOneReport",
                   {[] {
                     Bytes head{68, kHeader};
                     const Bytes data = Counting(62, 1);
                     head.insert(head.end(), data.begin(), data.end());
                     return RawReport(head);
                   }()},
                   true,
                   Counting(62, 1),
                   66},
        TMatchCase{"LengthSixtyFiveCopiesSixtyTwo",
                   {FullReport({65, kHeader, 1})},
                   true,
                   [] {
                     Bytes data(62, 0);
                     data[0] = 1;
                     return data;
                   }(),
                   63},
        TMatchCase{"FullReplySixtyTwoBytes", {Reply(kHeader, Counting(62, 1))}, true, Counting(62, 1)},
        TMatchCase{"OnlyOtherHeaders", {Reply(0x13, {1}), Reply(0x11, {2})}, false, {}},
        TMatchCase{"OnlyMalformed", {RawReport({}), FullReport({1, kHeader}), RawReport({1})}, false, {}},
        TMatchCase{"NoAnswer", {}, false, {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(DeviceTransfer, ReplyLongerThanTheBufferIsCutAndItsSizeStillReported) {
  station->Answer(kHeader, {Reply(kHeader, Counting(10, 1))});
  std::array<std::uint8_t, 8> buffer;
  buffer.fill(0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(device->Transfer(kHeader, nullptr, 0, buffer.data(), 4, &size, 2000));
  EXPECT_EQ(size, 10);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(buffer[4], 0xEE);
}

TEST_F(DeviceTransfer, ReplyOfLengthTwoMatchesWithoutWritingTheBuffer) {
  station->Answer(kHeader, {Reply(kHeader)});
  std::array<std::uint8_t, 4> buffer;
  buffer.fill(0xEE);
  std::uint16_t size = kSentinelSize;
  ASSERT_TRUE(device->Transfer(kHeader, nullptr, 0, buffer.data(), 4, &size, 2000));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(DeviceTransfer, StaleReplyStillQueuedIsTakenFirst) {
  Inject({Reply(kHeader, {0x01})});
  station->Answer(kHeader, {Reply(kHeader, {0x02})});
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  ASSERT_TRUE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 2000));
  EXPECT_EQ(value, 0x01);
  EXPECT_EQ(ReceiveQueued(kHeader), (Bytes{0x02}));
}

TEST_F(DeviceTransfer, TimeOutZeroSendsButReadsNothing) {
  Inject({Reply(kHeader, {0x31})});
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  EXPECT_FALSE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 0));
  // The queued report was not taken.
  EXPECT_EQ(ReceiveQueued(kHeader), (Bytes{0x31}));
  ASSERT_TRUE(station->WaitForCommands(1));
  EXPECT_EQ(station->Commands()[0].Header(), kHeader);
}

TEST_F(DeviceTransfer, WriteHeaderZeroOnlyReceives) {
  Inject({Reply(0x33, {5})});
  EXPECT_EQ(ReceiveQueued(0x33), (Bytes{5}));
  EXPECT_TRUE(CommandsBeforeMarker().empty());
}

TEST_F(DeviceTransfer, WriteHeaderZeroWithoutReplyWantedDoesNoIo) {
  Inject({Reply(kHeader, {0x44})});
  std::uint8_t value = 0;
  EXPECT_TRUE(device->TransferEx(0, kHeader, nullptr, 0, nullptr, 0, nullptr, 1000));
  std::uint16_t size = 0;
  EXPECT_TRUE(device->TransferEx(0, kHeader, nullptr, 0, &value, 1, nullptr, 1000));
  EXPECT_TRUE(device->TransferEx(0, kHeader, nullptr, 0, nullptr, 1, &size, 1000));
  EXPECT_EQ(ReceiveQueued(kHeader), (Bytes{0x44}));
  EXPECT_TRUE(CommandsBeforeMarker().empty());
}

TEST_F(DeviceTransfer, ReplyWantedOnlyWithBothBufferAndSize) {
  station->Answer(kHeader, {Reply(kHeader, {0x66})});
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  // Sent, and True at once: the reply stays queued for whoever reads next.
  EXPECT_TRUE(device->Transfer(kHeader, nullptr, 0, &value, 1, nullptr, 1000));
  EXPECT_EQ(ReceiveQueued(kHeader), (Bytes{0x66}));
  EXPECT_TRUE(device->Transfer(kHeader, nullptr, 0, nullptr, 1, &size, 1000));
  EXPECT_EQ(ReceiveQueued(kHeader), (Bytes{0x66}));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(station->Headers(), (std::vector<std::uint8_t>{kHeader, kHeader}));
}

TEST_F(DeviceTransfer, WaitLastsAboutTheTimeOut) {
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  const auto elapsed =
      MillisecondsOf([&] { EXPECT_FALSE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 120)); });
  EXPECT_GE(elapsed, 110);
  EXPECT_LT(elapsed, 2000);
}

TEST_F(DeviceTransfer, DeadlineHoldsAcrossTheTickWrapAround) {
  station->Answer(kHeader, {Reply(kHeader, {0x77})});
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  os::SetTickCountForTesting(0xFFFFFFFFu - 20);
  EXPECT_TRUE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 1000));
  EXPECT_EQ(value, 0x77);

  station->Silence(kHeader);
  os::SetTickCountForTesting(0xFFFFFFFFu - 20);
  const auto elapsed =
      MillisecondsOf([&] { EXPECT_FALSE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 100)); });
  EXPECT_GE(elapsed, 90);
  EXPECT_LT(elapsed, 2000);
}

// The clock an exchange reads; the test decides what the waiting thread sees, and may hold it at
// one of its looks at the clock as if it had lost the processor there.
struct THeldClock {
  static inline std::atomic<std::uint32_t> now{1000};
  static inline std::atomic<int> looks{0};
  static inline std::function<void(int aLook)> whileHeld;
  static std::uint32_t Read() {
    const int look = looks.fetch_add(1);
    if (whileHeld) whileHeld(look);
    return now.load();
  }
};

// Whether aCount packages are queued on the endpoint within 10 s.
bool QueuedWithin(usb::TEndPoint& aEndPoint, int aCount) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (aEndPoint.Packages().Count() < aCount) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class DeviceTransferHeldWaiter : public DeviceTransfer {
 protected:
  void TearDown() override {
    os::SetTickSourceForTesting(nullptr);
    THeldClock::whileHeld = nullptr;
    DeviceTransfer::TearDown();
  }
};

// The station's reply comes while the waiting thread is held off the processor at its second look
// at the clock (the first takes the start); when it gets the processor back its time is over. The
// reply came in time and is the exchange's answer.
TEST_F(DeviceTransferHeldWaiter, AReplyThatCameWhileTheWaiterWasHeldIsTakenAfterTheDeadline) {
  constexpr std::uint32_t kTimeOut = 100;
  const auto endpoint = usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  ASSERT_TRUE(endpoint);
  const std::thread::id waiter = std::this_thread::get_id();
  THeldClock::looks = 0;
  THeldClock::whileHeld = [&](int aLook) {
    if (std::this_thread::get_id() != waiter || aLook != 1) return;
    Inject({Reply(kHeader, {0x5A})});
    // Held until the link has the reply, however long the machine takes.
    ASSERT_TRUE(QueuedWithin(*endpoint, 1));
    THeldClock::now += kTimeOut + 50;
  };
  os::SetTickSourceForTesting(&THeldClock::Read);

  std::uint8_t value = 0;
  std::uint16_t size = 0;
  EXPECT_TRUE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, kTimeOut));
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(size, 1);
  EXPECT_GE(THeldClock::looks.load(), 2);
}

// Reports of other exchanges found by the last look are dropped as during the wait, and without a
// matching one the exchange fails at once.
TEST_F(DeviceTransferHeldWaiter, TheLastLookDropsOtherReportsAndFailsWithoutAMatch) {
  constexpr std::uint32_t kTimeOut = 100;
  const auto endpoint = usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  ASSERT_TRUE(endpoint);
  const std::thread::id waiter = std::this_thread::get_id();
  THeldClock::looks = 0;
  THeldClock::whileHeld = [&](int aLook) {
    if (std::this_thread::get_id() != waiter || aLook != 1) return;
    Inject({Reply(0x33, {1}), Reply(0x34, {2})});
    ASSERT_TRUE(QueuedWithin(*endpoint, 2));
    THeldClock::now += kTimeOut + 50;
  };
  os::SetTickSourceForTesting(&THeldClock::Read);

  std::uint8_t value = 0;
  std::uint16_t size = kSentinelSize;
  EXPECT_FALSE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, kTimeOut));
  EXPECT_EQ(size, kSentinelSize);
  EXPECT_FALSE(endpoint->Packages().Available());
}

TEST_F(DeviceTransfer, DirectReadIsHeldDuringTheExchangeAndReleasedOnEveryPath) {
  std::atomic<int> seenWhileWaiting{-1};
  const auto endpoint = usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  station->On(kHeader, [&](const TCommand&) {
    seenWhileWaiting = endpoint->DirectReaders();
    return std::vector<Bytes>{Reply(kHeader, {1})};
  });
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  Bytes tooLong(63);
  ASSERT_TRUE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 2000));
  // This exchange's bracket, and the link's own while it is inside a read.
  EXPECT_GE(seenWhileWaiting.load(), 1);
  EXPECT_EQ(DirectReaders(), 0);
  EXPECT_FALSE(device->Transfer(0x20, nullptr, 0, &value, 1, &size, 30));  // no reply
  EXPECT_EQ(DirectReaders(), 0);
  EXPECT_FALSE(device->Transfer(0x20, tooLong.data(), 63, &value, 1, &size, 30));  // refused
  EXPECT_EQ(DirectReaders(), 0);
  EXPECT_TRUE(device->Transfer(0x20, nullptr, 0, nullptr, 0, nullptr, 0));  // nothing awaited
  EXPECT_EQ(DirectReaders(), 0);
}

TEST_F(DeviceTransfer, ClosedLinkFailsAtOnceWithoutTraffic) {
  usb->Close();
  std::uint8_t value = 0;
  std::uint16_t size = 0;
  const auto elapsed =
      MillisecondsOf([&] { EXPECT_FALSE(device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 3000)); });
  EXPECT_LT(elapsed, 1000);
  EXPECT_TRUE(station->Commands().empty());
}

TEST_F(DeviceTransfer, LinkClosedDuringTheWaitEndsTheExchange) {
  std::atomic<bool> result{true};
  long long elapsed = 0;
  std::thread caller([&] {
    std::uint8_t value = 0;
    std::uint16_t size = 0;
    elapsed = MillisecondsOf([&] { result = device->Transfer(kHeader, nullptr, 0, &value, 1, &size, 5000); });
  });
  ASSERT_TRUE(station->WaitForCommands(1));
  usb->Close();
  caller.join();
  EXPECT_FALSE(result.load());
  EXPECT_LT(elapsed, 3000);
}

// A device whose input reports are longer than the 64 bytes of a reply frame.
class DeviceTransferWideReports : public DeviceTransfer {
 protected:
  sim::TVirtualDeviceInfo DeviceInfo() override {
    sim::TVirtualDeviceInfo info = DeviceTransfer::DeviceInfo();
    info.InputReportByteLength = 129;
    return info;
  }
};

// Only the first 64 bytes behind the report ID are the frame; its length byte counts, but never
// more than the 62 data bytes a frame holds are copied.
TEST_F(DeviceTransferWideReports, LongReportsAreReadAsOneFrameOfSixtyFourBytes) {
  Bytes longReport(129, 0x5A);
  longReport[0] = 0;
  longReport[1] = 200;  // claims more than a frame holds
  longReport[2] = kHeader;
  station->Answer(kHeader, {longReport});
  std::array<std::uint8_t, 80> buffer;
  buffer.fill(0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(device->Transfer(kHeader, nullptr, 0, buffer.data(), 80, &size, 2000));
  EXPECT_EQ(size, 198);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 62, [](std::uint8_t b) { return b == 0x5A; }));
  EXPECT_EQ(buffer[62], 0xEE);
}

}  // namespace
