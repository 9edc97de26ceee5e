/*
 * Builds a 32 KiB sample flash image and reads facts back from such images: the version in the
 * identification record and whether a segment is blank. Builder and readers share the header's
 * layout constants, so a record written by SampleTavikImage is one IdentifiedSoftwareVersion
 * accepts.
 */
#include "sim/tavik/tavik_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Counted after segment 0, so segments 1 to 12 get filler and segment 13 onwards stays 0xFF.
constexpr std::size_t kSampleCodeSegments = 12;

}  // namespace

std::optional<std::uint16_t> IdentifiedSoftwareVersion(std::span<const std::uint8_t> aFlash) {
  // The marker and version end at byte 88 (84 + 4), so a shorter flash cannot hold them; version
  // bytes 0x01 0x03 give 0x0103.
  if (aFlash.size() < kTavikIdentAddress + 4) return std::nullopt;
  const auto ident = aFlash.subspan(kTavikIdentAddress, 4);
  if (ident[0] != 'T' || ident[1] != 'V') return std::nullopt;
  return static_cast<std::uint16_t>(ident[2] << 8 | ident[3]);
}

std::vector<std::uint8_t> SampleTavikImage(std::uint16_t aSoftwareVersion) {
  std::vector<std::uint8_t> image(kTavikFlashSize, 0xFF);
  // Vector table: two-word jumps into the code after segment 0.
  for (std::size_t vector = 0; vector * 4 < kTavikIdentAddress; ++vector) {
    const std::size_t at = vector * 4;
    image[at] = 0x0C;
    image[at + 1] = 0x94;
    image[at + 2] = static_cast<std::uint8_t>(0x40 + vector);
    image[at + 3] = 0x00;
  }
  const auto major = static_cast<std::uint8_t>(aSoftwareVersion >> 8);
  const auto minor = static_cast<std::uint8_t>(aSoftwareVersion);
  char text[16];
  std::snprintf(text, sizeof text, "Tavik V%X.%02X", major, minor);
  std::uint8_t* ident = image.data() + kTavikIdentAddress;
  *ident++ = 'T';
  *ident++ = 'V';
  *ident++ = major;
  *ident++ = minor;
  *ident++ = 0x01;  // hardware version
  *ident++ = 0x54;  // module type
  const std::size_t textSize = std::strlen(text) + 1;
  std::copy_n(text, textSize, ident);
  std::fill(ident + textSize, image.data() + kTavikSegmentSize, std::uint8_t{0});
  // Code-like filler that no two segments share.
  for (std::size_t at = kTavikSegmentSize; at < (kSampleCodeSegments + 1) * kTavikSegmentSize; ++at)
    image[at] = static_cast<std::uint8_t>((at * 37 + (at >> 7)) ^ 0x5A);
  return image;
}

bool SegmentBlank(std::span<const std::uint8_t> aFlash, std::size_t aSegment) {
  const std::size_t start = aSegment * kTavikSegmentSize;
  // A segment not wholly inside the flash counts as blank: with 200 bytes, segment 1 (128 to 255)
  // does, whatever its first 72 bytes hold.
  if (start + kTavikSegmentSize > aFlash.size()) return true;
  const auto segment = aFlash.subspan(start, kTavikSegmentSize);
  return std::all_of(segment.begin(), segment.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace sim
