/*
 * Checks how the simulated Tavik takes new firmware: which block writes reach its flash, which are
 * refused, and what it runs after a power cut or with a blank image. Most tests talk to it through
 * TStationFixture, so frames pass the Corvane's tunnel; the last two use a TTavik directly. A
 * block is an InitData frame, its data pieces and a WriteData commit, and flash changes only at an
 * accepted commit. Block tests enter boot mode first and keep a snapshot of the flash to compare
 * with afterwards.
 */
#include "sim/tavik/tavik.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "sim_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace station::tvx;
using sim::TTavikState;
using simtest::Bytes;
using simtest::DoneReply;
using simtest::RefusedReply;
using simtest::ToBytes;
using simtest::TStationFixture;

// Copies the 128 bytes of one segment; segment 20 is bytes 2560 to 2687. aFlash must reach to the
// end of that segment, as nothing is checked here.
Bytes SegmentOf(const Bytes& aFlash, std::size_t aSegment) {
  const auto begin = aFlash.begin() + static_cast<std::ptrdiff_t>(aSegment * 128);
  return Bytes(begin, begin + 128);
}

TBlock Filled(std::uint8_t aByte) {
  TBlock block;
  block.fill(aByte);
  return block;
}

// The standard fixes the output of mt19937, so a seed gives the same block on every platform and a
// failure can be repeated. The cast keeps the low 8 bits of each number.
TBlock RandomBlock(unsigned aSeed) {
  std::mt19937 random(aSeed);
  TBlock block;
  for (auto& byte : block)
    byte = static_cast<std::uint8_t>(random());
  return block;
}

class TavikBlocks : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can rely on an open device
  // in boot mode and a filled snapshot.
  void SetUp() override {
    ASSERT_TRUE(f.Opened());
    ASSERT_EQ(f.Tvx(kEnterBootModeFrame), DoneReply(kSubEnterBootMode));
    before = f.Tavik().FlashSnapshot();
  }
  TStationFixture f;
  Bytes before;
};

TEST_F(TavikBlocks, ACommittedSegmentLandsInFlashAndNothingElseChanges) {
  struct TRow {
    std::uint8_t Segment;
    TBlock Data;
  };
  // The segments are out of order on purpose of the log check below: a log sorted by number would
  // not pass. The data includes blocks of all ones and all zeros.
  const TRow rows[] = {{5, RandomBlock(1)},
                       {216, Filled(0xFF)},
                       {100, Filled(0x00)},
                       {247, RandomBlock(2)},
                       {0, Filled(0xFF)}};
  Bytes expected = before;
  std::vector<std::uint8_t> order;
  for (const TRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.Segment));
    // A successful commit is answered with the segment number where other commands have 00, so
    // DoneReply does not fit here.
    const std::uint8_t data[] = {kSubWriteData, row.Segment};
    EXPECT_EQ(f.WriteBlock(row.Segment, row.Data), ToBytes(MakeFrame(data)->View()));
    // Applied to a copy of the whole flash, so the comparison after the loop also finds a stray
    // write in a segment no row names.
    std::copy(row.Data.begin(), row.Data.end(), expected.begin() + row.Segment * 128);
    order.push_back(row.Segment);
  }
  EXPECT_EQ(f.Tavik().FlashSnapshot(), expected);
  EXPECT_EQ(f.Tavik().CommitLog(), order);
  EXPECT_EQ(f.Tavik().RefusedCommits(), 0u);
}

// A way to make a block write fail. Spoil changes the frames the host sends, Prepare changes the
// Tavik before the first of them.
struct TSpoiledBlockCase {
  const char* Name;
  std::uint8_t Segment;
  // Turns the frames of a correct block write into the spoiled ones.
  std::function<void(std::vector<TTvxFrame>&)> Spoil;
  std::function<void(sim::TTavik&)> Prepare;
};

// In the frame list the first is InitData and the last is WriteData, with the pieces between. So
// begin() + 4 is the fourth piece, and inserting at end() - 1 puts a piece just before the commit.
std::vector<TSpoiledBlockCase> SpoiledBlockCases() {
  const auto none = [](sim::TTavik&) {};
  return {
      {"WrongChecksum", 7,
       [](auto& f) {
         // The commit is parsed and built again, so the frame's own check byte fits. Only the
         // checksum over the block is wrong, and the frame gets past the Corvane to the Tavik.
         TWriteDataCommand commit = *ParseWriteDataFrame(f.back().View());
         commit.CheckSum ^= 0x01;
         f.back() = MakeWriteDataFrame(commit);
       },
       none},
      {"MissingPiece", 7, [](auto& f) { f.erase(f.begin() + 4); }, none},
      {"PieceBeyond128Bytes", 7,
       [](auto& f) {
         // The regular pieces already carry 128 bytes, so this one makes 129.
         const std::uint8_t extra[] = {0x55};
         f.insert(f.end() - 1, MakeSendDataFrame(extra)->Frame);
       },
       none},
      {"PieceWithoutData", 7,
       [](auto& f) { f.insert(f.begin() + 3, *MakeFrame(std::array<std::uint8_t, 1>{kSubSendData})); }, none},
      {"NoInitData", 7, [](auto& f) { f.erase(f.begin()); }, none},
      {"BootLoaderSegment", 250, [](auto&) {}, none},
      {"RefusedByTheKnob", 7, [](auto&) {}, [](sim::TTavik& t) { t.RefuseBlock(7); }},
  };
}

// TavikBlocks already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TavikSpoiledBlocks : public TavikBlocks, public ::testing::WithParamInterface<TSpoiledBlockCase> {};

TEST_P(TavikSpoiledBlocks, AreRefusedAndLeaveTheFlashAlone) {
  const TSpoiledBlockCase& c = GetParam();
  // Has to come before the first frame, since the refusal must be in place when the commit
  // arrives.
  c.Prepare(f.Tavik());
  auto frames = MakeBlockFrames(c.Segment, RandomBlock(3));
  c.Spoil(frames);
  std::optional<Bytes> reply;
  // Each frame must be accepted by the Corvane, so the refusal can only come from the Tavik. reply
  // is overwritten every time and holds the answer to the commit after the loop.
  for (const auto& frame : frames)
    ASSERT_TRUE(f.Tvx(frame.View(), reply));
  EXPECT_EQ(reply, RefusedReply(kSubWriteData));
  EXPECT_EQ(f.Tavik().FlashSnapshot(), before);
  // The spoiled block counts as one refusal, at its commit, whichever frame was wrong.
  EXPECT_EQ(f.Tavik().RefusedCommits(), 1u);
  EXPECT_TRUE(f.Tavik().CommitLog().empty());
  EXPECT_EQ(f.Tavik().State(), TTavikState::tsBootMode);
}

INSTANTIATE_TEST_SUITE_P(Table, TavikSpoiledBlocks, ::testing::ValuesIn(SpoiledBlockCases()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(TavikBlocks, TheRefusalKnobCountsRefusalsPerSegment) {
  // Two refusals for segment 9. The write to segment 10 in between must neither be refused nor use
  // one up, so the third write to segment 9 succeeds.
  f.Tavik().RefuseBlock(9, 2);
  const TBlock data = RandomBlock(4);
  EXPECT_EQ(f.WriteBlock(9, data), RefusedReply(kSubWriteData));
  EXPECT_TRUE(f.WriteBlock(10, data).has_value());
  EXPECT_EQ(f.WriteBlock(9, data), RefusedReply(kSubWriteData));
  const std::uint8_t done[] = {kSubWriteData, 9};
  EXPECT_EQ(f.WriteBlock(9, data), ToBytes(MakeFrame(done)->View()));
  EXPECT_EQ(f.Tavik().CommitLog(), (std::vector<std::uint8_t>{10, 9}));
}

TEST_F(TavikBlocks, BlankResetVectorsKeepItInBootModeUntilNewFirmwareIsWritten) {
  // Segment 0 holds the reset vectors, so filling it with 0xFF leaves no firmware that could
  // start.
  ASSERT_TRUE(f.WriteBlock(0, Filled(0xFF)));
  // Leaving boot mode would start a firmware without reset vectors.
  EXPECT_EQ(f.Tvx(kExitBootModeFrame), RefusedReply(kSubExitBootMode));

  // An off time of 0 restarts the Tavik at once; it then decides from flash what to run.
  f.Tavik().PowerCut(sim::TDeviceScheduler::TClock::now(), 0us);
  EXPECT_EQ(f.Tavik().State(), TTavikState::tsBootMode);
  EXPECT_EQ(f.Tvx(kEnterTestModeFrame), std::nullopt);
  // Entering boot mode when already in it is answered as done, so a host need not know the state
  // beforehand.
  EXPECT_EQ(f.Tvx(kEnterBootModeFrame), DoneReply(kSubEnterBootMode));

  const Bytes image = sim::SampleTavikImage(0x0104);
  TBlock segment0;
  // Segment 0 alone is enough to make the Tavik start firmware again and report the image's
  // version.
  std::copy_n(image.begin(), 128, segment0.begin());
  ASSERT_TRUE(f.WriteBlock(0, segment0));
  EXPECT_EQ(f.Tvx(kExitBootModeFrame), DoneReply(kSubExitBootMode));
  EXPECT_EQ(f.Tavik().State(), TTavikState::tsFirmware);
  // The new firmware names its own version.
  TTvxVersionInfo version;
  const auto reply = f.Tvx(kGetVersionInfoFrame);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(DecodeVersionReply(*reply, version));
  EXPECT_EQ(version.SoftwareVersion, 0x0104);
  EXPECT_EQ(version.XBusVersion, 0x01);
}

TEST_F(TavikBlocks, PowerLossKeepsCommittedSegmentsButLosesBootModeAndTheOpenBlock) {
  const TBlock committed = RandomBlock(5);
  ASSERT_TRUE(f.WriteBlock(20, committed));
  auto frames = MakeBlockFrames(21, RandomBlock(6));
  std::optional<Bytes> reply;
  for (std::size_t i = 0; i < 5; ++i)  // InitData and four pieces
    ASSERT_TRUE(f.Tvx(frames[i].View(), reply));

  // Comes between the fourth piece and the fifth, so boot mode and the block collected so far are
  // both lost.
  f.Tavik().PowerCut(sim::TDeviceScheduler::TClock::now(), 0us);
  EXPECT_EQ(f.Tavik().State(), TTavikState::tsFirmware);
  EXPECT_EQ(f.Tvx(kEnterTestModeFrame), DoneReply(kEchoEnterTestMode));
  ASSERT_EQ(f.Tvx(kEnterBootModeFrame), DoneReply(kSubEnterBootMode));
  // Boot mode is back but InitData is not repeated. The remaining pieces belong to no open block,
  // and the commit is refused.
  for (std::size_t i = 5; i < frames.size(); ++i)
    ASSERT_TRUE(f.Tvx(frames[i].View(), reply));
  EXPECT_EQ(reply, RefusedReply(kSubWriteData));

  const Bytes flash = f.Tavik().FlashSnapshot();
  EXPECT_EQ(SegmentOf(flash, 20), ToBytes(committed));
  EXPECT_EQ(SegmentOf(flash, 21), SegmentOf(before, 21));
}

TEST(Tavik, ABlankTavikComesUpInBootModeAndAnswersNoTestMode) {
  sim::TSimulatedCorvaneConfig config;
  // An empty image leaves the whole flash at 0xFF, so there are no reset vectors and the boot
  // loader runs from the start.
  config.Tavik->Image.clear();
  TStationFixture f(config);
  ASSERT_TRUE(f.Opened());
  EXPECT_EQ(f.Tavik().State(), TTavikState::tsBootMode);
  EXPECT_EQ(f.Tvx(kEnterTestModeFrame), std::nullopt);
  EXPECT_EQ(f.Tvx(kExitTestModeFrame), std::nullopt);
  EXPECT_EQ(f.Tvx(kEnterBootModeFrame), DoneReply(kSubEnterBootMode));
  EXPECT_EQ(f.Tavik().FlashSnapshot(), Bytes(sim::kTavikFlashSize, 0xFF));
}

// Device time, without the USB path: what a frame finds while power is off and while starting.
TEST(Tavik, IsSilentWhileOffAndWhileStartingThenRunsWhatTheFlashHolds) {
  sim::TTavikConfig config;
  config.StartupTime = 20ms;
  struct TRow {
    const char* Name;
    bool BlankResetVectors;
    TTavikState Running;
    std::span<const std::uint8_t> Probe;
    std::uint8_t Echo;
  };
  const TRow rows[] = {{"Firmware", false, TTavikState::tsFirmware, kEnterTestModeFrame, kEchoEnterTestMode},
                       {"BootLoader", true, TTavikState::tsBootMode, kEnterBootModeFrame, kSubEnterBootMode}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // config is shared by the rows and stays blanked, so the row with blank vectors has to be the
    // last.
    if (row.BlankResetVectors) std::fill_n(config.Image.begin(), 128, 0xFF);
    sim::TTavik tavik(config);
    // The test passes every time in itself and waits for none of them, so the hour ahead costs
    // nothing.
    const auto t0 = sim::TDeviceScheduler::TClock::now() + 1h;
    tavik.PowerCut(t0, 100ms);
    // Power is back at t0 + 100 ms and starting takes 20 ms. So 50 ms finds it off, 110 ms finds
    // it starting, and 120 ms is the first moment it must answer.
    for (const auto at : {t0 + 50ms, t0 + 110ms}) {
      EXPECT_EQ(tavik.State(at), at < t0 + 100ms ? TTavikState::tsOff : TTavikState::tsStarting);
      EXPECT_FALSE(tavik.OnFrame(row.Probe, at));
    }
    EXPECT_EQ(tavik.State(t0 + 120ms), row.Running);
    const auto reply = tavik.OnFrame(row.Probe, t0 + 120ms);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(IsAcceptedReply(reply->View(), row.Echo));
  }
}

TEST(Tavik, AnImageLongerThanTheFlashIsCutAndAShortOneLeavesTheRestBlank) {
  // One size above the flash size and one below. 300 is two segments and 44 bytes, so the image
  // may end inside a segment.
  for (const std::size_t size : {std::size_t{40000}, std::size_t{300}}) {
    sim::TTavikConfig config;
    // Differs from the blank value 0xFF, so the two counts below tell image bytes from untouched
    // flash.
    config.Image.assign(size, 0x3C);
    const sim::TTavik tavik(config);
    const Bytes flash = tavik.FlashSnapshot();
    ASSERT_EQ(flash.size(), sim::kTavikFlashSize);
    const std::size_t kept = std::min(size, sim::kTavikFlashSize);
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0x3C), static_cast<std::ptrdiff_t>(kept));
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), static_cast<std::ptrdiff_t>(flash.size() - kept));
  }
}

}  // namespace
