#pragma once

#include <functional>

namespace wizard {

// The window's thread as other threads reach it; each toolkit has its own (a queued call, a posted
// message). Everything the flow holds is touched on that thread only.
class IWindowDispatcher {
 public:
  // Runs aCall on the window's thread later; returns at once.
  virtual void Post(std::function<void()> aCall) = 0;
  // Runs aCall on the window's thread (at once when called there) and returns once it has run. Once
  // the window's thread has left for good it returns without running it, so that a worker can end.
  virtual void SendAndWait(const std::function<void()>& aCall) = 0;

 protected:
  ~IWindowDispatcher() = default;
};

}  // namespace wizard
