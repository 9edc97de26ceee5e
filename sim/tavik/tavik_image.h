#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

inline constexpr std::size_t kTavikFlashSize = 32768;
inline constexpr std::size_t kTavikSegmentSize = 128;
inline constexpr std::size_t kTavikSegmentCount = kTavikFlashSize / kTavikSegmentSize;

// The Tavik firmware's identification record inside the reset-vector segment: "TV", then the
// software version's major and minor byte (0x01 0x04 for V1.04).
inline constexpr std::size_t kTavikIdentAddress = 0x0054;

// The software version the identification record at kTavikIdentAddress names; empty when the flash
// holds no such record there.
std::optional<std::uint16_t> IdentifiedSoftwareVersion(std::span<const std::uint8_t> aFlash);

// A small stand-in for installed Tavik firmware: a vector table and the identification record for
// aSoftwareVersion in segment 0, a few segments of code-like bytes after it, the rest blank (0xFF).
// Always kTavikFlashSize bytes.
std::vector<std::uint8_t> SampleTavikImage(std::uint16_t aSoftwareVersion);

// True when the 128 bytes of aSegment are all 0xFF.
bool SegmentBlank(std::span<const std::uint8_t> aFlash, std::size_t aSegment);

}  // namespace sim
