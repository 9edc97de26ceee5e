/*
 * Pins the TVX byte format and the behaviour of the block receiver. Frames come first: a header
 * whose low nibble counts the data bytes, the data, and a check byte that is the XOR of everything
 * before it. Replies, data pieces and commits follow, then the 128-byte block, which
 * MakeBlockFrames encodes, cuts into pieces and frames. Deliver feeds such a frame list to a
 * TBlockReceiver, which has to be opened, filled and committed in that order. Damaged variants
 * show what it refuses and that it can still take the next block.
 */
#include "station/tvx_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace station::tvx;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::span<const std::uint8_t> aBytes) {
  return Bytes(aBytes.begin(), aBytes.end());
}

TBlock Filled(std::uint8_t aByte) {
  TBlock block;
  block.fill(aByte);
  return block;
}

// The same seed gives the same block, so a failure can be repeated from the seed alone.
TBlock RandomBlock(unsigned aSeed) {
  std::mt19937 random(aSeed);
  TBlock block;
  for (auto& byte : block)
    byte = static_cast<std::uint8_t>(random());
  return block;
}

struct TFixedFrameCase {
  const char* Name;
  std::span<const std::uint8_t> Frame;
  Bytes Wire;
  TTvxOperation Operation;
};

// Holds each constant against its literal bytes, then rebuilds, parses and classifies the same
// bytes. For EnterTestMode the check byte is 0xD2 ^ 0x01 ^ 0x00 = 0xD3.
TEST(TvxFrames, FixedFramesByteForByte) {
  const std::vector<TFixedFrameCase> cases = {
      {"EnterTestMode", kEnterTestModeFrame, {0xD2, 0x01, 0x00, 0xD3}, TTvxOperation::toEnterTestMode},
      {"ExitTestMode", kExitTestModeFrame, {0xD2, 0x00, 0x00, 0xD2}, TTvxOperation::toExitTestMode},
      {"GetVersionInfo", kGetVersionInfoFrame, {0xD1, 0x0B, 0xDA}, TTvxOperation::toGetVersionInfo},
      {"ResetCPU", kResetCPUFrame, {0xD1, 0x09, 0xD8}, TTvxOperation::toResetCPU},
      {"EnterBootMode", kEnterBootModeFrame, {0xD1, 0xD0, 0x01}, TTvxOperation::toEnterBootMode},
      {"InitData", kInitDataFrame, {0xD1, 0xD1, 0x00}, TTvxOperation::toInitData},
      {"ExitBootMode", kExitBootModeFrame, {0xD1, 0xD4, 0x05}, TTvxOperation::toExitBootMode},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToBytes(c.Frame), c.Wire) << c.Name;
    // What TVX_SendBuffer makes of the header and data alone: the check byte is computed.
    const auto built = FrameFromHeaderAndData(std::span(c.Wire).first(c.Wire.size() - 1));
    ASSERT_TRUE(built.has_value()) << c.Name;
    EXPECT_EQ(ToBytes(built->View()), c.Wire) << c.Name;
    EXPECT_TRUE(ParseFrame(c.Wire).has_value()) << c.Name;
    EXPECT_EQ(ClassifyCommandFrame(c.Wire), c.Operation) << c.Name;
  }
}

// Header 0xD2 announces two data bytes, so 0x77 and 0x66 are left out and the check byte follows
// the second data byte.
TEST(TvxFrames, SendBufferTakesOnlyTheBytesTheHeaderCounts) {
  const Bytes callerBuffer = {0xD2, 0x01, 0x00, 0x77, 0x66};  // trailing bytes and no check byte
  const auto frame = FrameFromHeaderAndData(callerBuffer);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(ToBytes(frame->View()), Bytes({0xD2, 0x01, 0x00, 0xD3}));

  EXPECT_FALSE(FrameFromHeaderAndData(Bytes{0xD3, 0x01, 0x02}).has_value());  // one data byte short
  EXPECT_FALSE(FrameFromHeaderAndData(Bytes{}).has_value());
  // A header that counts no data is still a frame, and its check byte equals the header.
  const auto empty = FrameFromHeaderAndData(Bytes{0xD0});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(ToBytes(empty->View()), Bytes({0xD0, 0xD0}));
}

// The count has four bits, so 15 data bytes fit and 16 are refused.
TEST(TvxFrames, MakeFrameCountsTheDataInTheHeader) {
  const auto frame = MakeFrame(Bytes{0x0B, 0x01});
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(ToBytes(frame->View()), Bytes({0xD2, 0x0B, 0x01, 0xD8}));
  EXPECT_TRUE(MakeFrame(Bytes(15, 0x00)).has_value());
  EXPECT_FALSE(MakeFrame(Bytes(16, 0x00)).has_value());
}

// In the cases with a missing byte and with a wrong high nibble the last byte is the right XOR, so
// length and header have to be checked on their own.
TEST(TvxFrames, ParseFrameRefusesDamagedFrames) {
  const std::vector<std::pair<const char*, Bytes>> damaged = {
      {"empty", {}},
      {"header only", {0xD0}},
      {"wrong check byte", {0xD1, 0x0B, 0xDB}},
      {"one byte missing", {0xD2, 0x01, 0xD3}},
      {"one byte extra", {0xD1, 0x0B, 0xDA, 0x00}},
      {"header high nibble not 0xD", {0xC1, 0x0B, 0xCA}},
  };
  for (const auto& [name, bytes] : damaged) {
    EXPECT_FALSE(ParseFrame(bytes).has_value()) << name;
    EXPECT_EQ(ClassifyCommandFrame(bytes), TTvxOperation::toUnknown) << name;
  }
  // This frame and the next are intact, 0xD1 ^ 0x77 being 0xA6, so toUnknown comes from their
  // content and not from damage.
  EXPECT_EQ(ClassifyCommandFrame(Bytes{0xD1, 0x77, 0xA6}), TTvxOperation::toUnknown);
  EXPECT_EQ(ClassifyCommandFrame(Bytes{0xD2, 0x01, 0x01, 0xD2}), TTvxOperation::toUnknown);
}

TEST(TvxReplies, CorvaneAcceptanceIsExactlyTwoZeroBytes) {
  EXPECT_TRUE(IsCorvaneAcceptance(Bytes{0x00, 0x00}));
  for (const Bytes& other : {Bytes{0x00, 0x01}, Bytes{0x00}, Bytes{}, Bytes{0x00, 0x00, 0x00}}) {
    EXPECT_FALSE(IsCorvaneAcceptance(other)) << other.size();
  }
}

TEST(TvxReplies, AcceptedReplyNeedsThreeBytesFrameHeaderAndEcho) {
  // The reply keeps its three bytes while the header's count runs from 0 to 15, so the count is
  // not held against the length.
  for (unsigned header = 0xD0; header <= 0xDF; ++header) {
    EXPECT_TRUE(IsAcceptedReply(Bytes{static_cast<std::uint8_t>(header), 0x01, 0x00}, kEchoEnterTestMode))
        << header;
  }
  // The three refusals fail one condition each: too short, header outside 0xD0 to 0xDF, and a
  // different echo byte.
  EXPECT_FALSE(IsAcceptedReply(Bytes{0xD1, 0x01}, kEchoEnterTestMode));
  EXPECT_FALSE(IsAcceptedReply(Bytes{0xE1, 0x01, 0xE0}, kEchoEnterTestMode));
  EXPECT_FALSE(IsAcceptedReply(Bytes{0xD1, 0x00, 0xD1}, kEchoEnterTestMode));
  // The check byte is not verified.
  EXPECT_TRUE(IsAcceptedReply(Bytes{0xD1, 0xD0, 0x77}, kSubEnterBootMode));
}

// The two-byte field travels high byte first, so 0x0104 is sent as 0x01, 0x04. In the five-byte
// case the check byte 0xDB falls on the high position and reads as 0xDB00.
TEST(TvxReplies, VersionReply) {
  const TTvxFrame reply = MakeVersionReply({1, 2, 0x0104});
  EXPECT_EQ(ToBytes(reply.View()), Bytes({0xD5, 0x0B, 0x01, 0x02, 0x01, 0x04, 0xD8}));

  struct TCase {
    const char* Name;
    Bytes Reply;
    bool Accepted;
    TTvxVersionInfo Info;
  };
  const std::vector<TCase> cases = {
      {"full reply", {0xD5, 0x0B, 0x01, 0x02, 0x01, 0x04, 0xD8}, true, {1, 2, 0x0104}},
      {"other frame header", {0xDF, 0x0B, 0x03, 0x07, 0x12, 0x34, 0x00}, true, {3, 7, 0x1234}},
      // Positions the reply does not reach read as 0; byte 2 of a 3-byte reply is whatever came.
      {"three bytes", {0xD1, 0x0B, 0xDA}, true, {0xDA, 0, 0}},
      {"five bytes", {0xD3, 0x0B, 0x01, 0x02, 0xDB}, true, {1, 2, 0xDB00}},
      {"wrong echo", {0xD5, 0x0C, 0x01, 0x02, 0x01, 0x04, 0xDF}, false, {}},
      {"two bytes", {0xD0, 0x0B}, false, {}},
  };
  for (const auto& c : cases) {
    // Starts from values no case expects, so a refused reply must reset the result and not leave
    // it as it was.
    TTvxVersionInfo info{9, 9, 9};
    EXPECT_EQ(DecodeVersionReply(c.Reply, info), c.Accepted) << c.Name;
    EXPECT_EQ(info, c.Info) << c.Name;
  }
}

// The sub-command takes one of the 15 countable data bytes, which leaves 14 for the payload. From
// 20 bytes the first 14 are sent, and DataSent tells the caller where to go on.
TEST(TvxSendData, PieceSizeAndHeader) {
  struct TCase {
    std::size_t DataSize;
    std::size_t Sent;
    std::uint8_t Header;
  };
  for (const TCase& c : std::vector<TCase>{{1, 1, 0xD2}, {2, 2, 0xD3}, {14, 14, 0xDF}, {20, 14, 0xDF}}) {
    const Bytes data(c.DataSize, 0x5A);
    const auto piece = MakeSendDataFrame(data);
    ASSERT_TRUE(piece.has_value()) << c.DataSize;
    EXPECT_EQ(piece->DataSent, c.Sent);
    EXPECT_EQ(piece->Frame.Header(), c.Header);
    // Header, sub-command and check byte add three bytes to the payload.
    EXPECT_EQ(piece->Frame.Size, c.Sent + 3);
    EXPECT_EQ(piece->Frame.Bytes[1], 0xD2);
    EXPECT_EQ(ParseSendDataFrame(piece->Frame.View()), Bytes(c.Sent, 0x5A));
    EXPECT_EQ(ClassifyCommandFrame(piece->Frame.View()), TTvxOperation::toSendData);
  }
  EXPECT_FALSE(MakeSendDataFrame(Bytes{}).has_value());
  EXPECT_EQ(ToBytes(MakeSendDataFrame(Bytes{0xAA})->Frame.View()), Bytes({0xD2, 0xD2, 0xAA, 0xAA}));
  EXPECT_EQ(ToBytes(MakeSendDataFrame(Bytes{0x01, 0x02})->Frame.View()),
            Bytes({0xD3, 0xD2, 0x01, 0x02, 0x02}));
  // A frame with the sub-command but no data is not a piece.
  EXPECT_FALSE(ParseSendDataFrame(Bytes{0xD1, 0xD2, 0x03}).has_value());
}

// Header and sub-command are both 0xD3 and cancel out, so the check byte is segment ^ block
// checksum: 0x07 ^ 0x99 = 0x9E.
TEST(TvxWriteData, FrameAndParse) {
  EXPECT_EQ(ToBytes(MakeWriteDataFrame({216, 0x00}).View()), Bytes({0xD3, 0xD3, 0xD8, 0x00, 0xD8}));
  EXPECT_EQ(ToBytes(MakeWriteDataFrame({0, 0x5A}).View()), Bytes({0xD3, 0xD3, 0x00, 0x5A, 0x5A}));
  const auto parsed = ParseWriteDataFrame(Bytes{0xD3, 0xD3, 0x07, 0x99, 0x9E});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, (TWriteDataCommand{7, 0x99}));
  EXPECT_EQ(ClassifyCommandFrame(Bytes{0xD3, 0xD3, 0x07, 0x99, 0x9E}), TTvxOperation::toWriteData);
  EXPECT_FALSE(ParseWriteDataFrame(Bytes{0xD3, 0xD3, 0x07, 0x99, 0x9F}).has_value());
  EXPECT_FALSE(ParseWriteDataFrame(Bytes{0xD2, 0xD3, 0x07, 0xD6}).has_value());
}

// The first byte is kept; each later one becomes NOT (previous XOR current), so a run of equal
// bytes turns into 0xFF. The checksum is taken over the plain data, not the encoded form.
TEST(TvxBlock, EncodingAndChecksumOfKnownBlocks) {
  struct TCase {
    const char* Name;
    TBlock Data;
    TBlock Encoded;
    std::uint8_t CheckSum;
  };
  TBlock zerosEncoded = Filled(0xFF);
  zerosEncoded[0] = 0x00;
  TBlock lastByteSet = Filled(0x00);
  lastByteSet[127] = 0x5A;
  // Only the last byte differs from its neighbour: NOT (0x00 ^ 0x5A) is 0xA5.
  TBlock lastByteSetEncoded = zerosEncoded;
  lastByteSetEncoded[127] = 0xA5;
  TBlock counting;
  for (std::size_t i = 0; i < kBlockSize; ++i)
    counting[i] = static_cast<std::uint8_t>(i);
  // NOT (i-1 XOR i): 0xFE for odd i, then 0xFC, 0xF8, ... where a carry runs through more bits.
  TBlock countingEncoded;
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    // For i = 6, 5 ^ 6 is 3 and its complement 0xFC, the same as 0xFF shifted by one trailing zero
    // plus one. Index 0 is handled apart because it has no previous byte and its zero count would
    // shift too far.
    countingEncoded[i] = i == 0 ? 0x00 : static_cast<std::uint8_t>(0xFF << std::countr_zero(i) << 1);
  }
  const std::vector<TCase> cases = {
      {"128 x 0xFF", Filled(0xFF), Filled(0xFF), 0x00},
      {"128 x 0x00", Filled(0x00), zerosEncoded, 0x00},
      {"zeros then 0x5A", lastByteSet, lastByteSetEncoded, 0x5A},
      {"counting 0..127", counting, countingEncoded, 0x00},
  };
  // These three checks test the expected table itself, before the codec is measured against it.
  EXPECT_EQ(countingEncoded[1], 0xFE);
  EXPECT_EQ(countingEncoded[2], 0xFC);
  EXPECT_EQ(countingEncoded[64], 0x80);
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBlock(c.Data), c.Encoded) << c.Name;
    EXPECT_EQ(DecodeBlock(c.Encoded), c.Data) << c.Name;
    EXPECT_EQ(BlockChecksum(c.Data), c.CheckSum) << c.Name;
  }
}

// Random blocks reach byte sequences that the known blocks do not contain.
TEST(TvxBlock, DecodeUndoesEncode) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const TBlock data = RandomBlock(seed);
    EXPECT_EQ(DecodeBlock(EncodeBlock(data)), data) << seed;
  }
}

// 128 bytes make nine pieces of 14 and one of 2. With the opening frame and the commit that is 12
// frames.
TEST(TvxBlock, FramesOfOneSegment) {
  const auto frames = MakeBlockFrames(216, Filled(0xFF));
  ASSERT_EQ(frames.size(), 12u);
  EXPECT_EQ(ToBytes(frames.front().View()), Bytes({0xD1, 0xD1, 0x00}));
  Bytes fullPiece = {0xDF, 0xD2};
  fullPiece.insert(fullPiece.end(), 14, 0xFF);
  // The fourteen 0xFF bytes cancel each other out, which leaves 0xDF ^ 0xD2 = 0x0D.
  fullPiece.push_back(0x0D);
  for (std::size_t i = 1; i <= 9; ++i)
    EXPECT_EQ(ToBytes(frames[i].View()), fullPiece) << i;
  EXPECT_EQ(ToBytes(frames[10].View()), Bytes({0xD3, 0xD2, 0xFF, 0xFF, 0x01}));
  EXPECT_EQ(ToBytes(frames.back().View()), Bytes({0xD3, 0xD3, 0xD8, 0x00, 0xD8}));

  // The pieces carry the encoded block in address order.
  const TBlock data = RandomBlock(99);
  Bytes carried;
  for (const auto& frame : MakeBlockFrames(3, data)) {
    // Opening and commit frames do not parse as data pieces, so they drop out here.
    if (const auto piece = ParseSendDataFrame(frame.View()))
      carried.insert(carried.end(), piece->begin(), piece->end());
  }
  const TBlock encoded = EncodeBlock(data);
  EXPECT_EQ(carried, Bytes(encoded.begin(), encoded.end()));
}

// Feeds frames to a receiver as the Tavik's boot mode would, routed by their sub-command byte alone
// so that damaged frames reach the receiver too.
std::optional<TBlockReceiver::TCommittedBlock> Deliver(std::vector<TTvxFrame> aFrames,
                                                       TBlockReceiver& aReceiver,
                                                       int* aRefusedPieces = nullptr) {
  std::optional<TBlockReceiver::TCommittedBlock> committed;
  int refused = 0;
  for (const auto& frame : aFrames) {
    // Frames with any sub-command other than open and commit count as pieces, and the receiver has
    // to judge them.
    switch (frame.Bytes[1]) {
      case kSubInitData:
        aReceiver.Open();
        break;
      case kSubWriteData:
        committed = aReceiver.Commit(frame.View());
        break;
      default:
        // Counts refused pieces only; a refused commit shows as an empty result.
        if (!aReceiver.AddPiece(frame.View())) ++refused;
        break;
    }
  }
  if (aRefusedPieces != nullptr) *aRefusedPieces = refused;
  return committed;
}

// After a successful commit the block is closed, so the next one has to be opened again.
TEST(TvxBlockReceiver, TakesAnIntactBlock) {
  const TBlock data = RandomBlock(5);
  TBlockReceiver receiver;
  const auto committed = Deliver(MakeBlockFrames(42, data), receiver);
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(committed->Segment, 42);
  EXPECT_EQ(committed->Data, data);
  EXPECT_FALSE(receiver.IsOpen());
}

// In the intact list, frame 0 opens the block, frames 1 to 10 are the pieces and frame 11 is the
// commit. The cases below change that list by index.
TEST(TvxBlockReceiver, RefusesDamagedBlocks) {
  const TBlock data = RandomBlock(6);
  const auto intact = MakeBlockFrames(7, data);
  // Flips one bit and, when aFixCheck, repairs the frame's check byte so only the content is wrong.
  const auto flip = [](TTvxFrame aFrame, std::size_t aIndex, bool aFixCheck) {
    aFrame.Bytes[aIndex] ^= 0x04;
    // The check byte is computed over all bytes but the last, which is the check byte itself.
    if (aFixCheck) aFrame.Bytes[aFrame.Size - 1] = FrameCheckByte(aFrame.View().first(aFrame.Size - 1));
    return aFrame;
  };
  struct TCase {
    const char* Name;
    std::vector<TTvxFrame> Frames;
    int RefusedPieces;
  };
  std::vector<TCase> cases;
  {
    auto frames = intact;
    // Frame 4 fails its own check and the block is dropped, so frames 4 to 10 are refused, 7 in
    // all.
    frames[4] = flip(frames[4], 5, false);
    // The block is discarded: the five pieces after it are refused as well.
    cases.push_back({"piece with a wrong check byte", frames, 7});
  }
  {
    auto frames = intact;
    // The pieces all pass, so only the block checksum at commit can notice the change. The flipped
    // byte is number 45 of the encoded block, and decoding carries the flip into bytes 45 to 127.
    // That is 83 bytes, an odd number, so the XOR checksum changes; another index needs an odd
    // count too.
    frames[4] = flip(frames[4], 5, true);
    cases.push_back({"piece with a changed data byte", frames, 0});
  }
  {
    auto frames = intact;
    // Index 3 is the block checksum. With the check byte repaired the frame itself is valid, so
    // the mismatch with the data must stop the commit.
    frames.back() = flip(frames.back(), 3, true);
    cases.push_back({"commit with a wrong block checksum", frames, 0});
  }
  {
    auto frames = intact;
    frames.back() = flip(frames.back(), 3, false);
    cases.push_back({"commit with a wrong check byte", frames, 0});
  }
  {
    auto frames = intact;
    // The remaining pieces are accepted, but they add up to 114 bytes, so the commit finds an
    // incomplete block.
    frames.erase(frames.begin() + 5);
    cases.push_back({"piece missing", frames, 0});
  }
  {
    auto frames = intact;
    // Nine pieces bring 126 bytes; the tenth would make 140, more than 128.
    frames.insert(frames.begin() + 5, frames[5]);
    // The block overflows at the ninth piece of the intact list; the last one then finds no open block.
    cases.push_back({"piece repeated", frames, 2});
  }
  {
    auto frames = intact;
    // Without the opening frame there is no block to add to, so the ten pieces are refused.
    frames.erase(frames.begin());
    cases.push_back({"block not opened", frames, 10});
  }
  for (const auto& c : cases) {
    TBlockReceiver receiver;
    // Starts at -1, so a count that was not written cannot match an expected 0.
    int refused = -1;
    EXPECT_FALSE(Deliver(c.Frames, receiver, &refused).has_value()) << c.Name;
    EXPECT_EQ(refused, c.RefusedPieces) << c.Name;
    // A failed commit closes the block as well, so nothing of it can leak into the next one.
    EXPECT_FALSE(receiver.IsOpen()) << c.Name;
    // The receiver is ready for the next block.
    const auto retry = Deliver(intact, receiver);
    ASSERT_TRUE(retry.has_value()) << c.Name;
    EXPECT_EQ(retry->Data, data) << c.Name;
  }
}

// The same commit frame sent again yields nothing, because the first commit has used up the block.
TEST(TvxBlockReceiver, OneCommitPerBlock) {
  TBlockReceiver receiver;
  const auto frames = MakeBlockFrames(1, Filled(0x00));
  ASSERT_TRUE(Deliver(frames, receiver).has_value());
  EXPECT_FALSE(receiver.Commit(frames.back().View()).has_value());
}

}  // namespace
