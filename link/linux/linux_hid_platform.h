#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_platform.h"
#include "link/linux/hidraw_known_paths.h"
#include "link/linux/hidraw_monitor.h"
#include "link/linux/sys_calls.h"

namespace usb {

// The HID platform on Linux: interfaces are the kernel's hidraw nodes, found and watched through
// udev, and opened as device files. Device paths have the form described in hidraw_path.h, e.g.
// "/dev/hidraw3#vid_16d0&pid_05c2#0003:16d0:05c2.0001".
class TLinuxHidPlatform final : public IHidPlatform {
 public:
  TLinuxHidPlatform();
  // aSysCalls stands for the system calls on device nodes (tests put sockets in place of nodes).
  explicit TLinuxHidPlatform(std::shared_ptr<ISysCalls> aSysCalls);
  ~TLinuxHidPlatform() override;
  TLinuxHidPlatform(const TLinuxHidPlatform&) = delete;
  TLinuxHidPlatform& operator=(const TLinuxHidPlatform&) = delete;

  TGuid HidClassGuid() const override { return kHidInterfaceClass; }

  // Asks udev afresh on every call; the order is by node number.
  bool GetInterfacePath(const TGuid& aClass, int aIndex, std::string& aPath) override;

  // Opens the path's node (read and write for the device-level channel, read-only or write-only for
  // the others), checks that it still has the path's vendor and product ID and reads its report
  // descriptor. Null when any of this fails.
  // The device-level channel takes an exclusive advisory lock (flock) on the node: one program per
  // Corvane. The read and write channels of the same program open alongside it.
  std::unique_ptr<IHidChannel> Open(const std::string& aPath, TChannelKind aKind) override;
  bool InUseElsewhere(const std::string& aPath) override;

  bool RegisterNotices(const TGuid& aClass, IDeviceNoticeSink* aSink) override;
  void UnregisterNotices(IDeviceNoticeSink* aSink) override;
  // The udev monitor's descriptor; none when udev refused a monitor.
  os::THandle NoticeHandle() const override;
  void ProcessNotices() override;

 private:
  bool IsRegistered(IDeviceNoticeSink* aSink);

  std::shared_ptr<ISysCalls> fSysCalls;
  std::shared_ptr<TKnownHidrawPaths> fKnownPaths;
  // Made before anything is enumerated, so that no arrival falls between a listing and the watch.
  std::unique_ptr<THidrawMonitor> fMonitor;
  std::mutex fSinksMutex;
  std::vector<IDeviceNoticeSink*> fSinks;
};

}  // namespace usb
