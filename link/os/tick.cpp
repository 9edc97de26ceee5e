/*
 * Supplies a 32-bit millisecond count from the steady clock plus an offset, or from a replacement
 * function while one is set. Both settings are atomics, so they can change while other threads
 * read the count. Yielding and sleeping go to the standard library.
 */
#include "link/os/tick.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace os {
namespace {

std::atomic<std::uint32_t> gTickOffset{0};
std::atomic<TTickSource> gTickSource{nullptr};

std::uint32_t RawTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

std::uint32_t GetTickCount() {
  if (const TTickSource source = gTickSource.load(std::memory_order_acquire)) return source();
  return RawTickCount() + gTickOffset.load(std::memory_order_relaxed);
}

void SetTickCountForTesting(std::uint32_t aNow) {
  // Unsigned arithmetic wraps: for a raw count of 5000 and aNow 1000 the offset is 4294963296, and
  // adding 5000 gives 1000.
  gTickOffset.store(aNow - RawTickCount(), std::memory_order_relaxed);
}

void SetTickSourceForTesting(TTickSource aSource) {
  gTickSource.store(aSource, std::memory_order_release);
}

void YieldProcessor() {
  std::this_thread::yield();
}

void Sleep(std::uint32_t aMilliseconds) {
  if (aMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(aMilliseconds));
}

}  // namespace os
