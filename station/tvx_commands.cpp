/*
 * Carries out the TVX operations of TDevice by sending frames from the codec and judging what
 * comes back. Operations that expect a reply go through TvxCommand, which calls TVX_SendBuffer and
 * tests the echo; TVX_SendData calls TVX_SendBuffer directly because acceptance is all it waits
 * for. TVX_WriteBlock chains TVX_InitData, repeated TVX_SendData and TVX_WriteData, in that order,
 * and stops at the first refusal.
 */
#include <algorithm>
#include <array>

#include "link/os/tick.h"
#include "station/device.h"
#include "station/tvx_codec.h"

namespace station {

int TDevice::TVX_SendBuffer(std::span<const std::uint8_t> SendBuffer, std::uint8_t* ReceiveBuffer,
                            std::uint16_t ReceiveBufferSize) {
  // The check byte is always computed here; whatever follows the counted data bytes is ignored.
  const auto frame = tvx::FrameFromHeaderAndData(SendBuffer);
  if (!frame) return -1;

  std::array<std::uint8_t, kMaxReportData> acceptance{};
  std::uint16_t acceptanceSize = 0;
  // The reported size is capped so that the span cannot reach past the acceptance array. Without
  // the exact acceptance, no reply is awaited.
  if (!Transfer(tvx::kTunnelReportHeader, frame->Bytes.data(), static_cast<std::uint16_t>(frame->Size),
                acceptance.data(), kMaxReportData, &acceptanceSize, tvx::kTunnelTimeoutMs) ||
      !tvx::IsCorvaneAcceptance({acceptance.data(), std::min<std::size_t>(acceptanceSize, kMaxReportData)})) {
    return -1;
  }
  if (!ReceiveBuffer || ReceiveBufferSize == 0) return 0;

  std::uint16_t received = 0;
  // Passes no data, since the frame went out with the Transfer above; this call is there to
  // collect the reply report.
  if (!TransferEx(0, tvx::kTunnelReportHeader, nullptr, 0, ReceiveBuffer, ReceiveBufferSize, &received,
                  tvx::kTunnelTimeoutMs)) {
    return -1;
  }
  return received;
}

int TDevice::TVX_SendArray(std::initializer_list<std::uint8_t> Bytes, std::uint8_t* ReceiveBuffer,
                           std::uint16_t ReceiveBufferSize) {
  std::array<std::uint8_t, tvx::kMaxFrameSize> frame{};
  // Cutting at 17 bytes loses nothing that would be sent: a header counts at most 15 data bytes,
  // so at most 16 are used.
  const std::size_t size = std::min(Bytes.size(), frame.size());
  std::copy_n(Bytes.begin(), size, frame.begin());
  return TVX_SendBuffer({frame.data(), size}, ReceiveBuffer, ReceiveBufferSize);
}

bool TDevice::TvxCommand(std::span<const std::uint8_t> aFrame, std::uint8_t aEcho, TTvxReply& aReply) {
  // Clears what an earlier exchange left, as TVX_ResetCPU passes the same reply object again and
  // again.
  aReply = {};
  // No reply can be longer than one report's data, so a buffer of that size offers room for any.
  const int received =
      TVX_SendBuffer(aFrame, aReply.Bytes.data(), static_cast<std::uint16_t>(aReply.Bytes.size()));
  if (received < 0) return false;
  aReply.Size = std::min<std::size_t>(static_cast<std::size_t>(received), aReply.Bytes.size());
  return tvx::IsAcceptedReply(aReply.View(), aEcho);
}

bool TDevice::TVX_EnterTestMode() {
  TTvxReply reply;
  return TvxCommand(tvx::kEnterTestModeFrame, tvx::kEchoEnterTestMode, reply);
}

bool TDevice::TVX_ExitTestMode() {
  TTvxReply reply;
  return TvxCommand(tvx::kExitTestModeFrame, tvx::kEchoExitTestMode, reply);
}

bool TDevice::TVX_GetVersionInfo(std::uint8_t& XBusVersion, std::uint8_t& XBusSubVersion,
                                 std::uint16_t& SoftwareVersion) {
  TTvxReply reply;
  // The result can be ignored because DecodeVersionReply applies the same acceptance test to the
  // reply. On refusal the three outputs are still written, as 0.
  TvxCommand(tvx::kGetVersionInfoFrame, tvx::kSubGetVersionInfo, reply);
  tvx::TTvxVersionInfo info;
  const bool accepted = tvx::DecodeVersionReply(reply.View(), info);
  XBusVersion = info.XBusVersion;
  XBusSubVersion = info.XBusSubVersion;
  SoftwareVersion = info.SoftwareVersion;
  return accepted;
}

bool TDevice::TVX_ResetCPU(bool Wait) {
  TTvxReply reply;
  // The outcome is dropped, so without Wait the method returns true even if this exchange failed.
  TvxCommand(tvx::kResetCPUFrame, tvx::kSubResetCPU, reply);
  if (!Wait) return true;

  const std::uint32_t start = os::GetTickCount();
  // The clock starts after the reset exchange and is checked only between queries, so the last
  // query may run past the limit. With a 32-bit tick count the unsigned difference survives a
  // wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  while (os::GetTickCount() - start < fResetCPUWaitMs) {
    if (TvxCommand(tvx::kGetVersionInfoFrame, tvx::kSubGetVersionInfo, reply)) return true;
  }
  return false;
}

bool TDevice::TVX_EnterBootMode() {
  TTvxReply reply;
  return TvxCommand(tvx::kEnterBootModeFrame, tvx::kSubEnterBootMode, reply);
}

bool TDevice::TVX_InitData() {
  TTvxReply reply;
  return TvxCommand(tvx::kInitDataFrame, tvx::kSubInitData, reply);
}

int TDevice::TVX_SendData(std::span<const std::uint8_t> Data) {
  const auto piece = tvx::MakeSendDataFrame(Data);
  if (!piece) return -1;
  // Without a receive buffer, TVX_SendBuffer returns 0 on acceptance and -1 otherwise. The caller
  // gets the number of bytes taken, at most 14, and must send the rest itself.
  if (TVX_SendBuffer(piece->Frame.View(), nullptr, 0) != 0) return -1;
  return static_cast<int>(piece->DataSent);
}

bool TDevice::TVX_WriteData(std::uint8_t Segment, std::uint8_t CheckSum) {
  TTvxReply reply;
  // The temporary frame lives until the end of this statement, so its view stays valid during the
  // call.
  return TvxCommand(tvx::MakeWriteDataFrame({Segment, CheckSum}).View(), tvx::kSubWriteData, reply);
}

int TDevice::TVX_WriteBlock(std::uint8_t Segment, std::span<const std::uint8_t, 128> Data) {
  constexpr int kBlockNotOpenedOrCommitted = -3;
  constexpr int kPieceRefused = -2;
  if (!TVX_InitData()) return kBlockNotOpenedOrCommitted;

  tvx::TBlock block;
  std::copy(Data.begin(), Data.end(), block.begin());
  const tvx::TBlock encoded = tvx::EncodeBlock(block);
  std::span<const std::uint8_t> remaining(encoded);
  while (!remaining.empty()) {
    const int sent = TVX_SendData(remaining);
    // Returning here leaves the block uncommitted; a new attempt has to start again from
    // TVX_InitData. Including 0 in the test ensures that the loop advances on every pass.
    if (sent <= 0) return kPieceRefused;
    remaining = remaining.subspan(static_cast<std::size_t>(sent));
  }
  // The checksum covers the plain block, not the encoded bytes just sent, because the receiving
  // side compares it after decoding.
  if (!TVX_WriteData(Segment, tvx::BlockChecksum(block))) return kBlockNotOpenedOrCommitted;
  return static_cast<int>(tvx::kBlockSize);
}

bool TDevice::TVX_ExitBootMode() {
  TTvxReply reply;
  return TvxCommand(tvx::kExitBootModeFrame, tvx::kSubExitBootMode, reply);
}

}  // namespace station
