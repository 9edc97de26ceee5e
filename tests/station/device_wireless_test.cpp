// The wireless tunnel of TDevice: request and acknowledgement, completion status, the handheld's
// answer, and what each step refuses.
#include <gtest/gtest.h>

#include <array>

#include "device_test_support.h"

namespace {

using devicetest::Bytes;
using devicetest::RawReport;
using devicetest::Reply;
using devicetest::TCommand;

// The two bytes differ, so their order on the wire can be checked: the low byte 34 goes first,
// then 12.
constexpr std::uint16_t kAddress = 0x1234;
constexpr std::uint8_t kCommand = 0xE7;
// Report headers of the exchange. In a complete one they come as request 03, acknowledgement 04,
// completion 06 and answer 05, so the answer is last despite its lower number.
constexpr std::uint8_t kRequest = 0x03;
constexpr std::uint8_t kAcknowledge = 0x04;
constexpr std::uint8_t kAnswer = 0x05;
constexpr std::uint8_t kCompletion = 0x06;

// With the defaults this is the acknowledgement the tunnel accepts: 34 12 E7 01. Each parameter
// can spoil one part of it.
Bytes Acknowledgement(std::uint16_t aAddress = kAddress, std::uint8_t aCommand = kCommand,
                      std::uint8_t aStatus = 1) {
  return Reply(kAcknowledge, {static_cast<std::uint8_t>(aAddress), static_cast<std::uint8_t>(aAddress >> 8),
                              aCommand, aStatus});
}

Bytes Answer(const Bytes& aData, std::uint16_t aAddress = kAddress, std::uint8_t aCommand = kCommand) {
  // Every answer repeats the address and command in front of its data. With the length and header
  // bytes this takes five of the 64 bytes of a report and leaves 59 for data.
  Bytes data{static_cast<std::uint8_t>(aAddress), static_cast<std::uint8_t>(aAddress >> 8), aCommand};
  data.insert(data.end(), aData.begin(), aData.end());
  return Reply(kAnswer, data);
}

class DeviceWireless : public devicetest::TStationFixture {
 protected:
  // The station answers the tunnel request with these reports, all at once.
  void Script(std::vector<Bytes> aReports) { station->Answer(kRequest, std::move(aReports)); }

  bool Call(Bytes& aBuffer, std::uint16_t& aSize, const Bytes& aData = {}, bool aWantAnswer = true,
            std::uint32_t aTimeOut = 2000) {
    // Empty data is passed as a null pointer, and so is the buffer when no answer is wanted. The
    // size pointer is always given, which lets tests check that it stays untouched.
    return device->TransferWireless(
        kAddress, kCommand, aData.empty() ? nullptr : aData.data(), static_cast<std::uint16_t>(aData.size()),
        aWantAnswer ? aBuffer.data() : nullptr, static_cast<std::uint16_t>(aBuffer.size()), &aSize, aTimeOut);
  }

  // Whether a report with aHeader is still queued (the tunnel did not consume it).
  bool StillQueued(std::uint8_t aHeader) {
    // A report that is found is taken from the queue, so a second call for the same report would
    // not see it again.
    std::array<std::uint8_t, 64> buffer{};
    std::uint16_t size = 0;
    return device->TransferEx(0, aHeader, nullptr, 0, buffer.data(), 64, &size, 300);
  }
};

TEST_F(DeviceWireless, RequestCarriesAddressCommandAndData) {
  Script({Acknowledgement(), Reply(kCompletion, {1}), Answer({9, 8, 7})});
  Bytes buffer(16, 0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(Call(buffer, size, {0xA1, 0xA2}));
  EXPECT_EQ(size, 3);
  // The fourth byte lies behind the three of the answer and has to keep its fill value.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{9, 8, 7, 0xEE}));

  const auto commands = station->Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].Header(), kRequest);
  // Length byte, header, two address bytes, command and two data bytes make 7.
  EXPECT_EQ(commands[0].Length(), 7);
  EXPECT_EQ(commands[0].Data(), (Bytes{0x34, 0x12, kCommand, 0xA1, 0xA2}));
  EXPECT_EQ(DirectReaders(), 0);
}

TEST_F(DeviceWireless, BracketStaysRaisedAcrossTheInnerExchanges) {
  // Set by the station's handler and read by the test afterwards. The start value of -1 would show
  // that the handler never ran.
  std::atomic<int> seen{-1};
  const auto endpoint = usb->EndPointList().FindByParams(1, usb::TDirection::dRead);
  station->On(kRequest, [&](const TCommand&) {
    seen = endpoint->DirectReaders();
    // No answer is scripted, because a call without a read buffer is finished at the completion.
    return std::vector<Bytes>{Acknowledgement(), Reply(kCompletion, {1})};
  });
  Bytes buffer(4);
  std::uint16_t size = 0;
  ASSERT_TRUE(Call(buffer, size, {}, false));
  EXPECT_GE(seen.load(), 2);  // the tunnel's own and the inner exchange's (and the link's during a read)
  EXPECT_EQ(DirectReaders(), 0);
}

struct TRefusalCase {
  const char* name;
  friend void PrintTo(const TRefusalCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::vector<Bytes> reports;
  // Shows the step at which the tunnel stopped: a completion left over means it failed at the
  // acknowledgement, an answer left over means it failed at the completion. 0 skips the check.
  std::uint8_t leftQueued;  // header of a report the failing tunnel must not have consumed
};

class DeviceWirelessRefusal : public DeviceWireless, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(DeviceWirelessRefusal, FailsWithoutTouchingTheCallersBufferOrWaitingFurther) {
  Script(GetParam().reports);
  Bytes buffer(16, 0xEE);
  // The size and the buffer get recognisable values, so that a write on the way to the failure is
  // noticed.
  std::uint16_t size = 0xBEEF;
  EXPECT_FALSE(Call(buffer, size, {}, true, 300));
  EXPECT_EQ(size, 0xBEEF);
  EXPECT_EQ(buffer, Bytes(16, 0xEE));
  EXPECT_EQ(DirectReaders(), 0);
  if (GetParam().leftQueued != 0) {
    EXPECT_TRUE(StillQueued(GetParam().leftQueued));
  }
}

// An acknowledgement passes only with exactly four bytes, the address and command of the request
// and status 1, so a status of 2 fails like 0. In MalformedAnswerOnly the length byte is 1, too
// small to cover even itself and the header, so the report does not count as an answer although
// the right address and command follow.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceWirelessRefusal,
    ::testing::Values(
        TRefusalCase{"AcknowledgementStatusZero",
                     {Acknowledgement(kAddress, kCommand, 0), Reply(kCompletion, {1}), Answer({1})},
                     kCompletion},
        TRefusalCase{"AcknowledgementStatusTwo",
                     {Acknowledgement(kAddress, kCommand, 2), Reply(kCompletion, {1}), Answer({1})},
                     kCompletion},
        TRefusalCase{"AcknowledgementOfThreeBytes",
                     {Reply(kAcknowledge, {0x34, 0x12, kCommand}), Reply(kCompletion, {1})},
                     kCompletion},
        TRefusalCase{"AcknowledgementOfFiveBytes",
                     {Reply(kAcknowledge, {0x34, 0x12, kCommand, 1, 0}), Reply(kCompletion, {1})},
                     kCompletion},
        TRefusalCase{"AcknowledgementForAnotherAddress",
                     {Acknowledgement(0x1235), Reply(kCompletion, {1})},
                     kCompletion},
        TRefusalCase{"AcknowledgementForAnotherCommand",
                     {Acknowledgement(kAddress, 0xE6), Reply(kCompletion, {1})},
                     kCompletion},
        TRefusalCase{"NoAcknowledgement", {Reply(kCompletion, {1})}, 0},
        TRefusalCase{
            "CompletionStatusZero", {Acknowledgement(), Reply(kCompletion, {0}), Answer({1})}, kAnswer},
        TRefusalCase{
            "CompletionWithoutStatusByte", {Acknowledgement(), Reply(kCompletion), Answer({1})}, kAnswer},
        TRefusalCase{"NoCompletion", {Acknowledgement()}, 0},
        TRefusalCase{
            "AnswerFromAnotherAddress", {Acknowledgement(), Reply(kCompletion, {1}), Answer({1}, 0x4321)}, 0},
        TRefusalCase{"AnswerToAnotherCommand",
                     {Acknowledgement(), Reply(kCompletion, {1}), Answer({1}, kAddress, 1)},
                     0},
        TRefusalCase{"AnswerShorterThanItsPrefix",
                     {Acknowledgement(), Reply(kCompletion, {1}), Reply(kAnswer, {0x34, 0x12})},
                     0},
        TRefusalCase{
            "MalformedAnswerOnly",
            {Acknowledgement(), Reply(kCompletion, {1}), RawReport({1, kAnswer, 0x34, 0x12, kCommand})},
            0},
        TRefusalCase{"NoAnswer", {Acknowledgement(), Reply(kCompletion, {1})}, 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(DeviceWireless, WithoutReadBufferSucceedsAtTheCompletionAndLeavesTheAnswerQueued) {
  Script({Acknowledgement(), Reply(kCompletion, {1}), Answer({5})});
  Bytes buffer(4);
  std::uint16_t size = 0xBEEF;
  EXPECT_TRUE(Call(buffer, size, {}, false));
  // Without a read buffer the size is not written either, not even with 0.
  EXPECT_EQ(size, 0xBEEF);
  EXPECT_TRUE(StillQueued(kAnswer));
}

// The length byte counts: an answer report shorter than it claims is taken, and what did not
// arrive reads as 0.
TEST_F(DeviceWireless, AnswerShorterThanItsLengthByteReadsZerosForTheRest) {
  // The length byte 10 minus the five bytes in front of the data claims five data bytes, but only
  // the 7 arrives. Four zeros make up the rest, and from index 5 the buffer keeps its EE.
  Script({Acknowledgement(), Reply(kCompletion, {1}), RawReport({10, kAnswer, 0x34, 0x12, kCommand, 7})});
  Bytes buffer(8, 0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(Call(buffer, size));
  EXPECT_EQ(size, 5);
  EXPECT_EQ(buffer, (Bytes{7, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE}));
}

// A length byte beyond the report: the answer is what a report can carry (59 bytes), however
// large the caller's buffer.
TEST_F(DeviceWireless, AnswerClaimingMoreThanAReportHoldsDeliversTheFiftyNineBytesThatCame) {
  Bytes report(64, 0x77);
  // 255 would mean 250 data bytes, and the buffer of 300 could hold them. The limit therefore has
  // to come from the report: 64 - 5 = 59.
  report[0] = 255;
  report[1] = kAnswer;
  report[2] = 0x34;
  report[3] = 0x12;
  report[4] = kCommand;
  Script({Acknowledgement(), Reply(kCompletion, {1}), RawReport(report)});
  Bytes buffer(300, 0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(Call(buffer, size));
  EXPECT_EQ(size, 59);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 59, [](std::uint8_t b) { return b == 0x77; }));
  EXPECT_TRUE(std::all_of(buffer.begin() + 59, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(DeviceWireless, AnswerLongerThanTheBufferIsCutToIt) {
  Script({Acknowledgement(), Reply(kCompletion, {1}), Answer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})});
  Bytes buffer(4, 0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(Call(buffer, size));
  // A cut answer is still a success. The size is the number of bytes copied, not the ten that
  // came.
  EXPECT_EQ(size, 4);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4}));
}

TEST_F(DeviceWireless, FullAnswerOfFiftyNineBytes) {
  Bytes answer(59);
  // Values from 1 to 59 show a shifted or missing byte, and none equals the 0 of an unfilled one.
  for (std::size_t i = 0; i < answer.size(); ++i)
    answer[i] = static_cast<std::uint8_t>(i + 1);
  Script({Acknowledgement(), Reply(kCompletion, {1}), Answer(answer)});
  Bytes buffer(86, 0xEE);
  std::uint16_t size = 0;
  ASSERT_TRUE(Call(buffer, size));
  EXPECT_EQ(size, 59);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 59), answer);
  EXPECT_EQ(buffer[59], 0xEE);
}

TEST_F(DeviceWireless, EmptyAnswerIsDeliveredAsZeroBytes) {
  Script({Acknowledgement(), Reply(kCompletion, {1}), Answer({})});
  Bytes buffer(4, 0xEE);
  std::uint16_t size = 0xBEEF;
  ASSERT_TRUE(Call(buffer, size));
  // The size changes from BEEF to 0, which separates an empty answer from a failure, where it
  // would stay as it was.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buffer, Bytes(4, 0xEE));
}

TEST_F(DeviceWireless, FiftyNineDataBytesFillTheReportAndSixtyAreRefused) {
  Script({Acknowledgement(), Reply(kCompletion, {1})});
  Bytes buffer(4);
  std::uint16_t size = 0;
  ASSERT_TRUE(Call(buffer, size, Bytes(59, 0x42), false));
  ASSERT_EQ(station->Commands().size(), 1u);
  // 59 data bytes and the five in front of them fill the report exactly, while 60 would need 65.
  EXPECT_EQ(station->Commands()[0].Length(), 64);

  // Removes the first request, so that the check below sees only what the refused call might have
  // sent.
  station->ClearCommands();
  EXPECT_FALSE(Call(buffer, size, Bytes(60, 0x42), false));
  EXPECT_TRUE(CommandsBeforeMarker().empty());
  // The refusal must leave no direct reader registered, just like a finished exchange.
  EXPECT_EQ(DirectReaders(), 0);
}

TEST_F(DeviceWireless, ClosedLinkFailsWithoutTraffic) {
  // The link is closed before the call, so the tunnel has to fail at its first step and the
  // station must not see the request.
  usb->Close();
  Bytes buffer(4);
  std::uint16_t size = 0;
  EXPECT_FALSE(Call(buffer, size));
  EXPECT_TRUE(station->Commands().empty());
}

}  // namespace
