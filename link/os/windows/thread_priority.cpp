#include "link/os/thread.h"
#include "link/os/windows/windows_api.h"

namespace os {

void ApplyPriorityToCurrentThread(TThreadPriority aPriority) {
  int level = THREAD_PRIORITY_NORMAL;
  switch (aPriority) {
    case TThreadPriority::tpLowest:
      level = THREAD_PRIORITY_LOWEST;
      break;
    case TThreadPriority::tpLower:
      level = THREAD_PRIORITY_BELOW_NORMAL;
      break;
    case TThreadPriority::tpNormal:
      return;
    case TThreadPriority::tpHigher:
      level = THREAD_PRIORITY_ABOVE_NORMAL;
      break;
    case TThreadPriority::tpHighest:
      level = THREAD_PRIORITY_HIGHEST;
      break;
  }
  // Within the process's class a desktop user may set every one of these levels.
  (void)::SetThreadPriority(::GetCurrentThread(), level);
}

}  // namespace os
