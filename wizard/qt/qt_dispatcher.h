#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "wizard/flow/window_dispatcher.h"

class QObject;

namespace wizard {

// The window's thread as Qt reaches it: a queued call to the window object.
class TQtDispatcher final : public IWindowDispatcher {
 public:
  // Calls run in aWindow's thread; they are dropped if aWindow goes first.
  explicit TQtDispatcher(QObject& aWindow) : fWindow(aWindow) {}

  void Post(std::function<void()> aCall) override;
  void SendAndWait(const std::function<void()>& aCall) override;

  // The window's thread is leaving the process and runs nothing more: every caller waiting in
  // SendAndWait, and every later one, goes on without its call. Called on the window's thread.
  void Abandon();

 private:
  QObject& fWindow;
  std::mutex fMutex;
  std::condition_variable fDone;
  bool fWindowGone = false;
};

}  // namespace wizard
