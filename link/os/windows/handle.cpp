/*
 * Closes a system handle and sets the caller's variable to none, so repeated calls do nothing.
 */
#include "link/os/handle.h"

#include "link/os/windows/win32_handle.h"

namespace os {

void CloseHandle(THandle& aHandle) {
  if (aHandle == kNoneHandle) return;
  ::CloseHandle(ToWin32(aHandle));
  aHandle = kNoneHandle;
}

}  // namespace os
