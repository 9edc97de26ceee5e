#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The middle value of a set of timings (the mean of the two middle ones for an even count); the set
// must not be empty.
inline double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  const std::size_t middle = aValues.size() / 2;
  return aValues.size() % 2 ? aValues[middle] : (aValues[middle - 1] + aValues[middle]) / 2;
}

}  // namespace bench
