#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/hid_platform.h"
#include "sim/virtual_hid_device.h"

namespace sim {

// A HID stack in memory: any number of virtual devices, plugged and unplugged with arrival and removal
// notices, opened through the same seam the real platform serves.
class TVirtualHidPlatform : public usb::IHidPlatform {
 public:
  TVirtualHidPlatform();
  ~TVirtualHidPlatform() override;

  // Adds a present device; its path carries "#vid_xxxx&pid_xxxx#" and a unique instance part.
  std::shared_ptr<TVirtualHidDevice> Plug(const TVirtualDeviceInfo& aInfo,
                                          std::shared_ptr<IReportHandler> aHandler = nullptr);
  // Removes the device: its open channels fail from now on and a removal notice is queued.
  void Unplug(const std::shared_ptr<TVirtualHidDevice>& aDevice);
  std::vector<std::shared_ptr<TVirtualHidDevice>> Devices() const;
  // Notices queued and not yet processed.
  std::size_t PendingNotices() const;

  usb::TGuid HidClassGuid() const override { return usb::kHidInterfaceClass; }
  bool GetInterfacePath(const usb::TGuid& aClass, int aIndex, std::string& aPath) override;
  std::unique_ptr<usb::IHidChannel> Open(const std::string& aPath, usb::TChannelKind aKind) override;
  bool InUseElsewhere(const std::string& aPath) override;
  bool RegisterNotices(const usb::TGuid& aClass, usb::IDeviceNoticeSink* aSink) override;
  void UnregisterNotices(usb::IDeviceNoticeSink* aSink) override;
  os::THandle NoticeHandle() const override { return fNoticeEvent; }
  void ProcessNotices() override;

 private:
  void QueueNotice(std::uint32_t aEvent, const std::string& aPath);
  std::shared_ptr<TVirtualHidDevice> Find(const std::string& aPath) const;

  mutable std::mutex fMutex;
  std::vector<std::shared_ptr<TVirtualHidDevice>> fDevices;
  std::vector<std::pair<usb::TGuid, usb::IDeviceNoticeSink*>> fSinks;
  std::deque<std::pair<std::uint32_t, usb::TDeviceNotice>> fNotices;
  unsigned fNextInstance = 1;
  os::THandle fNoticeEvent;
};

}  // namespace sim
