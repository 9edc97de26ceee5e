#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "link/os/thread.h"

namespace os {

void ApplyPriorityToCurrentThread(TThreadPriority aPriority) {
  // One priority step is one nice level here; a thread's nice value is per thread on Linux.
  int nice = 0;
  switch (aPriority) {
    case TThreadPriority::tpLowest:
      nice = 2;
      break;
    case TThreadPriority::tpLower:
      nice = 1;
      break;
    case TThreadPriority::tpNormal:
      return;
    case TThreadPriority::tpHigher:
      nice = -1;
      break;
    case TThreadPriority::tpHighest:
      nice = -2;
      break;
  }
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  // Refused without the privilege to raise priority: the thread simply stays at the normal level.
  (void)::setpriority(PRIO_PROCESS, tid, base + nice);
}

}  // namespace os
