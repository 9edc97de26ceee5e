#pragma once

// Little-endian numbers in byte buffers, the order every multi-byte number on the Corvane link
// uses. The caller guarantees that aOffset and the number's width lie inside the span.

#include <cstddef>
#include <cstdint>
#include <span>

namespace station {

inline void PutLE16(std::span<std::uint8_t> aBytes, std::size_t aOffset, std::uint16_t aValue) {
  aBytes[aOffset] = static_cast<std::uint8_t>(aValue);
  aBytes[aOffset + 1] = static_cast<std::uint8_t>(aValue >> 8);
}

inline void PutLE32(std::span<std::uint8_t> aBytes, std::size_t aOffset, std::uint32_t aValue) {
  PutLE16(aBytes, aOffset, static_cast<std::uint16_t>(aValue));
  PutLE16(aBytes, aOffset + 2, static_cast<std::uint16_t>(aValue >> 16));
}

inline std::uint16_t GetLE16(std::span<const std::uint8_t> aBytes, std::size_t aOffset) {
  return static_cast<std::uint16_t>(aBytes[aOffset] | (aBytes[aOffset + 1] << 8));
}

inline std::uint32_t GetLE32(std::span<const std::uint8_t> aBytes, std::size_t aOffset) {
  return static_cast<std::uint32_t>(GetLE16(aBytes, aOffset)) |
         (static_cast<std::uint32_t>(GetLE16(aBytes, aOffset + 2)) << 16);
}

}  // namespace station
