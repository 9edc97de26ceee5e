/*
 * One generator serves all callers, and a mutex guards it for seeding and drawing alike. Until it
 * is seeded it runs from a fixed start value, so its draws repeat from run to run.
 */
#include "update/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace update {
namespace {

std::mutex gMutex;
std::mt19937_64 gGenerator{0x7A71C0DEu};

}  // namespace

void SeedRandom(std::uint64_t aSeed) {
  std::lock_guard lock(gMutex);
  gGenerator.seed(aSeed);
}

void SeedRandomFromClock() {
  SeedRandom(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

int RandomBelow(int aRange) {
  // Handled apart because the distribution needs a lower bound no greater than its upper one; the
  // generator does not advance here.
  if (aRange <= 1) return 0;
  std::lock_guard lock(gMutex);
  return std::uniform_int_distribution<int>(0, aRange - 1)(gGenerator);
}

}  // namespace update
