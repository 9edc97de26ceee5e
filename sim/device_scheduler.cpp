#include "sim/device_scheduler.h"

#include <algorithm>

namespace sim {

TDeviceScheduler::TDeviceScheduler() {
  fThread = std::thread([this] { Run(); });
}

TDeviceScheduler::~TDeviceScheduler() {
  Stop();
}

bool TDeviceScheduler::Later(const TEntry& aLeft, const TEntry& aRight) {
  if (aLeft.Due != aRight.Due) return aLeft.Due > aRight.Due;
  return aLeft.Sequence > aRight.Sequence;
}

void TDeviceScheduler::PostAt(TTime aDue, TJob aJob) {
  {
    std::lock_guard lock(fMutex);
    if (fStopping) return;
    fJobs.push_back(TEntry{aDue, fNextSequence++, std::move(aJob)});
    std::push_heap(fJobs.begin(), fJobs.end(), Later);
  }
  fChanged.notify_all();
}

void TDeviceScheduler::WaitUntilIdle() {
  std::unique_lock lock(fMutex);
  fChanged.wait(lock, [&] { return fStopping || (fJobs.empty() && !fRunningJob); });
}

void TDeviceScheduler::Stop() {
  {
    std::lock_guard lock(fMutex);
    if (fStopping && !fThread.joinable()) return;
    fStopping = true;
    fJobs.clear();
  }
  fChanged.notify_all();
  if (fThread.joinable()) fThread.join();
}

void TDeviceScheduler::Run() {
  std::unique_lock lock(fMutex);
  for (;;) {
    if (fStopping) break;
    if (fJobs.empty()) {
      fChanged.wait(lock);
      continue;
    }
    const TTime due = fJobs.front().Due;
    if (TClock::now() < due) {
      // Device time passes; a job posted meanwhile may be due earlier.
      fChanged.wait_until(lock, due);
      continue;
    }
    std::pop_heap(fJobs.begin(), fJobs.end(), Later);
    TJob job = std::move(fJobs.back().Job);
    fJobs.pop_back();
    fRunningJob = true;
    lock.unlock();
    job();
    job = nullptr;  // whatever the job captured goes before the scheduler counts as idle
    lock.lock();
    fRunningJob = false;
    fChanged.notify_all();
  }
  fRunningJob = false;
  fChanged.notify_all();
}

}  // namespace sim
