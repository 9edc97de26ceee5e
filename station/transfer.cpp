#include <algorithm>
#include <array>
#include <memory>

#include "link/os/tick.h"
#include "link/usb.h"
#include "station/byte_order.h"
#include "station/device.h"
#include "station/reply_time_out.h"
#include "station/transfer_report.h"

namespace station {
namespace {

constexpr std::uint8_t kReportEndPoint = 1;

constexpr std::uint8_t kTunnelRequestHeader = 0x03;
constexpr std::uint8_t kTunnelAcknowledgeHeader = 0x04;
constexpr std::uint8_t kTunnelAnswerHeader = 0x05;
constexpr std::uint8_t kTunnelCompletionHeader = 0x06;
// Network address (2 bytes) and the handheld's header byte in front of the handheld's data.
constexpr std::size_t kTunnelPrefix = 3;
constexpr std::size_t kTunnelAcknowledgeSize = 4;
constexpr std::uint8_t kTunnelStatusDone = 1;
constexpr std::uint16_t kTunnelReplyBufferSize = 86;
// More reports than a HID driver keeps for one reader.
constexpr int kLastLookReports = 512;

// Holds the input endpoint in direct reading for the whole exchange, so that its reports come to
// this caller and not to the link's data-received dispatch.
class TDirectReadBracket {
 public:
  explicit TDirectReadBracket(usb::TEndPoint& aEndPoint) : fEndPoint(aEndPoint) {
    fEndPoint.DirectRead(true);
  }
  ~TDirectReadBracket() { fEndPoint.DirectRead(false); }
  TDirectReadBracket(const TDirectReadBracket&) = delete;
  TDirectReadBracket& operator=(const TDirectReadBracket&) = delete;

 private:
  usb::TEndPoint& fEndPoint;
};

// Whether a command frame of aLength bytes reaches the station whole, behind the report ID in one
// output report. A device with shorter reports would get it cut, and a cut command can read as
// another one: a write cut before its count and address is a write of nothing at address 0.
bool FitsOneReport(usb::TUSB& aUSB, std::size_t aLength) {
  const std::shared_ptr<usb::TEndPoint> output =
      aUSB.EndPointList().FindByParams(kReportEndPoint, usb::TDirection::dWrite);
  return output && aLength + 1 <= output->PacketSize();
}

// Judges one report taken off the input queue (cleared before the read); True when it answers
// aReceiveHeader, its data then copied (at most aMaxReadBufferSize bytes) and its size set.
bool TakeIfReply(const report::TReport& aIncoming, std::uint8_t aReceiveHeader, std::uint8_t* aReadBuffer,
                 std::uint16_t aMaxReadBufferSize, std::uint16_t& aReadDataSize) {
  const auto reply = report::MatchReply(aIncoming, aReceiveHeader);
  if (!reply) return false;
  const std::size_t copied = std::min<std::size_t>(reply->Data.size(), aMaxReadBufferSize);
  if (copied > 0) std::copy_n(reply->Data.begin(), copied, aReadBuffer);
  aReadDataSize = reply->Size;
  return true;
}

// Takes reports off the input queue until one answers aReceiveHeader or aTimeOut ms have passed
// since the call. Elapsed time is measured as a difference of tick counts, which stays right
// across the 32-bit wrap-around. A reply that arrived in time counts even when this thread got the
// processor back only after the deadline, so what has arrived by then is looked at once more.
bool AwaitReply(usb::TUSB& aUSB, const usb::TEndPoint& aEndPoint, std::uint8_t aReceiveHeader,
                std::uint8_t* aReadBuffer, std::uint16_t aMaxReadBufferSize, std::uint16_t& aReadDataSize,
                std::uint32_t aTimeOut) {
  if (aTimeOut == 0) return false;
  aTimeOut = ReplyTimeOut(aTimeOut);
  const std::uint32_t start = os::GetTickCount();
  report::TReport incoming;
  const auto takeNext = [&](std::uint32_t aWait, bool& aMatched) {
    // A report shorter than the buffer must not be judged on bytes of an earlier one: what did not
    // arrive reads as 0.
    incoming.fill(0);
    std::uint16_t received = 0;
    if (!aUSB.Read(kReportEndPoint, incoming.data(), static_cast<std::uint16_t>(incoming.size()), received,
                   aWait)) {
      return false;
    }
    // The size the link reports is not used: the length byte alone counts.
    aMatched = TakeIfReply(incoming, aReceiveHeader, aReadBuffer, aMaxReadBufferSize, aReadDataSize);
    return true;
  };
  bool matched = false;
  while (os::GetTickCount() - start < aTimeOut) {
    if (!takeNext(aTimeOut, matched)) {
      // A closed link makes every read fail at once: nothing more can come.
      if (aEndPoint.IsShutDown() || !aUSB.Connected()) return false;
      continue;
    }
    if (matched) return true;
  }
  // The last look waits for nothing and ends with the reports already there; the bound keeps a
  // station that never stops sending from holding the caller.
  for (int looked = 0; looked < kLastLookReports && takeNext(0, matched); ++looked) {
    if (matched) return true;
  }
  return false;
}

}  // namespace

bool TDevice::TransferEx(std::uint8_t WriteHeader, std::uint8_t ReceiveHeader,
                         const std::uint8_t* WriteBuffer, std::uint16_t WriteDataSize,
                         std::uint8_t* ReadBuffer, std::uint16_t MaxReadBufferSize,
                         std::uint16_t* ReadDataSize, std::uint32_t ReceiveTimeOut) {
  const std::size_t dataSize = WriteBuffer ? WriteDataSize : 0;
  if (!fUSB || dataSize > report::kMaxData) return false;
  const std::shared_ptr<usb::TEndPoint> endpoint =
      fUSB->EndPointList().FindByParams(kReportEndPoint, usb::TDirection::dRead);
  if (!endpoint) return false;
  TDirectReadBracket bracket(*endpoint);

  if (WriteHeader != 0) {
    report::TReport command;
    const std::size_t length = report::AssembleCommand(command, WriteHeader, {WriteBuffer, dataSize});
    if (!FitsOneReport(*fUSB, length)) return false;
    if (!fUSB->Write(kReportEndPoint, command.data(), static_cast<std::uint16_t>(length), false))
      return false;
  }
  if (!ReadBuffer || !ReadDataSize) return true;
  return AwaitReply(*fUSB, *endpoint, ReceiveHeader, ReadBuffer, MaxReadBufferSize, *ReadDataSize,
                    ReceiveTimeOut);
}

bool TDevice::Transfer(std::uint8_t Header, const std::uint8_t* WriteBuffer, std::uint16_t WriteDataSize,
                       std::uint8_t* ReadBuffer, std::uint16_t MaxReadBufferSize, std::uint16_t* ReadDataSize,
                       std::uint32_t ReceiveTimeOut) {
  return TransferEx(Header, Header, WriteBuffer, WriteDataSize, ReadBuffer, MaxReadBufferSize, ReadDataSize,
                    ReceiveTimeOut);
}

bool TDevice::TransferWireless(std::uint16_t NetworkAddress, std::uint8_t Header,
                               const std::uint8_t* WriteBuffer, std::uint16_t WriteDataSize,
                               std::uint8_t* ReadBuffer, std::uint16_t MaxReadBufferSize,
                               std::uint16_t* ReadDataSize, std::uint32_t ReceiveTimeOut) {
  const std::size_t dataSize = WriteBuffer ? WriteDataSize : 0;
  if (!fUSB || dataSize > kMaxWirelessData) return false;
  const std::shared_ptr<usb::TEndPoint> endpoint =
      fUSB->EndPointList().FindByParams(kReportEndPoint, usb::TDirection::dRead);
  if (!endpoint) return false;
  // Held across all three steps, so that no report of the tunnel is dispatched in between.
  TDirectReadBracket bracket(*endpoint);

  std::array<std::uint8_t, report::kMaxData> request{};
  PutLE16(request, 0, NetworkAddress);
  request[2] = Header;
  if (dataSize > 0) std::copy_n(WriteBuffer, dataSize, request.begin() + kTunnelPrefix);
  const auto namesThisCommand = [&](std::span<const std::uint8_t> aReply) {
    return GetLE16(aReply, 0) == NetworkAddress && aReply[2] == Header;
  };

  std::array<std::uint8_t, kTunnelReplyBufferSize> acknowledgement{};
  std::uint16_t acknowledgementSize = 0;
  if (!TransferEx(kTunnelRequestHeader, kTunnelAcknowledgeHeader, request.data(),
                  static_cast<std::uint16_t>(dataSize + kTunnelPrefix), acknowledgement.data(),
                  kTunnelReplyBufferSize, &acknowledgementSize, ReceiveTimeOut) ||
      acknowledgementSize != kTunnelAcknowledgeSize || !namesThisCommand(acknowledgement) ||
      acknowledgement[3] != kTunnelStatusDone) {
    return false;
  }

  std::array<std::uint8_t, 1> status{};
  std::uint16_t statusSize = 0;
  if (!TransferEx(0, kTunnelCompletionHeader, nullptr, 0, status.data(), 1, &statusSize, ReceiveTimeOut) ||
      statusSize < 1 || status[0] != kTunnelStatusDone) {
    return false;
  }
  if (!ReadBuffer) return true;

  std::array<std::uint8_t, kTunnelReplyBufferSize> answer{};
  std::uint16_t answerSize = 0;
  if (!TransferEx(0, kTunnelAnswerHeader, nullptr, 0, answer.data(), kTunnelReplyBufferSize, &answerSize,
                  ReceiveTimeOut) ||
      answerSize < kTunnelPrefix || !namesThisCommand(answer)) {
    return false;
  }
  // The length byte may claim more than a report holds; only the bytes a report can carry exist.
  const std::size_t held = std::min<std::size_t>(answerSize, report::kMaxData);
  const auto delivered =
      static_cast<std::uint16_t>(std::min<std::size_t>(held - kTunnelPrefix, MaxReadBufferSize));
  std::copy_n(answer.begin() + kTunnelPrefix, delivered, ReadBuffer);
  if (ReadDataSize) *ReadDataSize = delivered;
  return true;
}

}  // namespace station
