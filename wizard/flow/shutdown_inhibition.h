#pragma once

namespace wizard {

// Holds the system off shutting down or sleeping while the Tavik is written: a Tavik left half
// written stays in its boot mode.
class IShutdownInhibition {
 public:
  // May wait for the system for a while (a call to the login manager), so it never runs on the
  // window's thread. False where the system refuses; the update goes on without the hold.
  virtual bool Take() = 0;
  // Lets go of the hold Take took.
  virtual void Release() = 0;

 protected:
  ~IShutdownInhibition() = default;
};

}  // namespace wizard
