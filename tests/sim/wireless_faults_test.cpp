/*
 * Injects faults into the simulated Corvane and checks both what the host sees of a wireless
 * request and what the handheld really did. A test plants a fault for a numbered exchange, sends
 * the request, and then compares the reports (acknowledgement 0x04, completion 0x06, data reply
 * 0x05) and the handheld's MAC address or flash. The tables cover wrong status bytes, altered
 * echoes, a cable pulled part way and flash writes that are refused or cut short. Exchanges count
 * from 0, and a fault has to be injected before the request it aims at.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/byte_order.h"
#include "wireless_support.h"

namespace {

using sim::TFault;
using sim::TFaultKind;
using sim::TFaultStage;
using simtest::Acknowledgement;
using simtest::Bytes;
using simtest::HandheldAnswer;
using simtest::TReply;
using simtest::TStationFixture;
using simtest::Wireless;

// Network addresses of two default handhelds. The commands sent must suit the one addressed: 0xF9
// is answered by the firmware, 0xF2 and 0xF4 by the boot loader.
constexpr std::uint16_t kFirmware = 0x0001;
constexpr std::uint16_t kBootLoader = 0x0002;
// Low byte first, so the handheld reports 0x1234 once it has taken the command. It starts with
// 0x4A01, and finding that value afterwards means the command was not carried out.
const Bytes kNewMAC{0x34, 0x12};

// Aims a fault at one stage of one exchange. For a wrong echo the offset picks the byte and the
// mask the bits that flip; for a bad status the value is what gets sent in place of 1.
TFault Fault(TFaultKind aKind, std::uint64_t aExchange, TFaultStage aStage, std::size_t aOffset = 0,
             std::uint8_t aMask = 0xFF, std::uint8_t aValue = 0) {
  TFault fault{aKind, aExchange};
  fault.Stage = aStage;
  fault.Offset = aOffset;
  fault.Mask = aMask;
  fault.Value = aValue;
  return fault;
}

// ---- Status bytes ----

struct TStatusCase {
  const char* Name;
  TFaultStage Stage;
  std::uint8_t Value;
  // Stays 1 when the fault is aimed at the completion, because the acknowledgement has then
  // already gone out unchanged.
  std::uint8_t AcknowledgementStatus;
  std::vector<TReply> After;  // header and data only
};

class WirelessBadStatus : public ::testing::TestWithParam<TStatusCase> {};

// The report with the bad status is the last one: nothing follows a bad acknowledgement, and no
// data reply follows a bad completion.
TEST_P(WirelessBadStatus, EndsTheTunnelThereAndTheHandheldNeverGetsTheCommand) {
  const TStatusCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  f.Corvane().InjectFault(Fault(TFaultKind::fkBadStatus, 0, c.Stage, 0, 0xFF, c.Value));
  const auto tunnel = Wireless(f, kFirmware, 0xF9, kNewMAC);
  ASSERT_TRUE(tunnel.Acknowledgement);
  EXPECT_EQ(tunnel.Acknowledgement->Data, Acknowledgement(kFirmware, 0xF9, c.AcknowledgementStatus));
  ASSERT_EQ(tunnel.After.size(), c.After.size());
  for (std::size_t i = 0; i < c.After.size(); ++i) {
    EXPECT_EQ(tunnel.After[i].Header, c.After[i].Header);
    EXPECT_EQ(tunnel.After[i].Data, c.After[i].Data);
  }
  EXPECT_EQ(f.Corvane().Handheld(kFirmware)->MACAddr(), 0x4A01);
  // The exchange log names the fault that struck, so the case cannot pass on a request that failed
  // for some other reason.
  EXPECT_EQ(f.Corvane().Exchanges()[0].Faults, std::vector<TFaultKind>{TFaultKind::fkBadStatus});

  // The next request goes through.
  EXPECT_EQ(HandheldAnswer(Wireless(f, kFirmware, 0xF9, kNewMAC), kFirmware, 0xF9), kNewMAC);
}

// The leading 3 in the expected completions is the report length, one status byte plus two. The
// test does not compare it.
INSTANTIATE_TEST_SUITE_P(
    Table, WirelessBadStatus,
    ::testing::Values(TStatusCase{"AcknowledgementZero", TFaultStage::fsFirstReport, 0, 0, {}},
                      TStatusCase{"AcknowledgementTwo", TFaultStage::fsFirstReport, 2, 2, {}},
                      TStatusCase{"CompletionZero", TFaultStage::fsCompletion, 0, 1, {{3, 0x06, {0}}}},
                      TStatusCase{
                          "CompletionAllOnes", TFaultStage::fsCompletion, 0xFF, 1, {{3, 0x06, {0xFF}}}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// ---- Echoes ----

struct TEchoCase {
  const char* Name;
  TFaultStage Stage;
  // Counted from the start of the aimed data. In the acknowledgement and the data reply, 0 and 1
  // are the address and 2 is the header; in the handheld's answer, 0 is the first byte after those
  // three.
  std::size_t Offset;
  // XORed into the byte: 0x01 ^ 0x02 gives 0x03, 0xF9 ^ 0x01 gives 0xF8, and 0x12 ^ 0x10 gives
  // 0x02.
  std::uint8_t Mask;
  Bytes AcknowledgementData;
  Bytes DataReply;  // address, header, answer
};

class WirelessWrongEcho : public ::testing::TestWithParam<TEchoCase> {};

// Unlike a bad status, a wrong echo does not stop the tunnel. The completion and the data reply
// still come, and the handheld holds 0x1234 even when its altered answer reads 0x0234.
TEST_P(WirelessWrongEcho, ChangesOnlyTheAimedReportAndTheHandheldStillActs) {
  const TEchoCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  f.Corvane().InjectFault(Fault(TFaultKind::fkWrongEcho, 0, c.Stage, c.Offset, c.Mask));
  const auto tunnel = Wireless(f, kFirmware, 0xF9, kNewMAC);
  ASSERT_TRUE(tunnel.Acknowledgement);
  EXPECT_EQ(tunnel.Acknowledgement->Data, c.AcknowledgementData);
  ASSERT_EQ(tunnel.After.size(), 2u);
  // The reports are compared one by one here, because HandheldAnswer records a failure as soon as
  // an address or header echo is wrong.
  EXPECT_EQ(tunnel.After[0].Data, Bytes{1});
  EXPECT_EQ(tunnel.After[1].Header, 0x05);
  EXPECT_EQ(tunnel.After[1].Data, c.DataReply);
  EXPECT_EQ(f.Corvane().Handheld(kFirmware)->MACAddr(), 0x1234);
}

// In the last entry the answer to 0xF9 is two bytes long, so offset 2 lies past its end and the
// report goes out unchanged.
INSTANTIATE_TEST_SUITE_P(Table, WirelessWrongEcho,
                         ::testing::Values(TEchoCase{"AcknowledgementAddress",
                                                     TFaultStage::fsFirstReport,
                                                     0,
                                                     0x02,
                                                     {0x03, 0x00, 0xF9, 0x01},
                                                     {0x01, 0x00, 0xF9, 0x34, 0x12}},
                                           TEchoCase{"AcknowledgementHeader",
                                                     TFaultStage::fsFirstReport,
                                                     2,
                                                     0xFF,
                                                     {0x01, 0x00, 0x06, 0x01},
                                                     {0x01, 0x00, 0xF9, 0x34, 0x12}},
                                           TEchoCase{"DataReplyAddress",
                                                     TFaultStage::fsDataReply,
                                                     1,
                                                     0x80,
                                                     {0x01, 0x00, 0xF9, 0x01},
                                                     {0x01, 0x80, 0xF9, 0x34, 0x12}},
                                           TEchoCase{"DataReplyHeader",
                                                     TFaultStage::fsDataReply,
                                                     2,
                                                     0x01,
                                                     {0x01, 0x00, 0xF9, 0x01},
                                                     {0x01, 0x00, 0xF8, 0x34, 0x12}},
                                           TEchoCase{"HandheldAnswer",
                                                     TFaultStage::fsHandheldAnswer,
                                                     1,
                                                     0x10,
                                                     {0x01, 0x00, 0xF9, 0x01},
                                                     {0x01, 0x00, 0xF9, 0x34, 0x02}},
                                           TEchoCase{"ByteBeyondTheAnswerChangesNothing",
                                                     TFaultStage::fsHandheldAnswer,
                                                     2,
                                                     0xFF,
                                                     {0x01, 0x00, 0xF9, 0x01},
                                                     {0x01, 0x00, 0xF9, 0x34, 0x12}}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(WirelessWrongEcho, OfAVerifyAnswerNamesAnotherAddress) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // The checks of a blank sector: 16 XOR checks of 0x55 and 16 sum checks of 0xAA. A page of 256
  // bytes 0xFF leaves both start values as they are, since the XOR cancels out and the sum 0xFF00
  // has a low byte of 0. The address then overwrites the first four bytes.
  Bytes payload(36, 0x55);
  std::fill(payload.begin() + 20, payload.end(), 0xAA);
  station::PutLE32(payload, 0, 0x3000);
  // Flips the lowest bit of the second address byte, so 0x3000 comes back as 0x3100. The closing
  // 0xFF, meaning that no page differs, is not touched.
  f.Corvane().InjectFault(Fault(TFaultKind::fkWrongEcho, 0, TFaultStage::fsHandheldAnswer, 1, 0x01));
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF2, payload), kBootLoader, 0xF2),
            (Bytes{0x00, 0x31, 0x00, 0x00, 0xFF}));
}

// ---- Unplugged halfway ----

// Everything the host can still read after the device went away.
std::vector<TReply> Remaining(TStationFixture& f) {
  std::vector<TReply> remaining;
  // Pending relies on a marker exchange, which an unplugged device cannot answer. Reading
  // therefore ends at the first 50 ms without a report.
  while (auto report = f.Receive(50))
    remaining.push_back(*report);
  return remaining;
}

struct TUnplugCase {
  const char* Name;
  TFaultStage Stage;
  // True when the cable goes after the command has reached the handheld: its MAC address changes
  // although the host never gets a data reply.
  bool HandheldActs;
};

class WirelessUnplug : public ::testing::TestWithParam<TUnplugCase> {};

TEST_P(WirelessUnplug, CutsTheTunnelAfterTheReportsSentSoFar) {
  const TUnplugCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  f.Corvane().InjectFault(Fault(TFaultKind::fkUnplug, 0, c.Stage));
  // The platform no longer lists the device after the unplug, so its state is asked through this
  // handle.
  const auto device = f.Station().Device;
  const auto acknowledgement = f.Exchange(0x03, simtest::WirelessRequest(kFirmware, 0xF9, kNewMAC));
  ASSERT_TRUE(acknowledgement);
  EXPECT_EQ(acknowledgement->Data, Acknowledgement(kFirmware, 0xF9));
  // The acknowledgement comes back before the cable goes, so the rest of the exchange has to run
  // out before the plug state and the MAC address mean anything.
  f.Settle();
  EXPECT_FALSE(device->Plugged());
  EXPECT_TRUE(f.Platform().Devices().empty());
  // Whatever still reached the host, no data reply is among it, and no completion when the cable
  // went before it.
  for (const TReply& report : Remaining(f)) {
    EXPECT_NE(report.Header, 0x05);
    if (c.Stage == TFaultStage::fsCompletion) {
      EXPECT_NE(report.Header, 0x06);
    }
  }
  EXPECT_EQ(f.Corvane().Handheld(kFirmware)->MACAddr(), c.HandheldActs ? 0x1234 : 0x4A01);
}

INSTANTIATE_TEST_SUITE_P(Table, WirelessUnplug,
                         ::testing::Values(TUnplugCase{"BeforeTheCompletion", TFaultStage::fsCompletion,
                                                       false},
                                           TUnplugCase{"BeforeTheDataReply", TFaultStage::fsDataReply, true}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(WirelessUnplug, AsTheRequestArrivesNothingIsSentAndNothingDone) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // With no stage given, the fault strikes as the request arrives, before even the
  // acknowledgement.
  f.Corvane().InjectFault({TFaultKind::fkUnplug, 0});
  ASSERT_TRUE(f.Send(0x03, simtest::WirelessRequest(kFirmware, 0xF9, kNewMAC)));
  f.Settle();
  EXPECT_FALSE(f.Station().Device->Plugged());
  EXPECT_TRUE(Remaining(f).empty());
  EXPECT_EQ(f.Corvane().Handheld(kFirmware)->MACAddr(), 0x4A01);
}

// ---- Handheld flash writes ----

struct TPutCase {
  const char* Name;
  TFaultKind Kind;
  std::uint8_t Value;
  // How many of the 40 bytes reach the flash, which is also the count the handheld answers with.
  std::size_t Stored;
};

class HandheldWriteFaults : public ::testing::TestWithParam<TPutCase> {};

TEST_P(HandheldWriteFaults, ShapeTheVerifiedCountAndWhatIsStored) {
  const TPutCase& c = GetParam();
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto handheld = f.Corvane().Handheld(kBootLoader);
  const Bytes before = handheld->FlashSnapshot();
  // The bytes run from 0x40 to 0x67. None is 0xFF, so each stored byte can be told from erased
  // flash.
  Bytes data(40);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(0x40 + i);
  // Address 0x3000 low byte first, then the count 40 and mode 2, which asks for an answer with the
  // bytes as verified.
  Bytes payload{0x00, 0x30, 0x00, 0x00, 40, 2};
  payload.insert(payload.end(), data.begin(), data.end());

  TFault fault{c.Kind, 0};
  fault.Value = c.Value;
  f.Corvane().InjectFault(fault);
  // The answer repeats the address and mode but carries the count really stored and only that many
  // bytes. With 12 stored it ends in 0x40 to 0x4B; a refused write ends after the mode.
  Bytes expected{0x00, 0x30, 0x00, 0x00, static_cast<std::uint8_t>(c.Stored), 2};
  expected.insert(expected.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.Stored));
  EXPECT_EQ(HandheldAnswer(Wireless(f, kBootLoader, 0xF4, payload), kBootLoader, 0xF4), expected);

  Bytes flash = before;
  std::copy_n(data.begin(), c.Stored, flash.begin() + 0x3000);
  // Comparing the whole flash also catches bytes written outside the target range.
  EXPECT_EQ(handheld->FlashSnapshot(), flash);
}

// A short count of 40 is not below the 40 bytes requested, so that write goes through in full.
INSTANTIATE_TEST_SUITE_P(Table, HandheldWriteFaults,
                         ::testing::Values(TPutCase{"Refused", TFaultKind::fkRefuseWrite, 0, 0},
                                           TPutCase{"ShortCount", TFaultKind::fkShortCount, 12, 12},
                                           TPutCase{"ShortCountNotBelowTheCount", TFaultKind::fkShortCount,
                                                    40, 40}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Mode 0 asks for no answer, and the completion says only that the frame was delivered. The host
// cannot tell that the write was refused; only the flash shows it.
TEST(HandheldWriteFaults, ARefusedWriteWithoutVerifyIsStillCompleted) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto handheld = f.Corvane().Handheld(kBootLoader);
  const Bytes before = handheld->FlashSnapshot();
  f.Corvane().InjectFault({TFaultKind::fkRefuseWrite, 0});
  const auto tunnel = Wireless(f, kBootLoader, 0xF4, {0x00, 0x30, 0x00, 0x00, 2, 0, 0x12, 0x34});
  EXPECT_EQ(HandheldAnswer(tunnel, kBootLoader, 0xF4), std::nullopt);
  EXPECT_EQ(handheld->FlashSnapshot(), before);
}

// ---- Older knobs on the tunnel ----

TEST(WirelessFaults, ADroppedRequestBringsNoReportAndALateOneBringsAllThreeLate) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  f.Corvane().InjectFault({TFaultKind::fkDrop, 0});
  // Sent without waiting for an acknowledgement, since a dropped request gets none.
  ASSERT_TRUE(f.Send(0x03, simtest::WirelessRequest(kFirmware, 0xF9, kNewMAC)));
  EXPECT_TRUE(f.Pending().empty());
  EXPECT_EQ(f.Corvane().Handheld(kFirmware)->MACAddr(), 0x4A01);

  // Exchange 1 is the marker after the dropped request, 2 the next request.
  f.Corvane().InjectFault({TFaultKind::fkLateReply, 2, std::chrono::milliseconds(200)});
  ASSERT_TRUE(f.Send(0x03, simtest::WirelessRequest(kFirmware, 0xF9, kNewMAC)));
  // The first report is held back for 200 ms, so a wait of 50 ms has to come back empty.
  EXPECT_FALSE(f.Receive(50));
  const auto acknowledgement = f.Receive();
  ASSERT_TRUE(acknowledgement);
  EXPECT_EQ(acknowledgement->Header, 0x04);
  // Put together by hand because the acknowledgement has already been read; HandheldAnswer then
  // applies its usual checks to all three reports.
  simtest::TTunnel tunnel{acknowledgement, f.Pending()};
  EXPECT_EQ(HandheldAnswer(tunnel, kFirmware, 0xF9), kNewMAC);
}

}  // namespace
