/*
 * Raises reply time-outs to a floor parsed from an environment variable; a floor of 0 changes
 * nothing.
 */
#include "station/reply_time_out.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace station {
namespace {

constexpr std::uint32_t kLargestFloorMs = 60000;

}  // namespace

std::uint32_t ReplyTimeOutFloor(const char* aSetting) {
  if (aSetting == nullptr) return 0;
  const std::string_view text(aSetting);
  // Five digits are enough for 60000 and keep value at or below 99999, so it cannot overflow.
  if (text.empty() || text.size() > 5) return 0;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= kLargestFloorMs ? value : 0;
}

std::uint32_t ReplyTimeOut(std::uint32_t aTimeOut) {
  // Initialised by the first call.
  static const std::uint32_t floor = ReplyTimeOutFloor(std::getenv("TAVIK_MIN_REPLY_TIMEOUT_MS"));
  return std::max(aTimeOut, floor);
}

}  // namespace station
