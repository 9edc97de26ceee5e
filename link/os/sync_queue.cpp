/*
 * Hands calls to the owning thread as pointers to TCall records on the waiting callers' stacks.
 * Synchronize queues its record, signals both the pending event and fChanged, and sleeps until
 * fDone; CheckSynchronize runs the records and carries exceptions back in them. fMutex guards the
 * queue, but is released while a call runs.
 */
#include "link/os/sync_queue.h"

#include <exception>

#include "link/os/event.h"

namespace os {

struct TSyncQueue::TCall {
  const std::function<void()>* fCall;
  bool fDone = false;
  std::exception_ptr fError;
};

TSyncQueue::TSyncQueue() : fOwner(std::this_thread::get_id()), fPendingEvent(CreateEvent()) {}

TSyncQueue::~TSyncQueue() {
  CloseHandle(fPendingEvent);
}

void TSyncQueue::Synchronize(const std::function<void()>& aCall) {
  if (IsOwnerThread()) {
    aCall();
    return;
  }
  TCall call{&aCall, false, nullptr};
  std::unique_lock lock(fMutex);
  fQueue.push_back(&call);
  SetEvent(fPendingEvent);
  fChanged.notify_all();
  fChanged.wait(lock, [&] { return call.fDone; });
  if (call.fError) std::rethrow_exception(call.fError);
}

bool TSyncQueue::CheckSynchronize() {
  // Consumed before the queue is emptied: a call queued later signals anew and is not missed.
  TryConsumeEvent(fPendingEvent);
  bool ranAny = false;
  std::unique_lock lock(fMutex);
  while (!fQueue.empty()) {
    TCall* call = fQueue.front();
    fQueue.pop_front();
    lock.unlock();
    try {
      (*call->fCall)();
    } catch (...) {
      call->fError = std::current_exception();
    }
    lock.lock();
    // From here the caller may return and its record vanish, so call must not be touched again.
    call->fDone = true;
    // Woken after the lock is let go, the caller runs on at once instead of waiting for the lock.
    lock.unlock();
    fChanged.notify_all();
    lock.lock();
    ranAny = true;
  }
  return ranAny;
}

void TSyncQueue::ServeUntil(const std::function<bool()>& aDone) {
  for (;;) {
    CheckSynchronize();
    std::unique_lock lock(fMutex);
    const unsigned seen = fWakeCount;
    // Runs under fMutex, so aDone must not use the queue. A later Wake() moves the count past
    // seen.
    if (aDone()) return;
    fChanged.wait(lock, [&] { return !fQueue.empty() || fWakeCount != seen; });
  }
}

void TSyncQueue::Wake() {
  std::lock_guard lock(fMutex);
  ++fWakeCount;
  fChanged.notify_all();
}

}  // namespace os
