/*
 * Moves reports both ways between host channels and a device's handler. Output reports run the
 * handler either directly on the sending thread or, when there is a delay or a backlog, on the
 * device thread; fHandling, guarded by fOutputMutex, keeps the two from overlapping. Input reports
 * are copied into one queue per attached reader, each with its own lock and wake event.
 */
#include "sim/virtual_hid_device.h"

#include <algorithm>

#include "link/os/event.h"

namespace sim {

TInputQueue::TInputQueue() : fDataEvent(os::CreateEvent()) {}

TInputQueue::~TInputQueue() {
  os::CloseHandle(fDataEvent);
}

void TInputQueue::Push(const std::uint8_t* aReport, std::size_t aSize, std::size_t aLimit) {
  {
    std::lock_guard lock(fMutex);
    // A full driver buffer drops its oldest report.
    while (aLimit > 0 && fReports.size() >= aLimit)
      fReports.pop_front();
    fReports.emplace_back(aReport, aReport + aSize);
  }
  // Set after the report is queued, so a woken reader finds it, and outside the lock, so that
  // reader need not wait for it.
  os::SetEvent(fDataEvent);
}

bool TInputQueue::Pop(std::vector<std::uint8_t>& aReport) {
  std::lock_guard lock(fMutex);
  if (fReports.empty()) return false;
  aReport = std::move(fReports.front());
  fReports.pop_front();
  if (fReports.empty()) fDrained.notify_all();
  return true;
}

bool TInputQueue::Empty() {
  std::lock_guard lock(fMutex);
  return fReports.empty();
}

bool TInputQueue::WaitUntilEmpty(std::chrono::milliseconds aLimit) {
  std::unique_lock lock(fMutex);
  return fDrained.wait_for(lock, aLimit, [&] { return fReports.empty(); });
}

void TInputQueue::WakeAll() {
  os::SetEvent(fDataEvent);
}

TVirtualHidDevice::TVirtualHidDevice(std::string aPath, TVirtualDeviceInfo aInfo,
                                     std::shared_ptr<IReportHandler> aHandler)
    : fPath(std::move(aPath)), fInfo(std::move(aInfo)), fHandler(std::move(aHandler)) {
  fDeviceThread = std::thread([this] { RunDeviceThread(); });
}

TVirtualHidDevice::~TVirtualHidDevice() {
  {
    std::lock_guard lock(fOutputMutex);
    // Changed under the lock so the device thread cannot miss it between testing its condition and
    // going to sleep. Reports still queued are dropped; a handler already running is waited for.
    fStopping = true;
  }
  fOutputChanged.notify_all();
  fDeviceThread.join();
}

void TVirtualHidDevice::SendInputReport(const std::uint8_t* aReport, std::size_t aSize) {
  if (!Plugged()) return;
  std::lock_guard lock(fReadersMutex);
  for (const auto& reader : fReaders)
    reader->Push(aReport, aSize, fInputBufferCount.load());
}

void TVirtualHidDevice::AcceptOutputReport(const std::uint8_t* aReport, std::size_t aSize) {
  fOutputReportCount.fetch_add(1);
  std::unique_lock lock(fOutputMutex);
  if (fHandlingDelay.load() == 0 && fOutputQueue.empty() && !fHandling && !fStopping) {
    // A device without modelled latency answers at once, on the delivering thread; reports that
    // arrive meanwhile queue up behind this one as usual.
    fHandling = true;
    // The handler runs unlocked so that it can call back into the device. With fHandling set, a
    // report accepted meanwhile is queued, even one sent by the handler itself.
    lock.unlock();
    if (fHandler && Plugged()) fHandler->OnOutputReport(*this, aReport, aSize);
    lock.lock();
    fHandling = false;
  } else {
    fOutputQueue.emplace_back(aReport, aReport + aSize);
  }
  lock.unlock();
  // The device thread and WaitUntilIdle share this condition, so all are woken: one to work off
  // the backlog, the other to test for idleness.
  fOutputChanged.notify_all();
}

void TVirtualHidDevice::WaitUntilIdle() {
  std::unique_lock lock(fOutputMutex);
  // Must not be called from the handler: fHandling stays true until the handler returns, so the
  // wait could not end by itself.
  fOutputChanged.wait(lock, [&] { return fStopping || (fOutputQueue.empty() && !fHandling); });
}

bool TVirtualHidDevice::WaitUntilInputTaken(std::chrono::milliseconds aLimit) {
  std::vector<std::shared_ptr<TInputQueue>> readers;
  {
    std::lock_guard lock(fReadersMutex);
    // The copy keeps the queues alive and leaves fReadersMutex free, so readers can attach, detach
    // and receive during the wait.
    readers = fReaders;
  }
  const auto deadline = std::chrono::steady_clock::now() + aLimit;
  bool taken = true;
  for (const auto& reader : readers) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // All readers share one deadline: with a 100 ms limit, if the first takes 70 ms, the second
    // gets about 30. The wait stands left of && so that each reader is tested even after one has
    // failed.
    taken = reader->WaitUntilEmpty(std::max(left, std::chrono::milliseconds(0))) && taken;
  }
  return taken;
}

std::shared_ptr<TInputQueue> TVirtualHidDevice::AttachReader() {
  auto queue = std::make_shared<TInputQueue>();
  std::lock_guard lock(fReadersMutex);
  fReaders.push_back(queue);
  return queue;
}

void TVirtualHidDevice::DetachReader(const std::shared_ptr<TInputQueue>& aQueue) {
  std::lock_guard lock(fReadersMutex);
  std::erase(fReaders, aQueue);
}

void TVirtualHidDevice::MarkUnplugged() {
  // Cleared before the wake-up; otherwise a woken reader could still see the device plugged and go
  // back to sleep.
  fPlugged.store(false);
  std::lock_guard lock(fReadersMutex);
  for (const auto& reader : fReaders)
    reader->WakeAll();
}

void TVirtualHidDevice::RunDeviceThread() {
  std::unique_lock lock(fOutputMutex);
  for (;;) {
    fOutputChanged.wait(lock, [&] { return fStopping || (!fOutputQueue.empty() && !fHandling); });
    if (fStopping) return;
    std::vector<std::uint8_t> report = std::move(fOutputQueue.front());
    fOutputQueue.pop_front();
    // Set before the delay begins, so reports arriving during it queue up and order is kept even
    // if the delay is switched to 0 meanwhile.
    fHandling = true;
    const auto delay = std::chrono::microseconds(fHandlingDelay.load());
    if (delay.count() > 0) {
      // Device time passes; only a stop request ends it early.
      fOutputChanged.wait_for(lock, delay, [&] { return fStopping; });
    }
    lock.unlock();
    // A stop during the delay still lets this one report through; a device unplugged by now drops
    // it silently.
    if (fHandler && Plugged()) fHandler->OnOutputReport(*this, report.data(), report.size());
    lock.lock();
    fHandling = false;
    fOutputChanged.notify_all();
  }
}

}  // namespace sim
