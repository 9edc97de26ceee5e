/*
 * Turns udev events for hidraw nodes into arrival and removal changes. Create sets up the netlink
 * monitor, the caller waits on Descriptor, and ReceiveAll then drains the queue. Paths stored on
 * "add" in the shared known paths are taken out again on "remove", so both changes name the same
 * path.
 */
#include "link/linux/hidraw_monitor.h"

#include <cstring>

#include "link/linux/hidraw_enumeration.h"
#include "link/linux/hidraw_path.h"

namespace usb {

std::unique_ptr<THidrawMonitor> THidrawMonitor::Create(std::shared_ptr<TKnownHidrawPaths> aKnownPaths) {
  TUdev context(udev_new());
  if (!context) return nullptr;
  TUdevMonitor monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
  // The filter is set before receiving starts, so events of other subsystems are not queued.
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<THidrawMonitor>(
      new THidrawMonitor(std::move(context), std::move(monitor), std::move(aKnownPaths)));
}

THidrawMonitor::THidrawMonitor(TUdev aContext, TUdevMonitor aMonitor,
                               std::shared_ptr<TKnownHidrawPaths> aKnownPaths)
    : fContext(std::move(aContext)), fMonitor(std::move(aMonitor)), fKnownPaths(std::move(aKnownPaths)) {}

int THidrawMonitor::Descriptor() const {
  return udev_monitor_get_fd(fMonitor.get());
}

std::vector<THidrawChange> THidrawMonitor::ReceiveAll() {
  std::vector<THidrawChange> changes;
  // The monitor's socket does not block: the loop ends when nothing more waits.
  while (const TUdevDevice device{udev_monitor_receive_device(fMonitor.get())}) {
    const char* action = udev_device_get_action(device.get());
    const char* sysPath = udev_device_get_syspath(device.get());
    // Skips just this event; the loop goes on with the next one. Actions other than "add" and
    // "remove" are dropped as well.
    if (action == nullptr || sysPath == nullptr) continue;
    if (std::strcmp(action, "add") == 0) {
      if (auto path = DescribeHidrawDevice(device.get())) {
        fKnownPaths->Remember(sysPath, *path);
        changes.push_back({true, std::move(*path)});
      }
    } else if (std::strcmp(action, "remove") == 0) {
      // The remembered path comes first, as it is the one already handed out, and is erased so
      // that a later node at the same sysfs path starts afresh. Only without one is the device
      // itself asked.
      auto path = fKnownPaths->Forget(sysPath);
      if (!path) path = DescribeHidrawDevice(device.get());
      // A node this program never listed, whose HID device went before the event came: its name is
      // still in the node's sysfs path.
      const char* devNode = udev_device_get_devnode(device.get());
      if (!path && devNode != nullptr) path = HidrawPathFromSysPath(devNode, sysPath);
      if (path) changes.push_back({false, std::move(*path)});
    }
  }
  return changes;
}

}  // namespace usb
