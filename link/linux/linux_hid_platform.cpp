/*
 * Implements the HID platform on hidraw nodes: it lists them, opens channels on them and passes on
 * arrivals and removals. Listing and watching share fKnownPaths, which is filled with each listed
 * path. Notices flow only when the owner calls ProcessNotices, which drains the monitor and calls
 * the registered sinks on the calling thread. Without a monitor, listing and opening still work,
 * but registration fails.
 */
#include "link/linux/linux_hid_platform.h"

#include <fcntl.h>

#include <algorithm>

#include "link/linux/hidraw_channel.h"
#include "link/linux/hidraw_device_info.h"
#include "link/linux/hidraw_enumeration.h"
#include "link/linux/hidraw_path.h"
#include "link/os/exclusive_lock.h"

namespace usb {
namespace {

// O_NONBLOCK makes a read with no report waiting return at once, and O_CLOEXEC keeps the
// descriptor out of programs started with exec.
int OpenFlags(TChannelKind aKind) {
  switch (aKind) {
    case TChannelKind::ckDevice:
      return O_RDWR | O_NONBLOCK | O_CLOEXEC;
    case TChannelKind::ckRead:
      return O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // The kernel blocks in write() until the device took the report, with or without O_NONBLOCK.
    case TChannelKind::ckWrite:
      return O_WRONLY | O_CLOEXEC;
  }
  return O_RDONLY | O_NONBLOCK | O_CLOEXEC;
}

}  // namespace

TLinuxHidPlatform::TLinuxHidPlatform() : TLinuxHidPlatform(SystemCalls()) {}

// The members are built in declaration order, so fKnownPaths exists before the monitor receives
// it.
TLinuxHidPlatform::TLinuxHidPlatform(std::shared_ptr<ISysCalls> aSysCalls)
    : fSysCalls(std::move(aSysCalls)),
      fKnownPaths(std::make_shared<TKnownHidrawPaths>()),
      fMonitor(THidrawMonitor::Create(fKnownPaths)) {}

TLinuxHidPlatform::~TLinuxHidPlatform() = default;

bool TLinuxHidPlatform::GetInterfacePath(const TGuid& aClass, int aIndex, std::string& aPath) {
  if (aClass != kHidInterfaceClass || aIndex < 0) return false;
  // An index counts within this fresh listing only, so it can mean another device on the next call
  // if nodes came or went in between.
  const std::vector<THidrawInterface> present = EnumerateHidrawInterfaces();
  // Done before the index check, so that even a call past the end records the whole listing.
  for (const THidrawInterface& interface : present)
    fKnownPaths->Remember(interface.SysPath, interface.Path);
  if (static_cast<std::size_t>(aIndex) >= present.size()) return false;
  aPath = present[static_cast<std::size_t>(aIndex)].Path;
  return true;
}

std::unique_ptr<IHidChannel> TLinuxHidPlatform::Open(const std::string& aPath, TChannelKind aKind) {
  const auto path = ParseHidrawPath(aPath);
  if (!path) return nullptr;
  const int descriptor = fSysCalls->Open(path->DevNode.c_str(), OpenFlags(aKind));
  if (descriptor < 0) return nullptr;
  // Owns the descriptor from here on, so each early return below closes it.
  auto owned = std::make_shared<TDescriptor>(fSysCalls, descriptor);
  // Only a lock held elsewhere refuses the channel; where locking is unsupported, opening goes on
  // without one.
  if (aKind == TChannelKind::ckDevice && os::TryLockExclusive(descriptor) == os::TLockResult::lrHeldElsewhere)
    return nullptr;
  auto info = ReadHidrawDeviceInfo(*owned, *path);
  if (!info) return nullptr;
  return std::make_unique<THidrawChannel>(std::move(owned), aKind, std::move(*info));
}

bool TLinuxHidPlatform::InUseElsewhere(const std::string& aPath) {
  const auto path = ParseHidrawPath(aPath);
  // Text that is no hidraw path counts as not in use.
  return path && os::ExclusivelyLockedElsewhere(path->DevNode.c_str());
}

bool TLinuxHidPlatform::RegisterNotices(const TGuid& aClass, IDeviceNoticeSink* aSink) {
  if (aClass != kHidInterfaceClass || aSink == nullptr || !fMonitor) return false;
  std::lock_guard lock(fSinksMutex);
  // A sink is kept once however often it registers, so it gets each notice once and a single
  // UnregisterNotices removes it.
  if (std::find(fSinks.begin(), fSinks.end(), aSink) == fSinks.end()) fSinks.push_back(aSink);
  return true;
}

void TLinuxHidPlatform::UnregisterNotices(IDeviceNoticeSink* aSink) {
  std::lock_guard lock(fSinksMutex);
  fSinks.erase(std::remove(fSinks.begin(), fSinks.end(), aSink), fSinks.end());
}

os::THandle TLinuxHidPlatform::NoticeHandle() const {
  return fMonitor ? static_cast<os::THandle>(fMonitor->Descriptor()) : os::kNoneHandle;
}

bool TLinuxHidPlatform::IsRegistered(IDeviceNoticeSink* aSink) {
  std::lock_guard lock(fSinksMutex);
  return std::find(fSinks.begin(), fSinks.end(), aSink) != fSinks.end();
}

void TLinuxHidPlatform::ProcessNotices() {
  if (!fMonitor) return;
  for (const THidrawChange& change : fMonitor->ReceiveAll()) {
    TDeviceNotice notice;
    notice.DeviceType = kDeviceTypeInterface;
    notice.ClassGuid = kHidInterfaceClass;
    notice.Name = change.Path;
    const std::uint32_t event = change.Arrival ? kDeviceArrival : kDeviceRemoveComplete;
    // Sinks are called from a copy, without the mutex held. A sink that registers or unregisters
    // inside its handler would otherwise lock the same non-recursive mutex twice. A sink added
    // meanwhile is first called for the next change.
    std::vector<IDeviceNoticeSink*> sinks;
    {
      std::lock_guard lock(fSinksMutex);
      sinks = fSinks;
    }
    // A sink may unregister itself or another one while it handles a notice.
    for (IDeviceNoticeSink* sink : sinks) {
      if (IsRegistered(sink)) sink->DeviceNotice(event, notice);
    }
  }
}

}  // namespace usb
