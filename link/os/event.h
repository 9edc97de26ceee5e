#pragma once

#include <cstdint>

#include "link/os/handle.h"

namespace os {

// Auto-resetting events: created unsignalled, a successful wait consumes the signal, and one signal
// wakes exactly one waiter. Several signals before a wait collapse into one.

// Returns kNoneHandle when the system refuses a new event.
THandle CreateEvent();

// Signals the event; False for none or a closed handle.
bool SetEvent(THandle aEvent);

enum class TWaitResult { wrFirst, wrSecond, wrTimeout, wrFailed };

// Waits until the event is signalled (wrFirst) or aTimeout ms have passed (wrTimeout).
// kInfinite waits without limit. A none handle gives wrFailed at once.
TWaitResult WaitForEvent(THandle aEvent, std::uint32_t aTimeout);

// Waits for either of two events and tells which one ended the wait. When both are signalled the
// first wins and the second keeps its signal. A none handle takes no part in the wait; two none
// handles give wrFailed.
TWaitResult WaitForEither(THandle aFirst, THandle aSecond, std::uint32_t aTimeout);

// Consumes a pending signal without waiting; True when there was one.
bool TryConsumeEvent(THandle aEvent);

}  // namespace os
