#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "sim/kept_state.h"
#include "sim/virtual_hid_platform.h"

namespace platform {

// Pulls the simulated Corvane's cable once its Tavik has committed a given number of segments: how
// a demo shows what a removal in the middle of an update does. The Tavik tells of each commit under
// its own lock, so the unplugging happens on a thread of its own.
class TScheduledUnplug final : public sim::IKeptStateObserver {
 public:
  TScheduledUnplug(std::shared_ptr<sim::TVirtualHidPlatform> aPlatform,
                   std::shared_ptr<sim::TVirtualHidDevice> aDevice, unsigned aSegments);
  ~TScheduledUnplug() override;
  TScheduledUnplug(const TScheduledUnplug&) = delete;
  TScheduledUnplug& operator=(const TScheduledUnplug&) = delete;

  void MemoryChanged(sim::TKeptMemory aMemory, std::uint32_t aAdress,
                     std::span<const std::uint8_t> aBytes) override;
  void ValueChanged(std::string_view aName, std::span<const std::uint8_t> aBytes) override;

 private:
  void Run();

  // Weak: the Tavik holds this, and the device holds the Tavik.
  std::weak_ptr<sim::TVirtualHidPlatform> fPlatform;
  std::weak_ptr<sim::TVirtualHidDevice> fDevice;
  std::mutex fMutex;
  std::condition_variable fWake;
  unsigned fSegmentsLeft;
  bool fStopping = false;
  std::thread fThread;
};

}  // namespace platform
