// The wireless tunnel: the Corvane relays a command to a handheld on its radio network, which
// carries one frame at a time.
//
// A request 0x03 (network address, handheld header, payload) is acknowledged at once with 0x04
// (address, header, status 1). The frame then goes out on the radio, one frame at a time; when it
// has been delivered the Corvane reports 0x06 with status 1, or 0 when no handheld with that address
// took the frame (none in range, or one that is starting or busy). When the handheld answers, its
// answer follows in 0x05 (address, header, answer). A request shorter than address and header is not
// answered.

#include <algorithm>
#include <array>

#include "sim/corvane/corvane.h"
#include "station/byte_order.h"

namespace sim {
namespace {

using TClock = TDeviceScheduler::TClock;

constexpr std::size_t kRequestPrefix = 3;  // network address and handheld header
constexpr std::uint8_t kDelivered = 1;
constexpr std::uint8_t kNotDelivered = 0;

}  // namespace

void TCorvane::WirelessRequest(const TExchange& aExchange, std::span<const std::uint8_t> aData) {
  if (aData.size() < kRequestPrefix) return;
  const std::uint16_t address = station::GetLE16(aData, 0);
  const std::uint8_t header = aData[2];

  std::array<std::uint8_t, 4> acknowledgement{aData[0], aData[1], header, kDelivered};
  const TFault* badStatus = aExchange.Find(TFaultKind::fkBadStatus, TFaultStage::fsFirstReport);
  if (badStatus) acknowledgement[3] = badStatus->Value;
  aExchange.WrongEchoes(TFaultStage::fsFirstReport, acknowledgement);
  Reply(aExchange, kWirelessAcknowledgement, acknowledgement);
  // A refused request goes no further.
  if (acknowledgement[3] != kDelivered) return;
  if (aExchange.Find(TFaultKind::fkUnplug, TFaultStage::fsCompletion)) {
    UnplugAfterQueuedReports();
    return;
  }

  const TTime delivered = std::max(TClock::now(), fRadioFreeAt) + fConfig.Latencies.RadioFrame;
  fRadioFreeAt = delivered;
  PostLocked(delivered, [this, aExchange, address, header,
                         payload = std::vector<std::uint8_t>(aData.begin() + kRequestPrefix, aData.end())] {
    DeliverToHandheld(aExchange, address, header, payload);
  });
}

void TCorvane::DeliverToHandheld(const TExchange& aExchange, std::uint16_t aNetworkAddress,
                                 std::uint8_t aHeader, const std::vector<std::uint8_t>& aPayload) {
  const TTime now = TClock::now();
  const auto found = fHandhelds.find(aNetworkAddress);
  const std::shared_ptr<TWirelessHandheld> handheld =
      found != fHandhelds.end() && found->second->Reachable(now) ? found->second : nullptr;

  std::array<std::uint8_t, 1> completion{handheld ? kDelivered : kNotDelivered};
  // A bad completion status stands for a frame the handheld never got.
  if (const TFault* badStatus = aExchange.Find(TFaultKind::fkBadStatus, TFaultStage::fsCompletion))
    completion[0] = badStatus->Value;
  Reply(aExchange, kWirelessCompletion, completion);
  if (!handheld || completion[0] != kDelivered) return;

  THandheldCommandFaults faults;
  faults.RefuseWrite = aExchange.Find(TFaultKind::fkRefuseWrite) != nullptr;
  if (const TFault* shortCount = aExchange.Find(TFaultKind::fkShortCount))
    faults.ShortCount = shortCount->Value;
  auto answer = handheld->OnCommand(aHeader, aPayload, now, faults);
  if (aExchange.Find(TFaultKind::fkUnplug, TFaultStage::fsDataReply)) {
    UnplugAfterQueuedReports();
    return;
  }
  if (!answer) return;

  aExchange.WrongEchoes(TFaultStage::fsHandheldAnswer, answer->Bytes);
  std::vector<std::uint8_t> reply(kRequestPrefix + answer->Bytes.size());
  station::PutLE16(reply, 0, aNetworkAddress);
  reply[2] = aHeader;
  std::copy(answer->Bytes.begin(), answer->Bytes.end(), reply.begin() + kRequestPrefix);
  aExchange.WrongEchoes(TFaultStage::fsDataReply, reply);

  // An answer due at once takes the next free slot on the radio; one that the handheld's own work
  // delays does not hold the radio meanwhile, so other frames still go out.
  const TTime back = std::max(now + answer->Busy, fRadioFreeAt) + fConfig.Latencies.RadioFrame;
  if (answer->Busy.count() <= 0) fRadioFreeAt = back;
  PostLocked(back,
             [this, aExchange, data = std::move(reply)] { Reply(aExchange, kWirelessDataReply, data); });
}

}  // namespace sim
