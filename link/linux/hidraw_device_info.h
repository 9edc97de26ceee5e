#pragma once

#include <optional>

#include "link/linux/hidraw_channel.h"
#include "link/linux/hidraw_path.h"
#include "link/linux/sys_calls.h"

namespace usb {

// Asks an opened hidraw node for its IDs and report descriptor. Nothing when an ioctl fails, when
// the node's vendor or product ID differs from the path's (the node now belongs to another device),
// or when the report descriptor cannot be parsed.
std::optional<THidrawDeviceInfo> ReadHidrawDeviceInfo(const TDescriptor& aDescriptor,
                                                      const THidrawPath& aPath);

}  // namespace usb
