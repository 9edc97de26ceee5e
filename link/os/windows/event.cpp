#include "link/os/event.h"

#include "link/os/windows/win32_handle.h"

namespace os {
namespace {

static_assert(kInfinite == INFINITE, "a time-out passes to the system unchanged");

}  // namespace

THandle CreateEvent() {
  // Auto-resetting and unsignalled: a wait that succeeds consumes the signal.
  return FromWin32(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
}

bool SetEvent(THandle aEvent) {
  return aEvent != kNoneHandle && ::SetEvent(ToWin32(aEvent)) != FALSE;
}

bool TryConsumeEvent(THandle aEvent) {
  return aEvent != kNoneHandle && ::WaitForSingleObject(ToWin32(aEvent), 0) == WAIT_OBJECT_0;
}

TWaitResult WaitForEvent(THandle aEvent, std::uint32_t aTimeout) {
  if (aEvent == kNoneHandle) return TWaitResult::wrFailed;
  switch (::WaitForSingleObject(ToWin32(aEvent), aTimeout)) {
    case WAIT_OBJECT_0:
      return TWaitResult::wrFirst;
    case WAIT_TIMEOUT:
      return TWaitResult::wrTimeout;
    default:
      return TWaitResult::wrFailed;
  }
}

TWaitResult WaitForEither(THandle aFirst, THandle aSecond, std::uint32_t aTimeout) {
  if (aFirst == kNoneHandle && aSecond == kNoneHandle) return TWaitResult::wrFailed;
  if (aSecond == kNoneHandle) return WaitForEvent(aFirst, aTimeout);
  if (aFirst == kNoneHandle) {
    const TWaitResult r = WaitForEvent(aSecond, aTimeout);
    return r == TWaitResult::wrFirst ? TWaitResult::wrSecond : r;
  }
  // When both are signalled the system ends the wait on the lower index and consumes only its
  // signal, which is the order this function promises.
  const HANDLE handles[2] = {ToWin32(aFirst), ToWin32(aSecond)};
  switch (::WaitForMultipleObjects(2, handles, FALSE, aTimeout)) {
    case WAIT_OBJECT_0:
      return TWaitResult::wrFirst;
    case WAIT_OBJECT_0 + 1:
      return TWaitResult::wrSecond;
    case WAIT_TIMEOUT:
      return TWaitResult::wrTimeout;
    default:
      return TWaitResult::wrFailed;
  }
}

}  // namespace os
