#pragma once

#include <chrono>

namespace wizard {

// A monotonic time source; tests give the flow one they move by hand.
class IClock {
 public:
  virtual std::chrono::milliseconds Now() = 0;

 protected:
  ~IClock() = default;
};

class TSteadyClock final : public IClock {
 public:
  std::chrono::milliseconds Now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
};

}  // namespace wizard
