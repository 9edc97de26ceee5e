/*
 * Drives a simulated station through the same USB calls the PC makes and checks how it behaves
 * when single reports are dropped, corrupted, delayed, cut off by a power loss or slowed by device
 * time. Each test builds its own TStationFixture, injects the fault before sending the report it
 * is meant for, and then compares replies, the exchange log and, for blocks, the Tavik's flash.
 * Faults are addressed by exchange index, so a test reads ExchangeCount() once the earlier reports
 * have been handled. Where no reply shows that a report was handled, Settle() or Pending() has to
 * come before the device is inspected.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace station::tvx;
using sim::TFault;
using sim::TFaultKind;
using simtest::Bytes;
using simtest::DoneReply;
using simtest::RefusedReply;
using simtest::ToBytes;
using simtest::TStationFixture;
using Clock = std::chrono::steady_clock;

// Opening the device sends no command report, so the four sends here are exchanges 0 to 3. The
// tunnelled frame counts as one exchange, although it brings two answers.
TEST(CorvaneExchanges, EveryCommandReportCountsOnceAndIsLoggedAsReceived) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  ASSERT_TRUE(f.Exchange(0x51));
  ASSERT_TRUE(f.Send(0x50, {0x08, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(f.SendTvx(kExitTestModeFrame));
  // SendTvx has already read the Corvane's acceptance; this takes the Tavik's reply that follows
  // it.
  ASSERT_TRUE(f.Receive());
  // A length byte of 0 is less than the 2 that Send writes for a report without data. The report
  // must still count, with header 0x12 and empty data.
  ASSERT_TRUE(f.SendFrame({0x00, 0x12}));
  // The last report was sent without reading an answer, so without this wait the log could still
  // hold three entries.
  f.Settle();

  EXPECT_EQ(f.Corvane().ExchangeCount(), 4u);
  const auto log = f.Corvane().Exchanges();
  ASSERT_EQ(log.size(), 4u);
  const std::pair<std::uint8_t, Bytes> expected[] = {
      {0x51, {}}, {0x50, {0x08, 0x00, 0x00, 0x00}}, {0x41, ToBytes(kExitTestModeFrame)}, {0x12, {}}};
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].Index, i);
    EXPECT_EQ(log[i].Header(), expected[i].first);
    EXPECT_EQ(ToBytes(log[i].Data()), expected[i].second);
    EXPECT_TRUE(log[i].Faults.empty());
  }
  EXPECT_EQ(f.Corvane().AutoInformFlags(), 8u);
}

TEST(CorvaneFaults, ADroppedReportHasNoEffectAndTheNextOneIsHandled) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // Exchange indexes start at 0, so the count so far is the index of the next report.
  const auto n = f.Corvane().ExchangeCount();
  f.Corvane().InjectFault({TFaultKind::fkDrop, n});
  ASSERT_TRUE(f.Send(0x50, {0x20, 0x00, 0x00, 0x00}));
  // Pending() sends an identification behind the dropped write and reads up to its answer, so an
  // empty result means that the write brought no answer at all. The identification also adds one
  // more exchange to the log.
  EXPECT_TRUE(f.Pending().empty());
  // 1 is the value the flags start with; the dropped 0x20 never reached them.
  EXPECT_EQ(f.Corvane().AutoInformFlags(), 1u);
  const auto log = f.Corvane().Exchanges();
  ASSERT_GT(log.size(), n);
  EXPECT_EQ(log[n].Faults, std::vector<TFaultKind>{TFaultKind::fkDrop});

  const auto reply = f.Exchange(0x51);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, (Bytes{0x01, 0x00, 0x00, 0x00}));
}

// A fault tied to a report waits for it, however many other reports come first, and meets it once.
TEST(CorvaneFaults, AFaultTiedToAReportMeetsThatReportWhereverItComes) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // With OnlyHeader and OnlyData set, the index is only the earliest exchange the fault may meet.
  // The report at that index is the write of 0x02 below, which does not match, so the fault has to
  // stay armed past it and past the reads.
  TFault fault{TFaultKind::fkDrop, f.Corvane().ExchangeCount()};
  fault.OnlyHeader = 0x50;
  fault.OnlyData = {0x20, 0x00, 0x00, 0x00};
  f.Corvane().InjectFault(fault);
  // Read back through the Corvane, which answers in order: the write before has been handled.
  const auto flags = [&] {
    const auto reply = f.Exchange(0x51);
    return reply ? reply->Data : Bytes{};
  };

  ASSERT_TRUE(f.Send(0x50, {0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(flags(), (Bytes{0x02, 0x00, 0x00, 0x00})) << "another report's data";
  ASSERT_TRUE(f.Send(0x50, {0x20, 0x00, 0x00, 0x00}));
  EXPECT_EQ(flags(), (Bytes{0x02, 0x00, 0x00, 0x00})) << "the report it is tied to was not dropped";
  // The same bytes again: the fault was used up by the first match, so this write takes effect.
  ASSERT_TRUE(f.Send(0x50, {0x20, 0x00, 0x00, 0x00}));
  EXPECT_EQ(flags(), (Bytes{0x20, 0x00, 0x00, 0x00})) << "the fault met a second report";
}

// The last two values of the fault are a byte offset in the report and the bits to flip. Byte 0 is
// the length and byte 1 the header, and 0x12 ^ 0x51 = 0x43 turns one header into the other.
TEST(CorvaneFaults, ACorruptedCommandIsHandledAsWhatArrived) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // The settings read (0x12) arrives as the auto-inform read (0x51).
  f.Corvane().InjectFault({TFaultKind::fkCorruptCommand, 0, {}, 1, 0x12 ^ 0x51});
  const auto reply = f.Exchange(0x12);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Header, 0x51);
  EXPECT_EQ(reply->Data, (Bytes{0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(f.Corvane().Exchanges()[0].Header(), 0x12);  // the log keeps what the host sent
}

TEST(CorvaneFaults, ACorruptedPieceIsRefusedByTheCorvaneAndSpoilsTheBlock) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  ASSERT_EQ(f.Tvx(kEnterBootModeFrame), DoneReply(kSubEnterBootMode));
  const auto frames = MakeBlockFrames(12, simtest::PatternBlock(1));
  ASSERT_EQ(f.Tvx(frames[0].View()), DoneReply(kSubInitData));
  // Byte 5 of the report is the second data byte of the first piece: its check byte no longer fits.
  f.Corvane().InjectFault({TFaultKind::fkCorruptCommand, f.Corvane().ExchangeCount(), {}, 5, 0x01});
  // Report bytes: 0 length, 1 tunnel header, 2 frame start, 3 sub-command, 4 and 5 the first two
  // data bytes. The Corvane judges each frame by itself, so only the piece with the flipped bit
  // gets 00 01 and the later ones are still accepted.
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    const auto acceptance = f.SendTvx(frames[i].View());
    ASSERT_TRUE(acceptance);
    EXPECT_EQ(acceptance->Data, i == 1 ? (Bytes{0x00, 0x01}) : (Bytes{0x00, 0x00})) << "piece " << i;
  }
  // The gap shows only at the commit: the Corvane accepts this intact frame, and the Tavik refuses
  // the block because a piece never arrived.
  EXPECT_EQ(f.Tvx(frames.back().View()), RefusedReply(kSubWriteData));
}

TEST(CorvaneFaults, ACorruptedReplyCarriesTheFlippedByteOnce) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // Offset 2 is the first data byte of the reply, so the mask 0xFF gives 0x02 ^ 0xFF = 0xFD.
  f.Corvane().InjectFault({TFaultKind::fkCorruptReply, 0, {}, 2, 0xFF});
  auto reply = f.Exchange(0x01);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data[0], 0xFD);  // the mode byte 0x02
  reply = f.Exchange(0x01);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data[0], 0x02);
}

// A delay stops the whole queue: the second report waits behind the first and the answers keep
// their order. With fkLateReply below, only the answer is held back and a later report overtakes
// it.
TEST(CorvaneFaults, ADelayedReportHoldsUpTheReportsBehindIt) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  f.Corvane().InjectFault({TFaultKind::fkDelay, 0, 300ms});
  // Started before the send, so that a slow host can only lengthen the measured time and never
  // break the lower bound.
  const auto start = Clock::now();
  ASSERT_TRUE(f.Send(0x01));
  ASSERT_TRUE(f.Send(0x51));
  const auto first = f.Receive();
  const auto elapsed = Clock::now() - start;
  const auto second = f.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Header, 0x01);
  EXPECT_EQ(second->Header, 0x51);
  EXPECT_GE(elapsed, 300ms);
}

TEST(CorvaneFaults, ALateReplyArrivesAfterTheCallerGaveUpAndAfterTheNextAnswer) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  f.Corvane().InjectFault({TFaultKind::fkLateReply, 0, 300ms});
  const auto start = Clock::now();
  ASSERT_TRUE(f.Send(0x51));
  EXPECT_FALSE(f.Receive(50));  // the caller's time-out
  ASSERT_TRUE(f.Send(0x12));
  const auto next = f.Receive();
  const auto late = f.Receive();
  ASSERT_TRUE(next && late);
  EXPECT_EQ(next->Header, 0x12);
  EXPECT_EQ(late->Header, 0x51);
  EXPECT_GE(Clock::now() - start, 300ms);
}

TEST(CorvaneFaults, UnplugAtAnExchangeRemovesTheDeviceAndAReplugKeepsTheStation) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // A value other than the starting 1, so that the read after the replug can tell kept state from
  // a fresh station.
  ASSERT_TRUE(f.Send(0x50, {0x0B, 0x00, 0x00, 0x00}));
  f.Settle();
  const auto n = f.Corvane().ExchangeCount();
  f.Corvane().InjectFault({TFaultKind::fkUnplug, n});
  const auto device = f.Station().Device;
  ASSERT_TRUE(f.Send(0x51));
  f.Settle();

  EXPECT_FALSE(device->Plugged());
  EXPECT_TRUE(f.Platform().Devices().empty());
  EXPECT_EQ(f.Platform().PendingNotices(), 2u);  // the arrival and the removal
  EXPECT_FALSE(f.Receive(0));
  // The report that triggers the unplugging is still counted, though it gets no answer.
  EXPECT_EQ(f.Corvane().ExchangeCount(), n + 1);

  f.Usb().Close();
  // The same Corvane object goes back in under a new path, which is why its flags are still 0x0B.
  const auto replugged = f.Corvane().PlugInto(f.SharedPlatform(), sim::CorvaneDeviceInfo());
  EXPECT_NE(replugged->Path(), device->Path());
  ASSERT_TRUE(f.Usb().Open(replugged->Path()));
  const auto reply = f.Exchange(0x51);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Data, (Bytes{0x0B, 0x00, 0x00, 0x00}));
}

struct TPowerCutCase {
  const char* Name;
  bool BlankResetVectors;
  std::chrono::milliseconds OffTime;
  // Empty when the Tavik is expected to stay silent at the commit.
  std::optional<Bytes> CommitReply;
  sim::TTavikState After;
};

class TavikPowerCut : public ::testing::TestWithParam<TPowerCutCase> {};

TEST_P(TavikPowerCut, InTheMiddleOfABlockLosesTheBlockAndBootMode) {
  const TPowerCutCase& c = GetParam();
  sim::TSimulatedCorvaneConfig config;
  // The first 128 bytes are segment 0, which holds the reset vectors; 0xFF is blank flash.
  if (c.BlankResetVectors) std::fill_n(config.Tavik->Image.begin(), 128, 0xFF);
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  ASSERT_EQ(f.Tvx(kEnterBootModeFrame), DoneReply(kSubEnterBootMode));
  const Bytes before = f.Tavik().FlashSnapshot();
  const auto frames = MakeBlockFrames(30, simtest::PatternBlock(2));
  ASSERT_EQ(f.Tvx(frames[0].View()), DoneReply(kSubInitData));
  // Power goes at the third piece; the Corvane still accepts every piece.
  f.Corvane().InjectFault({TFaultKind::fkTavikPowerCut, f.Corvane().ExchangeCount() + 2, c.OffTime});
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    const auto acceptance = f.SendTvx(frames[i].View());
    ASSERT_TRUE(acceptance);
    EXPECT_EQ(acceptance->Data, (Bytes{0x00, 0x00}));
  }
  EXPECT_EQ(f.Tvx(frames.back().View()), c.CommitReply);
  EXPECT_EQ(f.Tavik().State(), c.After);
  // Pieces are only collected until the commit, so a block cut short leaves no trace in flash.
  EXPECT_EQ(f.Tavik().FlashSnapshot(), before);
  EXPECT_TRUE(f.Tavik().CommitLog().empty());
}

// An off time of 0 still loses boot mode and the open block, while 3600 s outlasts the test, so
// the Tavik is still off at the commit.
INSTANTIATE_TEST_SUITE_P(
    Table, TavikPowerCut,
    ::testing::Values(
        // The firmware is back and does not know the commit.
        TPowerCutCase{"FirmwareInFlash", false, 0ms, std::nullopt, sim::TTavikState::tsFirmware},
        // Without reset vectors it comes up in boot mode, where a block that lost its start is refused.
        TPowerCutCase{"BlankResetVectors", true, 0ms, RefusedReply(kSubWriteData),
                      sim::TTavikState::tsBootMode},
        TPowerCutCase{"StillOffAtTheCommit", false, 3600s, std::nullopt, sim::TTavikState::tsOff}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(CorvaneLatencies, DeviceTimePassesOnTheDeviceNotOnTheHostsThreads) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  // The first value is the time the Corvane takes for a report, the second the time of one frame
  // on the XBus.
  f.Corvane().SetLatencies({400ms, 0ms});
  const auto start = Clock::now();
  ASSERT_TRUE(f.Send(0x51));
  EXPECT_LT(Clock::now() - start, 300ms);  // the write completed without waiting for the Corvane
  ASSERT_TRUE(f.Receive());
  EXPECT_GE(Clock::now() - start, 400ms);
}

TEST(CorvaneLatencies, ASegmentTakesItsFramesOnTheXBusOneAfterAnother) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  ASSERT_EQ(f.Tvx(kEnterBootModeFrame), DoneReply(kSubEnterBootMode));
  f.Corvane().SetLatencies({1ms, 4ms});
  const auto start = Clock::now();
  // Twelve frames to the Tavik and the replies to InitData and WriteData.
  ASSERT_TRUE(f.WriteBlock(40, simtest::PatternBlock(3)));
  // One InitData, ten pieces and one WriteData make 12 frames, and two replies make 14, so at
  // least 56 ms. The 1 ms per report is left out, which keeps this a lower bound.
  EXPECT_GE(Clock::now() - start, 14 * 4ms);
  EXPECT_EQ(f.Tavik().CommitLog(), std::vector<std::uint8_t>{40});
}

}  // namespace
