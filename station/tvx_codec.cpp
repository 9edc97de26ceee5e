/*
 * Builds, checks and takes apart the byte frames of the TVX commands, and encodes the 128-byte
 * blocks they carry. Outgoing frames get their check byte from Assemble; incoming command frames
 * must pass ParseFrame, from which the SendData and WriteData parsers and the classifier start.
 * MakeBlockFrames turns a block into its sequence of frames, and TBlockReceiver undoes that when
 * driven in the order Open, AddPiece, Commit. The receiver alone keeps state between calls.
 */
#include "station/tvx_codec.h"

#include <algorithm>

namespace station::tvx {
namespace {

constexpr std::uint8_t kLowNibble = 0x0F;
constexpr std::uint8_t kHighNibble = 0xF0;

bool HasFrameHeader(std::uint8_t aHeader) {
  return (aHeader & kHighNibble) == kFrameHeaderHighNibble;
}

// Header, data and check byte from a header and exactly the data bytes it counts.
TTvxFrame Assemble(std::uint8_t aHeader, std::span<const std::uint8_t> aData) {
  // Callers must pass at most 15 data bytes, which with header and check byte fill the 17-byte
  // buffer. Header D2 with data 01 00 gives Size 4 and check byte D2 ^ 01 ^ 00 = D3.
  TTvxFrame frame;
  frame.Bytes[0] = aHeader;
  std::copy(aData.begin(), aData.end(), frame.Bytes.begin() + 1);
  frame.Size = aData.size() + 2;
  frame.Bytes[frame.Size - 1] = FrameCheckByte({frame.Bytes.data(), frame.Size - 1});
  return frame;
}

}  // namespace

bool TTvxFrame::operator==(const TTvxFrame& aOther) const {
  return Size == aOther.Size && std::equal(Bytes.begin(), Bytes.begin() + Size, aOther.Bytes.begin());
}

std::optional<TTvxFrame> FrameFromHeaderAndData(std::span<const std::uint8_t> aHeaderAndData) {
  if (aHeaderAndData.empty()) return std::nullopt;
  const std::uint8_t header = aHeaderAndData[0];
  const std::size_t count = header & kLowNibble;
  // Besides refusing short input, this keeps the subspan below in range: header D2 counts 2 data
  // bytes, so 3 bytes must be present. The header's high nibble is passed on as given.
  if (aHeaderAndData.size() < count + 1) return std::nullopt;
  return Assemble(header, aHeaderAndData.subspan(1, count));
}

std::optional<TTvxFrame> MakeFrame(std::span<const std::uint8_t> aData) {
  // Sixteen bytes would not fit the low nibble: 0xD0 | 16 is still 0xD0, a header that counts no
  // data at all.
  if (aData.size() > kMaxFrameData) return std::nullopt;
  return Assemble(static_cast<std::uint8_t>(kFrameHeaderHighNibble | aData.size()), aData);
}

std::optional<TTvxFrame> ParseFrame(std::span<const std::uint8_t> aBytes) {
  if (aBytes.size() < 2 || !HasFrameHeader(aBytes[0])) return std::nullopt;
  const std::size_t count = aBytes[0] & kLowNibble;
  if (aBytes.size() != count + 2) return std::nullopt;
  // The exact length test above makes index count + 1 the last byte. For D1 0B DA, count is 1 and
  // D1 ^ 0B = DA, so the frame passes.
  if (FrameCheckByte(aBytes.first(count + 1)) != aBytes[count + 1]) return std::nullopt;
  return Assemble(aBytes[0], aBytes.subspan(1, count));
}

bool IsCorvaneAcceptance(std::span<const std::uint8_t> aReplyData) {
  return std::ranges::equal(aReplyData, kCorvaneAcceptance);
}

bool IsAcceptedReply(std::span<const std::uint8_t> aReply, std::uint8_t aEcho) {
  // The size test comes first so that bytes 0 and 1 exist. The length is not compared with the
  // header's low nibble, so a reply shorter than its header announces can still be accepted.
  return aReply.size() >= kMinAcceptedReply && HasFrameHeader(aReply[0]) && aReply[1] == aEcho;
}

TTvxFrame MakeVersionReply(const TTvxVersionInfo& aInfo) {
  const std::array<std::uint8_t, 5> data{kSubGetVersionInfo, aInfo.XBusVersion, aInfo.XBusSubVersion,
                                         static_cast<std::uint8_t>(aInfo.SoftwareVersion >> 8),
                                         static_cast<std::uint8_t>(aInfo.SoftwareVersion)};
  return Assemble(static_cast<std::uint8_t>(kFrameHeaderHighNibble | data.size()), data);
}

bool DecodeVersionReply(std::span<const std::uint8_t> aReply, TTvxVersionInfo& aInfo) {
  aInfo = {};
  if (!IsAcceptedReply(aReply, kSubGetVersionInfo)) return false;
  // An accepted reply may have only 3 bytes, so reads beyond its end must yield 0 instead of
  // running past the span.
  const auto byteAt = [&aReply](std::size_t aIndex) -> std::uint8_t {
    return aIndex < aReply.size() ? aReply[aIndex] : 0;
  };
  aInfo.XBusVersion = byteAt(2);
  aInfo.XBusSubVersion = byteAt(3);
  // The high byte is widened to int before the shift, so no bits are lost: 01 23 becomes 0x0123.
  aInfo.SoftwareVersion = static_cast<std::uint16_t>(byteAt(4) << 8 | byteAt(5));
  return true;
}

std::optional<TSendDataFrame> MakeSendDataFrame(std::span<const std::uint8_t> aData) {
  if (aData.empty()) return std::nullopt;
  const std::size_t piece = std::min(aData.size(), kMaxSendDataPiece);
  std::array<std::uint8_t, kMaxFrameData> data{};
  data[0] = kSubSendData;
  std::copy_n(aData.begin(), piece, data.begin() + 1);
  // Header 0xD1 + k: the low nibble counts the sub-command and the k bytes.
  const auto header = static_cast<std::uint8_t>(kFrameHeaderHighNibble | (piece + 1));
  // Only the filled part of the array goes into the frame. Two bytes of input give header D3, then
  // D2 d1 d2 and the check byte; callers advance by the returned piece length to send the rest.
  return TSendDataFrame{Assemble(header, std::span(data).first(piece + 1)), piece};
}

std::optional<std::vector<std::uint8_t>> ParseSendDataFrame(std::span<const std::uint8_t> aBytes) {
  const auto frame = ParseFrame(aBytes);
  if (!frame) return std::nullopt;
  const auto data = frame->Data();
  if (data.size() < 2 || data[0] != kSubSendData) return std::nullopt;
  // The bytes are copied out because data only views the local frame, which ends with this
  // function.
  return std::vector<std::uint8_t>(data.begin() + 1, data.end());
}

TTvxFrame MakeWriteDataFrame(const TWriteDataCommand& aCommand) {
  const std::array<std::uint8_t, 3> data{kSubWriteData, aCommand.Segment, aCommand.CheckSum};
  return Assemble(static_cast<std::uint8_t>(kFrameHeaderHighNibble | data.size()), data);
}

std::optional<TWriteDataCommand> ParseWriteDataFrame(std::span<const std::uint8_t> aBytes) {
  const auto frame = ParseFrame(aBytes);
  if (!frame) return std::nullopt;
  const auto data = frame->Data();
  if (data.size() != 3 || data[0] != kSubWriteData) return std::nullopt;
  return TWriteDataCommand{data[1], data[2]};
}

TBlock EncodeBlock(const TBlock& aData) {
  TBlock encoded{};
  encoded[0] = aData[0];
  for (std::size_t i = 1; i < kBlockSize; ++i) {
    // Each byte depends on its plain predecessor: data 00 01 03 encodes to 00 FE FD, as NOT (00 ^
    // 01) = FE and NOT (01 ^ 03) = FD.
    encoded[i] = static_cast<std::uint8_t>(~(aData[i - 1] ^ aData[i]));
  }
  return encoded;
}

TBlock DecodeBlock(const TBlock& aEncoded) {
  TBlock data{};
  data[0] = aEncoded[0];
  for (std::size_t i = 1; i < kBlockSize; ++i) {
    // Needs the byte decoded just before, so the loop must run upwards: from 00 FE FD, 01 ^ 00 =
    // 01, then 02 ^ 01 = 03. One wrong encoded byte also alters every byte decoded after it.
    data[i] = static_cast<std::uint8_t>(~aEncoded[i] ^ data[i - 1]);
  }
  return data;
}

std::uint8_t BlockChecksum(const TBlock& aData) {
  return FrameCheckByte(aData);
}

std::vector<TTvxFrame> MakeBlockFrames(std::uint8_t aSegment, const TBlock& aData) {
  std::vector<TTvxFrame> frames;
  // The dereference relies on kInitDataFrame being a valid frame: D1 ^ D1 = 00 matches its check
  // byte.
  frames.push_back(*ParseFrame(kInitDataFrame));
  const TBlock encoded = EncodeBlock(aData);
  std::span<const std::uint8_t> remaining(encoded);
  while (!remaining.empty()) {
    // Never empty here, because remaining still has bytes; each piece takes at least one, so the
    // loop ends.
    const auto piece = MakeSendDataFrame(remaining);
    frames.push_back(piece->Frame);
    remaining = remaining.subspan(piece->DataSent);
  }
  frames.push_back(MakeWriteDataFrame({aSegment, BlockChecksum(aData)}));
  return frames;
}

void TBlockReceiver::Open() {
  fOpen = true;
  fReceived = 0;
}

void TBlockReceiver::Discard() {
  fOpen = false;
  fReceived = 0;
}

bool TBlockReceiver::AddPiece(std::span<const std::uint8_t> aFrame) {
  const auto piece = fOpen ? ParseSendDataFrame(aFrame) : std::nullopt;
  // fReceived never exceeds kBlockSize, so the subtraction cannot wrap. With 126 bytes received, a
  // piece of 3 is refused since only 2 fit, and the whole block is dropped.
  if (!piece || piece->size() > kBlockSize - fReceived) {
    Discard();
    return false;
  }
  std::copy(piece->begin(), piece->end(), fEncoded.begin() + static_cast<std::ptrdiff_t>(fReceived));
  fReceived += piece->size();
  return true;
}

std::optional<TBlockReceiver::TCommittedBlock> TBlockReceiver::Commit(std::span<const std::uint8_t> aFrame) {
  // Must be read before Discard clears both fields. Discarding at once closes the block on every
  // return path, yet leaves the bytes in fEncoded for DecodeBlock below.
  const bool complete = fOpen && fReceived == kBlockSize;
  Discard();
  const auto command = ParseWriteDataFrame(aFrame);
  if (!complete || !command) return std::nullopt;
  const TBlock data = DecodeBlock(fEncoded);
  if (BlockChecksum(data) != command->CheckSum) return std::nullopt;
  return TCommittedBlock{command->Segment, data};
}

TTvxOperation ClassifyCommandFrame(std::span<const std::uint8_t> aBytes) {
  const auto frame = ParseFrame(aBytes);
  // A frame such as D0 D0 passes ParseFrame with no data, so it is sorted out before data[0] is
  // read.
  if (!frame || frame->Data().empty()) return TTvxOperation::toUnknown;
  const auto data = frame->Data();
  // The test mode commands are matched as whole frames because their second data byte must be 00
  // too; D2 01 with any other second byte ends as toUnknown.
  if (std::ranges::equal(aBytes, kEnterTestModeFrame)) return TTvxOperation::toEnterTestMode;
  if (std::ranges::equal(aBytes, kExitTestModeFrame)) return TTvxOperation::toExitTestMode;
  if (data.size() == 1) {
    switch (data[0]) {
      case kSubGetVersionInfo:
        return TTvxOperation::toGetVersionInfo;
      case kSubResetCPU:
        return TTvxOperation::toResetCPU;
      case kSubEnterBootMode:
        return TTvxOperation::toEnterBootMode;
      case kSubInitData:
        return TTvxOperation::toInitData;
      case kSubExitBootMode:
        return TTvxOperation::toExitBootMode;
      default:
        return TTvxOperation::toUnknown;
    }
  }
  if (ParseSendDataFrame(aBytes)) return TTvxOperation::toSendData;
  if (ParseWriteDataFrame(aBytes)) return TTvxOperation::toWriteData;
  return TTvxOperation::toUnknown;
}

}  // namespace station::tvx
