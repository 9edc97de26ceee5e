#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "carried_images.h"

namespace campaign {

// A part of the Tavik flash that is only used through its table segment: the firmware behind the
// reset-vector segment 0, the display texts behind the resource table in segment 216. While the
// table segment is blank the part is not used (a blank segment 0 keeps the Tavik in its boot
// loader); while it holds anything, the whole part must be one consistent version.
struct TGuardedPart {
  const char* Name;
  int TableSegment;
  int FirstSegment;
  int EndSegment;  // one past the last
};

inline constexpr std::array<TGuardedPart, 2> kGuardedParts{{
    {"firmware", 0, 0, 216},
    {"display texts", 216, 216, 248},
}};

// The two versions a guarded part may hold: as it was before the update, and as the update leaves it.
struct TFlashVersions {
  Bytes Before;
  Bytes After;
};

// Empty when every guarded part of aFlash is blank at its table segment, or equal in all its segments
// to the old or to the new version; otherwise what is wrong.
std::optional<std::string> FlashViolation(const Bytes& aFlash, const TFlashVersions& aVersions);

// The order of the commits one run made (aRunCommits, oldest first), judged with the flash the run
// left: once a table segment has received the content it ends with, no segment of its part may be
// written after it. Together with FlashViolation on the final flash this shows that the part was
// whole at the moment its table segment made it usable. Empty when the order is sound.
std::optional<std::string> CommitOrderViolation(std::span<const std::uint8_t> aRunCommits,
                                                const Bytes& aFlash);

}  // namespace campaign
