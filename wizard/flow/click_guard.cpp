#include "wizard/flow/click_guard.h"

#include "wizard/flow/clock.h"

namespace wizard {

bool TClickGuard::Swallows(const TMouseEvent& aEvent) {
  const bool release = aEvent.Action == TMouseAction::maRelease;
  bool swallow = false;
  if (aEvent.OnButton) {
    swallow = fHeldOverPageChange ||
              (!release && fPageChangedAt && fClock.Now() - *fPageChangedAt < aEvent.DoubleClickInterval);
  }
  fMouseDown = aEvent.ButtonsDownAfter;
  // The gesture that began before the page change ends wherever the last button comes up.
  if (release && !aEvent.ButtonsDownAfter) fHeldOverPageChange = false;
  return swallow;
}

void TClickGuard::PageChanged() {
  fPageChangedAt = fClock.Now();
  fHeldOverPageChange = fMouseDown;
}

}  // namespace wizard
