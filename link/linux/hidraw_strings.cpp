/*
 * Reads one string of the USB device above a hidraw node through udev. It opens the node by name,
 * climbs to the HID parent to confirm the node's identity, then climbs to the USB device and reads
 * the attribute.
 */
#include "link/linux/hidraw_strings.h"

#include <strings.h>

#include "link/linux/udev_handles.h"

namespace usb {
namespace {

const char* AttributeName(THidString aWhich) {
  switch (aWhich) {
    case THidString::hsManufacturer:
      return "manufacturer";
    case THidString::hsProduct:
      return "product";
    case THidString::hsSerialNumber:
      return "serial";
  }
  // Reached for a value that no case names; the caller turns it into an empty result.
  return nullptr;
}

}  // namespace

std::optional<std::string> ReadHidrawUsbString(const std::string& aHidrawName, const std::string& aHidDevice,
                                               THidString aWhich) {
  const char* attribute = AttributeName(aWhich);
  if (attribute == nullptr) return std::nullopt;
  const TUdev context(udev_new());
  if (!context) return std::nullopt;
  const TUdevDevice node(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", aHidrawName.c_str()));
  if (!node) return std::nullopt;
  // Parents are owned by the child device.
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node.get(), "hid", nullptr);
  const char* hidName = hid ? udev_device_get_sysname(hid) : nullptr;
  // Case is ignored because device paths carry this name in lower case, while the kernel may use
  // capitals.
  if (hidName == nullptr || ::strcasecmp(hidName, aHidDevice.c_str()) != 0) return std::nullopt;
  udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device");
  if (usbDevice == nullptr) return std::nullopt;
  const char* value = udev_device_get_sysattr_value(usbDevice, attribute);
  if (value == nullptr) return std::nullopt;
  // Copied because the text belongs to the udev device, which is released on return.
  return std::string(value);
}

}  // namespace usb
