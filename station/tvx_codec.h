#pragma once

// Byte-level pieces of the commands for the wired Tavik, shared by the station object (which sends
// them) and the simulated Tavik (which receives them). Nothing here does I/O.
//
// TVX frame, as the Corvane puts it on the XBus:
//   header    high nibble 0xD; low nibble n = number of data bytes (0 to 15)
//   data      n bytes; the first names the operation (sub-command)
//   check     XOR of the header and the n data bytes
// A frame travels from the PC inside a command report with header 0x41 (kTunnelReportHeader).
// The Corvane first answers with a 0x41 report holding exactly the two bytes 00 00 (its
// acceptance, kCorvaneAcceptance); when the operation wants a reply, the Tavik's reply frame follows
// in a second 0x41 report. Each of the two waits is 500 ms (kTunnelTimeoutMs).
//
// A reply frame is accepted by an operation when it has at least 3 bytes, its header's high nibble
// is 0xD and byte 1 echoes the operation's sub-command (IsAcceptedReply). Its check byte is not
// verified.
//
// The twelve operations of the station object and what each sends and expects:
//   TVX_SendBuffer     caller's header + n data bytes, check byte computed here (FrameFromHeaderAndData);
//                      waits for the acceptance, then, if the caller gave a receive buffer, for the
//                      reply report. -1 failure, 0 accepted without reply, else reply length.
//   TVX_SendArray      the same from a list of bytes.
//   TVX_EnterTestMode  D2 01 00 D3  reply echo 0x01
//   TVX_ExitTestMode   D2 00 00 D2  reply echo 0x00
//   TVX_GetVersionInfo D1 0B DA     reply echo 0x0B: D5 0B xv xs swHi swLo X (DecodeVersionReply)
//   TVX_ResetCPU       D1 09 D8     reply awaited but ignored; with Wait, polls D1 0B DA for up
//                                   to 5000 ms (kResetWaitMs) until the version reply is accepted
//   TVX_EnterBootMode  D1 D0 01     reply echo 0xD0
//   TVX_InitData       D1 D1 00     reply echo 0xD1 (opens a block)
//   TVX_SendData       (D1+k) D2 d1..dk X, k = 1 to 14 (MakeSendDataFrame); acceptance only,
//                                   no reply; returns k
//   TVX_WriteData      D3 D3 SG CS X (MakeWriteDataFrame); reply echo 0xD3 (commits a block)
//   TVX_WriteBlock     InitData, the 128 encoded bytes (EncodeBlock) as nine SendData pieces of
//                      14 bytes and one of 2 in address order, WriteData with the segment and the
//                      checksum (BlockChecksum). 128 written, -2 piece refused, -3 open or
//                      commit refused.
//   TVX_ExitBootMode   D1 D4 05     reply echo 0xD4
//
// Block encoding: encoded byte 0 = data byte 0; encoded byte i (1 to 127) = NOT (data byte i-1 XOR
// data byte i). The checksum is the XOR of the 128 data bytes as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace station::tvx {

inline constexpr std::uint8_t kTunnelReportHeader = 0x41;
inline constexpr std::uint32_t kTunnelTimeoutMs = 500;
inline constexpr std::uint32_t kResetWaitMs = 5000;
// Every operation that wants a reply offers a reply buffer of this size.
inline constexpr std::size_t kReplyBufferSize = 32768;

inline constexpr std::uint8_t kFrameHeaderHighNibble = 0xD0;
inline constexpr std::size_t kMaxFrameData = 15;
inline constexpr std::size_t kMaxFrameSize = kMaxFrameData + 2;
// The shortest reply an operation accepts: header, echo, one more byte.
inline constexpr std::size_t kMinAcceptedReply = 3;

inline constexpr std::array<std::uint8_t, 2> kCorvaneAcceptance{0x00, 0x00};

// Sub-command (first data byte) of each operation, which the reply echoes in its byte 1.
inline constexpr std::uint8_t kEchoEnterTestMode = 0x01;
inline constexpr std::uint8_t kEchoExitTestMode = 0x00;
inline constexpr std::uint8_t kSubGetVersionInfo = 0x0B;
inline constexpr std::uint8_t kSubResetCPU = 0x09;
inline constexpr std::uint8_t kSubEnterBootMode = 0xD0;
inline constexpr std::uint8_t kSubInitData = 0xD1;
inline constexpr std::uint8_t kSubSendData = 0xD2;
inline constexpr std::uint8_t kSubWriteData = 0xD3;
inline constexpr std::uint8_t kSubExitBootMode = 0xD4;

// XOR of the bytes.
constexpr std::uint8_t FrameCheckByte(std::span<const std::uint8_t> aBytes) {
  std::uint8_t check = 0;
  for (const std::uint8_t byte : aBytes)
    check ^= byte;
  return check;
}

// The fixed frames, check byte included.
inline constexpr std::array<std::uint8_t, 4> kEnterTestModeFrame{0xD2, 0x01, 0x00, 0xD3};
inline constexpr std::array<std::uint8_t, 4> kExitTestModeFrame{0xD2, 0x00, 0x00, 0xD2};
inline constexpr std::array<std::uint8_t, 3> kGetVersionInfoFrame{0xD1, kSubGetVersionInfo, 0xDA};
inline constexpr std::array<std::uint8_t, 3> kResetCPUFrame{0xD1, kSubResetCPU, 0xD8};
inline constexpr std::array<std::uint8_t, 3> kEnterBootModeFrame{0xD1, kSubEnterBootMode, 0x01};
inline constexpr std::array<std::uint8_t, 3> kInitDataFrame{0xD1, kSubInitData, 0x00};
inline constexpr std::array<std::uint8_t, 3> kExitBootModeFrame{0xD1, kSubExitBootMode, 0x05};

// One complete frame (header, data, check byte) in a fixed buffer.
struct TTvxFrame {
  std::array<std::uint8_t, kMaxFrameSize> Bytes{};
  std::size_t Size = 0;

  std::span<const std::uint8_t> View() const { return {Bytes.data(), Size}; }
  std::uint8_t Header() const { return Bytes[0]; }
  // The n data bytes between header and check byte.
  std::span<const std::uint8_t> Data() const {
    return Size < 2 ? std::span<const std::uint8_t>()
                    : std::span<const std::uint8_t>(Bytes.data() + 1, Size - 2);
  }
  bool operator==(const TTvxFrame& aOther) const;
};

// What TVX_SendBuffer sends: the header at aHeaderAndData[0], its low nibble n data bytes after
// it, then the computed check byte. Bytes past the n data bytes are ignored. Empty when
// aHeaderAndData holds fewer than n + 1 bytes.
std::optional<TTvxFrame> FrameFromHeaderAndData(std::span<const std::uint8_t> aHeaderAndData);

// A frame with header 0xD0 + aData.size(); empty when aData holds more than 15 bytes.
std::optional<TTvxFrame> MakeFrame(std::span<const std::uint8_t> aData);

// A received frame checked completely: at least 2 bytes, header high nibble 0xD, exactly
// n + 2 bytes, correct check byte. Empty otherwise.
std::optional<TTvxFrame> ParseFrame(std::span<const std::uint8_t> aBytes);

// The Corvane's acceptance of a tunnel report: exactly two bytes 00 00.
bool IsCorvaneAcceptance(std::span<const std::uint8_t> aReplyData);

// The acceptance rule of the single commands: at least 3 bytes, header high nibble 0xD, byte 1
// equal to aEcho. The check byte is not verified.
bool IsAcceptedReply(std::span<const std::uint8_t> aReply, std::uint8_t aEcho);

// ---- TVX_GetVersionInfo ----

struct TTvxVersionInfo {
  std::uint8_t XBusVersion = 0;
  std::uint8_t XBusSubVersion = 0;
  std::uint16_t SoftwareVersion = 0;  // high byte first on the wire
  bool operator==(const TTvxVersionInfo&) const = default;
};

// The Tavik's answer to the version query: D5 0B xv xs swHi swLo X.
TTvxFrame MakeVersionReply(const TTvxVersionInfo& aInfo);

// True with aInfo filled when the reply is accepted (echo 0x0B). The values are read from reply
// bytes 2 to 5; positions the reply does not reach read as 0. On refusal aInfo is all 0.
bool DecodeVersionReply(std::span<const std::uint8_t> aReply, TTvxVersionInfo& aInfo);

// ---- TVX_SendData ----

// Largest piece one SendData frame carries (sub-command + 14 = 15, the most the header nibble counts).
inline constexpr std::size_t kMaxSendDataPiece = 14;

struct TSendDataFrame {
  TTvxFrame Frame;
  std::size_t DataSent = 0;  // k: the bytes of aData the frame carries
};

// (0xD1 + k) D2 d1..dk X with k = min(aData.size(), 14). Empty when aData is empty.
std::optional<TSendDataFrame> MakeSendDataFrame(std::span<const std::uint8_t> aData);

// The data bytes of a complete SendData frame (checked with ParseFrame, sub-command 0xD2, 1 to 14
// data bytes). Empty otherwise.
std::optional<std::vector<std::uint8_t>> ParseSendDataFrame(std::span<const std::uint8_t> aBytes);

// ---- TVX_WriteData ----

struct TWriteDataCommand {
  std::uint8_t Segment = 0;
  std::uint8_t CheckSum = 0;
  bool operator==(const TWriteDataCommand&) const = default;
};

// D3 D3 SG CS X.
TTvxFrame MakeWriteDataFrame(const TWriteDataCommand& aCommand);

// Segment and checksum of a complete WriteData frame (ParseFrame, sub-command 0xD3, exactly 3 data
// bytes). Empty otherwise.
std::optional<TWriteDataCommand> ParseWriteDataFrame(std::span<const std::uint8_t> aBytes);

// ---- TVX_WriteBlock ----

inline constexpr std::size_t kBlockSize = 128;
using TBlock = std::array<std::uint8_t, kBlockSize>;

TBlock EncodeBlock(const TBlock& aData);
TBlock DecodeBlock(const TBlock& aEncoded);
// XOR of the 128 data bytes (not encoded).
std::uint8_t BlockChecksum(const TBlock& aData);

// Every frame TVX_WriteBlock sends for one segment, in order: InitData, the ten SendData pieces of
// the encoded block (nine of 14 bytes, one of 2), WriteData with aSegment and the checksum.
std::vector<TTvxFrame> MakeBlockFrames(std::uint8_t aSegment, const TBlock& aData);

// The receiving side of a block write, as the Tavik's boot mode runs it: InitData opens a block,
// SendData pieces append encoded bytes, WriteData commits. A piece or commit that is refused
// discards the open block, so a block that lost a piece can never be committed.
class TBlockReceiver {
 public:
  struct TCommittedBlock {
    std::uint8_t Segment = 0;
    TBlock Data{};
  };

  // InitData: opens a new, empty block (an open block is discarded).
  void Open();
  bool IsOpen() const { return fOpen; }

  // A SendData frame. Refused (false) when no block is open, the frame is not a valid SendData
  // frame, or it would take the block past 128 bytes.
  bool AddPiece(std::span<const std::uint8_t> aFrame);

  // A WriteData frame. Gives the decoded block when a block is open, exactly 128 bytes were
  // received, the frame is valid and its checksum equals the XOR of the decoded bytes. The block
  // is closed either way.
  std::optional<TCommittedBlock> Commit(std::span<const std::uint8_t> aFrame);

 private:
  void Discard();

  bool fOpen = false;
  TBlock fEncoded{};
  std::size_t fReceived = 0;
};

// ---- Operation of a received command frame (for the Tavik's side) ----

enum class TTvxOperation {
  toUnknown,
  toEnterTestMode,
  toExitTestMode,
  toGetVersionInfo,
  toResetCPU,
  toEnterBootMode,
  toInitData,
  toSendData,
  toWriteData,
  toExitBootMode
};

// Which operation a complete command frame (ParseFrame passes) belongs to, judged by header, length
// and sub-command; toUnknown for anything else.
TTvxOperation ClassifyCommandFrame(std::span<const std::uint8_t> aBytes);

}  // namespace station::tvx
