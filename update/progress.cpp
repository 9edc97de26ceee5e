#include <cstdint>

#include "update/update_progress.h"

namespace update {

int ProgressPercent(int aPosition, int aMax) {
  const std::int64_t numerator = static_cast<std::int64_t>(aPosition) * 100;
  const std::int64_t max = aMax;
  std::int64_t quotient = numerator / max;
  std::int64_t remainder = numerator % max;
  if (remainder < 0) {  // floor division, so the rounding below sees a non-negative remainder
    quotient -= 1;
    remainder += max;
  }
  const std::int64_t twice = remainder * 2;
  if (twice > max || (twice == max && (quotient % 2 != 0))) ++quotient;
  return static_cast<int>(quotient);
}

}  // namespace update
