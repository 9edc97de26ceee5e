#pragma once

#include "link/os/handle.h"

namespace os {

// Advisory whole-file locks that keep two programs from talking to one device at once (flock on
// Linux, LockFileEx on Windows). They bind every program that asks for them; the system drops them
// with the last handle.
enum class TLockResult {
  lrLocked,         // this handle now holds the exclusive lock
  lrHeldElsewhere,  // another open file (another program, or another opening in this one) holds it
  lrUnsupported     // the file cannot be locked; go on without
};

// Opens (and creates, when missing) a file that only carries a lock; kNoneHandle when it cannot.
THandle OpenLockFile(const char* aPath);

TLockResult TryLockExclusive(THandle aFile);

// Whether another open file holds the exclusive lock on aPath; false when that cannot be told.
bool ExclusivelyLockedElsewhere(const char* aPath);

}  // namespace os
