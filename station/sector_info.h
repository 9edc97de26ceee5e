#pragma once

// The sector record exactly as the station's bootloader sends it in answer to a sector-information
// command: 14 bytes, packed, little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

namespace station {

struct TSectorInfo {
  static constexpr std::size_t kWireSize = 14;
  // Index of the EEPROM sector; flash sectors have 1 to 254.
  static constexpr std::uint8_t kEEPromIndex = 0xFF;

  static constexpr std::uint8_t kReadable = 0x01;
  static constexpr std::uint8_t kWriteable = 0x02;
  static constexpr std::uint8_t kEraseable = 0x04;
  static constexpr std::uint8_t kErased = 0x08;
  static constexpr std::uint8_t kValid = 0x80;

  std::uint8_t Index = 0;          // offset 0
  std::uint8_t Flags = 0;          // offset 1
  std::uint32_t SectorNumber = 0;  // offset 2
  std::uint32_t SectorAdress = 0;  // offset 6
  std::uint32_t SectorSize = 0;    // offset 10

  bool operator==(const TSectorInfo&) const = default;
};

std::array<std::uint8_t, TSectorInfo::kWireSize> EncodeSectorInfo(const TSectorInfo& aInfo);
TSectorInfo DecodeSectorInfo(const std::array<std::uint8_t, TSectorInfo::kWireSize>& aBytes);

}  // namespace station
