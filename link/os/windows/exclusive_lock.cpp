#include "link/os/exclusive_lock.h"

namespace os {

// No form for Windows yet: descriptors there carry no advisory whole-file locks, so callers go on
// without one, as they do on a Linux file system that cannot lock.
TLockResult TryLockExclusive(int) {
  return TLockResult::lrUnsupported;
}

bool ExclusivelyLockedElsewhere(const char*) {
  return false;
}

}  // namespace os
