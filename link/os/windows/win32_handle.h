#pragma once

#include "link/os/handle.h"
#include "link/os/windows/windows_api.h"

namespace os {

// A THandle holds a HANDLE's bits; kNoneHandle is INVALID_HANDLE_VALUE. A null HANDLE, which the
// system gives for a failed event or thread, is kept as none too.
inline HANDLE ToWin32(THandle aHandle) {
  return reinterpret_cast<HANDLE>(aHandle);
}

inline THandle FromWin32(HANDLE aHandle) {
  return aHandle == nullptr ? kNoneHandle : reinterpret_cast<THandle>(aHandle);
}

}  // namespace os
