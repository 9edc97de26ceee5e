/*
 * Closes a descriptor and sets the caller's variable to none, so closing it again does nothing.
 */
#include "link/os/handle.h"

#include <unistd.h>

namespace os {

void CloseHandle(THandle& aHandle) {
  if (aHandle == kNoneHandle) return;
  ::close(static_cast<int>(aHandle));
  aHandle = kNoneHandle;
}

}  // namespace os
