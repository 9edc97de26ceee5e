// The commands for the Tavik behind the Corvane: the frames as the station receives them, the
// acceptance and reply rules, the version query, the reset wait and the block write.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "device_test_support.h"
#include "station/tvx_codec.h"

namespace {

using devicetest::Bytes;
using devicetest::MillisecondsOf;
using devicetest::Reply;
using devicetest::TCommand;
using station::TDevice;
namespace tvx = station::tvx;

// Header byte of the tunnel in both directions: Attach listens for it, and the acceptance and the
// Tavik's reply both go back under it, so only their order tells the two apart.
constexpr std::uint8_t kTunnel = 0x41;

// Header and data, then the check byte.
Bytes WithCheck(Bytes aFrame) {
  // The check byte is computed before the push, so it covers the header and the data only. It is
  // the XOR of those bytes: D3 D3 05 3C gives 39, because the two D3 cancel and 05 ^ 3C = 39.
  aFrame.push_back(tvx::FrameCheckByte(aFrame));
  return aFrame;
}

// The one answer that counts as acceptance. Both the values and the length matter, as the
// acceptance table shows.
const Bytes kAccepted{0x00, 0x00};

// The Corvane with a Tavik on its feedback socket: every 0x41 report carries a frame for the Tavik.
// The Corvane answers with Acceptance(frame) and, when Respond gives one, the Tavik's reply frame.
// Defaults: every frame accepted; a data piece gets no reply; every other frame the reply
// D2 <sub-command> 00 X, the version query D5 0B 01 02 01 04 X.
class TTavik {
 public:
  // Attach calls Acceptance and Respond with fMutex held. Neither may call Change, which locks the
  // same non-recursive mutex.
  std::function<Bytes(const Bytes& aFrame)> Acceptance = [](const Bytes&) { return kAccepted; };
  std::function<std::optional<Bytes>(const Bytes& aFrame)> Respond = [](const Bytes& aFrame) {
    return DefaultReply(aFrame);
  };

  // Static, so that a test's own Respond can handle a few frames itself and leave the rest to this
  // one.
  static std::optional<Bytes> DefaultReply(const Bytes& aFrame) {
    // The sub-command is read from index 1 below, so a frame without one has to leave here.
    if (aFrame.size() < 2) return std::nullopt;
    // A data piece is answered by the acceptance alone, so a sender that waited for a reply to
    // each piece would run into its timeout.
    if (aFrame[1] == tvx::kSubSendData) return std::nullopt;
    // The low nibble of a header counts the data bytes after it, without the check byte: D5 stands
    // before the five bytes 0B 01 02 01 04. The whole reply is seven bytes long.
    if (aFrame[1] == tvx::kSubGetVersionInfo) return WithCheck({0xD5, 0x0B, 0x01, 0x02, 0x01, 0x04});
    // Echoes the sub-command, by which the device recognises its reply. The reset D1 09 D8, for
    // example, gets D2 09 00 DB.
    return WithCheck({0xD2, aFrame[1], 0x00});
  }

  // The handler keeps a pointer to this object, so the TTavik must outlive every frame the station
  // may still hand to it.
  void Attach(devicetest::TScriptedStation& aStation) {
    aStation.On(kTunnel, [this](const TCommand& aCommand) {
      const Bytes frame = aCommand.Data();
      std::lock_guard lock(fMutex);
      // The acceptance has to be the first report, because the device takes the first one as the
      // verdict on its frame.
      std::vector<Bytes> reports{Reply(kTunnel, Acceptance(frame))};
      // Respond is asked even when Acceptance refused the frame. The acceptance tests rely on
      // this: the unwanted reply stays queued and shows that nobody waited for it.
      if (const auto reply = Respond(frame)) reports.push_back(Reply(kTunnel, *reply));
      return reports;
    });
  }

  // Runs aChange while no frame is being answered.
  void Change(const std::function<void(TTavik&)>& aChange) {
    // The handler holds the same lock while it answers, so a frame meets either the old callbacks
    // or the new ones, never a mixture.
    std::lock_guard lock(fMutex);
    aChange(*this);
  }

 private:
  std::mutex fMutex;
};

class DeviceTvx : public devicetest::TStationFixture {
 protected:
  // The base SetUp has to run first, because Attach needs the station it provides.
  void SetUp() override {
    TStationFixture::SetUp();
    tavik.Attach(*station);
  }
  // The tunnel frames in the order of arrival, check byte included, without the report's length
  // and header bytes. Commands with another header are left out.
  std::vector<Bytes> Frames() {
    std::vector<Bytes> frames;
    for (const TCommand& command : station->Commands()) {
      if (command.Header() == kTunnel) frames.push_back(command.Data());
    }
    return frames;
  }
  // Whether a 0x41 report is still queued, that is: nobody waited for it.
  bool TunnelReportQueued() {
    // Sends nothing and only asks for a report with the tunnel header. A report that is found is
    // taken from the queue, so two calls that both succeed mean two reports.
    std::array<std::uint8_t, 64> buffer{};
    std::uint16_t size = 0;
    return device->TransferEx(0, kTunnel, nullptr, 0, buffer.data(), 64, &size, 300);
  }

  TTavik tavik;
};

// ---- Frames as the station receives them ----

struct TFrameCase {
  const char* name;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case name instead of
  // the raw bytes of the struct.
  friend void PrintTo(const TFrameCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::function<int(TDevice&)> call;
  Bytes frame;
  // The result of call as an int: 1 for a method that returns true, otherwise the count the method
  // returns.
  int expected;
};

class DeviceTvxFrames : public DeviceTvx, public ::testing::WithParamInterface<TFrameCase> {};

TEST_P(DeviceTvxFrames, SendsTheFrameInOneTunnelReport) {
  const TFrameCase& c = GetParam();
  EXPECT_EQ(c.call(*device), c.expected);
  const auto commands = station->Commands();
  // An assertion and not an expectation, because commands[0] is read next.
  ASSERT_EQ(commands.size(), 1u);
  const Bytes& report = commands[0].Report;
  // The length byte counts itself and the header byte as well: the three-byte frame D1 0B DA
  // travels with length 5.
  EXPECT_EQ(report[0], c.frame.size() + 2);
  EXPECT_EQ(report[1], kTunnel);
  EXPECT_EQ(commands[0].Data(), c.frame);
  // Behind the frame the report has to be filled with zeros, so no bytes of an earlier report may
  // show up there.
  EXPECT_TRUE(std::all_of(report.begin() + 2 + static_cast<std::ptrdiff_t>(c.frame.size()), report.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

// Distinct bytes counting up from 0x10, so that a lost or swapped byte shows. Counting(3) is 10 11
// 12.
Bytes Counting(std::size_t aCount) {
  Bytes bytes(aCount);
  for (std::size_t i = 0; i < aCount; ++i)
    bytes[i] = static_cast<std::uint8_t>(0x10 + i);
  return bytes;
}

Bytes SendDataFrame(std::size_t aCount) {
  // The sub-command D2 counts as a data byte, hence D1 plus the count: two bytes give D3, fourteen
  // give DF. Fourteen is the limit, since one more would carry into the high nibble and give E0.
  // This is why a call with twenty bytes sends fourteen and returns 14.
  Bytes frame{static_cast<std::uint8_t>(0xD1 + aCount), 0xD2};
  const Bytes data = Counting(aCount);
  frame.insert(frame.end(), data.begin(), data.end());
  return WithCheck(frame);
}

// Somewhere for the replies to go in cases that look only at the frame and the return value. Its
// content is not checked.
std::uint8_t gReply[64];

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceTvxFrames,
    ::testing::Values(
        TFrameCase{"EnterTestMode",
                   [](TDevice& d) { return int{d.TVX_EnterTestMode()}; },
                   {0xD2, 0x01, 0x00, 0xD3},
                   1},
        TFrameCase{"ExitTestMode",
                   [](TDevice& d) { return int{d.TVX_ExitTestMode()}; },
                   {0xD2, 0x00, 0x00, 0xD2},
                   1},
        TFrameCase{"GetVersionInfo",
                   [](TDevice& d) {
                     std::uint8_t v = 0, s = 0;
                     std::uint16_t sw = 0;
                     return int{d.TVX_GetVersionInfo(v, s, sw)};
                   },
                   {0xD1, 0x0B, 0xDA},
                   1},
        TFrameCase{"ResetCPUWithoutWait",
                   [](TDevice& d) { return int{d.TVX_ResetCPU(false)}; },
                   {0xD1, 0x09, 0xD8},
                   1},
        TFrameCase{
            "EnterBootMode", [](TDevice& d) { return int{d.TVX_EnterBootMode()}; }, {0xD1, 0xD0, 0x01}, 1},
        TFrameCase{"InitData", [](TDevice& d) { return int{d.TVX_InitData()}; }, {0xD1, 0xD1, 0x00}, 1},
        TFrameCase{
            "ExitBootMode", [](TDevice& d) { return int{d.TVX_ExitBootMode()}; }, {0xD1, 0xD4, 0x05}, 1},
        TFrameCase{"WriteData",
                   [](TDevice& d) { return int{d.TVX_WriteData(0x05, 0x3C)}; },
                   {0xD3, 0xD3, 0x05, 0x3C, 0x39},
                   1},
        TFrameCase{"SendDataTwoBytes", [](TDevice& d) { return d.TVX_SendData(Counting(2)); },
                   SendDataFrame(2), 2},
        TFrameCase{"SendDataOneByte", [](TDevice& d) { return d.TVX_SendData(Counting(1)); },
                   SendDataFrame(1), 1},
        TFrameCase{"SendDataFourteenBytes", [](TDevice& d) { return d.TVX_SendData(Counting(14)); },
                   SendDataFrame(14), 14},
        TFrameCase{"SendDataTwentyBytesSendsFourteen",
                   [](TDevice& d) { return d.TVX_SendData(Counting(20)); }, SendDataFrame(14), 14},
        TFrameCase{"SendArrayComputesTheCheckByteItself",
                   [](TDevice& d) {
                     // D2 announces two data bytes, so the 0x99 behind them is not sent and the
                     // computed D3 takes its place. The result 4 is the size of the default reply
                     // D2 01 00 D3.
                     return d.TVX_SendArray({0xD2, 0x01, 0x00, 0x99}, gReply, sizeof gReply);
                   },
                   {0xD2, 0x01, 0x00, 0xD3},
                   4},
        TFrameCase{"SendBufferIgnoresBytesBeyondTheCount",
                   [](TDevice& d) {
                     // D1 announces a single data byte, so 77 and 88 are neither sent nor included
                     // in the check byte.
                     const Bytes bytes{0xD1, 0x0B, 0x77, 0x88};
                     return d.TVX_SendBuffer(bytes, nullptr, 0);
                   },
                   {0xD1, 0x0B, 0xDA},
                   0},
        TFrameCase{"SendBufferWithoutData",
                   [](TDevice& d) { return d.TVX_SendArray({0xD0}, nullptr, 0); },
                   {0xD0, 0xD0},
                   0}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(DeviceTvx, SendBufferShorterThanItsHeaderSaysIsRefusedWithoutTraffic) {
  // D3 promises three data bytes, so four bytes would be needed and only one follows the header.
  // The empty input of the second call has not even a header to read the count from.
  const Bytes bytes{0xD3, 0x01};
  EXPECT_EQ(device->TVX_SendBuffer(bytes, gReply, sizeof gReply), -1);
  EXPECT_EQ(device->TVX_SendBuffer({}, gReply, sizeof gReply), -1);
  // The -1 alone could also come from a failed exchange. The empty list shows that nothing reached
  // the station.
  EXPECT_TRUE(CommandsBeforeMarker().empty());
}

TEST_F(DeviceTvx, SendBufferReturnsTheReplySizeAndCopiesOnlyWhatFits) {
  std::array<std::uint8_t, 4> buffer;
  buffer.fill(0xEE);
  // The array has four bytes but the call is told two, so the last two must keep their EE. The
  // result is still 7, the size of the whole version reply, from which a caller can see that its
  // buffer was too small.
  EXPECT_EQ(device->TVX_SendArray({0xD1, 0x0B}, buffer.data(), 2), 7);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0xD5, 0x0B, 0xEE, 0xEE}));
}

// ---- Acceptance by the Corvane and reply rules ----

struct TAcceptanceCase {
  const char* name;
  friend void PrintTo(const TAcceptanceCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  // Data of the report that answers the frame. The cases vary the length too: one or three zero
  // bytes fail just as a wrong value does.
  Bytes acceptance;
};

class DeviceTvxAcceptance : public DeviceTvx, public ::testing::WithParamInterface<TAcceptanceCase> {};

TEST_P(DeviceTvxAcceptance, AnythingButTwoZeroBytesFailsAndNoReplyIsAwaited) {
  // GetParam is a static member, so the inner lambda can call it without capturing the test.
  tavik.Change([](TTavik& t) { t.Acceptance = [](const Bytes&) { return GetParam().acceptance; }; });
  std::array<std::uint8_t, 64> buffer{};
  EXPECT_EQ(device->TVX_SendArray({0xD1, 0x0B}, buffer.data(), 64), -1);
  EXPECT_FALSE(device->TVX_EnterBootMode());
  // A data piece has no reply by default, so this third frame adds nothing to the queue and
  // exactly two replies remain to be found.
  EXPECT_EQ(device->TVX_SendData(Counting(3)), -1);
  // The replies of the first two frames were never waited for.
  EXPECT_TRUE(TunnelReportQueued());
  // The call before took the first reply, so this one has to find the second.
  EXPECT_TRUE(TunnelReportQueued());
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTvxAcceptance,
                         ::testing::Values(TAcceptanceCase{"ZeroOne", {0x00, 0x01}},
                                           TAcceptanceCase{"OneZero", {0x01, 0x00}},
                                           TAcceptanceCase{"OneZeroByte", {0x00}},
                                           TAcceptanceCase{"ThreeZeroBytes", {0x00, 0x00, 0x00}},
                                           TAcceptanceCase{"Empty", {}}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(DeviceTvx, MissingReplyAfterTheAcceptanceFails) {
  tavik.Change([](TTavik& t) { t.Respond = [](const Bytes&) { return std::nullopt; }; });
  std::array<std::uint8_t, 64> buffer{};
  const auto elapsed = MillisecondsOf([&] {
    EXPECT_EQ(device->TVX_SendArray({0xD1, 0x0B}, buffer.data(), 64), -1);
  });
  // The lower bound shows that the device really waited for the reply, nominally 500 ms, and did
  // not give up right after the acceptance. The 50 ms below that allow for timer differences.
  EXPECT_GE(elapsed, 450);
}

struct TReplyCase {
  const char* name;
  friend void PrintTo(const TReplyCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  Bytes reply;
  bool accepted;
};

class DeviceTvxReply : public DeviceTvx, public ::testing::WithParamInterface<TReplyCase> {};

// A reply passes with at least three bytes, D as the high nibble of its header and the sent
// sub-command 01 as its second byte. The low nibble is not compared with the actual length: D0 and
// DF both pass in a reply of three bytes. The check byte must be present to reach that length, but
// its value does not matter.
TEST_P(DeviceTvxReply, EnterTestModeJudgesHeaderNibbleEchoAndLength) {
  tavik.Change([](TTavik& t) { t.Respond = [](const Bytes&) { return GetParam().reply; }; });
  EXPECT_EQ(device->TVX_EnterTestMode(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTvxReply,
                         ::testing::Values(TReplyCase{"HeaderD0", WithCheck({0xD0, 0x01}), true},
                                           TReplyCase{"HeaderDF", WithCheck({0xDF, 0x01}), true},
                                           TReplyCase{"CheckByteNotVerified", {0xD2, 0x01, 0x00, 0x00}, true},
                                           TReplyCase{"HeaderE2", WithCheck({0xE2, 0x01, 0x00}), false},
                                           TReplyCase{"HeaderC2", WithCheck({0xC2, 0x01, 0x00}), false},
                                           TReplyCase{"OtherEcho", WithCheck({0xD2, 0x02, 0x00}), false},
                                           TReplyCase{"TwoBytes", {0xD2, 0x01}, false},
                                           TReplyCase{"OneByte", {0xD2}, false},
                                           TReplyCase{"NoBytes", {}, false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Version ----

struct TVersionCase {
  const char* name;
  friend void PrintTo(const TVersionCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  // Sent as it stands, so cases without WithCheck can be cut off at any byte.
  Bytes reply;
  bool accepted;
  // The three expected values apply to refused replies as well: the outputs are then 0 and not
  // left as they were.
  std::uint8_t xbus;
  std::uint8_t xbusSub;
  std::uint16_t software;
};

class DeviceTvxVersion : public DeviceTvx, public ::testing::WithParamInterface<TVersionCase> {};

TEST_P(DeviceTvxVersion, ReadsBytesTwoToFiveOfTheReply) {
  const TVersionCase& c = GetParam();
  tavik.Change([](TTavik& t) { t.Respond = [](const Bytes&) { return GetParam().reply; }; });
  // Filled with a value no case expects, so that an output the call never wrote is noticed.
  std::uint8_t xbus = 0xEE, xbusSub = 0xEE;
  std::uint16_t software = 0xEEEE;
  EXPECT_EQ(device->TVX_GetVersionInfo(xbus, xbusSub, software), c.accepted);
  EXPECT_EQ(xbus, c.xbus);
  EXPECT_EQ(xbusSub, c.xbusSub);
  EXPECT_EQ(software, c.software);
}

// Byte 2 goes to the first output and byte 3 to the second, while bytes 4 and 5 form the third
// with the high byte first: AB CD gives 0xABCD. In FourBytes the 55 stands where a check byte
// would be and is still read as data.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceTvxVersion,
    ::testing::Values(
        TVersionCase{"Full", WithCheck({0xD5, 0x0B, 0x01, 0x02, 0x01, 0x04}), true, 1, 2, 0x0104},
        TVersionCase{"HighByteFirst", WithCheck({0xD5, 0x0B, 0x03, 0x04, 0xAB, 0xCD}), true, 3, 4, 0xABCD},
        // A short reply: what lies beyond it reads as 0.
        TVersionCase{"FourBytes", {0xD2, 0x0B, 0x07, 0x55}, true, 7, 0x55, 0},
        TVersionCase{"ThreeBytes", {0xD1, 0x0B, 0x07}, true, 7, 0, 0},
        TVersionCase{"OtherEchoZeroesAll", WithCheck({0xD5, 0x0C, 0x01, 0x02, 0x01, 0x04}), false, 0, 0, 0},
        TVersionCase{"TooShortZeroesAll", {0xD5, 0x0B}, false, 0, 0, 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---- Reset ----

TEST_F(DeviceTvx, ResetWithoutWaitCannotFail) {
  // With no reply at all the call still has to return true, so without the wait the Tavik's
  // silence after a reset is no failure.
  tavik.Change([](TTavik& t) { t.Respond = [](const Bytes&) { return std::nullopt; }; });
  EXPECT_TRUE(device->TVX_ResetCPU(false));
  EXPECT_EQ(Frames(), (std::vector<Bytes>{{0xD1, 0x09, 0xD8}}));
}

TEST_F(DeviceTvx, ResetWithWaitAsksForTheVersionUntilTheTavikAnswers) {
  // Counts the version queries. The first two get the echo 0A instead of 0B and are judged as no
  // version, the third gets the default reply, so the station sees the reset and three queries.
  int versionQueries = 0;
  tavik.Change([&versionQueries](TTavik& t) {
    t.Respond = [&versionQueries](const Bytes& aFrame) -> std::optional<Bytes> {
      if (aFrame[1] != tvx::kSubGetVersionInfo) return std::nullopt;  // the reset itself: silence
      // Still starting: the first two queries get a reply that is no version.
      if (++versionQueries < 3) return WithCheck({0xD2, 0x0A, 0x00});
      return TTavik::DefaultReply(aFrame);
    };
  });
  EXPECT_TRUE(device->TVX_ResetCPU(true));
  const Bytes query{0xD1, 0x0B, 0xDA};
  EXPECT_EQ(Frames(), (std::vector<Bytes>{{0xD1, 0x09, 0xD8}, query, query, query}));
}

TEST_F(DeviceTvx, ResetWithWaitGivesUpAfterTheResetWait) {
  EXPECT_EQ(device->ResetCPUWait(), 5000u);
  // Shortened from the 5000 ms checked above to keep the test quick. The upper bound of 3000 ms
  // below also proves that the new value is in effect.
  device->SetResetCPUWait(300);
  tavik.Change([](TTavik& t) {
    t.Respond = [](const Bytes& aFrame) -> std::optional<Bytes> {
      return WithCheck({0xD2, aFrame[1], 0x00});
    };
    // A refused query fails at once, without the wait for a reply, so several of them fit into the
    // 300 ms. That is why more than two frames are expected.
    t.Acceptance = [](const Bytes& aFrame) {
      return aFrame[1] == tvx::kSubGetVersionInfo ? Bytes{0x00, 0x01} : kAccepted;
    };
  });
  const auto elapsed = MillisecondsOf([&] { EXPECT_FALSE(device->TVX_ResetCPU(true)); });
  EXPECT_GE(elapsed, 290);  // tick and clock resolutions differ
  EXPECT_LT(elapsed, 3000);
  EXPECT_GT(Frames().size(), 2u);
}

TEST_F(DeviceTvx, ResetWithWaitAndASilentTavikEndsAfterAboutTheWait) {
  device->SetResetCPUWait(200);
  tavik.Change([](TTavik& t) { t.Respond = [](const Bytes&) { return std::nullopt; }; });
  // The reset and one version query, each waiting 500 ms for the reply that never comes.
  const auto elapsed = MillisecondsOf([&] { EXPECT_FALSE(device->TVX_ResetCPU(true)); });
  // Two reply waits of 500 ms make about 1000 ms. The reset wait of 200 ms has run out by the end
  // of the first query, so there is no second one and the count stays at two frames.
  EXPECT_GE(elapsed, 900);
  EXPECT_LT(elapsed, 4000);
  EXPECT_EQ(Frames().size(), 2u);
}

// ---- Block write ----

// A Tavik in boot mode that takes blocks with the receiving side of the block codec.
class DeviceTvxBlock : public DeviceTvx {
 protected:
  void SetUp() override {
    DeviceTvx::SetUp();
    tavik.Change([this](TTavik& t) {
      t.Acceptance = [this](const Bytes& aFrame) {
        // Opening and commit are accepted here at once. Whether they succeed is decided by the
        // reply in Respond.
        if (tvx::ClassifyCommandFrame(aFrame) != tvx::TTvxOperation::toSendData) return kAccepted;
        // Counted before the refusal check, so refusePiece is 1-based and its default of -1
        // matches no piece.
        ++pieces;
        if (pieces == refusePiece) return Bytes{0x00, 0x01};
        return receiver.AddPiece(aFrame) ? kAccepted : Bytes{0x00, 0x01};
      };
      t.Respond = [this](const Bytes& aFrame) -> std::optional<Bytes> {
        switch (tvx::ClassifyCommandFrame(aFrame)) {
          case tvx::TTvxOperation::toInitData:
            // The echo EE is not the sub-command that was sent, so the device takes this reply as
            // a refusal. The receiver stays unopened.
            if (refuseOpen) return WithCheck({0xD2, 0xEE, 0x00});
            receiver.Open();
            return TTavik::DefaultReply(aFrame);
          case tvx::TTvxOperation::toWriteData: {
            // With refuseCommit set the receiver is not even asked. Otherwise an empty result
            // means that the receiver itself rejected the block, and both cases lead to the same
            // refusing reply.
            const auto block = refuseCommit ? std::nullopt : receiver.Commit(aFrame);
            if (!block) return WithCheck({0xD2, 0xEE, 0x00});
            committed = *block;
            return TTavik::DefaultReply(aFrame);
          }
          // Data pieces end up here: they were dealt with in Acceptance and get no reply.
          default:
            return std::nullopt;
        }
      };
    });
  }

  tvx::TBlockReceiver receiver;
  // Stays empty until a commit succeeds, so the tests can tell a block that was written from one
  // that was only transferred.
  std::optional<tvx::TBlockReceiver::TCommittedBlock> committed;
  int pieces = 0;
  int refusePiece = -1;
  bool refuseOpen = false;
  bool refuseCommit = false;
};

// The bytes go up by 7 and wrap at 256: 3, 10, 17 and so on, with 255 at index 36 followed by 6.
// No value occurs twice in the 128 bytes, so swapped bytes are noticed.
tvx::TBlock Pattern() {
  tvx::TBlock block;
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return block;
}

TEST_F(DeviceTvxBlock, WritesOneSegmentInTwelveExchanges) {
  const tvx::TBlock data = Pattern();
  ASSERT_EQ(device->TVX_WriteBlock(0x2A, data), 128);
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(committed->Segment, 0x2A);
  EXPECT_EQ(committed->Data, data);

  const auto frames = Frames();
  // One opening, ten pieces and one commit: 128 bytes are nine pieces of fourteen and a last one
  // of two.
  ASSERT_EQ(frames.size(), 12u);
  EXPECT_EQ(frames.front(), (Bytes{0xD1, 0xD1, 0x00}));
  const tvx::TBlock encoded = tvx::EncodeBlock(data);
  Bytes carried;
  for (std::size_t i = 1; i <= 10; ++i) {
    // A full piece has fifteen data bytes with its sub-command, hence DF. The last has three,
    // hence D3.
    EXPECT_EQ(frames[i][0], i < 10 ? 0xDF : 0xD3) << "piece " << i;
    // Leaves out the header and sub-command in front and the check byte at the end, so only block
    // bytes are collected.
    carried.insert(carried.end(), frames[i].begin() + 2, frames[i].end() - 1);
  }
  EXPECT_EQ(carried, Bytes(encoded.begin(), encoded.end()));
  // The checksum in the commit is taken over the plain data, although the pieces carry the encoded
  // form.
  EXPECT_EQ(frames.back(), WithCheck({0xD3, 0xD3, 0x2A, tvx::BlockChecksum(data)}));
}

struct TEncodingCase {
  const char* name;
  friend void PrintTo(const TEncodingCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }
  std::uint8_t fill;
  // The 128 block bytes of the ten pieces joined together, without their framing.
  Bytes expectedEncoded;
};

class DeviceTvxBlockEncoding : public DeviceTvxBlock, public ::testing::WithParamInterface<TEncodingCase> {};

TEST_P(DeviceTvxBlockEncoding, PiecesCarryTheEncodedBytesAndTheCommitTheChecksum) {
  tvx::TBlock data;
  data.fill(GetParam().fill);
  ASSERT_EQ(device->TVX_WriteBlock(3, data), 128);
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 12u);
  Bytes carried;
  for (std::size_t i = 1; i <= 10; ++i)
    carried.insert(carried.end(), frames[i].begin() + 2, frames[i].end() - 1);
  EXPECT_EQ(carried, GetParam().expectedEncoded);
  // The commit is D3 D3, segment, checksum, check byte, so index 3 is the checksum. Both fills
  // give 0.
  EXPECT_EQ(frames.back()[3], 0x00) << "checksum";
}

// The encoded form expected for a block of zeros: the first byte stays 0 and the other 127 become
// FF.
Bytes ZeroThenOnes() {
  Bytes bytes(128, 0xFF);
  bytes[0] = 0x00;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTvxBlockEncoding,
                         ::testing::Values(TEncodingCase{"AllFF", 0xFF, Bytes(128, 0xFF)},
                                           TEncodingCase{"AllZero", 0x00, ZeroThenOnes()}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(DeviceTvxBlock, RefusedOpenGivesMinusThreeAndSendsNoPiece) {
  refuseOpen = true;
  EXPECT_EQ(device->TVX_WriteBlock(1, Pattern()), -3);
  // Only the opening went out. This count separates the case from a refused commit, which also
  // gives -3 but after twelve frames.
  EXPECT_EQ(Frames().size(), 1u);
}

TEST_F(DeviceTvxBlock, RefusedPieceGivesMinusTwoAndStopsThere) {
  refusePiece = 4;
  // A refused piece has a result of its own, -2, while a refused opening or commit gives -3.
  EXPECT_EQ(device->TVX_WriteBlock(1, Pattern()), -2);
  EXPECT_EQ(Frames().size(), 5u);  // the opening and four pieces, no commit
  EXPECT_FALSE(committed.has_value());
}

TEST_F(DeviceTvxBlock, RefusedCommitGivesMinusThree) {
  refuseCommit = true;
  EXPECT_EQ(device->TVX_WriteBlock(1, Pattern()), -3);
  // All pieces and the commit were sent before the refusal, so the commit is not repeated either.
  EXPECT_EQ(Frames().size(), 12u);
}

TEST_F(DeviceTvxBlock, CommitNotAcceptedByTheCorvaneGivesMinusThree) {
  tavik.Change([](TTavik& t) {
    // The callback is copied before it is replaced, and the new one keeps the copy. Pieces
    // therefore still reach the receiver, and only the commit is refused.
    auto pieceAcceptance = t.Acceptance;
    t.Acceptance = [pieceAcceptance](const Bytes& aFrame) {
      return aFrame[1] == tvx::kSubWriteData ? Bytes{0x00, 0x01} : pieceAcceptance(aFrame);
    };
  });
  EXPECT_EQ(device->TVX_WriteBlock(1, Pattern()), -3);
}

}  // namespace
