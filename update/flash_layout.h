#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/carried_resources.h"

namespace update {

// The Tavik flash as the update writes it: 32 KiB in 256 segments of 128 bytes.
inline constexpr int kSegmentSize = 128;
inline constexpr int kFlashSize = 0x8000;
inline constexpr int kFirmwareWindowSize = 0x7C00;  // segments 0 to 247; 248 to 255 are never written
inline constexpr int kResourceAddress = 0x6C00;     // segment 216, the resource table
inline constexpr int kResetVectorSegment = 0;
inline constexpr int kResourceTableSegment = kResourceAddress / kSegmentSize;
// The carried data are reloaded with this software version (V1.04).
inline constexpr std::uint16_t kCarriedSoftwareVersion = resources::kCarriedSoftwareVersion;

// "V" + high byte + "." + the two nibbles of the low byte, hexadecimal with upper-case digits.
std::string VersionText(std::uint16_t aVersion);

bool SegmentEmpty(const std::vector<std::uint8_t>& aImage, int aSegment);

// The order in which the non-empty segments 0 to 247 of aImage are written: every segment but 0 and
// 216 inserted at a random position in front of an existing entry, then 216, then 0.
std::vector<int> MakeSegmentPlan(const std::vector<std::uint8_t>& aImage);

}  // namespace update
