/*
 * Turns a flash image into the order in which its segments are written, and formats version
 * numbers. Blank segments drop out, the others are shuffled, and the resource table and the reset
 * vectors are held back to the end.
 */
#include "update/flash_layout.h"

#include <algorithm>
#include <cstdio>

#include "update/random.h"

namespace update {

std::string VersionText(std::uint16_t aVersion) {
  char text[16];
  // 0x0104 gives "V1.04": the high byte is printed without padding, the low byte always as two
  // digits.
  std::snprintf(text, sizeof text, "V%X.%X%X", aVersion >> 8, (aVersion >> 4) & 0xF, aVersion & 0xF);
  return text;
}

bool SegmentEmpty(const std::vector<std::uint8_t>& aImage, int aSegment) {
  // aImage has to hold at least (aSegment + 1) * 128 bytes, which is 31744 for segment 247.
  const auto begin = aImage.begin() + aSegment * kSegmentSize;
  return std::all_of(begin, begin + kSegmentSize, [](std::uint8_t b) { return b == 0xFF; });
}

std::vector<int> MakeSegmentPlan(const std::vector<std::uint8_t>& aImage) {
  std::vector<int> plan;
  bool resourceTable = false, resetVectors = false;
  for (int segment = 0; segment < kFirmwareWindowSize / kSegmentSize; ++segment) {
    if (SegmentEmpty(aImage, segment)) continue;
    if (segment == kResourceTableSegment) {
      resourceTable = true;
    } else if (segment == kResetVectorSegment) {
      resetVectors = true;
    } else {
      // The position drawn is below the plan's size, so the first segment inserted stays behind
      // all later ones: from {5}, segment 6 can only give {6, 5}.
      const int position = RandomBelow(static_cast<int>(plan.size()));
      plan.insert(plan.begin() + position, segment);
    }
  }
  if (resourceTable) plan.push_back(kResourceTableSegment);
  if (resetVectors) plan.push_back(kResetVectorSegment);
  return plan;
}

}  // namespace update
