#include "link/os/exclusive_lock.h"

#include "link/os/windows/win32_handle.h"

namespace os {
namespace {

// Every lock covers the file's first byte, whether the file is empty or not.
bool LockFirstByte(HANDLE aFile, DWORD aFlags) {
  OVERLAPPED at{};
  return ::LockFileEx(aFile, aFlags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

HANDLE OpenShared(const char* aPath, DWORD aDisposition) {
  // Shared for reading, writing and deletion: the lock, not the opening, is what excludes.
  return ::CreateFileA(aPath, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, aDisposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

THandle OpenLockFile(const char* aPath) {
  const HANDLE file = OpenShared(aPath, OPEN_ALWAYS);
  return file == INVALID_HANDLE_VALUE ? kNoneHandle : FromWin32(file);
}

TLockResult TryLockExclusive(THandle aFile) {
  if (aFile == kNoneHandle) return TLockResult::lrUnsupported;
  // Locks belong to the opening: a second opening in this process is refused like another program.
  if (LockFirstByte(ToWin32(aFile), LOCKFILE_EXCLUSIVE_LOCK)) return TLockResult::lrLocked;
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? TLockResult::lrHeldElsewhere : TLockResult::lrUnsupported;
}

bool ExclusivelyLockedElsewhere(const char* aPath) {
  const HANDLE file = OpenShared(aPath, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  // A shared lock is refused only while someone holds the exclusive one. It is let go at once.
  const bool held = !LockFirstByte(file, 0) && ::GetLastError() == ERROR_LOCK_VIOLATION;
  if (!held) {
    OVERLAPPED at{};
    ::UnlockFileEx(file, 0, 1, 0, &at);
  }
  ::CloseHandle(file);
  return held;
}

}  // namespace os
