/*
 * Claims a lock file for one holder through flock(), without ever waiting for it. OpenLockFile
 * makes the descriptor, TryLockExclusive locks it, and ExclusivelyLockedElsewhere probes a path
 * through an opening of its own. A lock belongs to the opening, so closing its last descriptor
 * lets it go.
 */
#include "link/os/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace os {
namespace {

int LockWithoutWaiting(int aDescriptor, int aOperation) {
  int result = 0;
  do {
    result = ::flock(aDescriptor, aOperation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

THandle OpenLockFile(const char* aPath) {
  const int descriptor = ::open(aPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return descriptor < 0 ? kNoneHandle : static_cast<THandle>(descriptor);
}

TLockResult TryLockExclusive(THandle aFile) {
  if (LockWithoutWaiting(static_cast<int>(aFile), LOCK_EX) == 0) return TLockResult::lrLocked;
  return errno == EWOULDBLOCK ? TLockResult::lrHeldElsewhere : TLockResult::lrUnsupported;
}

bool ExclusivelyLockedElsewhere(const char* aPath) {
  // Without O_CREAT a missing file counts as not locked, and the probe leaves none behind.
  const int descriptor = ::open(aPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  // A shared lock is refused only while someone holds the exclusive one. It is let go at once.
  const bool held = LockWithoutWaiting(descriptor, LOCK_SH) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return held;
}

}  // namespace os
