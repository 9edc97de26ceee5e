#pragma once

#include <cstdint>

namespace update {

// The program's pseudo-random generator, seeded once at start from a time source. Tests seed it.
void SeedRandom(std::uint64_t aSeed);
void SeedRandomFromClock();
// A uniformly drawn integer from 0 to aRange - 1 (0 when aRange is 0 or 1).
int RandomBelow(int aRange);

}  // namespace update
