#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "link/os/handle.h"

namespace os {

// Runs calls from worker threads on one owning thread while the worker waits, the way a GUI
// toolkit's "synchronize" does. The owning thread serves the queue from its event loop: it watches
// PendingEvent() (an event descriptor a loop can poll) and calls CheckSynchronize().
class TSyncQueue {
 public:
  // The thread that constructs the queue owns it.
  TSyncQueue();
  ~TSyncQueue();
  TSyncQueue(const TSyncQueue&) = delete;
  TSyncQueue& operator=(const TSyncQueue&) = delete;

  // Runs aCall on the owning thread and returns once it has run. Called on the owning thread itself
  // it runs at once. An exception thrown by aCall is carried back to the caller.
  void Synchronize(const std::function<void()>& aCall);

  // Runs every call queued so far; returns whether any ran. Only on the owning thread.
  bool CheckSynchronize();

  // Serves queued calls on the owning thread until aDone() holds; Wake() makes it look again.
  // Lets the owner wait for a worker that may itself be waiting in Synchronize.
  void ServeUntil(const std::function<bool()>& aDone);
  void Wake();

  bool IsOwnerThread() const { return std::this_thread::get_id() == fOwner; }
  THandle PendingEvent() const { return fPendingEvent; }

 private:
  struct TCall;

  std::thread::id fOwner;
  THandle fPendingEvent;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<TCall*> fQueue;
  unsigned fWakeCount = 0;
};

}  // namespace os
