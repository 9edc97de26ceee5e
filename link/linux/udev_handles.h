/*
 * Ties libudev's reference counting to unique_ptr, so that each handle drops its one reference
 * when it goes out of scope.
 */
#pragma once

#include <libudev.h>

#include <memory>

namespace usb {

// Owning handles for libudev objects.
struct TUdevUnref {
  // Overloads let one deleter serve all four aliases; unique_ptr calls it only for a non-null
  // pointer.
  void operator()(udev* aObject) const { udev_unref(aObject); }
  void operator()(udev_device* aObject) const { udev_device_unref(aObject); }
  void operator()(udev_enumerate* aObject) const { udev_enumerate_unref(aObject); }
  void operator()(udev_monitor* aObject) const { udev_monitor_unref(aObject); }
};

using TUdev = std::unique_ptr<udev, TUdevUnref>;
using TUdevDevice = std::unique_ptr<udev_device, TUdevUnref>;
using TUdevEnumerate = std::unique_ptr<udev_enumerate, TUdevUnref>;
using TUdevMonitor = std::unique_ptr<udev_monitor, TUdevUnref>;

}  // namespace usb
