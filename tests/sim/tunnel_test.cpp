/*
 * Sends Tavik frames through a simulated station and checks both halves of the result: the
 * acceptance report, and the Tavik's own reply, which arrives as a separate report after it. One
 * table takes the frames through firmware, test mode and boot mode, a second offers malformed
 * frames that must be turned down, and a last test runs with no Tavik configured. Each test builds
 * its own fixture, so a state reached in one case does not carry over into the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim_test_support.h"

namespace {

using namespace station::tvx;
using sim::TTavikState;
using simtest::Bytes;
using simtest::DoneReply;
using simtest::ToBytes;
using simtest::TStationFixture;

Bytes Frame(std::span<const std::uint8_t> aBytes) {
  return ToBytes(aBytes);
}

// Three bytes are enough, because the cases that send this frame look only at the reply and the
// state, not at stored data.
Bytes PieceFrame() {
  const std::uint8_t data[] = {1, 2, 3};
  return ToBytes(MakeSendDataFrame(data)->Frame.View());
}

Bytes WriteDataFrame() {
  return ToBytes(MakeWriteDataFrame({3, 0x00}).View());
}

// Planted in the simulated Tavik and also used to build the expected reply, so the version query
// must return exactly these values.
constexpr TTvxVersionInfo kVersion{0x01, 0x02, 0x0103};

struct TOperationCase {
  const char* Name;
  std::vector<Bytes> Before;  // frames that bring the Tavik into the starting state
  Bytes Frame;
  // No value means that the frame is accepted but the Tavik stays silent.
  std::optional<Bytes> Reply;
  TTavikState After;
};

// The last entry, 0x21 0x24 0x05, is well formed: the header counts one byte and 0x21 ^ 0x24 =
// 0x05. It is therefore accepted, and only the missing reply shows that the Tavik has no use for
// it.
std::vector<TOperationCase> OperationCases() {
  const Bytes bootMode = Frame(kEnterBootModeFrame);
  return {
      {"EnterTestMode",
       {},
       Frame(kEnterTestModeFrame),
       DoneReply(kEchoEnterTestMode),
       TTavikState::tsTestMode},
      {"ExitTestMode",
       {Frame(kEnterTestModeFrame)},
       Frame(kExitTestModeFrame),
       DoneReply(kEchoExitTestMode),
       TTavikState::tsFirmware},
      {"ExitTestModeOutsideTestModeStillAnswers",
       {},
       Frame(kExitTestModeFrame),
       DoneReply(kEchoExitTestMode),
       TTavikState::tsFirmware},
      {"GetVersionInfo",
       {},
       Frame(kGetVersionInfoFrame),
       ToBytes(MakeVersionReply(kVersion).View()),
       TTavikState::tsFirmware},
      {"ResetCPUFromTestMode",
       {Frame(kEnterTestModeFrame)},
       Frame(kResetCPUFrame),
       DoneReply(kSubResetCPU),
       TTavikState::tsFirmware},
      {"EnterBootMode",
       {},
       Frame(kEnterBootModeFrame),
       DoneReply(kSubEnterBootMode),
       TTavikState::tsBootMode},
      {"EnterBootModeAgain",
       {bootMode},
       Frame(kEnterBootModeFrame),
       DoneReply(kSubEnterBootMode),
       TTavikState::tsBootMode},
      {"InitData", {bootMode}, Frame(kInitDataFrame), DoneReply(kSubInitData), TTavikState::tsBootMode},
      {"SendDataHasNoReply",
       {bootMode, Frame(kInitDataFrame)},
       PieceFrame(),
       std::nullopt,
       TTavikState::tsBootMode},
      {"ExitBootMode",
       {bootMode},
       Frame(kExitBootModeFrame),
       DoneReply(kSubExitBootMode),
       TTavikState::tsFirmware},
      {"ResetCPUInBootMode",
       {bootMode},
       Frame(kResetCPUFrame),
       DoneReply(kSubResetCPU),
       TTavikState::tsFirmware},
      {"BootLoaderIgnoresTestMode",
       {bootMode},
       Frame(kEnterTestModeFrame),
       std::nullopt,
       TTavikState::tsBootMode},
      {"BootLoaderIgnoresTheVersionQuery",
       {bootMode},
       Frame(kGetVersionInfoFrame),
       std::nullopt,
       TTavikState::tsBootMode},
      {"FirmwareIgnoresInitData", {}, Frame(kInitDataFrame), std::nullopt, TTavikState::tsFirmware},
      {"FirmwareIgnoresSendData", {}, PieceFrame(), std::nullopt, TTavikState::tsFirmware},
      {"FirmwareIgnoresWriteData", {}, WriteDataFrame(), std::nullopt, TTavikState::tsFirmware},
      {"FirmwareIgnoresExitBootMode", {}, Frame(kExitBootModeFrame), std::nullopt, TTavikState::tsFirmware},
      {"WellFormedFrameOfAnotherGroup", {}, {0x21, 0x24, 0x05}, std::nullopt, TTavikState::tsFirmware},
  };
}

class TunnelOperations : public ::testing::TestWithParam<TOperationCase> {};

TEST_P(TunnelOperations, AcceptanceFirstThenTheTaviksReplyInASecondReport) {
  const TOperationCase& c = GetParam();
  sim::TSimulatedCorvaneConfig config;
  config.Tavik->Version = kVersion;
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  // A preparation that fails stops the case, since the final state would otherwise be judged from
  // the wrong start.
  for (const Bytes& frame : c.Before)
    ASSERT_TRUE(f.Tvx(frame));

  const auto acceptance = f.SendTvx(c.Frame);
  ASSERT_TRUE(acceptance);
  EXPECT_EQ(acceptance->Header, 0x41);
  // The length counts two bytes more than the data: 2 + 2 = 4 here, and the reply's size + 2
  // below.
  EXPECT_EQ(acceptance->Length, 4);
  EXPECT_EQ(acceptance->Data, (Bytes{0x00, 0x00}));

  const auto pending = f.Pending();
  if (c.Reply) {
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].Header, 0x41);
    EXPECT_EQ(pending[0].Length, c.Reply->size() + 2);
    EXPECT_EQ(pending[0].Data, *c.Reply);
  } else {
    EXPECT_TRUE(pending.empty());
  }
  EXPECT_EQ(f.Tavik().State(), c.After);
}

// The case name becomes part of the test name, so GoogleTest needs it unique within the table and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, TunnelOperations, ::testing::ValuesIn(OperationCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct TRefusedFrameCase {
  const char* Name;
  Bytes Data;
};

class TunnelRefusal : public ::testing::TestWithParam<TRefusedFrameCase> {};

TEST_P(TunnelRefusal, AnswersZeroOneAndForwardsNothing) {
  TStationFixture f;
  ASSERT_TRUE(f.Opened());
  const auto acceptance = f.SendTvx(GetParam().Data);
  ASSERT_TRUE(acceptance);
  EXPECT_EQ(acceptance->Header, 0x41);
  EXPECT_EQ(acceptance->Data, (Bytes{0x00, 0x01}));
  EXPECT_TRUE(f.Pending().empty());
  EXPECT_EQ(f.Tavik().State(), TTavikState::tsFirmware);
}

// 0xD2 announces two bytes but only one stands before the check byte; 0xD1 announces one, and the
// fourth byte is then too many. In the last entry the check should be 0xD1 ^ 0xD0 = 0x01, not
// 0x02.
INSTANTIATE_TEST_SUITE_P(
    Table, TunnelRefusal,
    ::testing::Values(TRefusedFrameCase{"NoFrame", {}}, TRefusedFrameCase{"HeaderOnly", {0xD0}},
                      TRefusedFrameCase{"FewerBytesThanTheHeaderCounts", {0xD2, 0xD0, 0x02}},
                      TRefusedFrameCase{"MoreBytesThanTheHeaderCounts", {0xD1, 0xD0, 0x01, 0x00}},
                      TRefusedFrameCase{"WrongCheckByte", {0xD1, 0xD0, 0x02}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Acceptance does not depend on a listener: both frames still succeed, and only the reply stays
// empty.
TEST(Tunnel, WithNothingOnTheFeedbackSocketOnlyTheAcceptanceComes) {
  sim::TSimulatedCorvaneConfig config;
  config.Tavik.reset();
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  std::optional<Bytes> reply;
  EXPECT_TRUE(f.Tvx(kExitTestModeFrame, reply));
  EXPECT_FALSE(reply);
  EXPECT_TRUE(f.Tvx(kEnterBootModeFrame, reply));
  EXPECT_FALSE(reply);
}

}  // namespace
