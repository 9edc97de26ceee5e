/*
 * Keeps a mutex-guarded map from sysfs path to device path; remembering a node again replaces its
 * path, and forgetting hands the path out once.
 */
#include "link/linux/hidraw_known_paths.h"

namespace usb {

void TKnownHidrawPaths::Remember(const std::string& aSysPath, const std::string& aPath) {
  std::lock_guard lock(fMutex);
  fPaths[aSysPath] = aPath;
}

std::optional<std::string> TKnownHidrawPaths::Forget(const std::string& aSysPath) {
  std::lock_guard lock(fMutex);
  const auto found = fPaths.find(aSysPath);
  if (found == fPaths.end()) return std::nullopt;
  std::string path = std::move(found->second);
  fPaths.erase(found);
  return path;
}

}  // namespace usb
