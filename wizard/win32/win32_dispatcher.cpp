#include "wizard/win32/win32_dispatcher.h"

#include <memory>
#include <utility>

namespace wizard::win32 {

TWin32Dispatcher::TWin32Dispatcher() : fWindowThread(GetCurrentThreadId()) {}

void TWin32Dispatcher::SetWindow(HWND aWindow) {
  bool waiting = false;
  {
    std::lock_guard lock(fMutex);
    fWindow = aWindow;
    waiting = !fCalls.empty();
  }
  if (waiting) PostMessageW(aWindow, kCallsWaiting, 0, 0);
}

void TWin32Dispatcher::RunPending() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(fMutex);
      if (fCalls.empty() || fWindowGone) return;
      call = std::move(fCalls.front());
      fCalls.pop_front();
    }
    call();
  }
}

void TWin32Dispatcher::Abandon() {
  {
    std::lock_guard lock(fMutex);
    fWindowGone = true;
    fCalls.clear();
  }
  fDone.notify_all();
}

void TWin32Dispatcher::Post(std::function<void()> aCall) {
  HWND window = nullptr;
  bool first = false;
  {
    std::lock_guard lock(fMutex);
    if (fWindowGone) return;
    first = fCalls.empty();
    fCalls.push_back(std::move(aCall));
    window = fWindow;
  }
  // One message wakes the window for every call queued until it runs them.
  if (first && window) PostMessageW(window, kCallsWaiting, 0, 0);
}

void TWin32Dispatcher::SendAndWait(const std::function<void()>& aCall) {
  if (GetCurrentThreadId() == fWindowThread) {
    aCall();
    return;
  }
  auto done = std::make_shared<bool>(false);
  Post([this, &aCall, done] {
    aCall();
    {
      std::lock_guard lock(fMutex);
      *done = true;
    }
    // Woken after the lock is let go, the caller runs on at once instead of waiting for the lock.
    fDone.notify_all();
  });
  std::unique_lock lock(fMutex);
  fDone.wait(lock, [&] { return *done || fWindowGone; });
}

}  // namespace wizard::win32
