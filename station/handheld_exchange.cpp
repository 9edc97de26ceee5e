/*
 * Sends one command to a handheld through TDevice::TransferWireless. Both senders refuse a payload
 * above kMaxWirelessData before anything goes out, and report a failed transfer as an empty
 * optional or false. AnswerEquals takes that optional as it is, so a caller can pass it the result
 * of Ask untested.
 */
#include "station/handheld_exchange.h"

#include <algorithm>

namespace station::handheld {

std::optional<TAnswer> Ask(TDevice& aDevice, std::uint16_t aNetworkAddress, std::uint8_t aCommand,
                           std::span<const std::uint8_t> aPayload, std::uint32_t aTimeOut) {
  if (aPayload.size() > TDevice::kMaxWirelessData) return std::nullopt;
  TAnswer answer;
  std::uint16_t size = 0;
  if (!aDevice.TransferWireless(aNetworkAddress, aCommand, aPayload.data(),
                                static_cast<std::uint16_t>(aPayload.size()), answer.Bytes.data(),
                                static_cast<std::uint16_t>(answer.Bytes.size()), &size, aTimeOut)) {
    return std::nullopt;
  }
  // The clamp keeps View() inside Bytes should the reported size exceed the buffer.
  answer.Size = std::min<std::size_t>(size, answer.Bytes.size());
  return answer;
}

bool Send(TDevice& aDevice, std::uint16_t aNetworkAddress, std::uint8_t aCommand,
          std::span<const std::uint8_t> aPayload, std::uint32_t aTimeOut) {
  if (aPayload.size() > TDevice::kMaxWirelessData) return false;
  return aDevice.TransferWireless(aNetworkAddress, aCommand, aPayload.data(),
                                  static_cast<std::uint16_t>(aPayload.size()), nullptr, 0, nullptr, aTimeOut);
}

bool AnswerEquals(const std::optional<TAnswer>& aAnswer, std::span<const std::uint8_t> aExpected) {
  // A failed exchange is unequal even to an empty aExpected.
  return aAnswer && std::ranges::equal(aAnswer->View(), aExpected);
}

}  // namespace station::handheld
