#pragma once

#include <optional>
#include <string>
#include <vector>

struct udev_device;

namespace usb {

// The device path (see hidraw_path.h) of a hidraw udev device: its node and the vendor and product
// ID from its HID device's HID_ID property. Nothing when either cannot be read.
std::optional<std::string> DescribeHidrawDevice(udev_device* aDevice);

struct THidrawInterface {
  std::string SysPath;  // the node's sysfs path, as udev names the device in its events
  std::string Path;     // the device path
};

// The hidraw interfaces present now, asked from udev afresh, ordered by node number (hidraw2 before
// hidraw10). Nodes whose path cannot be read (a device going away just then) are left out.
std::vector<THidrawInterface> EnumerateHidrawInterfaces();

}  // namespace usb
