/*
 * Pins the calling thread to the first allowed processor whose lock file it can lock, and
 * remembers the outcome for later calls.
 */
#include "processor_pinning.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace campaign {
namespace {

int ChooseProcessor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return -1;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
    if (!CPU_ISSET(processor, &allowed)) continue;
    const std::filesystem::path lock = std::filesystem::temp_directory_path() /
                                       ("tavik-campaign-processor-" + std::to_string(processor) + ".lock");
    const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) continue;
    // Without LOCK_NB the call would wait for the other process to end instead of trying the next
    // processor.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      ::close(descriptor);
      continue;
    }
    // The descriptor stays open, and the processor taken, until the process ends.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      ::close(descriptor);
      return -1;
    }
    return processor;
  }
  return -1;
}

}  // namespace

int KeepToAFreeProcessor() {
  // The static is initialised once, even with several threads calling. Later calls return the
  // stored number and pin nothing, so the first call should come before other threads are started.
  static const int processor = ChooseProcessor();
  return processor;
}

}  // namespace campaign
