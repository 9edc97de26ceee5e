/*
 * Lists the hidraw nodes udev knows at the moment and gives each its device path.
 * EnumerateHidrawInterfaces scans the subsystem, has DescribeHidrawDevice build each path, and
 * sorts the results. A udev failure before the listing yields an empty list, just as having no
 * devices does.
 */
#include "link/linux/hidraw_enumeration.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "link/linux/hidraw_path.h"
#include "link/linux/udev_handles.h"

namespace usb {

std::optional<std::string> DescribeHidrawDevice(udev_device* aDevice) {
  if (aDevice == nullptr) return std::nullopt;
  const char* devNode = udev_device_get_devnode(aDevice);
  if (devNode == nullptr || !HidrawNodeNumber(devNode)) return std::nullopt;
  // The parent belongs to aDevice and is not released here; its strings stay valid only while
  // aDevice lives.
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(aDevice, "hid", nullptr);
  if (hid == nullptr) return std::nullopt;
  const char* hidId = udev_device_get_property_value(hid, "HID_ID");
  const char* hidName = udev_device_get_sysname(hid);
  if (hidId == nullptr || hidName == nullptr) return std::nullopt;
  const auto ids = ParseHidId(hidId);
  if (!ids) return std::nullopt;
  return FormatHidrawPath(THidrawPath{devNode, ids->VendorId, ids->ProductId, hidName});
}

std::vector<THidrawInterface> EnumerateHidrawInterfaces() {
  std::vector<THidrawInterface> found;
  const TUdev context(udev_new());
  if (!context) return found;
  const TUdevEnumerate enumerate(udev_enumerate_new(context.get()));
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0) {
    return found;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    const char* sysPath = udev_list_entry_get_name(entry);
    const TUdevDevice device(udev_device_new_from_syspath(context.get(), sysPath));
    if (const auto path = DescribeHidrawDevice(device.get())) found.push_back({sysPath, *path});
  }
  // The part before '#' is the node, compared by number because as text "hidraw10" would sort
  // before "hidraw2". Equal numbers fall back to the whole path, held by reference to avoid
  // copying it for each comparison.
  auto key = [](const THidrawInterface& aInterface) {
    const auto node = HidrawNodeNumber(aInterface.Path.substr(0, aInterface.Path.find('#')));
    return std::make_tuple(node.value_or(0), std::cref(aInterface.Path));
  };
  std::sort(found.begin(), found.end(),
            [&](const auto& aLeft, const auto& aRight) { return key(aLeft) < key(aRight); });
  return found;
}

}  // namespace usb
