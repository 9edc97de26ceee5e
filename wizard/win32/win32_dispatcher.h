#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "wizard/flow/window_dispatcher.h"
#include "wizard/win32/win32_api.h"

namespace wizard::win32 {

// The window's thread as other threads reach it: calls wait in a queue of their own, and a posted
// window message wakes the window to run them. A window message, not a thread message, so that the
// calls also run while a message box or a menu runs its own loop. The queue belongs to the
// dispatcher, so calls that never ran go with it and nothing leaks when the window is gone first.
class TWin32Dispatcher final : public IWindowDispatcher {
 public:
  // The message the window passes to RunPending.
  static constexpr UINT kCallsWaiting = WM_APP + 1;

  // Made on the window's thread; the window comes later (SetWindow).
  TWin32Dispatcher();

  void SetWindow(HWND aWindow);
  // Runs every call waiting; the window calls it for kCallsWaiting.
  void RunPending();
  // The window's thread has left for good: waiting callers go on, and later calls are dropped.
  void Abandon();

  void Post(std::function<void()> aCall) override;
  void SendAndWait(const std::function<void()>& aCall) override;

 private:
  const DWORD fWindowThread;
  std::mutex fMutex;
  std::condition_variable fDone;
  HWND fWindow = nullptr;
  std::deque<std::function<void()>> fCalls;
  bool fWindowGone = false;
};

}  // namespace wizard::win32
