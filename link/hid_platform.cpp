/*
 * Holds one process-wide platform pointer under a mutex; callers get their own shared copy, so
 * rebinding leaves a platform in use alive.
 */
#include "link/hid_platform.h"

#include <mutex>

namespace usb {
namespace {
std::mutex gBindingMutex;
std::shared_ptr<IHidPlatform> gBinding;
}  // namespace

void BindHidPlatform(std::shared_ptr<IHidPlatform> aPlatform) {
  std::lock_guard lock(gBindingMutex);
  gBinding = std::move(aPlatform);
}

std::shared_ptr<IHidPlatform> BoundHidPlatform() {
  std::lock_guard lock(gBindingMutex);
  return gBinding;
}

}  // namespace usb
