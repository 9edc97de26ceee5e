/*
 * Judges a flash image and a run's commits by the rule that a part behind a filled table segment
 * must be whole. FlashViolation compares content segment by segment with the two permitted
 * versions, while CommitOrderViolation looks only at the sequence of writes. Both walk
 * kGuardedParts in order, pass over a part whose table segment is blank, and report the first
 * violation they meet.
 */
#include "flash_invariant.h"

#include <algorithm>
#include <vector>

#include "update/update_thread.h"

namespace campaign {
namespace {

bool SegmentEquals(const Bytes& aLeft, const Bytes& aRight, int aSegment) {
  // Both images must reach to the end of this segment; their sizes are not checked here.
  const auto begin = static_cast<std::ptrdiff_t>(aSegment) * update::kSegmentSize;
  return std::equal(aLeft.begin() + begin, aLeft.begin() + begin + update::kSegmentSize,
                    aRight.begin() + begin);
}

std::vector<int> SegmentsDiffering(const Bytes& aFlash, const Bytes& aVersion, const TGuardedPart& aPart) {
  std::vector<int> differing;
  for (int s = aPart.FirstSegment; s < aPart.EndSegment; ++s)
    if (!SegmentEquals(aFlash, aVersion, s)) differing.push_back(s);
  return differing;
}

std::string Describe(const std::vector<int>& aSegments) {
  std::string text = std::to_string(aSegments.size()) + " segments differ";
  // Eight differing segments 1 to 8 give "8 segments differ: 1, 2, 3, 4, 5, 6, ...".
  for (std::size_t i = 0; i < aSegments.size() && i < 6; ++i)
    text += (i == 0 ? ": " : ", ") + std::to_string(aSegments[i]);
  if (aSegments.size() > 6) text += ", ...";
  return text;
}

}  // namespace

std::optional<std::string> FlashViolation(const Bytes& aFlash, const TFlashVersions& aVersions) {
  for (const TGuardedPart& part : kGuardedParts) {
    if (update::SegmentEmpty(aFlash, part.TableSegment)) continue;
    const std::vector<int> fromOld = SegmentsDiffering(aFlash, aVersions.Before, part);
    if (fromOld.empty()) continue;
    const std::vector<int> fromNew = SegmentsDiffering(aFlash, aVersions.After, part);
    if (fromNew.empty()) continue;
    return std::string(part.Name) + " part is usable (segment " + std::to_string(part.TableSegment) +
           " holds data) but mixed: against the old version " + Describe(fromOld) +
           "; against the new version " + Describe(fromNew);
  }
  return std::nullopt;
}

std::optional<std::string> CommitOrderViolation(std::span<const std::uint8_t> aRunCommits,
                                                const Bytes& aFlash) {
  for (const TGuardedPart& part : kGuardedParts) {
    if (update::SegmentEmpty(aFlash, part.TableSegment)) continue;
    // The search runs backwards because only the last commit of the table segment counts. base()
    // then points one past it: in 0, 216, 7, 216, 0, 9 the last 0 has index 4, the loop starts at
    // index 5, and 9 violates the range 0 to 215.
    const auto last = std::find(aRunCommits.rbegin(), aRunCommits.rend(), part.TableSegment);
    if (last == aRunCommits.rend()) continue;  // this run never made the part usable
    for (auto later = last.base(); later != aRunCommits.end(); ++later) {
      if (*later >= part.FirstSegment && *later < part.EndSegment) {
        return "segment " + std::to_string(*later) + " was committed after table segment " +
               std::to_string(part.TableSegment) + " had received its final content";
      }
    }
  }
  return std::nullopt;
}

}  // namespace campaign
