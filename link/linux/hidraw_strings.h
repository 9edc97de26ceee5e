#pragma once

#include <optional>
#include <string>

#include "link/hid_platform.h"

namespace usb {

// The manufacturer, product or serial-number string of the USB device behind a hidraw node, as the
// kernel shows it in the USB device's sysfs attributes (UTF-8). Asks udev afresh on every call.
// Nothing when the node no longer belongs to aHidDevice (the device was unplugged and its node given
// to another), when the node has no USB device above it, or when the device has no such string.
std::optional<std::string> ReadHidrawUsbString(const std::string& aHidrawName, const std::string& aHidDevice,
                                               THidString aWhich);

}  // namespace usb
