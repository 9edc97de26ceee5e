#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/device_timeline.h"

namespace sim {

// Device time for a simulated device: jobs run on the device's own thread when they fall due, so
// modelled latencies never hold up a thread of the host. Jobs due at the same moment run in the
// order they were posted.
class TDeviceScheduler {
 public:
  using TClock = std::chrono::steady_clock;
  using TTime = TClock::time_point;
  using TJob = std::function<void()>;

  TDeviceScheduler();
  ~TDeviceScheduler();
  TDeviceScheduler(const TDeviceScheduler&) = delete;
  TDeviceScheduler& operator=(const TDeviceScheduler&) = delete;

  void PostAt(TTime aDue, TJob aJob);
  // Returns once no job is pending or running (jobs posted meanwhile by jobs included).
  void WaitUntilIdle();
  // Forgets every job not yet started and waits for the running one; nothing runs afterwards.
  // Must not be called from a job.
  void Stop();

  // The device's time since the scheduler started, accounted up to now.
  TDeviceTimeline Timeline() const;

 private:
  struct TEntry {
    TTime Due;
    std::uint64_t Sequence = 0;
    TJob Job;
  };
  // Heap order: the earliest due, then the earliest posted, on top.
  static bool Later(const TEntry& aLeft, const TEntry& aRight);
  void Run();
  // Books the time from fAccountedUntil to aNow under the state the jobs were in; called with fMutex
  // held before every change of that state.
  void AccountUntil(TTime aNow) const;

  mutable std::mutex fMutex;
  std::condition_variable fChanged;
  std::vector<TEntry> fJobs;
  std::uint64_t fNextSequence = 0;
  bool fRunningJob = false;
  bool fStopping = false;
  mutable TDeviceTimeline fTimeline;
  mutable TTime fAccountedUntil = TClock::now();
  std::thread fThread;
};

}  // namespace sim
