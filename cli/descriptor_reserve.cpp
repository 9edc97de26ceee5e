/*
 * Finds out by trial how many descriptors the process can still open. When the first trial falls
 * short, the soft limit is raised to the hard one and a second trial decides.
 */
#include "cli/descriptor_reserve.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace cli {

#ifdef _WIN32

std::optional<std::string> EnsureDescriptorReserve(int) {
  // Handles have no per-process limit a user would meet.
  return std::nullopt;
}

#else

namespace {

// Opens up to aCount descriptors and closes them again; how many could be opened.
int FreeDescriptors(int aCount) {
  std::vector<int> opened;
  opened.reserve(static_cast<std::size_t>(aCount));
  while (static_cast<int>(opened.size()) < aCount) {
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) break;
    opened.push_back(descriptor);
  }
  // Closed again at once: the count tells what is possible now and holds nothing back for later.
  for (int descriptor : opened)
    close(descriptor);
  return static_cast<int>(opened.size());
}

}  // namespace

std::optional<std::string> EnsureDescriptorReserve(int aCount) {
  if (FreeDescriptors(aCount) >= aCount) return std::nullopt;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // The result is not checked, since the second trial shows the effect. With 10 descriptors in
    // use under a soft limit of 32, the first trial gets 22 of 64.
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const int free = FreeDescriptors(aCount);
  if (free >= aCount) return std::nullopt;
  return "Only " + std::to_string(free) + " more files can be opened (ulimit -n), and the tool needs " +
         std::to_string(aCount) + "; nothing was sent. Raise the limit, e.g. 'ulimit -n 1024', and repeat.";
}

#endif

}  // namespace cli
