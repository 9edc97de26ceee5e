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
    AccountUntil(TClock::now());
    fJobs.push_back(TEntry{aDue, fNextSequence++, std::move(aJob)});
    std::push_heap(fJobs.begin(), fJobs.end(), Later);
  }
  fChanged.notify_all();
}

TDeviceTimeline TDeviceScheduler::Timeline() const {
  std::lock_guard lock(fMutex);
  AccountUntil(TClock::now());
  return fTimeline;
}

void TDeviceScheduler::AccountUntil(TTime aNow) const {
  if (aNow <= fAccountedUntil) return;
  // While any job waits for a moment still ahead, the device is doing what its model says, even when
  // another job is overdue beside it: that lateness costs nothing as long as the model holds the device
  // anyway. The job list only changes under the mutex, so its latest due time held all along.
  TTime modelledUntil = fAccountedUntil;
  for (const TEntry& entry : fJobs)
    modelledUntil = std::max(modelledUntil, std::min(entry.Due, aNow));
  fTimeline.Modelled += modelledUntil - fAccountedUntil;
  if (fRunningJob || !fJobs.empty()) {
    fTimeline.Late += aNow - modelledUntil;
  } else {
    fTimeline.Idle += aNow - modelledUntil;
  }
  fAccountedUntil = aNow;
}

void TDeviceScheduler::WaitUntilIdle() {
  std::unique_lock lock(fMutex);
  fChanged.wait(lock, [&] { return fStopping || (fJobs.empty() && !fRunningJob); });
}

void TDeviceScheduler::Stop() {
  {
    std::lock_guard lock(fMutex);
    if (fStopping && !fThread.joinable()) return;
    AccountUntil(TClock::now());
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
    const TTime started = TClock::now();
    AccountUntil(started);
    fTimeline.Jobs += 1;
    fTimeline.MostLateStart = std::max(fTimeline.MostLateStart, started - due);
    std::pop_heap(fJobs.begin(), fJobs.end(), Later);
    TJob job = std::move(fJobs.back().Job);
    fJobs.pop_back();
    fRunningJob = true;
    lock.unlock();
    job();
    job = nullptr;  // whatever the job captured goes before the scheduler counts as idle
    lock.lock();
    AccountUntil(TClock::now());
    fRunningJob = false;
    fChanged.notify_all();
  }
  fRunningJob = false;
  fChanged.notify_all();
}

}  // namespace sim
