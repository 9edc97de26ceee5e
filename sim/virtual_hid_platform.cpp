/*
 * Keeps the list of plugged virtual devices and plays the operating system's part: enumeration,
 * opening paths and device notices. Plug and Unplug change the list first and queue a notice
 * afterwards, so a sink told of an arrival can already find the device unless it has gone again.
 * Notices wait in a queue until ProcessNotices delivers them on its caller's thread. fMutex guards
 * devices, sinks and notices, and is not held while a sink runs.
 */
#include "sim/virtual_hid_platform.h"

#include <algorithm>
#include <cstdio>

#include "link/os/event.h"
#include "link/os/exclusive_lock.h"
#include "link/os/handle.h"
#include "sim/virtual_hid_channel.h"

namespace sim {

TVirtualHidPlatform::TVirtualHidPlatform() : fNoticeEvent(os::CreateEvent()) {}

TVirtualHidPlatform::~TVirtualHidPlatform() {
  os::CloseHandle(fNoticeEvent);
}

std::shared_ptr<TVirtualHidDevice> TVirtualHidPlatform::Plug(const TVirtualDeviceInfo& aInfo,
                                                             std::shared_ptr<IReportHandler> aHandler) {
  std::shared_ptr<TVirtualHidDevice> device;
  {
    std::lock_guard lock(fMutex);
    // Shaped like a Windows HID interface path, whose letters the system may report in either case.
    char path[160];
    // The instance number is taken under the lock, so two devices with the same IDs get different
    // paths. IDs 0x16D0 and 0x05C2 give vid_16d0&pid_05c2.
    std::snprintf(path, sizeof path,
                  "\\\\?\\hid#vid_%04x&pid_%04x#sim&%04x#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  aInfo.VendorID, aInfo.ProductID, fNextInstance++);
    device = std::make_shared<TVirtualHidDevice>(path, aInfo, std::move(aHandler));
    fDevices.push_back(device);
  }
  // QueueNotice locks fMutex itself, so it is called after the block above has released it.
  QueueNotice(usb::kDeviceArrival, device->Path());
  return device;
}

void TVirtualHidPlatform::Unplug(const std::shared_ptr<TVirtualHidDevice>& aDevice) {
  {
    std::lock_guard lock(fMutex);
    auto it = std::find(fDevices.begin(), fDevices.end(), aDevice);
    // A device that is not in the list, for instance one already unplugged, causes no second
    // removal notice.
    if (it == fDevices.end()) return;
    fDevices.erase(it);
  }
  // By now the path can no longer be opened. Channels that are already open share ownership of the
  // device, so it outlives its place in the list and their reads can report the removal.
  aDevice->MarkUnplugged();
  QueueNotice(usb::kDeviceRemoveComplete, aDevice->Path());
}

std::vector<std::shared_ptr<TVirtualHidDevice>> TVirtualHidPlatform::Devices() const {
  std::lock_guard lock(fMutex);
  return fDevices;
}

std::size_t TVirtualHidPlatform::PendingNotices() const {
  std::lock_guard lock(fMutex);
  return fNotices.size();
}

bool TVirtualHidPlatform::GetInterfacePath(const usb::TGuid& aClass, int aIndex, std::string& aPath) {
  std::lock_guard lock(fMutex);
  if (!(aClass == usb::kHidInterfaceClass) || aIndex < 0 ||
      static_cast<std::size_t>(aIndex) >= fDevices.size()) {
    return false;
  }
  // The index is a position in the current list, so it shifts: after the second of three devices
  // is unplugged, the third is found at index 1.
  const auto& device = fDevices[static_cast<std::size_t>(aIndex)];
  if (device->Faults().PathUnreadable.load()) return false;
  aPath = device->Path();
  return true;
}

std::shared_ptr<TVirtualHidDevice> TVirtualHidPlatform::Find(const std::string& aPath) const {
  std::shared_ptr<TVirtualHidDevice> device;
  std::lock_guard lock(fMutex);
  for (const auto& candidate : fDevices) {
    // The comparison is exact, so a path in different letter case is not found and the result is
    // null.
    if (candidate->Path() == aPath) device = candidate;
  }
  return device;
}

std::unique_ptr<usb::IHidChannel> TVirtualHidPlatform::Open(const std::string& aPath,
                                                            usb::TChannelKind aKind) {
  std::shared_ptr<TVirtualHidDevice> device = Find(aPath);
  if (!device || device->Faults().FailOpen.load()) return nullptr;
  os::THandle lock = os::kNoneHandle;
  const std::string& lockFile = device->Info().LockFile;
  // Only a device-level open takes the lock; read and write channels open whether or not another
  // program holds it.
  if (aKind == usb::TChannelKind::ckDevice && !lockFile.empty()) {
    lock = os::OpenLockFile(lockFile.c_str());
    if (lock != os::kNoneHandle) {
      // Only a lock held elsewhere refuses the open. If the lock file cannot be opened, the
      // channel is made without a lock.
      if (os::TryLockExclusive(lock) == os::TLockResult::lrHeldElsewhere) {
        os::CloseHandle(lock);
        return nullptr;
      }
    }
  }
  // The channel takes over the lock descriptor and closes it when destroyed, so the device stays
  // locked as long as the channel lives.
  return std::make_unique<TVirtualHidChannel>(device, aKind, lock);
}

bool TVirtualHidPlatform::InUseElsewhere(const std::string& aPath) {
  std::shared_ptr<TVirtualHidDevice> device = Find(aPath);
  return device && !device->Info().LockFile.empty() &&
         os::ExclusivelyLockedElsewhere(device->Info().LockFile.c_str());
}

bool TVirtualHidPlatform::RegisterNotices(const usb::TGuid& aClass, usb::IDeviceNoticeSink* aSink) {
  if (!aSink) return false;
  std::lock_guard lock(fMutex);
  // The sink is kept as a plain pointer and not owned, so it must be unregistered before it is
  // destroyed. One sink may be registered for several classes; UnregisterNotices removes all its
  // entries.
  fSinks.emplace_back(aClass, aSink);
  return true;
}

void TVirtualHidPlatform::UnregisterNotices(usb::IDeviceNoticeSink* aSink) {
  std::lock_guard lock(fMutex);
  std::erase_if(fSinks, [&](const auto& entry) { return entry.second == aSink; });
}

void TVirtualHidPlatform::QueueNotice(std::uint32_t aEvent, const std::string& aPath) {
  {
    std::lock_guard lock(fMutex);
    fNotices.emplace_back(aEvent,
                          usb::TDeviceNotice{usb::kDeviceTypeInterface, usb::kHidInterfaceClass, aPath});
  }
  // Set after the notice is in the queue, so a thread woken by the event finds it there.
  os::SetEvent(fNoticeEvent);
}

void TVirtualHidPlatform::ProcessNotices() {
  // Consumed before the queue is drained: a notice queued during the drain sets the event again,
  // whereas consuming it afterwards could lose that wake-up.
  os::TryConsumeEvent(fNoticeEvent);
  for (;;) {
    std::pair<std::uint32_t, usb::TDeviceNotice> notice;
    std::vector<usb::IDeviceNoticeSink*> sinks;
    {
      std::lock_guard lock(fMutex);
      if (fNotices.empty()) return;
      notice = std::move(fNotices.front());
      fNotices.pop_front();
      // The sinks are copied for this notice, so one registered while it is being delivered first
      // hears of the next.
      for (const auto& [guid, sink] : fSinks) {
        if (guid == notice.second.ClassGuid) sinks.push_back(sink);
      }
    }
    for (usb::IDeviceNoticeSink* sink : sinks) {
      // A handler may have unregistered another sink (or itself) meanwhile.
      bool stillRegistered = false;
      {
        std::lock_guard lock(fMutex);
        stillRegistered =
            std::any_of(fSinks.begin(), fSinks.end(), [&](const auto& e) { return e.second == sink; });
      }
      // Called without the lock, so a handler may open, plug or unregister. Notices it queues are
      // delivered by this same call, since the outer loop runs until the queue is empty.
      if (stillRegistered) sink->DeviceNotice(notice.first, notice.second);
    }
  }
}

}  // namespace sim
