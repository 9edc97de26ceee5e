#pragma once

#include <chrono>
#include <optional>

namespace wizard {

class IClock;

enum class TMouseAction { maPress, maDoubleClick, maRelease };

// A mouse button event as the window sees it, before any widget gets it.
struct TMouseEvent {
  TMouseAction Action = TMouseAction::maPress;
  // On one of the wizard's four buttons.
  bool OnButton = false;
  // Whether any mouse button is still down once this event has happened.
  bool ButtonsDownAfter = false;
  // The desktop's double-click interval.
  std::chrono::milliseconds DoubleClickInterval{400};
};

// A click that began on the previous page must not land on the button that now stands at its place:
// "Weiter" takes the place of "Starten", so the second click of a double-click on "Starten" would
// run the connection check the user never asked for.
class TClickGuard {
 public:
  explicit TClickGuard(IClock& aClock) : fClock(aClock) {}

  // Whether aEvent must be kept from the button it is on. Sees every mouse button event, also those
  // that are not on a button, to know whether a button is held down.
  bool Swallows(const TMouseEvent& aEvent);
  // The page changed just now.
  void PageChanged();

 private:
  IClock& fClock;
  std::optional<std::chrono::milliseconds> fPageChangedAt;
  bool fMouseDown = false;
  // A button was held down as the page changed: the gesture belongs to the page before.
  bool fHeldOverPageChange = false;
};

}  // namespace wizard
