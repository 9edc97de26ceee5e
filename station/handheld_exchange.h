#pragma once

// One command to a wireless handheld through the station's tunnel, as the TVA_ and TVABL_
// commands use it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "station/device.h"

namespace station::handheld {

// The handheld's answer: the bytes behind the echoed network address and command byte.
struct TAnswer {
  std::array<std::uint8_t, TDevice::kMaxWirelessData> Bytes{};
  std::size_t Size = 0;
  std::span<const std::uint8_t> View() const { return {Bytes.data(), Size}; }
};

// Sends aCommand with aPayload (at most 59 bytes) and waits for the answer with room for all a
// tunnel report can carry, so that an answer longer than a command expects is seen as such.
// Empty when the tunnel failed.
std::optional<TAnswer> Ask(TDevice& aDevice, std::uint16_t aNetworkAddress, std::uint8_t aCommand,
                           std::span<const std::uint8_t> aPayload, std::uint32_t aTimeOut);

// Sends aCommand with aPayload without asking for an answer: True when the tunnel completed.
bool Send(TDevice& aDevice, std::uint16_t aNetworkAddress, std::uint8_t aCommand,
          std::span<const std::uint8_t> aPayload, std::uint32_t aTimeOut);

// True when the answer holds exactly aExpected.
bool AnswerEquals(const std::optional<TAnswer>& aAnswer, std::span<const std::uint8_t> aExpected);

}  // namespace station::handheld
