/*
 * Counts flash changes on the thread that reports them and pulls the cable on a thread of its own,
 * which sleeps until the count reaches zero or the object is destroyed.
 */
#include "platform/scheduled_unplug.h"

#include <utility>

namespace platform {

TScheduledUnplug::TScheduledUnplug(std::shared_ptr<sim::TVirtualHidPlatform> aPlatform,
                                   std::shared_ptr<sim::TVirtualHidDevice> aDevice, unsigned aSegments)
    : fPlatform(std::move(aPlatform)), fDevice(std::move(aDevice)), fSegmentsLeft(aSegments) {
  // Started last, when the members Run uses are initialised.
  fThread = std::thread([this] { Run(); });
}

TScheduledUnplug::~TScheduledUnplug() {
  {
    std::lock_guard lock(fMutex);
    fStopping = true;
  }
  fWake.notify_all();
  fThread.join();
}

void TScheduledUnplug::MemoryChanged(sim::TKeptMemory aMemory, std::uint32_t, std::span<const std::uint8_t>) {
  if (aMemory != sim::TKeptMemory::kmFlash) return;
  std::lock_guard lock(fMutex);
  // Stops at zero instead of wrapping: with 3 segments the third change wakes Run and later ones
  // do nothing.
  if (fSegmentsLeft > 0 && --fSegmentsLeft == 0) fWake.notify_all();
}

void TScheduledUnplug::ValueChanged(std::string_view, std::span<const std::uint8_t>) {}

void TScheduledUnplug::Run() {
  std::unique_lock lock(fMutex);
  fWake.wait(lock, [this] { return fStopping || fSegmentsLeft == 0; });
  if (fStopping) return;
  // Released first, so that a commit reported during the unplugging does not wait on fMutex.
  lock.unlock();
  const auto platform = fPlatform.lock();
  const auto device = fDevice.lock();
  if (platform && device) platform->Unplug(device);
}

}  // namespace platform
